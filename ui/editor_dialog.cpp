#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "catalogue/skill_names.h"
#include "history/history.h"
#include "history/save_session.h"
#include "ui/dialog_ids.h"
#include "ui/orvane.h"

SkillRecord fileRecord;

namespace {

// What Open found worth telling, from RunEditor to the editor's Init, which shows it in the status line.
// A dialog procedure is given no context of its own, so it is kept here meanwhile.
std::string openNote;

// Names are at most 9 characters; the buffer leaves room to spare.
constexpr int kRowTextCapacity = 20;

void FillOwned(Dialog& dialog) {
    for (int i = 0; i < VisibleOwnedCount(skillRecord); ++i) {
        dialog.ListAdd(IDC_OWNED, SkillNames[skillRecord.owned[i]]);
    }
}

void FillEquipped(Dialog& dialog) {
    for (SkillId id : skillRecord.equipped) {
        dialog.ListAdd(IDC_EQUIPPED, SkillNames[id]);
    }
}

// The catalogue is sorted by name, so the selected row's text, not its position, gives the identifier.
// Nothing selected means nothing to take.
std::optional<SkillId> SelectedCatalogueSkill(Dialog& dialog) {
    const int row = dialog.ListSelection(IDC_CATALOGUE);
    if (row == kNoSelection) {
        return std::nullopt;
    }
    char text[kRowTextCapacity] = {};
    dialog.ListRowText(IDC_CATALOGUE, row, text, kRowTextCapacity);
    return FindSkillId(text);
}

// Every command says what it did, or why it did nothing, in the status line: a screen reader speaks it, where
// the lists' own change would go unheard from a list that does not have the focus.
void Tell(Dialog& dialog, const std::string& text) {
    dialog.Announce(IDC_STATUS, text.c_str());
}

std::string OwnedCount() {
    return std::to_string(VisibleOwnedCount(skillRecord)) + " of " + std::to_string(kOwnedCapacity) +
           " owned";
}

void AddSkill(Dialog& dialog) {
    if (VisibleOwnedCount(skillRecord) >= kOwnedCapacity) {
        Tell(dialog, "Not added: the owned list is full, " + OwnedCount());
        return;
    }
    const std::optional<SkillId> id = SelectedCatalogueSkill(dialog);
    if (!id) {
        Tell(dialog, "Not added: select a skill in the catalogue first");
        return;
    }
    if (AppendOwnedSkill(skillRecord, *id) == EditResult::Done) {
        dialog.ListAdd(IDC_OWNED, SkillNames[*id]);
        Tell(dialog, std::string("Added ") + SkillNames[*id] + ", " + OwnedCount());
    }
}

void DeleteSkill(Dialog& dialog) {
    // The owned list is unsorted and mirrors the record, so its row is the index into owned[].
    const int row = dialog.ListSelection(IDC_OWNED);
    if (row == kNoSelection || row >= VisibleOwnedCount(skillRecord)) {
        Tell(dialog, "Not deleted: select an owned skill first");
        return;
    }
    const SkillId gone = skillRecord.owned[row];
    if (DeleteOwnedSkill(skillRecord, row) != EditResult::Done) {
        return;
    }
    dialog.ListReset(IDC_OWNED);
    FillOwned(dialog);
    Tell(dialog, std::string("Deleted ") + SkillNames[gone] + ", " + OwnedCount());
}

void Equip(Dialog& dialog, int slot) {
    const std::string inSlot = "slot " + std::to_string(slot + 1);
    const std::optional<SkillId> id = SelectedCatalogueSkill(dialog);
    if (!id) {
        Tell(dialog, "Not equipped: select a skill in the catalogue first");
        return;
    }
    SetEquippedSkill(skillRecord, slot, *id);
    dialog.ListReset(IDC_EQUIPPED);
    FillEquipped(dialog);
    // Identifier 0, "(NOTHING)", is the empty slot.
    Tell(dialog,
         *id == 0 ? "Emptied " + inSlot : std::string("Equipped ") + SkillNames[*id] + " in " + inSlot);
}

void Equip1(Dialog& dialog) {
    Equip(dialog, 0);
}
void Equip2(Dialog& dialog) {
    Equip(dialog, 1);
}

// Writes only over what was loaded: if another program (the game itself, a second editor) changed the skills
// in the meantime, the save is refused rather than overwrite them, and the user's edits stay on screen.
// The save goes into the history of saves, so that `orvane-cli undo` can take it back; a history that cannot
// be written is no reason to fail a save that has reached the disk, so that goes unreported here.
void Save(Dialog& dialog) {
    SaveSession session;
    const FileResult saved = SaveSkillRecord(fileName, skillRecord, &fileRecord, nullptr, &session);
    if (saved.ok()) {
        fileRecord = skillRecord;
        dialog.ShowMessage("File Saved!", "Message");
        return;
    }
    const std::string text =
        "Could not save the file: " + DescribeSave(saved, session.Outcome()).failure + ".";
    dialog.ShowMessage(text.c_str(), "Error.");
}

// Neither saves nor asks: what was not saved is left behind.
void Exit(Dialog& dialog) {
    dialog.End(0);
}

// Undo and Apply Again change the file and the record from the History window; the editor then shows what
// the file holds, as Open would, all but the catalogue, which never changes.
void History(Dialog& dialog) {
    const std::string done = RunHistoryWindow(dialog);
    if (done.empty()) {
        return;
    }
    dialog.ListReset(IDC_OWNED);
    FillOwned(dialog);
    dialog.ListReset(IDC_EQUIPPED);
    FillEquipped(dialog);
    Tell(dialog, done);
}

using Command = void (*)(Dialog&);

// Indexed by control identifier - IDC_ADD_SKILL. The equipped list's own notifications do nothing.
constexpr Command kCommands[] = {AddSkill, DeleteSkill, Save, Exit, nullptr, Equip1, Equip2};
static_assert(std::size(kCommands) == IDC_EQUIP2 - IDC_ADD_SKILL + 1);
static_assert(IDC_EQUIPPED - IDC_ADD_SKILL == 4);

}  // namespace

bool EditorDialogProc(Dialog& dialog, DialogMessage message, int controlId) {
    switch (message) {
        case DialogMessage::Init:
            for (int id = 0; id < kSkillCount; ++id) {
                dialog.ListAdd(IDC_CATALOGUE, SkillNames[id]);
            }
            FillOwned(dialog);
            FillEquipped(dialog);
            if (!openNote.empty()) {
                Tell(dialog, openNote);
            }
            return true;
        case DialogMessage::Command:
            // Everything else (list notifications, Enter's OK and Escape's cancel) is ignored, so Escape
            // never closes the editor.
            if (controlId >= IDC_ADD_SKILL && controlId <= IDC_EQUIP2) {
                if (const Command command = kCommands[controlId - IDC_ADD_SKILL]) {
                    command(dialog);
                }
            } else if (controlId == IDC_HISTORY) {
                History(dialog);
            }
            return false;
        case DialogMessage::Close:
            dialog.End(0);
            return false;
    }
    return false;
}

void RunEditor(Dialog& owner, std::string note) {
    fileRecord = skillRecord;
    openNote = std::move(note);
    owner.RunModal(IDD_EDITOR, EditorDialogProc);
    openNote.clear();
}
