// The dialog layer (ui/dialog_layer.h) on Qt 6 Widgets: each template as a fixed-size QDialog laid out in
// dialog units, and every operation of Dialog on it (RunModal, End, SetItemText, GetItemText,
// ChooseFileToOpen, ListAdd, ListReset, ListSelection, ListRowText, ListSelect, EnableItem, ShowMessage,
// AskYesNo, Announce), with files dropped on a dialog and the windows' object names for the tests.

#include "backends/qt/qt_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QUrl>
#include <QValidator>
#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <utility>

#include "backends/qt/accessibility.h"
#include "backends/qt/list_box.h"
#include "backends/qt/name_completer.h"
#include "resources/dialog_templates.h"
#include "ui/dialog_ids.h"
#include "ui/file_names.h"
#include "ui/orvane.h"

namespace {

// An edit field holds no more characters than a name may have (see NameLengthValidator), so what it shows
// is what Open reads. A character outside the Basic Multilingual Plane takes two of a line edit's units.
constexpr int kEditCapacity = kNameCharacters;

// Text crosses into the core as bytes. A Linux file name is bytes, so the edit field uses the file system's
// encoding; every other text (skill names, messages) is the local 8-bit encoding, which is the same here.
QByteArray FileNameBytes(const QString& text) {
    return QFile::encodeName(text);
}

// Copies at most capacity - 1 bytes and a terminator, never ending on half a multi-byte character.
void CopyOut(const QByteArray& bytes, char* buffer, int capacity) {
    if (capacity <= 0) {
        return;
    }
    qsizetype n = std::min<qsizetype>(bytes.size(), capacity - 1);
    if (n < bytes.size()) {
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
}

// "Helv" is no font here: a sans-serif face of the template's size stands in, and the dialog units follow
// whatever face that turns out to be.
QFont DialogFont(const DialogTemplate& tmpl) {
    QFont font(QStringLiteral("Sans Serif"), tmpl.fontPoints);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Dialog units of a font, as they are defined: horizontally a quarter of the average width of the 52 Latin
// letters, vertically an eighth of the character height. Each edge is converted on its own, rounded to the
// nearest pixel, so that controls which touch in units touch on screen.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const int letters =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        baseX_ = (letters / 26 + 1) / 2;
        baseY_ = metrics.height();
    }
    int X(int units) const { return (units * baseX_ + 2) / 4; }
    int Y(int units) const { return (units * baseY_ + 4) / 8; }
    QRect Rect(int x, int y, int cx, int cy) const {
        return QRect(QPoint(X(x), Y(y)), QPoint(X(x + cx) - 1, Y(y + cy) - 1));
    }

  private:
    int baseX_;
    int baseY_;
};

// Refuses any edit that would make the name longer than a name's characters, however many bytes each
// takes.
class NameLengthValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        return CharacterCount(FileNameBytes(input).toStdString()) <= static_cast<std::size_t>(kEditCapacity)
                   ? Acceptable
                   : Invalid;
    }
};

// The local path of the first local file among dragged data's URLs, in the file system's bytes; empty when
// there is none. A file URL that names another host is no local file.
QByteArray DraggedLocalFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    for (const QUrl& url : data->urls()) {
        const QString host = url.host();
        if (url.isLocalFile() &&
            (host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)) {
            return FileNameBytes(url.toLocalFile());
        }
    }
    return {};
}

