// orvane-cli on RetroArch's compressed saves: every command through the compression does to the save memory
// exactly what it does to the plain file, says the same and keeps the file compressed; a damaged one is
// refused with its reason, and nothing is written.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/cli_run.h"
#include "support/state_folder.h"
#include "support/temp_file.h"

namespace {

// Each "FILE" in `args`, and the file's name in what the run printed, swapped for the other.
Args WithFile(Args args, const std::string& path) {
    for (std::string& arg : args) {
        if (arg == "FILE") {
            arg = path;
        }
    }
    return args;
}

// What a run printed, with the file's name as "FILE" and the times of saves blanked, since the two runs may
// fall in different seconds.
std::string Unnamed(std::string text, const std::string& path) {
    // As printed, and as JSON writes it, where a Windows name's backslashes are doubled.
    std::string escaped;
    for (const char c : path) {
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    for (const std::string& name : {escaped, path}) {
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
            text.replace(at, name.size(), "FILE");
        }
    }
    static const std::regex kTimes(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d|"time":\d+)");
    return std::regex_replace(text, kTimes, "TIME");
}

struct Step {
    Args args;
    std::string input = "";
    bool putBack = false;  // before it, the file's bytes from before the first step are copied back
};

struct SessionCase {
    const char* label;
    std::size_t memory;
    std::uint32_t chunkSize;
    std::vector<Step> steps;
};

class CompressedSession : public testing::TestWithParam<SessionCase> {};

TEST_P(CompressedSession, DoesToTheSaveMemoryWhatItDoesToThePlainFile) {
    const SessionCase& c = GetParam();
    const ScopedStateFolder state;
    const Bytes memory = FourOwnedImage(c.memory);
    const TempFile plain(memory);
    const Bytes compressedStart = Compressed(memory, c.chunkSize);
    const TempFile compressed(compressedStart, "game.srm");
    for (const Step& step : c.steps) {
        SCOPED_TRACE(step.args[0]);
        if (step.putBack) {
            plain.Write(memory);
            compressed.Write(compressedStart);
        }
        const Outcome onPlain = RunInProcess(WithFile(step.args, plain.path()), step.input);
        const Outcome onCompressed = RunInProcess(WithFile(step.args, compressed.path()), step.input);
        EXPECT_EQ(onCompressed.status, onPlain.status) << onCompressed.err;
        EXPECT_EQ(Unnamed(onCompressed.out, compressed.path()), Unnamed(onPlain.out, plain.path()));
        EXPECT_EQ(Unnamed(onCompressed.err, compressed.path()), Unnamed(onPlain.err, plain.path()));
        const Bytes now = compressed.Read();
        ASSERT_EQ(SaveMemoryOf(now), plain.Read()) << "the save memory differs from the plain file's";
        EXPECT_EQ(Bytes(now.begin() + 8, now.begin() + 12), Bytes(compressedStart.begin() + 8,
                                                                   compressedStart.begin() + 12))
            << "the chunk size is kept";
    }
}

const char* const kSkills = R"({"equipped":[{"id":39},{"id":0}],"owned":[{"id":211},{"id":17}]})";

INSTANTIATE_TEST_SUITE_P(
    Commands, CompressedSession,
    testing::Values(
        SessionCase{"edits_and_undos",
                    32768,
                    131072,
                    {{{"equip", "FILE", "1", "Dash"}},
                     {{"add", "FILE", "Dragon"}},
                     {{"delete", "FILE", "2"}},
                     {{"set", "FILE"}, kSkills},
                     {{"show", "FILE"}},
                     {{"show", "--json", "FILE"}},
                     {{"history", "FILE"}},
                     {{"undo", "FILE"}},
                     {{"undo", "FILE", "2"}},
                     {{"show", "FILE"}}}},
        SessionCase{"reapply_after_the_old_file_came_back",
                    300,
                    64,
                    {{{"equip", "FILE", "2", "Rugal"}},
                     {{"show", "FILE"}, "", true},
                     {{"reapply", "FILE"}},
                     {{"history", "--json", "FILE"}}}},
        SessionCase{"short_memory_grows_inside",
                    100,
                    64,
                    {{{"add", "FILE", "Ore Bop"}}, {{"show", "--json", "FILE"}}, {{"undo", "FILE"}}}}),
    [](const testing::TestParamInfo<SessionCase>& param) { return param.param.label; });

// What `show --json` prints of a compressed save is set into a plain one unchanged, and back.
TEST(CompressedSave, ShowJsonRoundTripsThroughSet) {
    const ScopedStateFolder state;
    const TempFile compressed(Compressed(FourOwnedImage(300)), "game.srm");
    const TempFile plain(DragonAndOreBopImage());
    const Outcome shown = RunInProcess({"show", "--json", compressed.path()});
    ASSERT_EQ(shown.status, kCliDone) << shown.err;
    ASSERT_EQ(RunInProcess({"set", plain.path()}, shown.out).status, kCliDone);
    EXPECT_EQ(RunInProcess({"show", "--json", plain.path()}).out, shown.out);
    const Outcome back = RunInProcess({"show", "--json", plain.path()});
    ASSERT_EQ(RunInProcess({"set", compressed.path()}, back.out).status, kCliDone);
    EXPECT_EQ(RunInProcess({"show", "--json", compressed.path()}).out, shown.out);
}

// Every command on a damaged compressed save exits 2 with the reason and writes nothing, whatever the name.
TEST(CompressedSave, ADamagedOneIsRefusedByEveryCommand) {
    const ScopedStateFolder state;
    Bytes damaged = Compressed(FourOwnedImage(300), 128);
    damaged.resize(damaged.size() - 5);  // the last chunk runs past the end
    for (const char* name : {"game.srm", "game.sav", "game"}) {
        const TempFile file(damaged, name);
        for (const Args& args : std::vector<Args>{{"show", "FILE"},
                                                  {"show", "--json", "FILE"},
                                                  {"add", "FILE", "Dragon"},
                                                  {"delete", "FILE", "1"},
                                                  {"equip", "FILE", "1", "Dash"},
                                                  {"set", "FILE"}}) {
            SCOPED_TRACE(std::string(name) + ": " + args[0]);
            const Outcome run = RunInProcess(WithFile(args, file.path()), kSkills);
            EXPECT_EQ(run.status, kCliFile);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "orvane-cli: Not a valid file: \"" + file.path() +
                                   "\" (it is a RetroArch-compressed save that cannot be read: chunk 3 runs "
                                   "past the end of the file)\n");
            EXPECT_EQ(file.Read(), damaged);
        }
    }
}

#ifndef _WIN32
// With nowhere to keep its journal, a compressed save is refused before it writes, since cut short it could
// not be put right; a plain save goes on, with its warning.
TEST(CompressedSave, WithoutAJournalTheSaveIsRefused) {
    const ScopedStateFolder state(ScopedStateFolder::Unwritable);
    const Bytes start = Compressed(FourOwnedImage(300));
    const TempFile file(start, "game.srm");
    const Outcome run = RunInProcess({"equip", file.path(), "1", "Dash"});
    EXPECT_EQ(run.status, kCliFile);
    EXPECT_NE(run.err.find("could not save"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("only with a journal"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("could not be written (cannot "), std::string::npos) << "and why: " << run.err;
    EXPECT_EQ(file.Read(), start);
}
#endif

}  // namespace
