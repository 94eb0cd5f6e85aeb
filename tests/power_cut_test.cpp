// A save cut short by a power cut, not only by a kill: a kill leaves the system's cache to reach the disk,
// and a power cut may lose whatever was not flushed, in part. Each command is run once with a model of the
// disk beside it (support/disk_model.h); then, for a cut before each of its system calls, every state the
// model lays out is put in place of the real files and `show` runs on it, as the next command would. In
// every state: the skills are all old or all new, no other byte of the file changed and its length is the
// old or the new one, the history lists the save exactly when the file holds it, no journal is left over,
// and the user is told at most once.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli.h"
#include "record/skill_record.h"
#include "support/cli_run.h"
#include "support/disk_model.h"
#include "support/state_folder.h"
#include "support/temp_file.h"

namespace {

namespace fs = std::filesystem;

// A save image of `size` bytes holding four owned skills from 0x60 up and 0xD3, 0x05 equipped.
Bytes Image(std::size_t size) {
    return FourOwnedImage(size);
}

Args WithFile(Args args, const std::string& file) {
    for (std::string& arg : args) {
        if (arg == "FILE") {
            arg = file;
        }
    }
    return args;
}

std::size_t HistoryLength(const std::string& file) {
    const Outcome listed = RunInProcess({"history", "--json", file});
    EXPECT_EQ(listed.status, kCliDone) << listed.err;
    return listed.status == kCliDone ? nlohmann::json::parse(listed.out).size() : 0;
}

bool JournalLeft(const std::string& historyFolder) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(historyFolder, error)) {
        if (entry.path().extension() == ".journal") {
            return true;
        }
    }
    return false;
}

struct PowerCase {
    const char* label;
    std::size_t size;
    Args args;          // "FILE" stands for the save file
    std::string input;  // standard input
    bool recorded;      // a save recorded before (equip 1 Dash): the command is not the file's first save
    // The save memory in RetroArch's compressed form, in one chunk as RetroArch makes of a small save: the
    // skills' change then reaches the chunk's checksum at its end, so that a write torn at its middle leaves
    // a file that is neither the old nor the new.
    bool compressed = false;
};

std::ostream& operator<<(std::ostream& out, const PowerCase& c) {
    return out << c.label;
}

class PowerCut : public testing::TestWithParam<PowerCase> {};

TEST_P(PowerCut, EveryStateTheDiskMayKeepIsResolvedByTheNextCommand) {
    const PowerCase& c = GetParam();
    const ScopedStateFolder state;
    const std::string historyFolder = state.HistoryFolder();
    const std::string stateHome = fs::path(historyFolder).parent_path().string();
    fs::create_directories(stateHome);
    const TempFile file(c.compressed ? Compressed(Image(c.size), 131072) : Image(c.size));
    if (c.recorded) {
        ASSERT_EQ(RunInProcess({"equip", file.path(), "1", "Dash"}).status, kCliDone);
    }
    const Bytes before = file.Read();
    const std::size_t savesBefore = HistoryLength(file.path());

    DiskModel model(file.path(), stateHome);
    model.Start();
    const Outcome run = RunInProcess(WithFile(c.args, file.path()), c.input);
    model.Stop();
    ASSERT_EQ(run.status, kCliDone) << run.err;
    ASSERT_EQ(model.mismatch(), "") << "the model of the disk missed what the run did";
    const Bytes after = file.Read();
    ASSERT_NE(before, after);

    const CutTally tally = ExploreCuts(model, c.label, [&]() -> std::string {
        const Outcome shown = RunInProcess({"show", "--json", file.path()});
        const Bytes now = file.Read();
        if (shown.status != kCliDone) {
            return "show failed: " + shown.err;
        }
        if (now != before && now != after) {
            return "the file holds neither the old bytes nor the new";
        }
        if (HistoryLength(file.path()) != savesBefore + (now == after ? 1 : 0)) {
            return "the history does not list the save exactly when the file holds it";
        }
        if (std::count(shown.err.begin(), shown.err.end(), '\n') > 1) {
            return "told more than once: " + shown.err;
        }
        if (JournalLeft(historyFolder)) {
            return "a journal is left";
        }
        if (const Outcome again = RunInProcess({"show", file.path()}); !again.err.empty()) {
            return "told again: " + again.err;
        }
        return "";
    });
    EXPECT_EQ(tally.held, tally.explored);
    EXPECT_GE(tally.explored, 5) << "the save's writes were reached";
}

// A file's first save (which makes the state folder, its history and its journal) and later ones.
const PowerCase kCommands[] = {
    {"add_first_save", 130, {"add", "FILE", "Dragon"}, "", false},
    {"delete_first_save", 200, {"delete", "FILE", "1"}, "", false},
    {"equip", 100, {"equip", "FILE", "2", "Dragon"}, "", true},
    {"set_first_save",
     200,
     {"set", "FILE"},
     R"({"equipped":[{"id":39},{"id":0}],"owned":[{"id":211}]})",
     false},
    {"undo", 200, {"undo", "FILE"}, "", true},
    {"equip_compressed_first_save", 300, {"equip", "FILE", "2", "Dragon"}, "", false, true},
    {"add_compressed_short_memory", 100, {"add", "FILE", "Dragon"}, "", true, true},
};

INSTANTIATE_TEST_SUITE_P(Commands, PowerCut, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<PowerCase>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace
