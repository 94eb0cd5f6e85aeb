// orvane-cli history and undo, run in-process as separate runs of the program would be: each run reads the
// history afresh from the state folder.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "history/history.h"
#include "history/undo.h"
#include "platform/file.h"
#include "record/skill_record.h"
#include "support/held_elsewhere.h"
#include "support/state_folder.h"
#include "support/temp_file.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A save image holding Dragon and Ore Bop (0x11, 0x05), Rush 1 (0x2A) equipped in slot 1.
Bytes Image() {
    return DragonAndOreBopImage();
}

// Each test gets a fresh state folder and save file; `state` is declared before `save`, so the
// state folder is set up before the save file is created and is torn down only after it.
class CliHistory : public testing::Test {
  protected:
    // One run of orvane-cli; "FILE" stands for the save file.
    Outcome Run(std::vector<std::string> args) const {
        // The program name goes first, as argv[0], so RunCli reads its operands from argv[1] on,
        // as the real program would.
        std::vector<const char*> argv{"orvane-cli"};
        // `args` is taken by value and never resized in this loop, so the c_str pointers stored in
        // `argv` stay valid until RunCli returns.
        for (std::string& arg : args) {
            if (arg == "FILE") {
                arg = save.path();
            }
            argv.push_back(arg.c_str());
        }
        // Both streams are captured rather than printed, so tests can compare the exact text,
        // including what goes to standard error.
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
        return {status, out.str(), err.str()};
    }

    // Runs an edit that must succeed; an ASSERT failing in this void helper returns from the
    // helper only, so the calling test carries on after it.
    void Edit(std::vector<std::string> args) const {
        const Outcome run = Run(std::move(args));
        ASSERT_EQ(run.status, kCliDone) << run.err;
        // A successful edit must say nothing on standard error, so an unexpected warning, such as
        // an unwritable history, fails here.
        ASSERT_EQ(run.err, "");
    }

    // The lines of `history`, each without its time.
    std::vector<std::string> Listed() const {
        const Outcome run = Run({"history", "FILE"});
        EXPECT_EQ(run.status, kCliDone) << run.err;
        std::vector<std::string> lines;
        // With nothing recorded, `history` prints a single sentence instead of rows, which counts
        // as an empty list.
        if (run.out.starts_with("No saves of ")) {
            return lines;
        }
        std::istringstream in(run.out);
        // Group 1 keeps the right-aligned number with its leading spaces and group 2 the changes;
        // for example, a row "  1  <date> <time>  -Dragon" becomes "  1  -Dragon".
        const std::regex row(R"(( *\d+)  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (.*))");
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            // A line that does not match is recorded as a failure, and still adds an entry built
            // from empty groups, so the list's length stays one per printed line.
            EXPECT_TRUE(std::regex_match(line, match, row)) << line;
            lines.push_back(match[1].str() + "  " + match[2].str());
        }
        return lines;
    }

    ScopedStateFolder state;
    TempFile save{Image()};
};

TEST_F(CliHistory, ListsTheChangingSavesNewestFirst) {
    Edit({"add", "FILE", "Rugal"});
    Edit({"delete", "FILE", "1"});
    Edit({"equip", "FILE", "1", "Dash"});
    // Slot 1 already holds Dash, so only three saves are listed, newest first with number 1.
    Edit({"equip", "FILE", "1", "Dash"});  // changes nothing, so it is not recorded
    EXPECT_EQ(Listed(),
              (std::vector<std::string>{"  1  equipped 1: Rush 1 -> Dash", "  2  -Dragon", "  3  +Rugal"}));

    // The JSON form carries what the text drops: the time, the skills before and after, and the
    // length before.
    const Outcome json = Run({"history", "FILE", "--json"});
    ASSERT_EQ(json.status, kCliDone) << json.err;
    const auto list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["number"], 1);
    EXPECT_EQ(list[0]["changes"], nlohmann::json({"equipped 1: Rush 1 -> Dash"}));
    EXPECT_EQ(list[2]["number"], 3);
    // Two owned skills before the add, and Rugal is the third owned entry after it.
    EXPECT_EQ(list[2]["before"]["count"], 2);
    EXPECT_EQ(list[2]["after"]["owned"][2]["name"], "Rugal");
    EXPECT_EQ(list[2]["lengthBefore"], 200);
    // GE rather than GT, since the saves can fall in the same second.
    EXPECT_GE(list[0]["time"].get<std::int64_t>(), list[2]["time"].get<std::int64_t>());
}

