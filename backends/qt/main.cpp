#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QString>
#include <string>

#include "backends/qt/accessibility.h"
#include "backends/qt/qt_dialogs.h"
#include "platform/process.h"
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

// The built-in icon, read only when something first draws it: adding a picture to an icon decodes it at
// once, and most starts never need one (the theme has ours, or the platform shows no window icon), so the
// dialog does not wait for several pictures and the image plugins they load.
class BuiltInIconOnDemand : public QIconEngine {
  public:
    QIconEngine* clone() const override { return new BuiltInIconOnDemand(*this); }
    QString key() const override { return QStringLiteral("orvane-built-in"); }
    bool isNull() override { return false; }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        Loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Loaded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return Loaded().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Loaded().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Loaded().availableSizes(mode, state);
    }

  private:
    QIcon& Loaded() {
        if (icon_.isNull()) {
            icon_ = BuiltInIcon();
        }
        return icon_;
    }

    QIcon icon_;
};

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened, Qt's own files and connections included: a closed standard stream would
    // otherwise be taken by a file, and Qt's warnings on standard error would be written into it.
    if (!OpenStandardStreams().opened) {
        return 1;
    }
    FailWritesPastTheSizeLimit();

    // The window is tied to its menu entry: the desktop file's name (which Wayland takes as the app id),
    // and on X11 the class of WM_CLASS, which docks and task bars match against the entry's name.
    QApplication::setApplicationName(QLatin1String(kAppId));
    QGuiApplication::setDesktopFileName(QLatin1String(kAppId));

    // Every argument is the file name's; Qt gets none of them, so a file called "-style" is still a file.
    const std::string tail = JoinArguments(argc, argv);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    InstallAccessibility();
    // The installed icon of the desktop's theme, as the menu shows it; the built-in one without it.
    QApplication::setWindowIcon(QIcon::fromTheme(QLatin1String(kAppId), QIcon(new BuiltInIconOnDemand)));

    QtDialogLayer layer;
    return OrvaneMain(layer, tail.c_str());
}