// A message box as the dialogs show it: plain text, named for the tests, and wide enough for its caption. A
// window manager writes the caption in the title bar beside its buttons, and cuts it short ("E...") when the
// box is as narrow as its short text would make it. So the box is at least as wide as the caption in a bold
// title font, beside a window icon and three buttons as wide as a title bar is high, and a margin.
void PrepareMessageBox(QMessageBox& box) {
    box.setObjectName(QString::fromLatin1(kMessageBoxName));
    box.setTextFormat(Qt::PlainText);
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int bar = QFontMetrics(box.font()).height() + 8;
    const int captionWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 5 * bar;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

class TemplateDialog final : public QDialog, public Dialog {
  public:
    TemplateDialog(const DialogTemplate& tmpl, DialogProc proc, TemplateDialog* owner);

    int Run();

    // Dialog
    int RunModal(int templateId, DialogProc proc) override;
    void End(int result) override;
    void SetItemText(int controlId, const char* text) override;
    void GetItemText(int controlId, char* buffer, int capacity) override;
    bool ChooseFileToOpen(const char* folder, char* buffer, int capacity) override;
    void ListAdd(int controlId, const char* text) override;
    void ListReset(int controlId) override;
    int ListSelection(int controlId) override;
    void ListRowText(int controlId, int row, char* buffer, int capacity) override;
    void ListSelect(int controlId, int row) override;
    void EnableItem(int controlId, bool enabled) override;
    void ShowMessage(const char* text, const char* caption) override;
    bool AskYesNo(const char* text, const char* caption) override;
    void Announce(int controlId, const char* text) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override { TakeDrag(event, false); }
    void dragMoveEvent(QDragMoveEvent* event) override { TakeDrag(event, false); }
    void dropEvent(QDropEvent* event) override { TakeDrag(event, true); }
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* MakeControl(const ControlTemplate& control);
    QWidget* Control(int controlId) const;
    ListBox* List(int controlId) const;
    QLabel* Label(int controlId) const;  // a static control's text, in a status line too
    bool Send(DialogMessage message, int controlId = 0);
    void TakeDrag(QDropEvent* event, bool drop);

    const DialogTemplate& template_;
    DialogProc proc_;
    TemplateDialog* owner_;
    std::map<int, QWidget*> controls_;
    // Text given to each edit field as bytes, and as the field shows it; see SetItemText.
    std::map<int, std::pair<QByteArray, QString>> given_;
    bool ended_ = false;
    int result_ = 0;
    int nameField_ = 0;  // the edit field that a dropped file's path goes to; 0 in a dialog without one
    NameCompleter* completer_ = nullptr;  // the name field's, made when the user first edits it
};

TemplateDialog::TemplateDialog(const DialogTemplate& tmpl, DialogProc proc, TemplateDialog* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      template_(tmpl),
      proc_(proc),
      owner_(owner) {
    setObjectName(DialogObjectName(tmpl.id));
    setWindowTitle(QString::fromLocal8Bit(tmpl.caption));
    setFont(DialogFont(tmpl));
    const DialogUnits units(font());
    setFixedSize(units.X(tmpl.cx), units.Y(tmpl.cy));

    QWidget* previous = nullptr;
    for (int i = 0; i < tmpl.controlCount; ++i) {
        const ControlTemplate& control = tmpl.controls[i];
        QWidget* widget = MakeControl(control);
        widget->setObjectName(QString::fromLatin1(control.name));
        widget->setGeometry(units.Rect(control.x, control.y, control.cx, control.cy));
        if (auto* list = qobject_cast<ListBox*>(widget)) {
            list->fitWholeRows();
        }
        controls_[control.id] = widget;
        if (control.kind == ControlKind::Edit && nameField_ == 0) {
            nameField_ = control.id;
            widget->installEventFilter(this);
            // Completion costs a list of a folder and a popup view: none of it is made before the user
            // types. Made here, during the first edit, it completes that edit already.
            auto* edit = static_cast<QLineEdit*>(widget);
            connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
                if (completer_ == nullptr) {
                    completer_ = new NameCompleter(edit);
                    edit->setCompleter(completer_);
                }
                completer_->Follow(text);
            });
        }
        if (previous != nullptr) {
            setTabOrder(previous, widget);
        }
        previous = widget;
    }
    // A file dropped anywhere on a dialog with a name field goes into the field.
    setAcceptDrops(nameField_ != 0);
    DescribeControls(controls_);
}