TEST_F(CliHistory, NoSavesRecorded) {
    const Outcome text = Run({"history", "FILE"});
    EXPECT_EQ(text.status, kCliDone);
    EXPECT_EQ(text.out, "No saves of \"" + save.path() + "\" are recorded.\n");
    const Outcome json = Run({"history", "FILE", "--json"});
    EXPECT_EQ(json.status, kCliDone);
    // The JSON form of an empty history is an empty array, not the sentence.
    EXPECT_EQ(json.out, "[]\n");
}

TEST_F(CliHistory, UndoPutsBackTheLatestSaveAndIsItselfUndone) {
    const Bytes original = save.Read();
    Edit({"delete", "FILE", "1"});
    const Bytes deleted = save.Read();

    // The undo is itself recorded as a new save 1 ("+Dragon"), which pushes the delete down to 2.
    const Outcome undo = Run({"undo", "FILE"});
    ASSERT_EQ(undo.status, kCliDone) << undo.err;
    EXPECT_NE(undo.out.find("Undid save 1"), std::string::npos) << undo.out;
    EXPECT_NE(undo.out.find("(-Dragon)"), std::string::npos) << undo.out;
    EXPECT_EQ(save.Read(), original);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"  1  +Dragon", "  2  -Dragon"}));

    // Undoing save 1, the undo, puts the deletion back.
    Edit({"undo", "FILE", "1"});
    EXPECT_EQ(save.Read(), deleted);
}

// Adding Rugal leaves Dragon, Ore Bop and Rugal owned; the equip fills slot 2, and deleting owned
// 2 removes Ore Bop.
TEST_F(CliHistory, UndoingAnOlderSaveUndoesEverySaveSinceIt) {
    Edit({"add", "FILE", "Rugal"});
    const Bytes afterFirst = save.Read();
    Edit({"equip", "FILE", "2", "Max"});
    Edit({"delete", "FILE", "2"});

    // Undo 2 takes back saves 1 and 2 together, so the recorded reversal reads "equipped 2: Max ->
    // (NOTHING), +Ore Bop".
    const Outcome undo = Run({"undo", "FILE", "2"});
    ASSERT_EQ(undo.status, kCliDone) << undo.err;
    EXPECT_EQ(save.Read(), afterFirst);
    EXPECT_EQ(Listed()[0], "  1  equipped 2: Max -> (NOTHING), +Ore Bop") << "one save, recorded as such";
}

TEST_F(CliHistory, UndoIsRefusedAfterAnOutsideChange) {
    Edit({"add", "FILE", "Rugal"});
    Bytes changed = save.Read();
    // The file no longer holds what the latest save left, so undoing that save would throw the
    // outside change away.
    changed[kOwnedOffset] = 0x27;  // another program at work on the file
    save.Write(changed);

    const Outcome undo = Run({"undo", "FILE"});
    EXPECT_EQ(undo.status, kCliRefused);
    EXPECT_NE(undo.err.find("another program has changed them"), std::string::npos) << undo.err;
    EXPECT_EQ(save.Read(), changed);
    // The refused undo records nothing; only the add remains.
    EXPECT_EQ(Listed().size(), 1u);
}

// Another program changed the skills between two recorded saves: undoing back past that change would throw
// it away, so only the saves since it may be undone, and the refusal says which.
TEST_F(CliHistory, UndoOfSeveralIsRefusedPastAnOutsideChangeBetweenSaves) {
    Edit({"add", "FILE", "Rugal"});  // save 3
    Bytes changed = save.Read();
    changed[kOwnedOffset + 1] = 0x27;  // another program at work on the file
    save.Write(changed);
    Edit({"equip", "FILE", "1", "Max"});  // save 2
    Edit({"delete", "FILE", "1"});        // save 1
    const Bytes before = save.Read();

    // Undo 3 would reach past the outside change that came before save 2, so the whole request is
    // refused and nothing is undone.
    const Outcome undo = Run({"undo", "FILE", "3"});
    EXPECT_EQ(undo.status, kCliRefused);
    EXPECT_EQ(undo.out, "");
    EXPECT_EQ(save.Read(), before);
    EXPECT_NE(undo.err.find("changed by another program before save 2 of "), std::string::npos) << undo.err;
    EXPECT_NE(undo.err.find("undo at most 2"), std::string::npos) << undo.err;
    EXPECT_EQ(Listed().size(), 3u);

    Edit({"undo", "FILE", "2"});
    EXPECT_EQ(save.Read(), changed) << "back to the other program's change, which stays";
}

