// The dialog procedures on the real dialog manager, through the Win32 backend. The program runs on the
// test's own thread, inside the real modal loops; a second thread plays the user, finding the windows and
// posting them input the way the system would, and checking what they show.

#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shellapi.h>
#include <shlobj.h>
#include <initguid.h>
#include <oleacc.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backends/win32/win32_dialogs.h"
#include "catalogue/skill_names.h"
#include "history/history.h"
#include "history/save_session.h"
#include "platform/wide_names.h"
#include "record/save_form.h"
#include "resources/dialog_templates.h"
#include "support/fresh_run.h"
#include "support/state_folder.h"
#include "support/temp_file.h"
#include "ui/dialog_ids.h"
#include "ui/orvane.h"

namespace {

using Rows = std::vector<std::string>;

constexpr UINT kMarker = WM_APP + 0x4F;

// Set on the program's thread once it takes a marker out of its queue: everything posted before the
// marker has then been handled, or has started a modal loop that took the marker in its turn.
HANDLE markerTaken = nullptr;

LRESULT CALLBACK WatchForMarker(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE &&
        reinterpret_cast<const MSG*>(lParam)->message == kMarker) {
        SetEvent(markerTaken);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::string TextOf(HWND window) {
    char text[512] = {};
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// The window's text once it is `expected`, or as it is after ten seconds. For what a message may finish only
// after its marker was taken: the first dropped file loads shell32 while it is handled, and loading a library
// can run a message loop of its own, which takes the marker before the drop is done.
std::string TextOnceItIs(HWND window, const std::string& expected) {
    for (int waited = 0; TextOf(window) != expected && waited < 10000; waited += 10) {
        Sleep(10);
    }
    return TextOf(window);
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

LONG_PTR StyleOf(HWND window) {
    return GetWindowLongPtrA(window, GWL_STYLE);
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM found) CALLBACK {
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

Rows NamesOf(const std::vector<SkillId>& ids) {
    Rows rows;
    for (SkillId id : ids) {
        rows.emplace_back(SkillNames[id]);
    }
    return rows;
}

Bytes ImageWith(const std::vector<SkillId>& owned, SkillId equip1, SkillId equip2) {
    Bytes bytes = PatternBytes(200);
    bytes[120] = equip1;
    bytes[121] = equip2;
    bytes[122] = static_cast<std::uint8_t>(owned.size());
    for (int i = 0; i < kOwnedCapacity; ++i) {
        bytes[126 + i] = i < static_cast<int>(owned.size()) ? owned[i] : 0;
    }
    return bytes;
}

// One of the program's own dialogs, as against a message box or a system dialog.
bool IsOurs(HWND window) {
    return GetDlgItem(window, IDC_CREDIT1) != nullptr || GetDlgItem(window, IDC_CATALOGUE) != nullptr ||
           GetDlgItem(window, IDC_SAVES) != nullptr;
}

struct MessageBoxSeen {
    std::string text;
    std::string caption;
    Rows buttons;
    bool icon = false;
};

// A plain message box: the text and caption given, one OK button, no icon.
void ExpectPlainMessage(const MessageBoxSeen& seen, const std::string& text, const std::string& caption) {
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.caption, caption);
    EXPECT_EQ(seen.buttons, Rows{"OK"});
    EXPECT_FALSE(seen.icon);
}

// The user, on a thread of its own. Input is posted, as the system posts it, and each action waits until
// the program has taken it; what the windows show is read with the controls' own messages.
class User {
  public:
    User(DWORD programThread, HANDLE programEnded) : thread_(programThread), ended_(programEnded) {}

    // The visible dialog built from template `templateId`, or nullptr if the program ends without one.
    HWND WaitForDialog(int templateId) const {
        const DialogTemplate* dialog = FindDialogTemplate(templateId);
        return WaitFor(
            [dialog](HWND window) { return GetDlgItem(window, dialog->controls[0].id) != nullptr; });
    }

    // The visible message box owned by `owner`, or nullptr; as well any other system dialog it owns.
    HWND WaitForMessageBox(HWND owner) const { return WaitForOwnedDialog(owner); }
    HWND WaitForOwnedDialog(HWND owner) const {
        return WaitFor(
            [owner](HWND window) { return GetWindow(window, GW_OWNER) == owner && !IsOurs(window); });
    }

    MessageBoxSeen Read(HWND box) const {
        MessageBoxSeen seen;
        seen.caption = TextOf(box);
        for (HWND child : Children(box)) {
            if (!IsWindowVisible(child)) {
                continue;
            }
            const std::string kind = ClassOf(child);
            if (lstrcmpiA(kind.c_str(), "Button") == 0) {
                seen.buttons.push_back(TextOf(child));
            } else if (lstrcmpiA(kind.c_str(), "Static") == 0) {
                if ((StyleOf(child) & SS_TYPEMASK) == SS_ICON) {
                    seen.icon = seen.icon || SendMessageA(child, STM_GETICON, 0, 0) != 0;
                } else if (!TextOf(child).empty()) {
                    seen.text = TextOf(child);
                }
            }
        }
        return seen;
    }

    // Waits for the message box owned by `owner`, reads it and presses its OK; nothing if the program ends
    // without one.
    std::optional<MessageBoxSeen> AcceptMessageBox(HWND owner) const {
        const HWND box = WaitForMessageBox(owner);
        if (box == nullptr) {
            return std::nullopt;
        }
        MessageBoxSeen seen = Read(box);
        Post(box, WM_COMMAND, IDOK);
        return seen;
    }

    bool ProgramEnded(DWORD waitMs = 0) const { return WaitForSingleObject(ended_, waitMs) == WAIT_OBJECT_0; }

    void Post(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        ResetEvent(markerTaken);
        PostMessageA(window, message, wParam, lParam);
        // A thread message: it outlives the window above, should the message end it.
        PostThreadMessageA(thread_, kMarker, 0, 0);
        const HANDLE either[] = {markerTaken, ended_};
        WaitForMultipleObjects(2, either, FALSE, INFINITE);
    }

    // What a button sends its dialog when it is pressed.
    void Click(HWND dialog, int controlId) const {
        Post(dialog, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
             reinterpret_cast<LPARAM>(GetDlgItem(dialog, controlId)));
    }

    // Alt and a letter, as the system delivers them to the control with the keyboard once translated: the
    // dialog manager presses the control whose text marks that letter.
    void AltKey(HWND control, char letter) const {
        constexpr LPARAM kAltDown = 1 << 29;
        Post(control, WM_SYSCHAR, static_cast<WPARAM>(letter), kAltDown | 1);
    }

    void Key(HWND control, WPARAM key) const {
        Post(control, WM_KEYDOWN, key, 1);
        Post(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
    }

    void CloseBox(HWND window) const { Post(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

    void Type(HWND dialog, int controlId, const std::string& text) const {
        SendDlgItemMessageA(dialog, controlId, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    // A selection made from outside sends no notification; the procedures read the selection only when a
    // button is pressed, so none is needed.
    void Select(HWND dialog, int listId, const char* text) const {
        const LRESULT row = SendDlgItemMessageA(dialog, listId, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(text));
        EXPECT_NE(row, LB_ERR) << "no row " << text;
        SelectRow(dialog, listId, static_cast<int>(row));
    }

    void SelectRow(HWND dialog, int listId, int row) const {
        SendDlgItemMessageA(dialog, listId, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }

    Rows RowsOf(HWND dialog, int listId) const {
        Rows rows;
        const LRESULT count = SendDlgItemMessageA(dialog, listId, LB_GETCOUNT, 0, 0);
        for (LRESULT row = 0; row < count; ++row) {
            char text[64] = {};
            if (SendDlgItemMessageA(dialog, listId, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0) <
                static_cast<LRESULT>(sizeof text)) {
                SendDlgItemMessageA(dialog, listId, LB_GETTEXT, static_cast<WPARAM>(row),
                                    reinterpret_cast<LPARAM>(text));
            }
            rows.emplace_back(text);
        }
        return rows;
    }

    int SelectionOf(HWND dialog, int listId) const {
        return static_cast<int>(SendDlgItemMessageA(dialog, listId, LB_GETCURSEL, 0, 0));
    }

    HWND Focus() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(thread_, &info) ? info.hwndFocus : nullptr;
    }

    // Closes whatever a script that stopped early left open, innermost first, until the program ends.
    void CloseEverything() const {
        while (!ProgramEnded(50)) {
            for (HWND window : VisibleWindows()) {
                if (!IsWindowEnabled(window)) {
                    continue;  // an owner, waiting for the window it owns
                }
                const bool ours = IsOurs(window);
                PostMessageA(window, ours ? WM_CLOSE : WM_COMMAND, ours ? 0 : IDOK, 0);
            }
        }
    }

  private:
    std::vector<HWND> VisibleWindows() const {
        std::vector<HWND> windows;
        EnumThreadWindows(
            thread_,
            [](HWND window, LPARAM found) CALLBACK {
                if (IsWindowVisible(window) && ClassOf(window) == "#32770") {
                    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&windows));
        return windows;
    }

    // However long it takes: a busy machine may hold the program up for a long while, and only the window or
    // the program's end decides. (A run that loses its way is ended by the test's timeout.)
    HWND WaitFor(const std::function<bool(HWND)>& wanted) const {
        do {
            for (HWND window : VisibleWindows()) {
                if (wanted(window)) {
                    return window;
                }
            }
        } while (!ProgramEnded(10));
        return nullptr;
    }

    DWORD thread_;
    HANDLE ended_;
};

struct Session {
    std::function<void(User&)> script;
    DWORD programThread;
    HANDLE programEnded;
};

DWORD WINAPI PlayUser(void* parameter) {
    const auto* session = static_cast<const Session*>(parameter);
    User user(session->programThread, session->programEnded);
    session->script(user);
    user.CloseEverything();
    return 0;
}

// Each test is one run of the program, with fresh globals as a new process would have.
class Win32Dialogs : public testing::Test {
  protected:
    void SetUp() override { StartFreshRun(); }

    // Runs the program with the command-line tail `tail` while `script` plays the user; returns the exit
    // status the program would have.
    static int Run(const std::string& tail, const std::function<void(User&)>& script) {
        markerTaken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, WatchForMarker, nullptr, GetCurrentThreadId());
        EXPECT_NE(hook, nullptr);
        Session session{script, GetCurrentThreadId(), ended};
        const HANDLE user = CreateThread(nullptr, 0, PlayUser, &session, 0, nullptr);

        Win32DialogLayer layer;
        const int status = OrvaneMain(layer, tail.c_str());

        SetEvent(ended);
        WaitForSingleObject(user, INFINITE);
        CloseHandle(user);
        UnhookWindowsHookEx(hook);
        CloseHandle(ended);
        CloseHandle(markerTaken);
        return status;
    }

    // Starts on `file`, presses Open, and plays `inEditor` in the editor.
    static int RunEditor(const TempFile& file, const std::function<void(User&, HWND editor)>& inEditor) {
        return Run(file.path(), [&](User& user) {
            const HWND fileDialog = user.WaitForDialog(IDD_FILE);
            ASSERT_NE(fileDialog, nullptr);
            user.Click(fileDialog, IDC_OPEN);
            const HWND editor = user.WaitForDialog(IDD_EDITOR);
            ASSERT_NE(editor, nullptr);
            inEditor(user, editor);
        });
    }
};

// Every control where its template puts it, of its kind and with its text; both dialogs in "Helv".
void ExpectBuiltFromTemplate(HWND window, int templateId) {
    const DialogTemplate& dialog = *FindDialogTemplate(templateId);
    EXPECT_EQ(TextOf(window), dialog.caption);
    const auto style = static_cast<DWORD>(StyleOf(window));
    for (const DWORD bit : {DWORD{WS_POPUP}, DWORD{WS_CAPTION}, DWORD{WS_SYSMENU}, DWORD{DS_MODALFRAME}}) {
        EXPECT_EQ(style & bit, bit);
    }
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, dialog.fontName);

    static const char* const kClassNames[] = {"Static", "Edit", "Button", "ListBox"};
    static_assert(std::size(kClassNames) == static_cast<std::size_t>(ControlKind::ListBox) + 1);
    for (int i = 0; i < dialog.controlCount; ++i) {
        const ControlTemplate& control = dialog.controls[i];
        SCOPED_TRACE(control.name);
        const HWND item = GetDlgItem(window, control.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(lstrcmpiA(ClassOf(item).c_str(), kClassNames[static_cast<int>(control.kind)]), 0);
        if (control.kind != ControlKind::Edit && control.kind != ControlKind::ListBox) {
            EXPECT_EQ(TextOf(item), control.text);
        }
        // Position and size are each converted from dialog units on their own.
        RECT expected{control.x, control.y, control.cx, control.cy};
        MapDialogRect(window, &expected);
        RECT actual{};
        GetWindowRect(item, &actual);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.right - actual.left, expected.right);
        if (control.kind != ControlKind::ListBox) {  // lists shrink to whole rows
            EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
        }
        EXPECT_EQ((StyleOf(item) & WS_TABSTOP) != 0, (control.style & kStyleTabStop) != 0);
    }
}

// What a procedure of the test's own reads through the backend. Every buffer has guard bytes past the
// capacity it is given.
struct Readings {
    char field[kNameCapacity + 8];
    char cut[5 + 8];
    char row[5 + 8];
    char missingRow[5 + 8];
    int selection;
};
Readings readings;

// In the file dialog: a text longer than the buffer it is read into.
bool ReadFieldThroughTheBackend(Dialog& dialog, DialogMessage message, int) {
    if (message != DialogMessage::Init) {
        return false;
    }
    std::memset(&readings, '#', sizeof readings);
    dialog.SetItemText(IDC_FILENAME, std::string(kNameCapacity + 100, 'n').c_str());
    dialog.GetItemText(IDC_FILENAME, readings.field, kNameCapacity);
    dialog.SetItemText(IDC_FILENAME, "\xE3\x82\xBB\xE3\x82\xBB");  // two characters of 3 bytes each
    dialog.GetItemText(IDC_FILENAME, readings.cut, 5);
    dialog.End(42);
    return true;
}

// In the editor: a row longer than its buffer, a row that is not there, and no selection.
bool ReadListsThroughTheBackend(Dialog& dialog, DialogMessage message, int) {
    if (message != DialogMessage::Init) {
        return false;
    }
    std::memset(&readings, '#', sizeof readings);
    dialog.ListAdd(IDC_OWNED, "Longer than its buffer");
    dialog.ListRowText(IDC_OWNED, 0, readings.row, 5);
    dialog.ListRowText(IDC_OWNED, 1, readings.missingRow, 5);
    readings.selection = dialog.ListSelection(IDC_OWNED);
    dialog.End(43);
    return true;
}

bool GuardsIntact(const char* buffer, std::size_t from, std::size_t size) {
    return std::all_of(buffer + from, buffer + size, [](char c) { return c == '#'; });
}

}  // namespace

// The backend alone: texts are cut to the capacity given, never inside a character nor written past it, and
// a list with no selection answers kNoSelection.
TEST_F(Win32Dialogs, BackendKeepsToTheCapacitiesItIsGiven) {
    Win32DialogLayer layer;
    EXPECT_EQ(layer.RunModal(IDD_FILE, ReadFieldThroughTheBackend), 42);
    EXPECT_EQ(std::string(readings.field), std::string(kNameCapacity - 1, 'n'));
    EXPECT_TRUE(GuardsIntact(readings.field, kNameCapacity, sizeof readings.field));
    EXPECT_STREQ(readings.cut, "\xE3\x82\xBB") << "never half a character";
    EXPECT_TRUE(GuardsIntact(readings.cut, 5, sizeof readings.cut));

    EXPECT_EQ(layer.RunModal(IDD_EDITOR, ReadListsThroughTheBackend), 43);
    EXPECT_STREQ(readings.row, "Long");
    EXPECT_TRUE(GuardsIntact(readings.row, 5, sizeof readings.row));
    EXPECT_STREQ(readings.missingRow, "");
    EXPECT_TRUE(GuardsIntact(readings.missingRow, 5, sizeof readings.missingRow));
    EXPECT_EQ(readings.selection, kNoSelection);
}

TEST_F(Win32Dialogs, FileDialogShowsTheTailAndIgnoresEscape) {
    for (const bool closeBox : {false, true}) {
        const int status = Run("a b.sav", [closeBox](User& user) {
            const HWND dialog = user.WaitForDialog(IDD_FILE);
            ASSERT_NE(dialog, nullptr);
            ExpectBuiltFromTemplate(dialog, IDD_FILE);
            const HWND field = GetDlgItem(dialog, IDC_FILENAME);
            EXPECT_EQ(TextOf(field), "a b.sav");
            EXPECT_EQ(SendMessageA(field, EM_GETLIMITTEXT, 0, 0), kNameCapacity - 1);
            EXPECT_NE(StyleOf(field) & ES_AUTOHSCROLL, 0);
            EXPECT_EQ(StyleOf(GetDlgItem(dialog, IDC_OPEN)) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
            EXPECT_EQ(StyleOf(GetDlgItem(dialog, IDC_CANCEL)) & BS_TYPEMASK, BS_PUSHBUTTON);
            EXPECT_EQ(StyleOf(GetDlgItem(dialog, IDC_PROMPT)) & SS_TYPEMASK, SS_CENTER);
            EXPECT_EQ(user.Focus(), field) << "the field, the first tab stop, has the focus";
            DWORD start = 1;
            DWORD end = 0;
            SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            EXPECT_EQ(start, 0u);
            EXPECT_EQ(end, 7u) << "with its whole text selected, so typing replaces it";

            user.Key(field, VK_ESCAPE);
            EXPECT_TRUE(IsWindowVisible(dialog)) << "Escape does not close the dialog";
            closeBox ? user.CloseBox(dialog) : user.Click(dialog, IDC_CANCEL);
            EXPECT_TRUE(user.ProgramEnded(INFINITE));
        });
        EXPECT_EQ(status, 0);
    }
}

// The keys a user learnt before Browse came: Tab, Tab, Enter from the field presses Cancel. Browse is the
// fourth and last tab stop, and Alt+B reaches it from the field.
TEST_F(Win32Dialogs, BrowseIsLastInTheTabOrderAndAltBReachesIt) {
    TempFile file(ImageWith({0x05}, 0, 0));
    const int status = Run(file.path(), [](User& user) {
        const HWND dialog = user.WaitForDialog(IDD_FILE);
        ASSERT_NE(dialog, nullptr);
        const HWND field = GetDlgItem(dialog, IDC_FILENAME);
        ASSERT_EQ(user.Focus(), field);
        for (const int next : {IDC_OPEN, IDC_CANCEL, IDC_BROWSE, IDC_FILENAME}) {
            user.Key(user.Focus(), VK_TAB);
            EXPECT_EQ(user.Focus(), GetDlgItem(dialog, next)) << next;
        }

        user.Post(field, WM_SYSCHAR, 'b', static_cast<LPARAM>(0x20000001));  // Alt+B
        const HWND open = user.WaitForOwnedDialog(dialog);
        ASSERT_NE(open, nullptr) << "no open-file dialog";
        user.Post(open, WM_COMMAND, IDCANCEL);
        EXPECT_TRUE(IsWindowVisible(dialog));

        // The focus goes back to the file dialog as the open-file dialog's window goes, which may come after
        // the cancel has been taken; then it is put in the field.
        for (int attempt = 0; attempt < 100 && user.Focus() != field; ++attempt) {
            Sleep(10);
            user.Post(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
        }
        ASSERT_EQ(user.Focus(), field);
        user.Key(field, VK_TAB);
        user.Key(user.Focus(), VK_TAB);
        user.Key(user.Focus(), VK_RETURN);
        EXPECT_TRUE(user.ProgramEnded(INFINITE)) << "Enter pressed Cancel";
    });
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(fileName, "") << "nothing was opened";
}

TEST_F(Win32Dialogs, BadNameIsRefusedThenEnterOpensTheEditorOnTheRecord) {
    TempFile file(ImageWith({0x11, 0x05, 0x11}, 0xD3, 0));
    const Bytes original = file.Read();
    const int status = Run(file.folder() + "\\missing.sav", [&file](User& user) {
        const HWND dialog = user.WaitForDialog(IDD_FILE);
        ASSERT_NE(dialog, nullptr);
        user.Click(dialog, IDC_OPEN);
        const auto seen = user.AcceptMessageBox(dialog);
        ASSERT_TRUE(seen.has_value());
        ExpectPlainMessage(*seen, "Not a valid file.", "Error.");
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_FILENAME)), file.folder() + "\\missing.sav");

        user.Type(dialog, IDC_FILENAME, file.path());
        user.Key(GetDlgItem(dialog, IDC_FILENAME), VK_RETURN);  // the default button: Open
        const HWND editor = user.WaitForDialog(IDD_EDITOR);
        ASSERT_NE(editor, nullptr);
        ExpectBuiltFromTemplate(editor, IDD_EDITOR);
        EXPECT_EQ(GetWindow(editor, GW_OWNER), dialog);
        EXPECT_FALSE(IsWindowEnabled(dialog));
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_EQ(user.Focus(), GetDlgItem(editor, IDC_CATALOGUE));

        const Rows catalogue = user.RowsOf(editor, IDC_CATALOGUE);
        ASSERT_EQ(catalogue.size(), 256u);
        EXPECT_TRUE(std::is_permutation(catalogue.begin(), catalogue.end(), SkillNames, SkillNames + 256));
        for (std::size_t i = 1; i < catalogue.size(); ++i) {
            EXPECT_LE(lstrcmpiA(catalogue[i - 1].c_str(), catalogue[i].c_str()), 0)
                << catalogue[i - 1] << " before " << catalogue[i];
        }
        EXPECT_EQ(user.RowsOf(editor, IDC_OWNED), NamesOf({0x11, 0x05, 0x11}));
        EXPECT_EQ(user.RowsOf(editor, IDC_EQUIPPED), NamesOf({0xD3, 0}));
        // The lists take their rows before the editor shows, without redrawing each; they are redrawn once
        // filled, and the catalogue's scroll bar spans all of its rows.
        SCROLLINFO scroll{};
        scroll.cbSize = sizeof scroll;
        scroll.fMask = SIF_RANGE | SIF_PAGE;
        ASSERT_TRUE(GetScrollInfo(GetDlgItem(editor, IDC_CATALOGUE), SB_VERT, &scroll));
        EXPECT_EQ(scroll.nMax - scroll.nMin + 1, 256);
        EXPECT_GT(scroll.nPage, 0u);
        for (int button : {IDC_ADD_SKILL, IDC_DELETE_SKILL, IDC_SAVE, IDC_EXIT, IDC_EQUIP1, IDC_EQUIP2}) {
            EXPECT_EQ(StyleOf(GetDlgItem(editor, button)) & BS_TYPEMASK, BS_PUSHBUTTON)
                << "no default button";
        }
        for (int list : {IDC_CATALOGUE, IDC_OWNED, IDC_EQUIPPED}) {
            EXPECT_EQ(user.SelectionOf(editor, list), LB_ERR);
            EXPECT_NE(StyleOf(GetDlgItem(editor, list)) & LBS_NOTIFY, 0);
            EXPECT_EQ((StyleOf(GetDlgItem(editor, list)) & LBS_SORT) != 0, list == IDC_CATALOGUE);
        }
        user.Click(editor, IDC_EXIT);
        EXPECT_TRUE(user.ProgramEnded(INFINITE)) << "the file dialog ends with the editor";
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(file.Read(), original);
}

// What a screen reader reads as a control's name and description (or its child's, as a list's row, numbered
// from 1), through the system's accessibility library; {"?", "?"} where it gives none.
std::pair<std::string, std::string> AccessibleTextOf(HWND control, LONG child = CHILDID_SELF) {
    std::pair<std::string, std::string> text{"?", "?"};
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&accessible)))) {
        return text;
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = child;
    for (auto [get, out] : {std::pair{&IAccessible::get_accName, &text.first},
                            std::pair{&IAccessible::get_accDescription, &text.second}}) {
        BSTR value = nullptr;
        if (SUCCEEDED((accessible->*get)(self, &value)) && value != nullptr) {
            *out = NarrowToCodePage(value);
            SysFreeString(value);
        }
    }
    accessible->Release();
    return text;
}

// Whether the system's accessibility library reads back the names annotated on a window, through which the
// lists are named. Wine (8.0) offers the annotation service but ignores what it is given: there the lists go
// unnamed, and only the field's name, which the system takes from the static text before it, is checked.
bool AnnotationsAreRead() {
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAccPropServices* service = nullptr;
    bool read = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                   reinterpret_cast<void**>(&service)))) {
        const HWND window =
            CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        service->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                L"annotated");
        read = AccessibleTextOf(window).first == "annotated";
        DestroyWindow(window);
        service->Release();
    }
    if (SUCCEEDED(started)) {
        CoUninitialize();
    }
    return read;
}

// The lists and the file-name field are named for a screen reader; the owned list counts its skills, and
// an owned row whose skill is equipped says so in its description.
TEST_F(Win32Dialogs, ListsAndFieldAreNamedForScreenReaders) {
    const bool annotated = AnnotationsAreRead();
    TempFile file(ImageWith({0x11, 0x05, 0x2A}, 0x05, 0));
    Run(file.path(), [annotated](User& user) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const HWND fileDialog = user.WaitForDialog(IDD_FILE);
        ASSERT_NE(fileDialog, nullptr);
        EXPECT_EQ(AccessibleTextOf(GetDlgItem(fileDialog, IDC_FILENAME)).first, "Enter filename:");
        EXPECT_EQ(AccessibleTextOf(GetDlgItem(fileDialog, IDC_BROWSE)).first, "Browse\xE2\x80\xA6");
        user.Click(fileDialog, IDC_OPEN);
        const HWND editor = user.WaitForDialog(IDD_EDITOR);
        ASSERT_NE(editor, nullptr);
        if (annotated) {
            EXPECT_EQ(AccessibleTextOf(GetDlgItem(editor, IDC_CATALOGUE)).first, "Skill catalogue");
            const auto owned = AccessibleTextOf(GetDlgItem(editor, IDC_OWNED));
            EXPECT_EQ(owned.first, "Owned skills");
            EXPECT_NE(owned.second.find("3 of 20 owned"), std::string::npos) << owned.second;
            EXPECT_EQ(AccessibleTextOf(GetDlgItem(editor, IDC_EQUIPPED)).first, "Equipped skills");
            // Ore Bop, the second row, is in slot 1; the other rows have no description of the program's.
            for (LONG row = 1; row <= 3; ++row) {
                const std::string note = AccessibleTextOf(GetDlgItem(editor, IDC_OWNED), row).second;
                if (row == 2) {
                    EXPECT_EQ(note, "Equipped in slot 1");
                } else {
                    EXPECT_EQ(note.find("Equipped"), std::string::npos) << row << ": " << note;
                }
            }
        }
        user.Click(editor, IDC_EXIT);
        EXPECT_TRUE(user.ProgramEnded(INFINITE));
        CoUninitialize();
    });
    if (!annotated) {
        GTEST_SKIP() << "no accessibility annotation service here: the lists' names are not checked";
    }
}

