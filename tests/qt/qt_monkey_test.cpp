// A monkey on the editor through the real Qt backend: mouse clicks on list rows (or below them) and on the
// buttons, keys where the keyboard is (Enter, Escape, arrows, Tab, Space, Home, End, page keys), the close
// box, and another program writing to the file in between. After every action the lists, the selections and
// the record must be what the reference model says, and after every save the message and the whole file.
//
// ORVANE_SEED replays a run; ORVANE_MONKEY_RUNS sets how many times the program is started. A failure names
// the run's own seed, which replays that run alone with ORVANE_MONKEY_RUNS=1.

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/qt/accessibility.h"
#include "backends/qt/list_box.h"
#include "backends/qt/qt_dialogs.h"
#include "history/history.h"
#include "history/undo.h"
#include "qt_steps.h"
#include "support/editor_model.h"
#include "support/fresh_run.h"
#include "ui/orvane.h"

#ifndef ORVANE_DEFAULT_QT_MONKEY_RUNS
#define ORVANE_DEFAULT_QT_MONKEY_RUNS 30
#endif

namespace {

using model::OneIn;
using model::Uniform;

QStringList Shown(const model::Rows& rows) {
    QStringList shown;
    for (const std::string& row : rows) {
        shown << QString::fromLatin1(row.c_str());
    }
    return shown;
}

struct Control {
    int id;
    const char* name;
};
constexpr Control kLists[] = {
    {IDC_CATALOGUE, "IDC_CATALOGUE"}, {IDC_OWNED, "IDC_OWNED"}, {IDC_EQUIPPED, "IDC_EQUIPPED"}};
constexpr Control kButtons[] = {{IDC_ADD_SKILL, "IDC_ADD_SKILL"}, {IDC_DELETE_SKILL, "IDC_DELETE_SKILL"},
                                {IDC_EQUIP1, "IDC_EQUIP1"},       {IDC_EQUIP2, "IDC_EQUIP2"},
                                {IDC_SAVE, "IDC_SAVE"},           {IDC_EXIT, "IDC_EXIT"}};

// The button `widget` is, or 0.
int ButtonId(const QWidget* widget) {
    for (const Control& button : kButtons) {
        if (widget != nullptr && widget->objectName() == QLatin1String(button.name)) {
            return button.id;
        }
    }
    return 0;
}

// One start of the program on a new file: Open, then random actions in the editor until it ends.
class QtMonkeyRun {
  public:
    QtMonkeyRun(std::uint64_t seed, const std::string& path)
        : rng_(seed), path_(path), model_(model::MakeAnyFile(rng_, path_)) {}

    void Run() {
        StartFreshRun();
        bool editorShown = false;
        // A file that an earlier run saved, and that another program then put back, is told of at Open.
        std::vector<HistoryEntry> entries;
        SkillRecord onDisk;
        const bool putBack = ReadHistory(path_.c_str(), entries).ok() &&
                             LoadSkillRecord(path_.c_str(), onDisk).ok() && IsPutBack(entries, onDisk);
        bool told = false;
        WhenShown(kFileDialog, [&](QWidget& dialog) {
            if (putBack) {
                WhenShown(kMessage, [&](QWidget& box) {
                    QCOMPARE(box.parentWidget(), &dialog);
                    told = true;
                    Press(Qt::Key_Return);
                });
            }
            WhenShown(kEditor, [&](QWidget& editor) {
                editorShown = true;
                Play(editor);
            });
            QTest::mouseClick(&Child<QPushButton>(dialog, "IDC_OPEN"), Qt::LeftButton);
        });
        QtDialogLayer layer;
        QCOMPARE(OrvaneMain(layer, path_), 0);
        QVERIFY(editorShown);
        QCOMPARE(told, putBack);
        const std::string difference = model::FileDifference(path_, model_.file.bytes);
        QVERIFY2(difference.empty(), ("after the editor closed: " + difference).c_str());
    }