QWidget* TemplateDialog::MakeControl(const ControlTemplate& control) {
    const int id = control.id;
    const Qt::FocusPolicy focus = (control.style & kStyleTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus;
    const QString text = QString::fromLocal8Bit(control.text);
    switch (control.kind) {
        case ControlKind::Static: {
            // A status line is a label in a box of its own, which a screen reader takes for a status bar.
            const bool status = (control.style & kStyleLiveRegion) != 0;
            QWidget* line = status ? new QWidget(this) : nullptr;
            auto* label = new QLabel(text, status ? line : this);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(((control.style & kStyleCentred) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) |
                                Qt::AlignTop);
            if (!status) {
                return label;
            }
            auto* layout = new QGridLayout(line);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(label, 0, 0);
            MakeStatusLine(line, label);
            return line;
        }
        case ControlKind::Edit: {
            // Scrolling sideways is how a line edit always behaves, so kStyleAutoHScroll needs nothing.
            auto* edit = new QLineEdit(text, this);
            edit->setMaxLength(2 * kEditCapacity);
            edit->setValidator(new NameLengthValidator(edit));
            edit->setFrame((control.style & kStyleBorder) != 0);
            edit->setFocusPolicy(focus);
            return edit;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(text, this);
            // Only the template's default button answers Enter from elsewhere; a button with the focus
            // answers it too (see keyPressEvent), but never becomes the default by taking the focus.
            button->setAutoDefault(false);
            button->setDefault((control.style & kStyleDefaultButton) != 0);
            button->setFocusPolicy(focus);
            connect(button, &QPushButton::clicked, this, [this, id] { Send(DialogMessage::Command, id); });
            return button;
        }
        case ControlKind::ListBox: {
            auto* list = new ListBox((control.style & kStyleVScroll) != 0, this);
            list->setFrameShape((control.style & kStyleBorder) != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
            list->setFocusPolicy(focus);
            if ((control.style & kStyleNotify) != 0) {
                const auto notify = [this, id] { Send(DialogMessage::Command, id); };
                connect(list, &ListBox::selectionChanged, this, notify);
                connect(list, &ListBox::rowActivated, this, notify);
            }
            return list;
        }
    }
    assert(false && "unknown control kind");
    return new QWidget(this);
}

QWidget* TemplateDialog::Control(int controlId) const {
    const auto it = controls_.find(controlId);
    assert(it != controls_.end() && "no such control in this dialog");
    return it != controls_.end() ? it->second : nullptr;
}

ListBox* TemplateDialog::List(int controlId) const {
    auto* list = qobject_cast<ListBox*>(Control(controlId));
    assert(list != nullptr && "not a list");
    return list;
}

QLabel* TemplateDialog::Label(int controlId) const {
    QWidget* control = Control(controlId);
    auto* label = qobject_cast<QLabel*>(control);
    return label != nullptr || control == nullptr ? label : control->findChild<QLabel*>();
}

bool TemplateDialog::Send(DialogMessage message, int controlId) {
    // Once ended, the dialog takes no more input, as the platform's dialogs do.
    return ended_ ? false : proc_(*this, message, controlId);
}

int TemplateDialog::Run() {
    // Disabling the owner takes the keyboard from its focused control, which gets it back at the end, as the
    // platform's dialog manager gives it back: a user of the keys goes on from the button that opened this.
    QPointer<QWidget> ownerFocus = owner_ != nullptr ? owner_->focusWidget() : nullptr;
    if (owner_ != nullptr) {
        // Disabling the owner disables its child windows with it; a window may be enabled on its own.
        owner_->setEnabled(false);
        setEnabled(true);
    }
    const bool platformFocus = Send(DialogMessage::Init);
    if (!ended_) {
        // Centred on the screen, whatever the template's position says.
        const QRect area =
            (owner_ != nullptr ? owner_->screen() : QGuiApplication::primaryScreen())->availableGeometry();
        move(area.center() - rect().center());
        if (platformFocus) {
            for (int i = 0; i < template_.controlCount; ++i) {
                if ((template_.controls[i].style & kStyleTabStop) != 0) {
                    QWidget* first = Control(template_.controls[i].id);
                    first->setFocus(Qt::TabFocusReason);
                    if (auto* edit = qobject_cast<QLineEdit*>(first)) {
                        edit->selectAll();  // typing replaces the name given
                    }
                    break;
                }
            }
        }
        exec();
    }
    if (owner_ != nullptr) {
        // Back to the owner, keyboard included, as when the child opened; not every platform does it.
        owner_->setEnabled(true);
        owner_->activateWindow();
        if (ownerFocus != nullptr) {
            ownerFocus->setFocus(Qt::ActiveWindowFocusReason);
        }
    }
    return result_;
}

// Builds template `templateId` and runs it modally, owned by `owner` (none for a top-level dialog). An
// unknown template fails the call rather than the process.
int RunTemplate(int templateId, DialogProc proc, TemplateDialog* owner) {
    const DialogTemplate* tmpl = FindDialogTemplate(templateId);
    assert(tmpl != nullptr && "no such dialog template");
    if (tmpl == nullptr) {
        return -1;
    }
    TemplateDialog dialog(*tmpl, proc, owner);
    return dialog.Run();
}

int TemplateDialog::RunModal(int templateId, DialogProc proc) {
    return RunTemplate(templateId, proc, this);
}

void TemplateDialog::End(int result) {
    ended_ = true;
    result_ = result;
    done(result);
}

void TemplateDialog::SetItemText(int controlId, const char* text) {
    QWidget* control = Control(controlId);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // A name in bytes that the file system's encoding cannot show (a Latin-1 name on a UTF-8 system)
        // shows with stand-ins; as long as the field still shows it unchanged, the bytes given are read back.
        const QString shown = QFile::decodeName(text);
        given_[controlId] = {QByteArray(text), shown};
        edit->setText(shown);
    } else if (QLabel* label = Label(controlId)) {
        label->setText(QString::fromLocal8Bit(text));
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        button->setText(QString::fromLocal8Bit(text));
    }
}

void TemplateDialog::GetItemText(int controlId, char* buffer, int capacity) {
    QWidget* control = Control(controlId);
    QByteArray text;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        const auto given = given_.find(controlId);
        text = given != given_.end() && given->second.second == edit->text() ? given->second.first
                                                                             : FileNameBytes(edit->text());
    } else if (const QLabel* label = Label(controlId)) {
        text = label->text().toLocal8Bit();
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        text = button->text().toLocal8Bit();
    }
    CopyOut(text, buffer, capacity);
}

