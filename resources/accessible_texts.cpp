#include "resources/accessible_texts.h"

#include <iterator>

#include "record/skill_record.h"
#include "ui/dialog_ids.h"

namespace {

const AccessibleText kTexts[] = {
    {IDC_FILENAME, nullptr, "The name of the save file to open", IDC_PROMPT},
    // Named by its own text, "Browse…", as a reader says it.
    {IDC_BROWSE, nullptr, "Chooses the save file in the system's open-file dialog", 0},
    {IDC_CATALOGUE, "Skill catalogue", "Every skill, by name; Add Skill and Equip take the one selected here",
     0},
    // The count is what a sighted user reads off the list at a glance.
    {IDC_OWNED, "Owned skills", "The skills the save holds, in order; %1 of 20 owned", 0},
    {IDC_EQUIPPED, "Equipped skills", "The skills in equip slot 1 and slot 2", 0},
    {IDC_SAVES, "Saves",
     "The recorded saves of this file, newest first; Undo takes back the selected one and every newer one",
     0},
};
static_assert(std::size(kTexts) == 6);
static_assert(kOwnedCapacity == 20, "the owned list's description names its capacity");

}  // namespace

const AccessibleText* FindAccessibleText(int controlId) {
    for (const AccessibleText& text : kTexts) {
        if (text.controlId == controlId) {
            return &text;
        }
    }
    return nullptr;
}
