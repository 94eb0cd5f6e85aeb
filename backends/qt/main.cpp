#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QString>
#include <csignal>
#include <string>

#include "backends/qt/qt_dialogs.h"
#include "record/standard_streams.h"
#include "ui/orvane.h"

namespace {

// The name of the menu entry (org.orvane.Orvane.desktop) and of its icon in the icon theme.
constexpr const char* kAppId = "org.orvane.Orvane";

// The icon built into the program, for a run from the build tree or an installation whose icon theme lacks
// ours: the same pictures as the installed ones, at every size they are drawn at.
QIcon BuiltInIcon() {
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"), {QStringLiteral("*.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (sizes.hasNext()) {
        icon.addFile(sizes.next());
    }
    return icon;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened, Qt's own files and connections included: a closed standard stream would
    // otherwise be taken by a file, and Qt's warnings on standard error would be written into it.
    if (!OpenStandardStreams().opened) {
        return 1;
    }
    // A write cut short by a file-size limit must come back as a failed save, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);

    // The window is tied to its menu entry: the desktop file's name (which Wayland takes as the app id),
    // and on X11 the class of WM_CLASS, which docks and task bars match against the entry's name.
    QApplication::setApplicationName(QLatin1String(kAppId));
    QGuiApplication::setDesktopFileName(QLatin1String(kAppId));

    // Every argument is the file name's; Qt gets none of them, so a file called "-style" is still a file.
    const std::string tail = JoinArguments(argc, argv);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    // The installed icon of the desktop's theme, as the menu shows it; the built-in one without it.
    QApplication::setWindowIcon(QIcon::fromTheme(QLatin1String(kAppId), BuiltInIcon()));

    QtDialogLayer layer;
    return OrvaneMain(layer, tail.c_str());
}