  private:
    void Play(QWidget& editor) {
        const QStringList catalogue = Rows(editor, "IDC_CATALOGUE");
        for (const QString& row : catalogue) {
            model_.catalogue.push_back(row.toStdString());
        }
        QVERIFY(model::IsWholeCatalogue(model_.catalogue));
        Check(editor);
        const long long actions = Uniform(rng_, 1, 80);
        for (long long i = 0; i < actions && !QTest::currentTestFailed(); ++i) {
            Act(editor);
            if (QTest::currentTestFailed()) {
                qWarning("at action %lld", i);
                return;
            }
            if (ended_) {
                QVERIFY(!editor.isVisible());
                return;
            }
            QVERIFY2(editor.isVisible(), "the editor ended on a command that does not end it");
            Check(editor);
        }
        QTest::mouseClick(&Child<QPushButton>(editor, "IDC_EXIT"), Qt::LeftButton);
    }

    void Act(QWidget& editor) {
        switch (Uniform(rng_, 0, 15)) {
            case 0:
            case 1:
            case 2:
            case 3:
                ClickList(editor, kLists[Uniform(rng_, 0, 2)]);
                break;
            case 4:
                if (OneIn(rng_, 4)) {
                    model::OtherProgramSaves(path_, model_.file, model_.skills);
                } else {
                    model::OtherProgramWrites(rng_, path_, model_.file);
                }
                break;
            case 5:
                if (OneIn(rng_, 6)) {
                    ended_ = true;
                    if (OneIn(rng_, 2)) {
                        QTest::mouseClick(&Child<QPushButton>(editor, "IDC_EXIT"), Qt::LeftButton);
                    } else {
                        editor.close();  // the close box
                    }
                    break;
                }
                [[fallthrough]];
            case 6:
            case 7:
            case 8:
            case 9: {
                const Control& button = kButtons[Uniform(rng_, 0, std::size(kButtons) - 2)];  // Exit aside
                auto& widget = Child<QPushButton>(editor, button.name);
                Command(editor, button.id, [&] { QTest::mouseClick(&widget, Qt::LeftButton); });
                break;
            }
            default:
                Key(editor);
                break;
        }
    }

