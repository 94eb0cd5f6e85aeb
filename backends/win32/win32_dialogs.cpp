// The dialog layer (ui/dialog_layer.h) on the Windows dialog manager: each template built in memory and run
// with DialogBoxIndirectParamA, and every operation of Dialog on it (RunModal, End, SetItemText, GetItemText,
// ChooseFileToOpen, ListAdd, ListReset, ListSelection, ListRowText, ListSelect, EnableItem, ShowMessage,
// AskYesNo, Announce), with files dropped on a dialog.

#include "backends/win32/win32_dialogs.h"

// clang-format off
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "backends/win32/win32_accessibility.h"
#include "backends/win32/win32_completion.h"
#include "platform/wide_names.h"
#include "resources/dialog_templates.h"
#include "ui/file_names.h"
#include "ui/orvane.h"

namespace {

// Every dialog is a pop-up with a caption bar, a close box and a modal frame, visible when created and
// centred on the screen; its font comes from the template.
constexpr DWORD kDialogStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE | DS_SETFONT | DS_CENTER;

// The one edit field takes a file name: what the user can type fits the name buffer, which Open then cuts
// to a name's 255 characters. The limit counts bytes in a control that keeps ANSI text, and the system's
// own units in one that keeps UTF-16; either way 255 characters fit.
constexpr int kEditTextLimit = kNameCapacity - 1;

// The predefined window classes, as the ordinals an in-memory template names them by; indexed by
// ControlKind.
constexpr WORD kClassOrdinals[] = {0x0082 /* STATIC */, 0x0081 /* EDIT */, 0x0080 /* BUTTON */,
                                   0x0083 /* LISTBOX */};
static_assert(std::size(kClassOrdinals) == static_cast<std::size_t>(ControlKind::ListBox) + 1);

// The template's style flags in this platform's terms. This is the only place that knows both.
DWORD ControlStyle(const ControlTemplate& control) {
    const unsigned flags = control.style;
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (flags & kStyleTabStop) {
        style |= WS_TABSTOP;
    }
    if (flags & kStyleBorder) {
        style |= WS_BORDER;
    }
    if (flags & kStyleVScroll) {
        style |= WS_VSCROLL;
    }
    switch (control.kind) {
        case ControlKind::Static:
            style |= (flags & kStyleCentred) ? SS_CENTER : SS_LEFT;
            break;
        case ControlKind::Edit:
            style |= ES_LEFT | ((flags & kStyleAutoHScroll) ? ES_AUTOHSCROLL : 0);
            break;
        case ControlKind::Button:
            style |= (flags & kStyleDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            break;
        case ControlKind::ListBox:
            style |= ((flags & kStyleSorted) ? LBS_SORT : 0) | ((flags & kStyleNotify) ? LBS_NOTIFY : 0);
            break;
    }
    return style;
}

// An in-memory dialog template (DLGTEMPLATE and its DLGITEMTEMPLATEs): a run of 16-bit words, strings in
// UTF-16, every item starting on a 32-bit boundary.
class TemplateWriter {
  public:
    void Word(WORD value) { words_.push_back(value); }
    void DWord(DWORD value) {
        Word(static_cast<WORD>(value & 0xFFFF));
        Word(static_cast<WORD>(value >> 16));
    }
    void Short(short value) { Word(static_cast<WORD>(value)); }
    // The templates' texts are UTF-8, as they are written, whatever the program's code page.
    void Text(const char* text) {
        for (const wchar_t unit : WideFromCodePage(text, CP_UTF8)) {
            Word(static_cast<WORD>(unit));
        }
        Word(0);
    }
    void AlignToDWord() {
        if (words_.size() % 2 != 0) {
            Word(0);
        }
    }
    const DLGTEMPLATE* data() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  private:
    std::vector<WORD> words_;
};

TemplateWriter BuildTemplate(const DialogTemplate& dialog) {
    TemplateWriter out;
    out.DWord(kDialogStyle);
    out.DWord(0);  // extended style
    out.Word(static_cast<WORD>(dialog.controlCount));
    out.Short(dialog.x);
    out.Short(dialog.y);
    out.Short(dialog.cx);
    out.Short(dialog.cy);
    out.Word(0);  // no menu
    out.Word(0);  // the standard dialog class
    out.Text(dialog.caption);
    out.Word(static_cast<WORD>(dialog.fontPoints));
    out.Text(dialog.fontName);
    for (int i = 0; i < dialog.controlCount; ++i) {
        const ControlTemplate& control = dialog.controls[i];
        out.AlignToDWord();
        out.DWord(ControlStyle(control));
        out.DWord(0);  // extended style
        out.Short(control.x);
        out.Short(control.y);
        out.Short(control.cx);
        out.Short(control.cy);
        out.Word(static_cast<WORD>(control.id));
        out.Word(0xFFFF);  // a predefined class, by ordinal
        out.Word(kClassOrdinals[static_cast<int>(control.kind)]);
        out.Text(control.text);
        out.Word(0);  // no creation data
    }
    return out;
}

int RunDialog(int templateId, DialogProc proc, HWND owner);

// The Open dialog's GetOpenFileNameW, from the system's own folder, loaded when Browse first asks for it
// rather than with the program at start-up; nullptr where it cannot be loaded.
using OpenFileDialog = BOOL(WINAPI*)(OPENFILENAMEW*);
OpenFileDialog LoadOpenFileDialog() {
    static const OpenFileDialog open = [] {
        const HMODULE library = LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (library == nullptr) {
            return OpenFileDialog{nullptr};
        }
        // Through the generic function type, which the compiler accepts as a stand-in for any other.
        return reinterpret_cast<OpenFileDialog>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "GetOpenFileNameW")));
    }();
    return open;
}

