// Renders the file dialog, the editor and the "File Saved!" box to PNG files, on the offscreen platform:
//   orvane-screenshots OUTPUT_FOLDER SAVE_FILE
// SAVE_FILE is opened and saved once, unchanged, so pass a copy.

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "backends/qt/accessibility.h"
#include "backends/qt/list_box.h"
#include "backends/qt/qt_dialogs.h"
#include "ui/dialog_ids.h"
#include "ui/orvane.h"

namespace {

QString outputFolder;
bool failed = false;

// Calls `step` with the modal window named `name` once it is active.
void WhenShown(const QString& name, const std::function<void(QWidget&)>& step) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* top = QApplication::activeModalWidget();
        if (top != nullptr && top->objectName() == name && top->isActiveWindow()) {
            timer->stop();
            timer->deleteLater();
            step(*top);
        }
    });
    timer->start(5);
}

// The window with a plain title bar above it: the offscreen platform draws no frames, and the caption is
// part of what the window says.
void Save(QWidget& window, const char* file) {
    const QPixmap contents = window.grab();
    const int bar = window.fontMetrics().height() + 10;
    // In the window's own device pixels, so that a scaled window is pictured as it is drawn on screen.
    const qreal ratio = contents.devicePixelRatio();
    const QSize size = contents.deviceIndependentSize().toSize();
    QPixmap framed((QSizeF(size.width() + 2, size.height() + bar + 1) * ratio).toSize());
    framed.setDevicePixelRatio(ratio);
    framed.fill(QColor(0x5a, 0x5a, 0x5a));
    QPainter painter(&framed);
    painter.setPen(Qt::white);
    painter.setFont(window.font());
    const QRect title(8, 0, size.width() + 2 - 16, bar);
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("\u2715"));
    painter.drawPixmap(1, bar, contents);
    painter.end();
    const QString path = QDir(outputFolder).filePath(QString::fromLatin1(file));
    if (!framed.save(path)) {
        std::fprintf(stderr, "orvane-screenshots: cannot write %s\n", qPrintable(path));
        failed = true;
    }
}

QPushButton& Button(QWidget& dialog, const char* name) {
    return *dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    InstallAccessibility();  // as the program does at its start
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvane-screenshots OUTPUT_FOLDER SAVE_FILE\n");
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[1]);
    // A file that does not open leaves the file dialog waiting for a user who is not there.
    QTimer::singleShot(20000, [] {
        std::fprintf(stderr, "orvane-screenshots: the dialogs did not come up in time\n");
        std::_Exit(1);
    });

    WhenShown(DialogObjectName(IDD_FILE), [](QWidget& dialog) {
        Save(dialog, "file-dialog.png");
        WhenShown(DialogObjectName(IDD_EDITOR), [](QWidget& editor) {
            // A row chosen, as a user about to add it would have.
            auto* catalogue = editor.findChild<ListBox*>(QStringLiteral("IDC_CATALOGUE"));
            for (int row = 0; row < catalogue->count(); ++row) {
                if (catalogue->rowText(row) == QStringLiteral("Rugal")) {
                    // Scrolled to the middle of the list, and clicked.
                    const int half = catalogue->contentsRect().height() / catalogue->rowHeight() / 2;
                    catalogue->scrollToRow(std::min(catalogue->count() - 1, row + half));
                    const QPointF at = catalogue->rowRect(row).center();
                    QMouseEvent press(QEvent::MouseButtonPress, at, catalogue->mapToGlobal(at),
                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(catalogue, &press);
                }
            }
            Save(editor, "editor.png");
            WhenShown(QString::fromLatin1(kMessageBoxName), [](QWidget& box) {
                Save(box, "file-saved.png");
                qobject_cast<QMessageBox*>(&box)->button(QMessageBox::Ok)->click();
            });
            Button(editor, "IDC_SAVE").click();
            Button(editor, "IDC_EXIT").click();
        });
        Button(dialog, "IDC_OPEN").click();
    });

    QtDialogLayer layer;
    OrvaneMain(layer, argv[2]);
    return failed ? 1 : 0;
}