// One refused command: `saves` recorded edits are made first; `status` and a fragment of `message`
// are what the run must give.
struct RefusalCase {
    const char* label;
    int saves;  // made before the undo
    std::vector<std::string> args;
    int status;
    const char* message;
    // PrintTo lets gtest name a failing case by its label instead of dumping the struct.
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }
};

// Reuses the fixture's Run, Edit and Listed, with a fresh save file and state folder for each
// case.
class CliUndoRefusal : public CliHistory, public testing::WithParamInterface<RefusalCase> {};

TEST_P(CliUndoRefusal, LeavesTheFileAndTheHistoryAlone) {
    for (int i = 0; i < GetParam().saves; ++i) {
        // Each run writes a different value into slot 2, so each one changes the file and is
        // recorded; the final count relies on that.
        Edit({"equip", "FILE", "2", std::to_string(i + 1)});
    }
    const Bytes before = save.Read();
    const Outcome run = Run(GetParam().args);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(save.Read(), before);
    // A refusal adds no save, so the history still has exactly as many entries as the edits before
    // it.
    EXPECT_EQ(Listed().size(), static_cast<std::size_t>(GetParam().saves));
}

// "FILE.missing" is not swapped for the save's path, since Run replaces only an exact "FILE", so
// it names a file that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUndoRefusal,
    testing::Values(
        RefusalCase{"NothingRecorded", 0, {"undo", "FILE"}, kCliRefused, "no saves of"},
        RefusalCase{"PastTheLast", 2, {"undo", "FILE", "3"}, kCliRefused, "only 2 of"},
        RefusalCase{"Zero", 1, {"undo", "FILE", "0"}, kCliUsage, "N must be a number from 1"},
        RefusalCase{"NotANumber", 1, {"undo", "FILE", "x"}, kCliUsage, "N must be a number"},
        RefusalCase{"Empty", 1, {"undo", "FILE", ""}, kCliUsage, "N must be a number from 1, not \"\""},
        RefusalCase{"NoSuchFile", 1, {"undo", "FILE.missing"}, kCliFile, "does not exist"},
        RefusalCase{"ReapplyWithNothingRecorded",
                    0,
                    {"reapply", "FILE"},
                    kCliRefused,
                    "nothing to apply again: no saves of"},
        RefusalCase{
            "ReapplyOfASaveTheFileHolds", 2, {"reapply", "FILE"}, kCliRefused, "nothing to apply again"},
        RefusalCase{"ReapplyOfNoSuchFile", 1, {"reapply", "FILE.missing"}, kCliFile, "does not exist"},
        RefusalCase{"ReapplyWithAnOperandTooMany", 1, {"reapply", "FILE", "1"}, kCliUsage, "not expected"}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.label); });