bool TemplateDialog::ChooseFileToOpen(const char* folder, char* buffer, int capacity) {
    // The desktop's own dialog where Qt offers one (a portal's, or the desktop theme's), else Qt's.
    QFileDialog chooser(
        this, QStringLiteral("Open"),
        QDir(folder[0] != '\0' ? QFile::decodeName(folder) : QDir::currentPath()).absolutePath(),
        QStringLiteral("Save-RAM images (*.srm *.sav);;All files (*)"));
    chooser.setObjectName(QString::fromLatin1(kFileChooserName));
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::ExistingFile);
    const bool chosen = chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty();
    activateWindow();  // the keyboard back here, as after a message box
    if (!chosen) {
        return false;
    }
    CopyOut(FileNameBytes(chooser.selectedFiles().constFirst()), buffer, capacity);
    for (const auto& [id, widget] : controls_) {
        auto* button = qobject_cast<QPushButton*>(widget);
        if (button != nullptr && button->isDefault()) {
            button->setFocus(Qt::OtherFocusReason);
        }
    }
    return true;
}

// The procedures' own changes to a list are not reported back to them as notifications: those are for
// what the user does.
void TemplateDialog::ListAdd(int controlId, const char* text) {
    ListBox* list = List(controlId);
    const QString row = QString::fromLocal8Bit(text);
    const ControlTemplate* control = FindControlTemplate(template_, controlId);
    if (control == nullptr || (control->style & kStyleSorted) == 0) {
        list->insertRow(list->count(), row);
        return;
    }
    // Alphabetical regardless of case, as list controls collate; an equal name goes after its equals.
    int low = 0;
    int high = list->count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (QString::compare(row, list->rowText(middle), Qt::CaseInsensitive) < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    list->insertRow(low, row);
}

void TemplateDialog::ListReset(int controlId) {
    List(controlId)->clear();
}

int TemplateDialog::ListSelection(int controlId) {
    const int row = List(controlId)->selectedRow();
    return row >= 0 ? row : kNoSelection;
}

void TemplateDialog::ListRowText(int controlId, int row, char* buffer, int capacity) {
    const ListBox* list = List(controlId);
    assert(row >= 0 && row < list->count() && "no such row");
    CopyOut(list->rowText(row).toLocal8Bit(), buffer, capacity);
}

void TemplateDialog::ListSelect(int controlId, int row) {
    List(controlId)->setSelectedRow(row == kNoSelection ? -1 : row);
}

void TemplateDialog::EnableItem(int controlId, bool enabled) {
    Control(controlId)->setEnabled(enabled);
}

void TemplateDialog::ShowMessage(const char* text, const char* caption) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(caption), QString::fromLocal8Bit(text),
                    QMessageBox::Ok, this);
    PrepareMessageBox(box);
    box.exec();
    activateWindow();
}

