#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/history.h"
#include "history/undo.h"
#include "platform/file.h"
#include "ui/dialog_ids.h"
#include "ui/file_names.h"
#include "ui/orvane.h"

namespace {

constexpr const char* kCompressedNote = "This save is compressed by RetroArch and will be saved compressed.";

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

// Reads the field into fileName: its first 255 characters, and, when no file of that name exists, the
// name the user more likely meant (see NameToOpen), which the field then shows.
void ReadFileName(Dialog& dialog) {
    dialog.GetItemText(IDC_FILENAME, fileName, kNameCapacity);
    fileName[PrefixOfCharacters(fileName, kNameCharacters)] = '\0';
    const std::string name = NameToOpen(
        fileName, [](const std::string& candidate) { return NameExists(candidate.c_str()); }, kThisNameSystem,
        HomeFolder(), kNameCharacters);
    if (name != fileName) {
        std::memcpy(fileName, name.c_str(), name.size() + 1);
        dialog.SetItemText(IDC_FILENAME, fileName);
    }
}

// The folder that `text` names, read as Open reads a name (a file:// URI, "~/"), or "" when it is none.
std::string ExistingFolder(std::string_view text) {
    const auto isFolder = [](const std::string& candidate) { return FolderExists(candidate.c_str()); };
    std::string folder = NameToOpen(text, isFolder, kThisNameSystem, HomeFolder(), kNameCharacters);
    return !folder.empty() && isFolder(folder) ? folder : std::string();
}

// Where the open-file dialog starts: the folder the field names, else the folder of the name in it, when
// that exists; else "", the working folder.
std::string StartFolder(Dialog& dialog) {
    char name[kNameCapacity];
    dialog.GetItemText(IDC_FILENAME, name, kNameCapacity);
    std::string_view text(name, PrefixOfCharacters(name, kNameCharacters));
    if (std::string folder = ExistingFolder(text); !folder.empty()) {
        return folder;
    }
    const std::size_t separator = text.find_last_of(kFolderSeparators);
    return separator == std::string_view::npos ? std::string()
                                               : ExistingFolder(text.substr(0, separator + 1));
}

// A name chosen in the open-file dialog replaces the field's text, cut as a typed or dropped name is; the
// backend has put the focus on Open by then, so Enter opens it. Cancel changes nothing.
void OnBrowse(Dialog& dialog) {
    char chosen[kNameCapacity];
    if (dialog.ChooseFileToOpen(StartFolder(dialog).c_str(), chosen, kNameCapacity)) {
        chosen[PrefixOfCharacters(chosen, kNameCharacters)] = '\0';
        dialog.SetItemText(IDC_FILENAME, chosen);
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
        const std::string text = AsSentence(found);
        dialog.ShowMessage(text.c_str(), "Message");
    }
    if (!CanOpenForUpdate(fileName).ok()) {
        dialog.ShowMessage("Not a valid file.", "Error.");
        return false;
    }
    // The test above takes no lock, so the file can still be taken or removed before it is read. Say so
    // and stay here, rather than open an editor on a record that was never loaded.
    SaveForm form = SaveForm::Plain;
    const FileResult loaded = LoadSkillRecord(fileName, skillRecord, &form);
    if (!loaded.ok()) {
        const std::string text = "Could not load the file: " + DescribeFileResult(loaded) + ".";
        dialog.ShowMessage(text.c_str(), "Error.");
        return false;
    }
    // The skills as they were before the latest recorded save: another program wrote its own copy over it.
    // Said once, here, and first in the editor's status line. A history that cannot be read tells nothing
    // here; the History window says why.
    std::vector<HistoryEntry> entries;
    std::string note =
        ReadHistory(fileName, entries).ok() ? PutBackNote(entries, skillRecord) : std::string();
    if (!note.empty()) {
        dialog.ShowMessage(note.c_str(), "Message");
    }
    // The status line alone says so: it changes nothing the user does, only what the file will hold.
    if (form == SaveForm::Compressed) {
        note += std::string(note.empty() ? "" : " ") + kCompressedNote;
    }
    RunEditor(dialog, std::move(note));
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
            if (controlId == IDC_BROWSE) {
                OnBrowse(dialog);
                return true;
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