// Another program (an emulator writing its own copy of the game's memory) wrote back the skills from before
// the latest save. `show` and `history` say so on standard error and print what they always print; `undo` is
// refused, saying so; `reapply` writes the save again, once, as a recorded save that `undo` takes back.
TEST_F(CliHistory, SkillsPutBackByAnotherProgramAreNotedAndAppliedAgain) {
    Edit({"add", "FILE", "Rugal"});
    const Bytes before = save.Read();
    Edit({"equip", "FILE", "1", "Dash"});
    const Bytes edited = save.Read();
    // Taken before the old bytes are written back, so the later runs can be compared with them.
    const std::vector<Outcome> listings = {Run({"show", "FILE"}), Run({"show", "--json", "FILE"}),
                                           Run({"history", "FILE"}), Run({"history", "--json", "FILE"})};
    const auto saves = nlohmann::json::parse(listings[3].out);
    // `history --json` lists newest first, so element 0 is the equip, and its time is formatted as
    // the messages print it.
    const std::string when = LocalTime(saves[0]["time"].get<std::int64_t>());
    save.Write(before);  // a plain copy of the bytes from before the save

    const std::string note =
        "orvane-cli: The skills are as they were before your save of " + when +
        " (equipped 1: Rush 1 -> Dash). Another program wrote them back, as an emulator does "
        "when it saves its own copy of the game. Close the emulator, then run orvane-cli "
        "reapply on the file.\n";
    const std::vector<Outcome> noted = {Run({"show", "FILE"}), Run({"show", "--json", "FILE"}),
                                        Run({"history", "FILE"}), Run({"history", "--json", "FILE"})};
    for (std::size_t i = 0; i < noted.size(); ++i) {
        EXPECT_EQ(noted[i].status, kCliDone);
        EXPECT_EQ(noted[i].err, note);
        EXPECT_EQ(noted[i].out.empty(), false);
        // Only the history listings (index 2 and 3) must match what they printed before; `show`
        // now prints the older skills.
        if (i >= 2) {
            EXPECT_EQ(noted[i].out, listings[i].out) << "the history is listed as it was";
        }
    }

    const Outcome undo = Run({"undo", "FILE"});
    EXPECT_EQ(undo.status, kCliRefused);
    EXPECT_EQ(undo.err,
              "orvane-cli: cannot undo: the skills in \"" + save.path() +
                  "\" are as they were before its latest recorded save of " + when +
                  " (equipped 1: Rush 1 -> Dash); another program wrote them back, as an emulator does "
                  "when it saves its own copy of the game, so there is nothing to undo; close that "
                  "program, then apply the save again\n");
    EXPECT_EQ(save.Read(), before);

    const Outcome reapply = Run({"reapply", "FILE"});
    EXPECT_EQ(reapply.status, kCliDone) << reapply.err;
    EXPECT_EQ(reapply.out, "Applied save 1 of " + when + " again (equipped 1: Rush 1 -> Dash).\n");
    EXPECT_EQ(reapply.err, "");
    EXPECT_EQ(save.Read(), edited);
    // The reapply is recorded as a new save 1 with the same change as the save it applied again.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"  1  equipped 1: Rush 1 -> Dash",
                                                  "  2  equipped 1: Rush 1 -> Dash", "  3  +Rugal"}));
    EXPECT_EQ(Run({"show", "FILE"}).err, "") << "no note once the save is back";

    const Outcome again = Run({"reapply", "FILE"});
    EXPECT_EQ(again.status, kCliRefused);
    EXPECT_EQ(again.out, "");
    // The latest recorded save is now the reapply, so the refusal names its time, not the original
    // equip's.
    const auto latest = nlohmann::json::parse(Run({"history", "--json", "FILE"}).out)[0];
    EXPECT_EQ(again.err, "orvane-cli: nothing to apply again: \"" + save.path() +
                             "\" holds what its latest recorded save of " +
                             LocalTime(latest["time"].get<std::int64_t>()) + " left\n");

    Bytes changed = save.Read();
    changed[kOwnedOffset] = 0x27;  // another program at work on the file
    save.Write(changed);
    // The file now matches neither side of the latest save, so reapply refuses instead of
    // overwriting the outside change.
    const Outcome over = Run({"reapply", "FILE"});
    EXPECT_EQ(over.status, kCliRefused);
    EXPECT_NE(over.err.find("cannot apply again: the skills in"), std::string::npos) << over.err;
    EXPECT_EQ(save.Read(), changed);
}

TEST_F(CliHistory, AReapplyIsUndoneAsAnyOtherSave) {
    const Bytes before = save.Read();
    Edit({"equip", "FILE", "1", "Dash"});
    save.Write(before);
    Edit({"reapply", "FILE"});
    // The undo takes back the reapply's recorded save, leaving the bytes from before the first
    // equip.
    Edit({"undo", "FILE"});
    EXPECT_EQ(save.Read(), before);
}