    // A click on a row, or on a list below its rows where there is room for one.
    void ClickList(QWidget& editor, const Control& list) {
        auto& widget = Child<ListBox>(editor, list.name);
        if (widget.count() > 0 && !OneIn(rng_, 6)) {
            const int row = static_cast<int>(Uniform(rng_, 0, widget.count() - 1));
            widget.scrollToRow(row);  // as the scroll bar would
            QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rowRect(row).center());
            model_.selection[list.id] = row;
            return;
        }
        const QRect below = widget.rowRect(widget.count());
        if (below.top() < widget.contentsRect().bottom()) {
            QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(below.center().x(), below.top() + 1));
        }
    }

    // A key where the keyboard is. Enter and Space press a button that has the focus; in a list, the keys
    // that move and letters (which go to a row starting with them) move its selection; nothing else does
    // anything.
    void Key(QWidget& editor) {
        static constexpr Qt::Key kKeys[] = {Qt::Key_Return,   Qt::Key_Return, Qt::Key_Escape, Qt::Key_Up,
                                            Qt::Key_Down,     Qt::Key_Down,   Qt::Key_Tab,    Qt::Key_Tab,
                                            Qt::Key_Space,    Qt::Key_Home,   Qt::Key_End,    Qt::Key_PageUp,
                                            Qt::Key_PageDown, Qt::Key_Enter,  Qt::Key_R,      Qt::Key_I};
        const Qt::Key key = kKeys[Uniform(rng_, 0, std::size(kKeys) - 1)];
        QWidget* focus = QApplication::focusWidget();
        const bool presses = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
        const int button = presses ? ButtonId(focus) : 0;
        if (button == IDC_EXIT) {
            ended_ = true;
            Press(key);
        } else if (presses && focus != nullptr && focus->objectName() == QLatin1String("IDC_HISTORY")) {
            // History… opens its window, which is left at once with Escape: nothing changes, and the keyboard
            // is back on the button.
            bool left = false;
            WhenShown(kHistory, [&left](QWidget&) {
                Press(Qt::Key_Escape);
                left = true;
            });
            Press(key);
            QVERIFY(left);
            QVERIFY(QTest::qWaitForWindowActive(&editor, kWindowWait));
            QCOMPARE(QApplication::focusWidget(), focus);
        } else if (button != 0) {
            Command(editor, button, [&] { Press(key); });
        } else {
            Press(key);
            // The list with the keyboard selects what the key moved to; the others keep theirs (Check).
            const bool moves = !presses && key != Qt::Key_Escape && key != Qt::Key_Tab;
            for (const Control& list : kLists) {
                const auto& widget = Child<ListBox>(editor, list.name);
                if (moves && focus == &widget) {
                    const int row = widget.selectedRow();
                    QVERIFY(row >= kNoSelection && row < widget.count());
                    // A letter that starts no row leaves the selection; the other keys always land on a row.
                    const bool letter = key == Qt::Key_R || key == Qt::Key_I;
                    QVERIFY(row != kNoSelection || widget.count() == 0 ||
                            (letter && model_.selection[list.id] == kNoSelection));
                    model_.selection[list.id] = row;
                }
            }
        }
    }

    // Runs command `id` through `trigger`, a click or a key; a save's message is answered with the mouse or
    // with Enter, and must say what the model says.
    void Command(QWidget& editor, int id, const std::function<void()>& trigger) {
        const std::string expected = model_.Command(id);
        bool answered = false;
        if (!expected.empty()) {
            const bool byEnter = OneIn(rng_, 2);
            WhenShown(kMessage, [&, expected, byEnter](QWidget& box) {
                auto* message = qobject_cast<QMessageBox*>(&box);
                QVERIFY(message != nullptr);
                QCOMPARE(message->text().toStdString(), expected);
                QCOMPARE(message->windowTitle().toStdString(), model::Editor::CaptionOf(expected));
                QCOMPARE(message->parentWidget(), &editor);
                answered = true;
                if (byEnter) {
                    Press(Qt::Key_Return);
                } else {
                    QTest::mouseClick(message->button(QMessageBox::Ok), Qt::LeftButton);
                }
            });
        }
        trigger();
        if (!expected.empty()) {
            QVERIFY2(answered, "no message after Save");
            QVERIFY(QTest::qWaitForWindowActive(&editor, kWindowWait));  // the keyboard is back in the editor
            const std::string difference = model::FileDifference(path_, model_.file.bytes);
            QVERIFY2(difference.empty(), ("after Save: " + difference).c_str());
        }
    }

    // The lists show the model's skills, the catalogue never changes, and only the user selects.
    void Check(QWidget& editor) {
        QCOMPARE(Rows(editor, "IDC_OWNED"), Shown(model_.OwnedRows()));
        QCOMPARE(Rows(editor, "IDC_EQUIPPED"), Shown(model_.EquippedRows()));
        QCOMPARE(Rows(editor, "IDC_CATALOGUE"), Shown(model_.catalogue));
        for (const Control& list : kLists) {
            QCOMPARE(Child<ListBox>(editor, list.name).selectedRow(), model_.selection[list.id]);
        }
        QVERIFY2(model::SkillsOf(skillRecord) == model_.skills,
                 ("record " + model::Describe(model::SkillsOf(skillRecord)) + "\nmodel  " +
                  model::Describe(model_.skills))
                     .c_str());
        QVERIFY(model::SkillsOf(fileRecord) == model_.saved);
    }

    model::Rng rng_;
    std::string path_;
    model::Editor model_;
    bool ended_ = false;
};

}  // namespace

class QtMonkeyTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { steps = new QObject; }
    void cleanup() {
        delete steps;
        steps = nullptr;
    }
    void listsRecordAndFileFollowTheModel();
};

void QtMonkeyTest::listsRecordAndFileFollowTheModel() {
    const std::uint64_t seed = model::SeedFromEnvironment();
    const std::size_t runs = model::CountFromEnvironment("ORVANE_MONKEY_RUNS", ORVANE_DEFAULT_QT_MONKEY_RUNS);
    model::ScratchFolder folder;
    const std::string path = folder.File("save.sav");
    for (std::size_t i = 0; i < runs; ++i) {
        const std::uint64_t runSeed = model::RunSeed(seed, i);
        QtMonkeyRun(runSeed, path).Run();
        if (QTest::currentTestFailed()) {
            qWarning("run %zu of seed %llu; replay it alone with ORVANE_SEED=%llu ORVANE_MONKEY_RUNS=1", i,
                     static_cast<unsigned long long>(seed), static_cast<unsigned long long>(runSeed));
            return;
        }
    }
}

int main(int argc, char** argv) {
    // Offscreen unless told otherwise, so that a desktop's display is never used; run-on-x asks for xcb.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    InstallAccessibility();  // as the program does at its start
    QtMonkeyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qt_monkey_test.moc"
