#include "cli/arguments.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "catalogue/skill_names.h"
#include "cli/messages.h"

namespace cli {

namespace {

std::string Joined(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : separator) + word;
    }
    return text;
}

}  // namespace

std::optional<int> ParseNumber(std::string_view text, int base, int low, int high) {
    const bool digitsOnly = !text.empty() && std::all_of(text.begin(), text.end(), [base](char c) {
        const auto u = static_cast<unsigned char>(c);
        return base == 16 ? std::isxdigit(u) != 0 : std::isdigit(u) != 0;
    });
    if (!digitsOnly) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// A catalogue name first, since some names ("12000") look like numbers; then 0xNN, then decimal.
std::optional<SkillId> ParseSkill(const std::string& text) {
    if (const auto id = FindSkillId(text.c_str())) {
        return id;
    }
    std::optional<int> value;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        value = ParseNumber(std::string_view(text).substr(2), 16, 0, kSkillCount - 1);
    } else {
        value = ParseNumber(text, 10, 0, kSkillCount - 1);
    }
    if (!value) {
        return std::nullopt;
    }
    return static_cast<SkillId>(*value);
}

// What went wrong on the command line, in the program's words, from what the parser found rather than from
// the text of its error: that way a reworded message of the library cannot change ours. Only a failure with
// no words of ours keeps the library's text, begun in lower case as every message of ours is.
std::string WhatWentWrong(const CLI::App& app, const CLI::Error& e) {
    // With no command found, the first word left over was meant as one (or as an option of the program).
    // Left to the parser, a mistyped command would be reported as a missing one.
    if (app.get_subcommands().empty()) {
        const std::vector<std::string> left = app.remaining();
        if (!left.empty()) {
            return (left.front().starts_with('-') ? "unknown option " : "unknown command ") +
                   Quoted(left.front());
        }
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
            return "a command is required";
        }
    }
    for (const CLI::App* command : app.get_subcommands()) {
        const std::vector<std::string> left = command->remaining();
        // A word that begins with a single '-' and is no option, such as a file "-x.sav", would otherwise be
        // reported as the missing FILE it was meant to be.
        for (const std::string& word : left) {
            if (word.size() > 1 && word[0] == '-' && word[1] != '-') {
                return "unknown option " + Quoted(word) + "; a name that begins with '-' goes after '--' (" +
                       kProgram + " " + command->get_name() + " -- " + word + "), or a file's as ./" + word;
            }
        }
        if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !left.empty()) {
            return (left.size() > 1 ? "the following arguments were not expected: "
                                    : "the following argument was not expected: ") +
                   Joined(left, " ");
        }
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
            for (const CLI::Option* operand : command->get_options()) {
                if (operand->get_required() && operand->count() == 0) {
                    return operand->get_name() + " is required";
                }
            }
        }
    }
    std::string text = e.what();
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) != 0 &&
        std::isupper(static_cast<unsigned char>(text[1])) == 0) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace cli