#ifndef _WIN32
// A reapply is an edit like any other: while another process holds the history, it is refused as in use.
TEST_F(CliHistory, AReapplyWhileTheHistoryIsHeldElsewhereIsRefusedAsInUse) {
    const Bytes before = save.Read();
    Edit({"equip", "FILE", "1", "Dash"});
    save.Write(before);
    std::string history;
    // The lock is taken on the history's own file path with ".lock" added, as found for this save.
    ASSERT_TRUE(LocateHistory(save.path().c_str(), history).ok());
    {
        // The inner scope releases the lock before Listed, which needs the history again.
        const HeldElsewhere other(history + ".lock", false);
        ASSERT_TRUE(other.taken());
        const Outcome run = Run({"reapply", "FILE"});
        EXPECT_EQ(run.status, kCliFile);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("is in use by another program; try again in a moment"), std::string::npos)
            << run.err;
    }
    EXPECT_EQ(save.Read(), before);
    // Only the first equip is recorded; the refused reapply added nothing.
    EXPECT_EQ(Listed().size(), 1u);
}
#endif

TEST_F(CliHistory, AnUnwritableHistoryIsWarnedOfAndTheEditStands) {
    {
        // The unwritable state folder applies only inside this block; afterwards the fixture's
        // folder is back in use, and it has no record of the add.
        const ScopedStateFolder unwritable(ScopedStateFolder::Unwritable);
        const Outcome run = Run({"add", "FILE", "Rugal"});
        EXPECT_EQ(run.status, kCliDone);
        EXPECT_NE(run.out.find("Added Rugal"), std::string::npos);
        EXPECT_NE(run.err.find("warning: the save is not in the history"), std::string::npos) << run.err;
        // 0xD3 is Rugal, added as the third owned skill, so the edit was written despite the
        // warning.
        EXPECT_EQ(save.Read()[kOwnedOffset + 2], 0xD3);
    }
    EXPECT_TRUE(Listed().empty());
}

#ifndef _WIN32
// A link whose target changes between the open of the file and what follows it (here right after the open, at
// the save's lock of the file): the save and the undo go by the file that was opened, and never mix in the
// history of the file the link leads to by then. B has a recorded save; A holds the same skills and has none.
TEST_F(CliHistory, ALinkRetargetedAfterTheOpenMixesNoTwoFilesHistories) {
    const TempFile other(Image(), "other.sav");
    const std::string a = save.path();
    const std::string b = other.path();
    Edit({"add", b, "Dash"});
    // A now holds the same skills as B but has no recorded saves of its own.
    save.Write(other.Read());
    const Bytes aBefore = save.Read();
    // The fault hook below is a lambda that captures nothing, so it reaches the link, its next
    // target and the done flag through these statics.
    static std::string link;
    static std::string retargetTo;
    static bool retargeted;
    link = save.folder() + "/link.sav";
    const auto pointLinkAt = [](const std::string& target) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
    };
    const auto runRetargeted = [&](std::vector<std::string> args) {
        pointLinkAt(a);
        retargetTo = b;
        retargeted = false;
        // Only the first "flock" call moves the link, from A to B, right after the file has been
        // opened.
        systemCallFault = [](const char* call) {
            if (!retargeted && std::strcmp(call, "flock") == 0) {
                retargeted = true;
                std::filesystem::remove(link);
                std::filesystem::create_symlink(retargetTo, link);
            }
            return 0;
        };
        const Outcome run = Run(std::move(args));
        // Cleared so that runs afterwards, such as `recorded`, go through without being moved.
        systemCallFault = nullptr;
        EXPECT_TRUE(retargeted);
        return run;
    };
    const auto recorded = [&](const std::string& file) {
        const Outcome run = Run({"history", file, "--json"});
        EXPECT_EQ(run.status, kCliDone) << run.err;
        return nlohmann::json::parse(run.out).size();
    };

    // Undo opened A, which has no saves; using B's history would write B's older skills into A.
    const Outcome undo = runRetargeted({"undo", link});
    EXPECT_EQ(undo.status, kCliRefused) << "A has nothing to undo: " << undo.err;
    EXPECT_EQ(save.Read(), aBefore) << "B's old skills are not written into A";

    // The add must be recorded against A, the file that was opened, even though the link leads to
    // B when the save takes its lock.
    const Outcome add = runRetargeted({"add", link, "Max"});
    EXPECT_EQ(add.status, kCliDone) << add.err;
    EXPECT_EQ(recorded(a), 1u) << "A's save is in A's history";
    EXPECT_EQ(recorded(b), 1u) << "and not in B's";
}
#endif

}  // namespace
