#include <cassert>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "history/history.h"
#include "history/save_session.h"
#include "history/undo.h"
#include "platform/file.h"
#include "ui/dialog_ids.h"
#include "ui/file_names.h"
#include "ui/orvane.h"

namespace {

// Made true by Undo or Apply Again once the file holds what they wrote; RunHistoryWindow's answer then.
constexpr int kFileChanged = 1;

// The History window's state, from its opening to its end. Only the user-interface thread touches it.
struct HistoryWindow {
    std::vector<HistoryEntry> entries;  // as listed, oldest first (the list shows them newest first)
    std::string done;                   // what Undo or Apply Again did, for the editor's status line
};

// The window's state lives in RunHistoryWindow while the window is open. A dialog procedure is given no
// context of its own, so the procedure reaches it here; outside that time nothing is here.
HistoryWindow* shown = nullptr;

HistoryWindow& Window() {
    assert(shown != nullptr && "only while the History window is open");
    return *shown;
}

// The file as a reason names it: its own name, quoted, as the editor edits one file at a time.
std::string ShownName() {
    const std::string name = fileName;
    const std::size_t separator = name.find_last_of(kFolderSeparators);
    return "\"" + (separator == std::string::npos ? name : name.substr(separator + 1)) + "\"";
}

// A time as the status line gives it: the time of day alone for today's saves, which are nearly all that
// are undone, the date too for older ones.
std::string ShortTime(std::int64_t seconds) {
    const std::string when = LocalTime(seconds);
    const std::string today = LocalTime(static_cast<std::int64_t>(std::time(nullptr)));
    const std::size_t space = when.find(' ');
    return space != std::string::npos && when.compare(0, space, today, 0, space) == 0 ? when.substr(space + 1)
                                                                                      : when;
}

// One row as `orvane-cli history` prints it, numbered as Undo counts, without the column padding a terminal
// needs: "1  2026-12-12 16:40:05  equipped 1: Dash -> Max".
std::string Row(std::size_t number, const HistoryEntry& entry) {
    return std::to_string(number) + "  " + LocalTime(entry.time) + "  " + ChangesLine(entry);
}

// Fills the list from the window's entries, newest first, with the newest selected, and sets the buttons:
// Undo wants a save to undo, Apply Again the newest row of a file that another program put back.
void FillSaves(Dialog& dialog) {
    const HistoryWindow& window = Window();
    dialog.ListReset(IDC_SAVES);
    if (window.entries.empty()) {
        dialog.ListAdd(IDC_SAVES, "No saves of this file are recorded.");
    }
    for (std::size_t i = window.entries.size(); i-- > 0;) {
        dialog.ListAdd(IDC_SAVES, Row(window.entries.size() - i, window.entries[i]).c_str());
    }
    dialog.ListSelect(IDC_SAVES, 0);
}

bool NewestSelected(Dialog& dialog) {
    return !Window().entries.empty() && dialog.ListSelection(IDC_SAVES) == 0;
}

void SetButtons(Dialog& dialog) {
    const HistoryWindow& window = Window();
    dialog.EnableItem(IDC_UNDO, !window.entries.empty());
    dialog.EnableItem(IDC_APPLY_AGAIN, NewestSelected(dialog) && IsPutBack(window.entries, fileRecord));
}

// Undoes saves 1..count, or applies save 1 again, as the rows listed name them; true when the file now holds
// what was written, and the editor's record with it. Every refusal and failure is told in a message box, and
// leaves the file and the editor as they were. When a save recorded since the window opened (by the other
// program, or by another run of this one) has numbered the rows anew, the row chosen would name another
// save: the list is filled anew instead, for the user to choose again.
bool UndoOrApplyAgain(Dialog& dialog, HistoryAction action, std::size_t count) {
    HistoryWindow& window = Window();
    const HistoryActionResult result =
        CarryOutHistoryAction(fileName, action, count, ShownName(), &window.entries);
    std::string text;
    if (!result.saved.ok()) {
        text = (action == HistoryAction::Undo ? "Could not undo: " : "Could not apply the save again: ") +
               DescribeSave(result.saved, result.outcome).failure + ".";
    } else if (result.relisted) {
        window.entries = *result.relisted;
        FillSaves(dialog);
        SetButtons(dialog);
        text =
            "Another save of this file was recorded since this window opened, so the saves are numbered "
            "anew. Choose again in the list as it is now.";
    } else if (!result.plan.ok()) {
        text = AsSentence(result.plan.why);
    }
    if (!text.empty()) {
        dialog.ShowMessage(text.c_str(), "Error.");
        return false;
    }
    // What was written is what the editor now shows, and what its next Save compares against.
    skillRecord = result.plan.target;
    fileRecord = result.plan.target;
    const std::string when = ShortTime(result.plan.save.time);
    if (action == HistoryAction::Reapply) {
        window.done = "Applied save 1 again: the skills are as it left them at " + when;
    } else if (count == 1) {
        window.done = "Undid save 1: the skills are as they were before " + when;
    } else {
        window.done =
            "Undid saves 1 to " + std::to_string(count) + ": the skills are as they were before " + when;
    }
    return true;
}

// Edits the editor holds and has not saved are lost to an undo: the user says first whether that is meant.
bool MayDiscardEdits(Dialog& dialog, HistoryAction action) {
    if (skillRecord == fileRecord) {
        return true;
    }
    return action == HistoryAction::Undo
               ? dialog.AskYesNo("Undo discards the changes you have not saved. Undo anyway?", "Undo")
               : dialog.AskYesNo(
                     "Apply Again discards the changes you have not saved. Apply the save again "
                     "anyway?",
                     "Apply Again");
}

void OnUndo(Dialog& dialog) {
    const int row = dialog.ListSelection(IDC_SAVES);
    if (Window().entries.empty() || row == kNoSelection) {
        return;
    }
    if (MayDiscardEdits(dialog, HistoryAction::Undo) &&
        UndoOrApplyAgain(dialog, HistoryAction::Undo, static_cast<std::size_t>(row) + 1)) {
        dialog.End(kFileChanged);
    }
}

void OnApplyAgain(Dialog& dialog) {
    if (!NewestSelected(dialog)) {
        return;
    }
    if (MayDiscardEdits(dialog, HistoryAction::Reapply) &&
        UndoOrApplyAgain(dialog, HistoryAction::Reapply, 1)) {
        dialog.End(kFileChanged);
    }
}

bool HistoryDialogProc(Dialog& dialog, DialogMessage message, int controlId) {
    switch (message) {
        case DialogMessage::Init:
            FillSaves(dialog);
            SetButtons(dialog);
            return true;  // the list takes the keyboard, on the newest save
        case DialogMessage::Command:
            switch (controlId) {
                case IDC_SAVES:
                    SetButtons(dialog);  // the selection moved
                    return true;
                case IDC_UNDO:
                    OnUndo(dialog);
                    return true;
                case IDC_APPLY_AGAIN:
                    OnApplyAgain(dialog);
                    return true;
                case IDC_CLOSE:
                case IDC_PLATFORM_CANCEL:  // Escape
                    dialog.End(0);
                    return true;
                default:
                    return false;  // Enter on a row among them: it undoes nothing
            }
        case DialogMessage::Close:
            dialog.End(0);
            return true;
    }
    return false;
}

}  // namespace

std::string RunHistoryWindow(Dialog& editor) {
    HistoryWindow window;
    // Read when asked for, not when the file is opened; a history that cannot be read opens no window.
    if (const HistoryResult read = ReadHistory(fileName, window.entries); !read.ok()) {
        const std::string text = AsSentence(HistoryUnreadable(ShownName(), read));
        editor.ShowMessage(text.c_str(), "Error.");
        return {};
    }
    shown = &window;
    const bool changed = editor.RunModal(IDD_HISTORY, HistoryDialogProc) == kFileChanged;
    shown = nullptr;
    return changed ? std::move(window.done) : std::string();
}
