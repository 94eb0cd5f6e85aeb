// What bench/history-window measures: the History window on the Qt backend, from the editor's History…
// command to the window's modal loop running, with its list filled from a history of the most saves a history
// keeps. Each round reads the history anew, as each opening does. Prints medians in milliseconds.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "backends/qt/accessibility.h"
#include "backends/qt/qt_dialogs.h"
#include "history/history.h"
#include "history/save_session.h"
#include "support/state_folder.h"
#include "support/temp_file.h"
#include "ui/dialog_ids.h"
#include "ui/orvane.h"

namespace {

int rounds = 50;
std::vector<double> shownMs;  // History… to the window's loop running
std::vector<double> readMs;   // the history's read alone

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The editor, as the program shows it, whose only doing is to open the History window `rounds` times.
bool BenchEditorProc(Dialog& editor, DialogMessage message, int controlId) {
    if (message == DialogMessage::Init) {
        QTimer::singleShot(0, [&editor] {
            for (int i = 0; i < rounds; ++i) {
                QElapsedTimer clock;
                QTimer::singleShot(0, [&clock] {
                    shownMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
                    QApplication::activeModalWidget()->close();
                });
                clock.start();
                RunHistoryWindow(editor);

                std::vector<HistoryEntry> entries;
                QElapsedTimer read;
                read.start();
                if (!ReadHistory(fileName, entries).ok() || entries.size() != kHistoryLimit) {
                    std::fprintf(stderr, "history-window: the history does not hold %zu saves\n",
                                 kHistoryLimit);
                    std::exit(1);
                }
                readMs.push_back(static_cast<double>(read.nsecsElapsed()) / 1e6);
            }
            editor.End(0);
        });
        return true;
    }
    return EditorDialogProc(editor, message, controlId);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (argc > 1) {
        rounds = std::max(1, std::atoi(argv[1]));
    }
    QApplication application(argc, argv);
    InstallAccessibility();
    const ScopedStateFolder state;
    Bytes image = PatternBytes(8192);
    image[kCountOffset] = 2;
    TempFile save(image);
    std::snprintf(fileName, sizeof fileName, "%s", save.path().c_str());

    // A full history: every save equips another skill, with a name of its own in the row.
    for (std::size_t i = 0; i < kHistoryLimit; ++i) {
        SkillRecord next;
        if (!LoadSkillRecord(fileName, next).ok()) {
            return 1;
        }
        next.equipped[i % 2] = static_cast<SkillId>(1 + i % 200);
        SaveSession session;
        if (!SaveSkillRecord(fileName, next, nullptr, nullptr, &session).ok() || !session.Outcome().ok()) {
            std::fprintf(stderr, "history-window: could not record save %zu: %s\n", i,
                         session.Outcome().unrecorded.c_str());
            return 1;
        }
    }
    if (!LoadSkillRecord(fileName, skillRecord).ok()) {
        return 1;
    }
    fileRecord = skillRecord;

    QtDialogLayer layer;
    layer.RunModal(IDD_EDITOR, BenchEditorProc);
    std::printf("%.3f %.3f %zu\n", Median(shownMs), Median(readMs), shownMs.size());
    return 0;
}