// The shell's two calls that read a drop, from shell32 loaded at the first drop rather than with the program:
// loading the shell and what it loads costs every start, and most runs see no drop. Null where it cannot be
// loaded.
struct DropReader {
    UINT(WINAPI* query)(HDROP, UINT, LPWSTR, UINT) = nullptr;
    void(WINAPI* finish)(HDROP) = nullptr;
};
const DropReader& LoadDropReader() {
    static const DropReader reader = [] {
        DropReader loaded;
        if (const HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            loaded.query = reinterpret_cast<decltype(loaded.query)>(
                reinterpret_cast<void (*)()>(GetProcAddress(shell, "DragQueryFileW")));
            loaded.finish = reinterpret_cast<decltype(loaded.finish)>(
                reinterpret_cast<void (*)()>(GetProcAddress(shell, "DragFinish")));
        }
        return loaded;
    }();
    return reader;
}

// What the portable procedure sees of one running dialog. It lives on the stack of RunDialog for as long
// as the window does; the window finds it again through DWLP_USER.
class Win32Dialog final : public Dialog {
  public:
    Win32Dialog(const DialogTemplate& dialog, DialogProc proc) : template_(dialog), proc_(proc) {}

    void Attach(HWND window) {
        window_ = window;
        // Looked up once: the system looks for a control by its identifier among all of the dialog's children
        // on every call that names it, and the editor fills its lists with hundreds of rows at start-up.
        items_.reserve(static_cast<std::size_t>(template_.controlCount));
        for (int i = 0; i < template_.controlCount; ++i) {
            items_.push_back(GetDlgItem(window, template_.controls[i].id));
        }
        AnnotateWhenAsked(window, template_, items_.data());
        for (int i = 0; i < template_.controlCount; ++i) {
            if (template_.controls[i].kind == ControlKind::Edit) {
                Send(template_.controls[i].id, EM_LIMITTEXT, kEditTextLimit, 0);
                if (nameField_ == 0) {
                    nameField_ = template_.controls[i].id;
                    CompleteNamesOnFirstEdit(Item(nameField_));
                }
            }
        }
        // A dialog with a name field takes files dropped anywhere on it; the system's drop target offers
        // only files, and refuses everything else to its source. The style is all that the shell's
        // DragAcceptFiles would set.
        if (nameField_ != 0) {
            SetWindowLongPtrA(window_, GWL_EXSTYLE,
                              GetWindowLongPtrA(window_, GWL_EXSTYLE) | WS_EX_ACCEPTFILES);
        }
    }

    // A file dropped on the dialog: its path replaces the field's text, the first one's if several came.
    void Dropped(HDROP drop) {
        const DropReader& reader = LoadDropReader();
        if (reader.query == nullptr || reader.finish == nullptr) {
            return;
        }
        const UINT length = reader.query(drop, 0, nullptr, 0);
        // While the editor runs, the file dialog behind it is disabled and takes nothing.
        if (nameField_ != 0 && length > 0 && IsWindowEnabled(window_)) {
            std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
            if (reader.query(drop, 0, wide.data(), length + 1) > 0) {
                std::string path = NarrowToCodePage(wide.c_str());
                path.resize(PrefixOfCharacters(path, kNameCharacters));
                SetItemText(nameField_, path.c_str());
            }
        }
        reader.finish(drop);
    }

    void Detach() { ForgetDescriptions(window_, template_); }

    INT_PTR Dispatch(DialogMessage message, int controlId) {
        return proc_(*this, message, controlId) ? TRUE : FALSE;
    }