// The windows whose live region changed, as a screen reader hears of it, in order.
std::vector<HWND> liveRegionChanges;

void CALLBACK SeeLiveRegionChange(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (object == OBJID_CLIENT && child == CHILDID_SELF) {
        liveRegionChanges.push_back(window);
    }
}

// Each command says what it did in the status line, which tells assistive technology at once, as a live
// region does, whatever the text (the same refusal twice is told twice).
TEST_F(Win32Dialogs, CommandsSayWhatTheyDidInALiveRegion) {
    TempFile file(ImageWith({0x11, 0x05, 0x2A}, 0, 0));
    liveRegionChanges.clear();
    // Out of context: the events come to this thread, which runs the program, through its messages.
    const HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                        SeeLiveRegionChange, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    HWND status = nullptr;
    RunEditor(file, [&status](User& user, HWND editor) {
        status = GetDlgItem(editor, IDC_STATUS);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(TextOf(status), "");
        user.Select(editor, IDC_CATALOGUE, "Rugal");
        user.Click(editor, IDC_ADD_SKILL);
        EXPECT_EQ(TextOf(status), "Added Rugal, 4 of 20 owned");
        user.Click(editor, IDC_EQUIP1);
        EXPECT_EQ(TextOf(status), "Equipped Rugal in slot 1");
        user.Click(editor, IDC_DELETE_SKILL);
        user.Click(editor, IDC_DELETE_SKILL);
        EXPECT_EQ(TextOf(status), "Not deleted: select an owned skill first");
        user.Click(editor, IDC_EXIT);
    });
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
    }
    UnhookWinEvent(hook);
    EXPECT_EQ(liveRegionChanges, std::vector<HWND>(4, status));
}

