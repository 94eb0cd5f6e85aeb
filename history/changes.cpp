#include "history/changes.h"

#include <algorithm>

#include "catalogue/skill_names.h"

namespace {

// The owned skills that went and came, in list order, from a longest common subsequence of the two lists:
// a deleted row is one "-", an added one one "+", a replaced one "-" and "+".
void DescribeOwned(const SkillRecord& before, const SkillRecord& after, std::vector<std::string>& words) {
    const int n = VisibleOwnedCount(before);
    const int m = VisibleOwnedCount(after);
    // common[i][j]: the longest common subsequence of before's rows i.. and after's rows j...
    int common[kOwnedCapacity + 1][kOwnedCapacity + 1] = {};
    for (int i = n - 1; i >= 0; --i) {
        for (int j = m - 1; j >= 0; --j) {
            common[i][j] = before.owned[i] == after.owned[j] ? common[i + 1][j + 1] + 1
                                                             : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    int i = 0;
    int j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && before.owned[i] == after.owned[j]) {
            ++i;
            ++j;
        } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
            words.push_back(std::string("-") + SkillNames[before.owned[i++]]);
        } else {
            words.push_back(std::string("+") + SkillNames[after.owned[j++]]);
        }
    }
}

}  // namespace

std::vector<std::string> DescribeChanges(const SkillRecord& before, const SkillRecord& after) {
    std::vector<std::string> words;
    for (int slot = 0; slot < kEquippedSlots; ++slot) {
        if (before.equipped[slot] != after.equipped[slot]) {
            words.push_back("equipped " + std::to_string(slot + 1) + ": " +
                            SkillNames[before.equipped[slot]] + " -> " + SkillNames[after.equipped[slot]]);
        }
    }
    DescribeOwned(before, after, words);
    // Within the capacity the count is the list's length, which the words above already change; only a count
    // past it says something of its own.
    if (before.ownedCount != after.ownedCount &&
        (before.ownedCount > kOwnedCapacity || after.ownedCount > kOwnedCapacity)) {
        words.push_back("count " + std::to_string(before.ownedCount) + " -> " +
                        std::to_string(after.ownedCount));
    }
    // Slots past the list in both are not shown anywhere, but are bytes of the file all the same.
    const int listed = std::max(VisibleOwnedCount(before), VisibleOwnedCount(after));
    if (!std::equal(before.owned + listed, before.owned + kOwnedCapacity, after.owned + listed)) {
        words.push_back("unused owned slots changed");
    }
    return words;
}
