#pragma once

// What a screen reader is told of an owned row beyond its name: that its skill is equipped, and in which
// slot, which a stock list cannot know. Each backend finds it from the rows of the two lists it shows and
// gives it as the row's description, which a screen reader speaks after the name; a row with nothing to add
// has none, so that the arrow keys speak names alone.

#include <string>
#include <vector>

#include "ui/dialog_ids.h"

// The list whose rows are noted, and the list that notes them: row i of the latter is slot i + 1.
inline constexpr int kNotedList = IDC_OWNED;
inline constexpr int kNotingList = IDC_EQUIPPED;

// The note for a row whose text is in the given slots (counted from 1, in order): "Equipped in slot 1",
// "Equipped in slots 1 and 2"; nothing for none.
inline std::string EquippedNote(const std::vector<int>& slotNumbers) {
    if (slotNumbers.empty()) {
        return std::string();
    }
    std::string note = slotNumbers.size() == 1 ? "Equipped in slot " : "Equipped in slots ";
    for (std::size_t i = 0; i < slotNumbers.size(); ++i) {
        if (i > 0) {
            note += i + 1 == slotNumbers.size() ? " and " : ", ";
        }
        note += std::to_string(slotNumbers[i]);
    }
    return note;
}