bool TemplateDialog::AskYesNo(const char* text, const char* caption) {
    QMessageBox box(QMessageBox::Question, QString::fromLocal8Bit(caption), QString::fromLocal8Bit(text),
                    QMessageBox::Yes | QMessageBox::No, this);
    PrepareMessageBox(box);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    const bool yes = box.exec() == QMessageBox::Yes;
    activateWindow();
    return yes;
}

void TemplateDialog::Announce(int controlId, const char* text) {
    QLabel* label = Label(controlId);
    assert(label != nullptr && "not a status line");
    if (label != nullptr) {
        label->setText(QString::fromLocal8Bit(text));
        AnnounceStatus(label);
    }
}

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Escape:
            // The cancel command, which neither dialog answers; QDialog would close the window instead.
            Send(DialogMessage::Command, IDC_PLATFORM_CANCEL);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // A focused button is pressed; elsewhere the default button, or the OK command if there is none.
            if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
                focused->click();
                return;
            }
            for (const auto& [id, widget] : controls_) {
                auto* button = qobject_cast<QPushButton*>(widget);
                if (button != nullptr && button->isDefault()) {
                    if (button->isEnabled()) {
                        button->click();
                    }
                    return;
                }
            }
            Send(DialogMessage::Command, IDC_PLATFORM_OK);
            return;
        }
        default:
            QDialog::keyPressEvent(event);
    }
}

// A local file is taken, as a copy so that the source never removes it; anything else is refused, which tells
// the source so. The drop replaces the field's text with the file's path, cut as a typed name is.
void TemplateDialog::TakeDrag(QDropEvent* event, bool drop) {
    const QByteArray path = nameField_ != 0 ? DraggedLocalFile(event->mimeData()) : QByteArray();
    const Qt::DropAction action = (event->possibleActions() & Qt::CopyAction) != 0   ? Qt::CopyAction
                                  : (event->possibleActions() & Qt::LinkAction) != 0 ? Qt::LinkAction
                                                                                     : Qt::IgnoreAction;
    if (path.isEmpty() || action == Qt::IgnoreAction) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
    if (drop) {
        const std::string name = path.toStdString();
        SetItemText(nameField_, name.substr(0, PrefixOfCharacters(name, kNameCharacters)).c_str());
    }
}

// Drags over the name field come here rather than to the line edit, which would insert a URI's text at the
// drop point; a drag of the field's own selection stays the field's.
bool TemplateDialog::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->source() != watched) {
            TakeDrag(drag, type == QEvent::Drop);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TemplateDialog::closeEvent(QCloseEvent* event) {
    // The close box and Alt+F4 ask the procedure; it ends the dialog if it wants to.
    event->ignore();
    Send(DialogMessage::Close);
}

}  // namespace

int QtDialogLayer::RunModal(int templateId, DialogProc proc) {
    // While the dialogs run, their font is the application's. Some controls lay out text in the application's
    // font before they take their own, and would load a second face at start-up for that alone. Message
    // boxes keep the desktop's font.
    const QFont desktop = QApplication::font();
    if (const DialogTemplate* tmpl = FindDialogTemplate(templateId)) {
        QApplication::setFont(DialogFont(*tmpl));
        QApplication::setFont(desktop, "QMessageBox");
        QApplication::setFont(desktop, "QFileDialog");
    }
    const int result = RunTemplate(templateId, proc, nullptr);
    QApplication::setFont(desktop);
    return result;
}

QString DialogObjectName(int templateId) {
    return QStringLiteral("IDD_%1").arg(templateId);
}
