#include "cli/skill_hint.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/skill_names.h"

namespace {

// The names are ASCII, so folding ASCII letters is folding case.
char Folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameButCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i])) {
            return false;
        }
    }
    return true;
}

std::string Quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

}  // namespace

std::string SkillNameHint(std::string_view text) {
    std::vector<std::string_view> matches;
    for (int id = 0; id < kSkillCount; ++id) {
        if (SameButCase(SkillNames[id], text)) {
            matches.push_back(SkillNames[id]);
        }
    }
    // An empty name begins every name, which helps nobody.
    if (matches.empty() && !text.empty()) {
        for (int id = 0; id < kSkillCount; ++id) {
            const std::string_view name = SkillNames[id];
            if (name.size() > text.size() && SameButCase(name.substr(0, text.size()), text)) {
                matches.push_back(name);
            }
        }
    }
    if (matches.empty()) {
        return "";
    }
    // A short prefix can begin dozens of names: a few of them, and how many there are.
    constexpr std::size_t kShown = 5;
    const std::size_t shown = matches.size() <= kShown ? matches.size() : kShown;
    std::string hint = "did you mean ";
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
            hint += i + 1 == shown && matches.size() <= kShown ? " or " : ", ";
        }
        hint += Quoted(matches[i]);
    }
    if (matches.size() > kShown) {
        hint +=
            " or another of the " + std::to_string(matches.size()) + " names that begin with " + Quoted(text);
    }
    return hint + "?";
}
