#pragma once

#include <string>
#include <string_view>

// For a skill name that matches none: the names it would match without regard to case, or failing that the
// names it begins (without regard to case), as `did you mean "Dash"?`; empty when there are none. Names stay
// case-sensitive; this only says which one the user probably meant.
std::string SkillNameHint(std::string_view text);
