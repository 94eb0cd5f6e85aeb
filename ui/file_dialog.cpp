#include <cstdlib>
#include <cstring>
#include <string>

#include "history/history.h"
#include "record/save_file.h"
#include "ui/dialog_ids.h"
#include "ui/file_names.h"
#include "ui/orvane.h"

namespace {

// Reads the field into fileName: its first 255 characters, and, when no file of that name exists, the
// name the user more likely meant (see NameToOpen), which the field then shows.
void ReadFileName(Dialog& dialog) {
    dialog.GetItemText(IDC_FILENAME, fileName, kNameCapacity);
    fileName[PrefixOfCharacters(fileName, kNameCharacters)] = '\0';
    const char* home = std::getenv("HOME");
    const std::string name = NameToOpen(
        fileName, [](const std::string& candidate) { return NameExists(candidate.c_str()); }, kThisNameSystem,
        home != nullptr ? home : "", kNameCharacters);
    if (name != fileName) {
        std::memcpy(fileName, name.c_str(), name.size() + 1);
        dialog.SetItemText(IDC_FILENAME, fileName);
    }
}

bool OnOpen(Dialog& dialog) {
    ReadFileName(dialog);
    // A save of this file that was cut short is resolved before the file is looked at, and the user told.
    std::string found;
    if (const HistoryResult recovered = RecoverInterruptedSave(fileName, found); !recovered.ok()) {
        const std::string text = "Warning: " + recovered.error + ".";
        dialog.ShowMessage(text.c_str(), "Message");
    } else if (!found.empty()) {
        const std::string text = "A" + found.substr(1) + ".";
        dialog.ShowMessage(text.c_str(), "Message");
    }
    if (!ProbeForUpdate(fileName).ok()) {
        dialog.ShowMessage("Not a valid file.", "Error.");
        return false;
    }
    // The test above takes no lock, so the file can still be taken or removed before it is read. Say so
    // and stay here, rather than open an editor on a record that was never loaded.
    const FileResult loaded = LoadSkillRecord(fileName, skillRecord);
    if (!loaded.ok()) {
        const std::string text = "Could not load the file: " + DescribeFileResult(loaded) + ".";
        dialog.ShowMessage(text.c_str(), "Error.");
        return false;
    }
    fileRecord = skillRecord;
    dialog.RunModal(IDD_EDITOR, EditorDialogProc);
    // One run edits one file: once the editor closes, so does the program.
    dialog.End(0);
    return true;
}

}  // namespace

bool FileDialogProc(Dialog& dialog, DialogMessage message, int controlId) {
    switch (message) {
        case DialogMessage::Init:
            dialog.SetItemText(IDC_FILENAME, initialName);
            return true;
        case DialogMessage::Command:
            if (controlId == IDC_OPEN) {
                return OnOpen(dialog);
            }
            if (controlId == IDC_CANCEL) {
                dialog.End(0);
                return true;
            }
            return false;  // Escape's cancel command among them: it does not close this dialog
        case DialogMessage::Close:
            dialog.End(0);
            return true;
    }
    return false;
}