TEST_F(Win32Dialogs, EditingCommandsAndSaveWriteExactlyTheRegion) {
    const Bytes original = ImageWith({0x11, 0x05, 0x2A}, 0, 0);
    TempFile file(original);
    Bytes afterSave;
    const int status = RunEditor(file, [&](User& user, HWND editor) {
        user.Select(editor, IDC_CATALOGUE, "Rugal");
        user.Click(editor, IDC_ADD_SKILL);
        user.Click(editor, IDC_EQUIP2);
        EXPECT_EQ(user.RowsOf(editor, IDC_OWNED), NamesOf({0x11, 0x05, 0x2A, 0xD3}));
        EXPECT_EQ(user.RowsOf(editor, IDC_EQUIPPED), NamesOf({0, 0xD3}));

        user.SelectRow(editor, IDC_OWNED, 1);
        user.Click(editor, IDC_DELETE_SKILL);
        EXPECT_EQ(user.RowsOf(editor, IDC_OWNED), NamesOf({0x11, 0x2A, 0xD3}));
        EXPECT_EQ(user.SelectionOf(editor, IDC_OWNED), LB_ERR);
        user.Click(editor, IDC_DELETE_SKILL);  // nothing selected: nothing happens
        EXPECT_EQ(user.RowsOf(editor, IDC_OWNED), NamesOf({0x11, 0x2A, 0xD3}));

        user.Select(editor, IDC_CATALOGUE, "item0FF");
        user.Click(editor, IDC_EQUIP1);
        EXPECT_EQ(user.RowsOf(editor, IDC_EQUIPPED), NamesOf({0xFF, 0xD3}));
        EXPECT_EQ(user.SelectionOf(editor, IDC_EQUIPPED), LB_ERR);

        user.Key(GetDlgItem(editor, IDC_CATALOGUE), VK_ESCAPE);
        user.Key(GetDlgItem(editor, IDC_CATALOGUE), VK_RETURN);
        EXPECT_TRUE(IsWindowVisible(editor)) << "Escape and Enter in a list do not close the editor";

        user.Click(editor, IDC_SAVE);
        const auto seen = user.AcceptMessageBox(editor);
        ASSERT_TRUE(seen.has_value());
        ExpectPlainMessage(*seen, "File Saved!", "Message");
        afterSave = file.Read();

        // Not saved: the close box ends the editor, and the program with it, leaving the file as saved.
        user.Select(editor, IDC_CATALOGUE, "Dash");
        user.Click(editor, IDC_ADD_SKILL);
        user.CloseBox(editor);
        EXPECT_TRUE(user.ProgramEnded(INFINITE));
    });
    EXPECT_EQ(status, 0);
    Bytes expected = original;
    expected[120] = 0xFF;
    expected[121] = 0xD3;
    expected[122] = 3;
    expected[126] = 0x11;
    expected[127] = 0x2A;
    expected[128] = 0xD3;
    expected[129] = 0;
    EXPECT_EQ(afterSave, expected);
    EXPECT_EQ(file.Read(), expected);
}

