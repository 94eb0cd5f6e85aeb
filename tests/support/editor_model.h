#pragma once

// The reference model of the skill editor for the dialog monkeys: what each command does to the skills, the
// lists, their selections and the file, and what it says.

#include <map>
#include <string>
#include <vector>

#include "catalogue/skill_names.h"
#include "support/skill_model.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_layer.h"

namespace model {

using Rows = std::vector<std::string>;

inline constexpr char kSavedText[] = "File Saved!";
inline constexpr char kChangedText[] =
    "Could not save the file: its skills were changed by another program after it was opened.";

// The catalogue shows names; the model works in identifiers. -1 for a name that is no skill's.
inline int IdNamed(const std::string& name) {
    static const std::map<std::string, int> ids = [] {
        std::map<std::string, int> map;
        for (int id = 0; id < kSkillCount; ++id) {
            map.emplace(SkillNames[id], id);
        }
        return map;
    }();
    const auto it = ids.find(name);
    return it != ids.end() ? it->second : -1;
}

// Every skill's name once, as the catalogue must show them.
inline bool IsWholeCatalogue(const Rows& rows) {
    std::vector<bool> seen(kSkillCount, false);
    for (const std::string& row : rows) {
        const int id = IdNamed(row);
        if (id < 0 || seen[static_cast<std::size_t>(id)]) {
            return false;
        }
        seen[static_cast<std::size_t>(id)] = true;
    }
    return rows.size() == static_cast<std::size_t>(kSkillCount);
}

struct Editor {
    File file;       // what the disk holds
    Skills skills;   // what the editor holds
    Skills saved;    // what it last loaded or saved
    Rows catalogue;  // as shown, once the editor is up
    std::map<int, int> selection{
        {IDC_CATALOGUE, kNoSelection}, {IDC_OWNED, kNoSelection}, {IDC_EQUIPPED, kNoSelection}};

    // Open: the program's fresh, all-zero record loaded from the file.
    explicit Editor(File onDisk) : file(std::move(onDisk)) {
        file.LoadInto(skills);
        saved = skills;
    }

    Rows OwnedRows() const {
        Rows rows;
        for (std::size_t i = 0; i < skills.visible(); ++i) {
            rows.emplace_back(SkillNames[skills.owned(i)]);
        }
        return rows;
    }

    Rows EquippedRows() const { return {SkillNames[skills.equipped(0)], SkillNames[skills.equipped(1)]}; }

    // What command `id` does; the text of the message it shows, empty for none. Exit and the close box are
    // the caller's. Commands that take a skill need a catalogue row, Delete an owned one; a list that is
    // filled anew has no selected row.
    std::string Command(int id) {
        const int row = selection[IDC_CATALOGUE];
        const int taken = row == kNoSelection ? -1 : IdNamed(catalogue.at(static_cast<std::size_t>(row)));
        switch (id) {
            case IDC_ADD_SKILL:
                if (taken >= 0) {
                    Append(skills, static_cast<std::uint8_t>(taken));
                }
                return {};
            case IDC_DELETE_SKILL:
                if (selection[IDC_OWNED] != kNoSelection &&
                    Delete(skills, selection[IDC_OWNED]) == Edit::Done) {
                    selection[IDC_OWNED] = kNoSelection;
                }
                return {};
            case IDC_EQUIP1:
            case IDC_EQUIP2:
                if (taken >= 0) {
                    Equip(skills, id == IDC_EQUIP1 ? 0 : 1, static_cast<std::uint8_t>(taken));
                    selection[IDC_EQUIPPED] = kNoSelection;
                }
                return {};
            case IDC_SAVE:
                if (!file.Save(skills, &saved)) {
                    return kChangedText;
                }
                saved = skills;
                return kSavedText;
            default:
                return {};  // the equipped list's notifications, the catalogue's, Enter's OK, Escape's cancel
        }
    }

    static std::string CaptionOf(const std::string& text) {
        return text == kSavedText ? "Message" : "Error.";
    }
};

}  // namespace model
