#pragma once

// Reading orvane-cli's operands, and saying in the program's words what is wrong with a command line.

#include <optional>
#include <string>
#include <string_view>

#include "record/skill_record.h"

namespace CLI {
class App;
class Error;
}  // namespace CLI

namespace cli {

// A whole number written with digits only, in [low, high]. Signs, spaces and other bases are refused, so that
// "010" is ten and "+1" or " 1" is an error rather than a guess.
std::optional<int> ParseNumber(std::string_view text, int base, int low, int high);

// A catalogue name first, since some names ("12000") look like numbers; then 0xNN, then decimal.
std::optional<SkillId> ParseSkill(const std::string& text);

// What went wrong on the command line `app` parsed, without "orvane-cli: " or the usage hint.
std::string WhatWentWrong(const CLI::App& app, const CLI::Error& e);

}  // namespace cli
