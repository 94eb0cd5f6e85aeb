// orvane-cli undo, word for word: a script may read what it prints, so its output, messages and exit statuses
// are compared whole over a set of histories and file states.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "history/history.h"
#include "record/skill_record.h"
#include "support/cli_run.h"
#include "support/state_folder.h"
#include "support/temp_file.h"

namespace {

// A save image holding Dragon and Ore Bop (0x11, 0x05), Rush 1 (0x2A) equipped in slot 1.
Bytes Image() {
    return DragonAndOreBopImage();
}

// A step before the command: an orvane-cli command line ("FILE" for the save file), which must succeed, or
// what another program does to the file.
const std::string kSlot2 = "~slot2";        // writes the byte given (decimal) into equipped slot 2 directly
const std::string kPutBack = "~putback";    // copies back the bytes the file held before the latest step
const std::string kHistoryFolder = "~dir";  // puts a folder in the history's place

struct UndoCase {
    const char* label;
    std::vector<Args> steps;
    Args command;  // "FILE" for the save file
    int status;
    // "{FILE}" for the save file's name, "{T1}", "{T2}" ... for the local time of that save as `history`
    // numbers them before the command, "{HISTORY}" for the history file's name.
    std::string out;
    std::string err;
    friend void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.label; }
};

std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
    for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += by.size()) {
        text.replace(at, mark.size(), by);
    }
    return text;
}

std::string Local(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&time));
    return text;
}

Args WithFile(Args args, const std::string& file) {
    for (std::string& arg : args) {
        if (arg.starts_with("FILE")) {
            arg = file + arg.substr(4);
        }
    }
    return args;
}

class CliUndo : public testing::TestWithParam<UndoCase> {};

TEST_P(CliUndo, SaysExactlyWhatItDid) {
    const UndoCase& c = GetParam();
    const ScopedStateFolder state;
    const TempFile file(Image());
    std::string history;
    ASSERT_TRUE(LocateHistory(file.path().c_str(), history).ok());
    Bytes previous = file.Read();
    for (const Args& step : c.steps) {
        if (step[0] == kSlot2) {
            Bytes bytes = file.Read();
            previous = bytes;
            bytes[kEquippedOffset + 1] = static_cast<std::uint8_t>(std::stoi(step[1]));
            file.Write(bytes);
        } else if (step[0] == kPutBack) {
            file.Write(previous);
        } else if (step[0] == kHistoryFolder) {
            std::filesystem::remove(history);
            std::filesystem::create_directory(history);
        } else {
            previous = file.Read();
            const Outcome run = RunInProcess(WithFile(step, file.path()));
            ASSERT_EQ(run.status, kCliDone) << run.err;
        }
    }
    std::string out = Replaced(c.out, "{FILE}", file.path());
    std::string err = Replaced(Replaced(c.err, "{FILE}", file.path()), "{HISTORY}", history);
    if (const Outcome listed = RunInProcess({"history", "--json", file.path()}); listed.status == kCliDone) {
        for (const auto& save : nlohmann::json::parse(listed.out)) {
            const std::string mark = "{T" + std::to_string(save["number"].get<int>()) + "}";
            const std::string when = Local(save["time"].get<std::int64_t>());
            out = Replaced(out, mark, when);
            err = Replaced(err, mark, when);
        }
    }
    const Bytes before = file.Read();
    const Outcome run = RunInProcess(WithFile(c.command, file.path()));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    if (run.status != kCliDone) {
        EXPECT_EQ(file.Read(), before) << "a refused undo wrote";
    }
}

const Args kUndo = {"undo", "FILE"};
const Args kEquipDash = {"equip", "FILE", "1", "Dash"};
const Args kAddRugal = {"add", "FILE", "Rugal"};
const Args kDeleteFirst = {"delete", "FILE", "1"};