    // The procedure fills its lists at Init, before anything of the dialog shows: a list then neither
    // redraws nor tells assistive technology of each row it takes, but once, when the procedure is done.
    INT_PTR Initialise() {
        filling_ = true;
        const INT_PTR result = Dispatch(DialogMessage::Init, 0);
        filling_ = false;
        for (const int list : filled_) {
            Send(list, WM_SETREDRAW, TRUE, 0);
            RowsChanged(list);
        }
        filled_.clear();
        return result;
    }

    int RunModal(int templateId, DialogProc proc) override { return RunDialog(templateId, proc, window_); }

    void End(int result) override { EndDialog(window_, result); }

    void SetItemText(int controlId, const char* text) override {
        Send(controlId, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }

    // The whole text is read, and cut here where a character ends: the system's own cut of a text longer
    // than the buffer may end inside a multi-byte character.
    void GetItemText(int controlId, char* buffer, int capacity) override {
        assert(capacity > 0);
        buffer[0] = '\0';  // a missing control copies nothing
        const LRESULT length = Send(controlId, WM_GETTEXTLENGTH, 0, 0);
        if (length <= 0) {
            return;
        }
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        Send(controlId, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
        text.resize(std::strlen(text.c_str()));
        const std::size_t kept = PrefixWithinBytes(text, static_cast<std::size_t>(capacity) - 1);
        std::memcpy(buffer, text.data(), kept);
        buffer[kept] = '\0';
    }

    // The system's Open dialog. It is told to leave the working folder as it was, against which names typed
    // in the field are read.
    bool ChooseFileToOpen(const char* folder, char* buffer, int capacity) override {
        assert(capacity > 0);
        const OpenFileDialog openFileDialog = LoadOpenFileDialog();
        if (openFileDialog == nullptr) {
            return false;
        }
        std::wstring start = WideFromCodePage(folder);
        if (start.empty()) {
            // Given no folder, the dialog would start in the one it last showed.
            start.resize(MAX_PATH * 4);
            start.resize(GetCurrentDirectoryW(static_cast<DWORD>(start.size()), start.data()));
        } else {
            std::wstring full(MAX_PATH * 4, L'\0');
            const DWORD length =
                GetFullPathNameW(start.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
            if (length > 0 && length < full.size()) {
                start.assign(full.c_str(), length);
            }
        }
        std::wstring name(32768, L'\0');  // the longest path the system has
        OPENFILENAMEW open{};
        open.lStructSize = sizeof open;
        open.hwndOwner = window_;
        open.lpstrFilter = L"Save-RAM images (*.srm, *.sav)\0*.srm;*.sav\0All files\0*.*\0";
        open.nFilterIndex = 1;
        open.lpstrFile = name.data();
        open.nMaxFile = static_cast<DWORD>(name.size());
        open.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
        open.Flags =
            OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        if (!openFileDialog(&open)) {
            return false;
        }
        const std::string chosen = NarrowToCodePage(name.c_str());
        const std::size_t kept = PrefixWithinBytes(chosen, static_cast<std::size_t>(capacity) - 1);
        std::memcpy(buffer, chosen.data(), kept);
        buffer[kept] = '\0';
        const LRESULT defaultButton = SendMessageA(window_, DM_GETDEFID, 0, 0);
        if (HIWORD(defaultButton) == DC_HASDEFID) {
            SendMessageA(window_, WM_NEXTDLGCTL,
                         reinterpret_cast<WPARAM>(GetDlgItem(window_, LOWORD(defaultButton))), TRUE);
        }
        return true;
    }

    void ListAdd(int controlId, const char* text) override {
        const bool filling = Filling(controlId);
        Send(controlId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (!filling) {
            RowsChanged(controlId);
        }
    }

    void ListReset(int controlId) override {
        const bool filling = Filling(controlId);
        Send(controlId, LB_RESETCONTENT, 0, 0);
        if (!filling) {
            RowsChanged(controlId);
        }
    }

    int ListSelection(int controlId) override {
        const LRESULT row = Send(controlId, LB_GETCURSEL, 0, 0);
        return row == LB_ERR ? kNoSelection : static_cast<int>(row);
    }

    // LB_GETTEXT takes no buffer size, so the row's length is checked first and a longer row goes through
    // a buffer of its own.
    void ListRowText(int controlId, int row, char* buffer, int capacity) override {
        assert(capacity > 0);
        buffer[0] = '\0';
        const LRESULT length = Send(controlId, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
        if (length == LB_ERR || length < 0) {
            return;
        }
        if (length < capacity) {
            Send(controlId, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer));
            return;
        }
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        Send(controlId, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
        std::strncpy(buffer, text.c_str(), static_cast<std::size_t>(capacity) - 1);
        buffer[capacity - 1] = '\0';
    }

    // The selection is the procedure's own doing: LB_SETCURSEL sends the dialog no notification.
    void ListSelect(int controlId, int row) override {
        Send(controlId, LB_SETCURSEL,
             row == kNoSelection ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(row), 0);
    }

    // The keyboard does not stay on a control that is disabled: it goes on to the next tab stop, as the
    // dialog manager moves it for a key.
    void EnableItem(int controlId, bool enabled) override {
        const HWND control = Item(controlId);
        if (!enabled && control != nullptr && GetFocus() == control) {
            SendMessageA(window_, WM_NEXTDLGCTL, 0, FALSE);
        }
        EnableWindow(control, enabled ? TRUE : FALSE);
    }

    void ShowMessage(const char* text, const char* caption) override {
        MessageBoxA(window_, text, caption, MB_OK);
    }

    // The texts come in the program's code page, as ShowMessage's do.
    bool AskYesNo(const char* text, const char* caption) override {
        return MessageBoxW(window_, WideFromCodePage(text).c_str(), WideFromCodePage(caption).c_str(),
                           MB_YESNO | MB_DEFBUTTON2) == IDYES;
    }

    void Announce(int controlId, const char* text) override {
        SetItemText(controlId, text);
        AnnounceLiveRegion(window_, controlId);
    }

  private:
    HWND Item(int controlId) const {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (template_.controls[i].id == controlId) {
                return items_[i];
            }
        }
        return GetDlgItem(window_, controlId);
    }

    // As SendDlgItemMessageA: nothing is sent to a control the dialog does not have, and 0 comes back.
    LRESULT Send(int controlId, UINT message, WPARAM wParam, LPARAM lParam) {
        const HWND item = Item(controlId);
        return item != nullptr ? SendMessageA(item, message, wParam, lParam) : 0;
    }

    // Whether the rows of list `controlId` are about to change while the procedure fills the dialog at Init;
    // the first change stops the list's redrawing until Initialise is done.
    bool Filling(int controlId) {
        if (!filling_) {
            return false;
        }
        if (std::find(filled_.begin(), filled_.end(), controlId) == filled_.end()) {
            Send(controlId, WM_SETREDRAW, FALSE, 0);
            filled_.push_back(controlId);
        }
        return true;
    }

    void RowsChanged(int controlId) {
        DescribeListCount(window_, controlId);
        NoteListRows(window_, controlId);
    }

    const DialogTemplate& template_;
    DialogProc proc_;
    HWND window_ = nullptr;
    std::vector<HWND> items_;  // the controls' windows, in the template's order
    int nameField_ = 0;        // the edit field that dropped files go to, if the dialog has one
    bool filling_ = false;     // Init is being dispatched
    std::vector<int> filled_;  // the lists whose rows Init has changed so far
};

// Hands the three messages the procedures know to them, and their answer back to the dialog manager;
// everything else gets the default dialog processing. Messages that arrive before WM_INITDIALOG (such as
// WM_SETFONT) find no Win32Dialog yet.
INT_PTR CALLBACK DialogTrampoline(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<Win32Dialog*>(lParam);
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        dialog->Attach(window);
        return dialog->Initialise();
    }
    auto* dialog = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (dialog == nullptr) {
        return FALSE;
    }
    switch (message) {
        case WM_COMMAND:
            return dialog->Dispatch(DialogMessage::Command, static_cast<int>(wParam & 0xFFFF));
        case WM_CLOSE:
            return dialog->Dispatch(DialogMessage::Close, 0);
        case WM_DROPFILES:
            dialog->Dropped(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case WM_GETOBJECT:
            DialogObjectRequested(window);
            return FALSE;  // the system's own object, annotated now
        case WM_DESTROY:
            dialog->Detach();
            return FALSE;
        default:
            return FALSE;
    }
}

int RunDialog(int templateId, DialogProc proc, HWND owner) {
    const DialogTemplate* dialog = FindDialogTemplate(templateId);
    assert(dialog != nullptr);
    const TemplateWriter memory = BuildTemplate(*dialog);
    Win32Dialog state(*dialog, proc);
    return static_cast<int>(DialogBoxIndirectParamA(GetModuleHandleA(nullptr), memory.data(), owner,
                                                    DialogTrampoline, reinterpret_cast<LPARAM>(&state)));
}

}  // namespace

int Win32DialogLayer::RunModal(int templateId, DialogProc proc) {
    return RunDialog(templateId, proc, nullptr);
}