// A save as RetroArch keeps it with its SaveRAM compression on, in four chunks, played by keys: a copy with a
// damaged chunk is "Not a valid file." and stays as it was; the good one opens with the status line saying
// it is compressed, and a skill added and saved leaves a file in the same form and chunk size whose save
// memory is exactly what the same edit makes of the plain save. zlib is linked into the program itself.
TEST_F(Win32Dialogs, CompressedSaveIsEditedThroughItsCompressionByKeyboard) {
    const Bytes plain = ImageWith({0x11, 0x05}, 0x2A, 0);
    constexpr std::uint32_t kChunkSize = 64;
    const std::string compressed = Compress(std::string(plain.begin(), plain.end()), kChunkSize);
    TempFile file(Bytes(compressed.begin(), compressed.end()), "save.srm");
    // A byte in the middle of the second chunk's stream turned over.
    Bytes broken(compressed.begin(), compressed.end());
    const std::size_t second = kCompressedHeaderSize + 4 + (broken[kCompressedHeaderSize] |
                                                            broken[kCompressedHeaderSize + 1] << 8);
    broken[second + 4 + 8] = static_cast<std::uint8_t>(~broken[second + 4 + 8]);
    TempFile damaged(broken, "damaged.srm");
    bool saved = false;

    const int status = Run(damaged.path(), [&](User& user) {
        const HWND dialog = user.WaitForDialog(IDD_FILE);
        ASSERT_NE(dialog, nullptr);
        const HWND field = GetDlgItem(dialog, IDC_FILENAME);
        user.Key(field, VK_RETURN);  // Open
        const auto refused = user.AcceptMessageBox(dialog);
        ASSERT_TRUE(refused.has_value());
        ExpectPlainMessage(*refused, "Not a valid file.", "Error.");

        user.Type(dialog, IDC_FILENAME, file.path());
        user.Key(field, VK_RETURN);
        const HWND editor = user.WaitForDialog(IDD_EDITOR);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(TextOf(GetDlgItem(editor, IDC_STATUS)),
                  "This save is compressed by RetroArch and will be saved compressed.");
        EXPECT_EQ(user.RowsOf(editor, IDC_OWNED), NamesOf({0x11, 0x05}));
        ASSERT_EQ(user.Focus(), GetDlgItem(editor, IDC_CATALOGUE));
        user.Select(editor, IDC_CATALOGUE, "Rugal");
        user.Key(user.Focus(), VK_TAB);  // the owned list
        user.Key(user.Focus(), VK_TAB);
        ASSERT_EQ(user.Focus(), GetDlgItem(editor, IDC_ADD_SKILL));
        user.Key(user.Focus(), VK_RETURN);
        EXPECT_EQ(user.RowsOf(editor, IDC_OWNED), NamesOf({0x11, 0x05, 0xD3}));
        user.Key(user.Focus(), VK_TAB);  // Delete Skill
        user.Key(user.Focus(), VK_TAB);
        ASSERT_EQ(user.Focus(), GetDlgItem(editor, IDC_SAVE));
        user.Key(user.Focus(), VK_RETURN);
        const auto seen = user.AcceptMessageBox(editor);
        ASSERT_TRUE(seen.has_value());
        ExpectPlainMessage(*seen, "File Saved!", "Message");
        saved = true;
        user.Click(editor, IDC_EXIT);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(saved);
    EXPECT_EQ(damaged.Read(), broken);

    const Bytes after = file.Read();
    const std::string written(after.begin(), after.end());
    ASSERT_TRUE(HasCompressedMagic(written));
    CompressedSave save;
    ASSERT_EQ(Decompress(written, save).damage, Damage::None);
    EXPECT_EQ(save.chunkSize, kChunkSize);
    Bytes expected = plain;
    expected[122] = 3;
    expected[128] = 0xD3;  // Rugal
    EXPECT_EQ(Bytes(save.memory.begin(), save.memory.end()), expected);
}

// A save that cannot reach the file says so, rather than "File Saved!".
TEST_F(Win32Dialogs, SaveThatFailsSaysWhy) {
    const Bytes original = ImageWith({0x11}, 0, 0);
    TempFile file(original);
    Rows texts;
    RunEditor(file, [&](User& user, HWND editor) {
        const auto save = [&] {
            user.Click(editor, IDC_SAVE);
            const auto seen = user.AcceptMessageBox(editor);
            ASSERT_TRUE(seen.has_value());
            EXPECT_EQ(seen->caption, "Error.");
            texts.push_back(seen->text);
        };
        // Held open elsewhere, sharing everything.
        const HANDLE other =
            CreateFileA(file.path().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        save();
        CloseHandle(other);
        DeleteFileA(file.path().c_str());
        save();
        user.Click(editor, IDC_EXIT);
    });
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Could not save the file: it is in use by another program.");
    EXPECT_EQ(texts[1].rfind("Could not save the file: it could not be opened: ", 0), 0u) << texts[1];
    EXPECT_EQ(GetFileAttributesA(file.path().c_str()), INVALID_FILE_ATTRIBUTES) << "never recreated";
}

namespace {

// What the shell hands a window that takes dropped files: a DROPFILES header and the paths, each ended by a
// NUL and the list by another. The receiver frees it.
HDROP DropOf(const std::vector<std::wstring>& paths) {
    std::wstring list;
    for (const std::wstring& path : paths) {
        list += path;
        list += L'\0';
    }
    list += L'\0';
    const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(),
                list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

}  // namespace

namespace {

// The autocomplete drop-down's list, where it shows on this thread: a list box in a pop-up window of its
// own; nullptr where none shows.
HWND ShownCompletions(DWORD thread) {
    HWND shown = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM found) CALLBACK {
            const HWND list = FindWindowExA(window, nullptr, "ListBox", nullptr);
            if (IsWindowVisible(window) && ClassOf(window) != "#32770" && list != nullptr &&
                IsWindowVisible(list)) {
                *reinterpret_cast<HWND*>(found) = list;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    return shown;
}

}  // namespace

// Browse shows the system's Open dialog, owned by the file dialog, in the folder of the name in the field
// and offering save images first. Cancel there changes nothing; a full name typed there and Enter fill the
// field and put the focus on Open, and Enter then opens the editor.
TEST_F(Win32Dialogs, BrowseFillsTheFieldAndEnterOpensTheEditor) {
    TempFile file(ImageWith({0x05}, 0, 0), "quest one.srm");
    const std::string typed = file.folder() + "\\missing.sav";
    Rows owned;
    const int status = Run(typed, [&](User& user) {
        const HWND dialog = user.WaitForDialog(IDD_FILE);
        ASSERT_NE(dialog, nullptr);
        const HWND field = GetDlgItem(dialog, IDC_FILENAME);
        EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_BROWSE)), "&Browse\xE2\x80\xA6");
        EXPECT_EQ(GetNextDlgTabItem(dialog, field, FALSE), GetDlgItem(dialog, IDC_OPEN))
            << "Browse comes last";

        user.Click(dialog, IDC_BROWSE);
        HWND open = user.WaitForOwnedDialog(dialog);
        ASSERT_NE(open, nullptr);
        EXPECT_FALSE(IsWindowEnabled(dialog));
        wchar_t folder[MAX_PATH] = {};
        SendMessageW(open, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
        char expected[MAX_PATH] = {};
        GetFullPathNameA(file.folder().c_str(), MAX_PATH, expected, nullptr);
        EXPECT_EQ(lstrcmpiW(folder, WideFromCodePage(expected).c_str()), 0);
        const HWND types = GetDlgItem(open, cmb1);
        ASSERT_NE(types, nullptr);
        char firstType[64] = {};
        SendMessageA(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(firstType));
        EXPECT_STREQ(firstType, "Save-RAM images (*.srm, *.sav)");
        EXPECT_EQ(SendMessageA(types, CB_GETCOUNT, 0, 0), 2);
        user.Post(open, WM_COMMAND, IDCANCEL);
        EXPECT_EQ(TextOf(field), typed);
        EXPECT_EQ(user.Focus(), field);

        user.Click(dialog, IDC_BROWSE);
        open = user.WaitForOwnedDialog(dialog);
        ASSERT_NE(open, nullptr);
        // The name's field: the edit inside the combo box cmb13 (itself inside another, where it is an
        // extended one), or an edit of the same number.
        HWND name = GetDlgItem(open, cmb13);
        while (name != nullptr && lstrcmpiA(ClassOf(name).c_str(), "Edit") != 0) {
            const HWND inner = GetWindow(name, GW_CHILD);
            if (inner == nullptr) {
                ADD_FAILURE() << "cmb13 is a " << ClassOf(name);
            }
            name = inner;
        }
        ASSERT_NE(name, nullptr);
        SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.path().c_str()));
        user.Key(name, VK_RETURN);
        EXPECT_EQ(TextOf(field), file.path());
        EXPECT_EQ(user.Focus(), GetDlgItem(dialog, IDC_OPEN));

        user.Key(user.Focus(), VK_RETURN);
        const HWND editor = user.WaitForDialog(IDD_EDITOR);
        ASSERT_NE(editor, nullptr);
        owned = user.RowsOf(editor, IDC_OWNED);
        user.Click(editor, IDC_EXIT);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(owned, NamesOf({0x05}));
    EXPECT_EQ(std::string(fileName), file.path());
}

// Typing in the field drops down the entries of the folder typed so far, as far as Wine shows them: its
// list draws the strings itself, so they are read back through the keys that choose them.
TEST_F(Win32Dialogs, TypingDropsDownTheFolderEntries) {
    TempFile file(ImageWith({0x05}, 0, 0), "quest one.srm");
    CreateDirectoryA((file.folder() + "\\quests").c_str(), nullptr);
    const int status = Run("", [&](User& user) {
        const HWND dialog = user.WaitForDialog(IDD_FILE);
        ASSERT_NE(dialog, nullptr);
        const HWND field = GetDlgItem(dialog, IDC_FILENAME);
        EXPECT_EQ(ShownCompletions(GetWindowThreadProcessId(dialog, nullptr)), nullptr);
        for (const char c : file.folder() + "\\q") {
            user.Post(field, WM_CHAR, static_cast<unsigned char>(c), 1);
        }
        const HWND list = ShownCompletions(GetWindowThreadProcessId(dialog, nullptr));
        ASSERT_NE(list, nullptr) << "no drop-down";
        EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 2);
        user.Key(field, VK_DOWN);
        EXPECT_EQ(TextOf(field), file.path());
        user.Key(field, VK_DOWN);
        EXPECT_EQ(TextOf(field), file.folder() + "\\quests\\");
        user.Key(field, VK_UP);
        user.Key(field, VK_RETURN);  // takes the one chosen
        EXPECT_EQ(TextOf(field), file.path());
        EXPECT_EQ(ShownCompletions(GetWindowThreadProcessId(dialog, nullptr)), nullptr);
        user.Key(field, VK_RETURN);  // now Open
        const HWND editor = user.WaitForDialog(IDD_EDITOR);
        ASSERT_NE(editor, nullptr);
        user.Click(editor, IDC_EXIT);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(fileName), file.path());
}

// Files dropped on the file dialog: the first one's path replaces the field's text, in the program's code
// page (UTF-8), and Open takes it. The editor takes no files.
TEST_F(Win32Dialogs, ADroppedFileReplacesTheNameAndOpens) {
    TempFile file(ImageWith({0x05}, 0, 0), "my save.sav");
    const std::string elsewhere =
        "C:\\\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96\\other.sav";  // C:\セーブ\other.sav
    Rows owned;
    const int status = Run("typed.sav", [&](User& user) {
        const HWND dialog = user.WaitForDialog(IDD_FILE);
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(GetWindowLongPtrA(dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
        const HWND field = GetDlgItem(dialog, IDC_FILENAME);

        user.Post(dialog, WM_DROPFILES,
                  reinterpret_cast<WPARAM>(DropOf({WideFromCodePage(elsewhere, CP_UTF8), L"C:\\b.sav"})));
        EXPECT_EQ(TextOnceItIs(field, elsewhere), elsewhere);
        user.Post(dialog, WM_DROPFILES,
                  reinterpret_cast<WPARAM>(DropOf({WideFromCodePage(file.path(), CP_UTF8)})));
        EXPECT_EQ(TextOnceItIs(field, file.path()), file.path());

        user.Click(dialog, IDC_OPEN);
        const HWND editor = user.WaitForDialog(IDD_EDITOR);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(GetWindowLongPtrA(editor, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
        // The file dialog behind the editor takes no more drops.
        user.Post(dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({L"C:\\later.sav"})));
        EXPECT_EQ(TextOf(field), file.path());
        owned = user.RowsOf(editor, IDC_OWNED);
        user.Click(editor, IDC_EXIT);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(owned, NamesOf({0x05}));
    EXPECT_EQ(std::string(fileName), file.path());
}

// Three recorded saves, and the keys alone: Alt+H opens the History window with the keyboard on its newest
// row, Down and Alt+U undo saves 1 and 2, and the editor shows what the file then holds. Another file, whose
// skills a byte copy put back to before its latest save, is told of at Open, and Alt+H, Alt+A apply it again.
TEST_F(Win32Dialogs, HistoryUndoesAndAppliesAgainByKeyboard) {
    const ScopedStateFolder state;
    const std::vector<Bytes> states = {ImageWith({0x11, 0x27}, 0, 0), ImageWith({0x11}, 0, 0),
                                       ImageWith({0x11, 0xD3}, 0, 0), ImageWith({0x11, 0xD3}, 0x27, 0)};
    const auto recordThreeSaves = [&states](const TempFile& file) {
        file.Write(states[0]);
        for (std::size_t i = 1; i < states.size(); ++i) {
            SkillRecord next;
            next.equipped[0] = states[i][120];
            next.ownedCount = states[i][122];
            std::copy(states[i].begin() + 126, states[i].begin() + 126 + kOwnedCapacity, next.owned);
            SaveSession session;
            ASSERT_TRUE(SaveSkillRecord(file.path().c_str(), next, nullptr, nullptr, &session).ok());
            ASSERT_TRUE(session.Outcome().ok()) << session.Outcome().unrecorded;
        }
    };

    TempFile undone(states[0]);
    recordThreeSaves(undone);
    RunEditor(undone, [&](User& user, HWND editor) {
        user.AltKey(user.Focus(), 'h');
        const HWND history = user.WaitForDialog(IDD_HISTORY);
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(GetWindow(history, GW_OWNER), editor);
        EXPECT_EQ(TextOf(history), "Save history");
        EXPECT_EQ(user.Focus(), GetDlgItem(history, IDC_SAVES));
        EXPECT_EQ(user.RowsOf(history, IDC_SAVES).size(), 3u);
        EXPECT_EQ(user.SelectionOf(history, IDC_SAVES), 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(history, IDC_APPLY_AGAIN)));
        user.Key(GetDlgItem(history, IDC_SAVES), VK_DOWN);
        EXPECT_EQ(user.SelectionOf(history, IDC_SAVES), 1);
        user.AltKey(user.Focus(), 'u');
        EXPECT_FALSE(IsWindow(history));
        EXPECT_EQ(user.RowsOf(editor, IDC_OWNED), NamesOf({0x11}));
        EXPECT_EQ(TextOf(GetDlgItem(editor, IDC_STATUS)).rfind("Undid saves 1 to 2: ", 0), 0u);
        user.Click(editor, IDC_EXIT);
    });
    EXPECT_EQ(undone.Read(), states[1]);

    StartFreshRun();
    TempFile putBack(states[0], "put back.sav");
    recordThreeSaves(putBack);
    putBack.Write(states[2]);
    Run(putBack.path(), [&](User& user) {
        const HWND fileDialog = user.WaitForDialog(IDD_FILE);
        ASSERT_NE(fileDialog, nullptr);
        user.Click(fileDialog, IDC_OPEN);
        const auto note = user.AcceptMessageBox(fileDialog);
        ASSERT_TRUE(note.has_value());
        EXPECT_NE(note->text.find("Another program wrote them back"), std::string::npos) << note->text;
        const HWND editor = user.WaitForDialog(IDD_EDITOR);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(TextOf(GetDlgItem(editor, IDC_STATUS)), note->text);
        user.AltKey(user.Focus(), 'h');
        const HWND history = user.WaitForDialog(IDD_HISTORY);
        ASSERT_NE(history, nullptr);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(history, IDC_APPLY_AGAIN)));
        user.AltKey(user.Focus(), 'a');
        EXPECT_FALSE(IsWindow(history));
        EXPECT_EQ(user.RowsOf(editor, IDC_EQUIPPED), NamesOf({0x27, 0}));
        user.Click(editor, IDC_EXIT);
    });
    EXPECT_EQ(putBack.Read(), states[3]);
}