const UndoCase kUndoCases[] = {
    {"Latest", {kEquipDash}, kUndo, kCliDone, "Undid save 1 of {T1} (equipped 1: Rush 1 -> Dash).\n", ""},
    {"LatestOfSeveral", {kAddRugal, kDeleteFirst}, kUndo, kCliDone, "Undid save 1 of {T1} (-Dragon).\n", ""},
    {"Three",
     {kAddRugal, kDeleteFirst, kEquipDash},
     {"undo", "FILE", "3"},
     kCliDone,
     "Undid saves 1 to 3; the skills are as they were before save 3 of {T3}.\n",
     ""},
    {"AnUndo",
     {kEquipDash, kUndo},
     kUndo,
     kCliDone,
     "Undid save 1 of {T1} (equipped 1: Dash -> Rush 1).\n",
     ""},
    {"NothingRecorded",
     {},
     kUndo,
     kCliRefused,
     "",
     "orvane-cli: nothing to undo: no saves of \"{FILE}\" are recorded\n"},
    {"MoreThanRecorded",
     {kAddRugal, kEquipDash},
     {"undo", "FILE", "3"},
     kCliRefused,
     "",
     "orvane-cli: cannot undo 3 saves: only 2 of \"{FILE}\" are recorded\n"},
    {"ChangedByAnotherProgram",
     {kEquipDash, {kSlot2, "31"}},
     kUndo,
     kCliRefused,
     "",
     "orvane-cli: cannot undo: the skills in \"{FILE}\" are no longer what its latest recorded save left; "
     "another "
     "program has changed them since, and undoing would overwrite that\n"},
    {"PastAGap",
     {kAddRugal, {kSlot2, "31"}, kEquipDash},
     {"undo", "FILE", "2"},
     kCliRefused,
     "",
     "orvane-cli: cannot undo 2 saves: the skills in \"{FILE}\" were changed by another program before save "
     "1 of "
     "{T1}, and undoing past it would throw that away; undo at most 1\n"},
    {"UpToAGap",
     {kAddRugal, {kSlot2, "31"}, kEquipDash},
     kUndo,
     kCliDone,
     "Undid save 1 of {T1} (equipped 1: Rush 1 -> Dash).\n",
     ""},
    // The one message mended since: this state was told as a failed save, which nothing recorded can tell.
    {"PutBackByAnotherProgram",
     {kAddRugal, kEquipDash, {kPutBack}},
     kUndo,
     kCliRefused,
     "",
     "orvane-cli: cannot undo: the skills in \"{FILE}\" are as they were before its latest recorded save of "
     "{T1} "
     "(equipped 1: Rush 1 -> Dash); another program wrote them back, as an emulator does when it saves its "
     "own "
     "copy of the game, so there is nothing to undo; close that program, then apply the save again\n"},
    {"NotANumber",
     {kEquipDash},
     {"undo", "FILE", "x"},
     kCliUsage,
     "",
     "orvane-cli: N must be a number from 1, not \"x\"\n"},
    {"Zero",
     {kEquipDash},
     {"undo", "FILE", "0"},
     kCliUsage,
     "",
     "orvane-cli: N must be a number from 1, not \"0\"\n"},
    {"Empty",
     {kEquipDash},
     {"undo", "FILE", ""},
     kCliUsage,
     "",
     "orvane-cli: N must be a number from 1, not \"\"\n"},
    {"NoSuchFile",
     {},
     {"undo", "FILE.missing"},
     kCliFile,
     "",
     "orvane-cli: Not a valid file: \"{FILE}.missing\" (it does not exist)\n"},
#ifndef _WIN32
    {"HistoryUnreadable",
     {kEquipDash, {kHistoryFolder}},
     kUndo,
     kCliFile,
     "",
     "orvane-cli: cannot read the history of \"{FILE}\": cannot read {HISTORY}: it is a link or not a "
     "regular "
     "file\n"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, CliUndo, testing::ValuesIn(kUndoCases),
                         [](const testing::TestParamInfo<UndoCase>& param) { return param.param.label; });

}  // namespace
