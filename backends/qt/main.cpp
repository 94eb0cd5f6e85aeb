#include <QApplication>
#include <csignal>
#include <string>

#include "backends/qt/qt_dialogs.h"
#include "record/standard_streams.h"
#include "ui/orvane.h"

int main(int argc, char** argv) {
    // Before anything is opened, Qt's own files and connections included: a closed standard stream would
    // otherwise be taken by a file, and Qt's warnings on standard error would be written into it.
    if (!OpenStandardStreams().opened) {
        return 1;
    }
    // A write cut short by a file-size limit must come back as a failed save, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);

    // Every argument is the file name's; Qt gets none of them, so a file called "-style" is still a file.
    const std::string tail = JoinArguments(argc, argv);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    QtDialogLayer layer;
    return OrvaneMain(layer, tail.c_str());
}
