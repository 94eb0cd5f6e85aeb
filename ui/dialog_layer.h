#pragma once

// The few dialog operations the dialog procedures use. Each backend (Qt, Win32, and a fake one for tests)
// implements them; the procedures include nothing else from a platform.

enum class DialogMessage {
    Init,     // the dialog was built from its template; returning true lets the platform set the focus
    Command,  // a control was used; the procedure gets its identifier
    Close,    // close box or Alt+F4
};

class Dialog;

// Answers one message; the return value is what the platform's dialog manager expects (true: handled).
using DialogProc = bool (*)(Dialog& dialog, DialogMessage message, int controlId);

inline constexpr int kNoSelection = -1;

class Dialog {
  public:
    // Runs template `templateId` modally, owned by this dialog, which stays visible and disabled meanwhile.
    // Returns the result the child passed to End.
    virtual int RunModal(int templateId, DialogProc proc) = 0;
    // Ends this dialog once the procedure returns.
    virtual void End(int result) = 0;

    virtual void SetItemText(int controlId, const char* text) = 0;
    // Copies at most capacity - 1 bytes, never ending inside a character, and a terminator.
    virtual void GetItemText(int controlId, char* buffer, int capacity) = 0;

    // The system's open-file dialog, modal and owned by this dialog, started in `folder` (the working folder
    // when empty) and offering save-RAM images first, then all files. A chosen name is copied as
    // GetItemText copies, the default button takes the focus (so that Enter presses it), and the answer is
    // true; on Cancel the answer is false, and the buffer and the focus stay as they were.
    virtual bool ChooseFileToOpen(const char* folder, char* buffer, int capacity) = 0;

    // Sorted lists put the row in alphabetical place, the others append it.
    virtual void ListAdd(int controlId, const char* text) = 0;
    // Removes every row, and the selection with them.
    virtual void ListReset(int controlId) = 0;
    // The selected row, or kNoSelection.
    virtual int ListSelection(int controlId) = 0;
    // Copies at most capacity - 1 characters of the row's text and a terminator.
    virtual void ListRowText(int controlId, int row, char* buffer, int capacity) = 0;
    // Selects the row (kNoSelection: none) and scrolls it into view. Like the other changes a procedure
    // makes to a list, it is not reported back as a notification.
    virtual void ListSelect(int controlId, int row) = 0;

    // A control that is disabled takes neither the keyboard nor the mouse, and is drawn so.
    virtual void EnableItem(int controlId, bool enabled) = 0;

    // A modal message box owned by this dialog: one OK button, no icon.
    virtual void ShowMessage(const char* text, const char* caption) = 0;
    // A modal question owned by this dialog, with Yes and No buttons, No the default, so that Enter pressed
    // in a hurry loses nothing. True for Yes.
    virtual bool AskYesNo(const char* text, const char* caption) = 0;
    // Shows `text` in the status line `controlId` and has assistive technology speak it, even when it is the
    // same as before: what a command did, for a user who cannot see the lists change.
    virtual void Announce(int controlId, const char* text) = 0;

    virtual ~Dialog() = default;
};

class DialogLayer {
  public:
    // Runs template `templateId` modally with no owner; returns the result passed to End.
    virtual int RunModal(int templateId, DialogProc proc) = 0;

    virtual ~DialogLayer() = default;
};
