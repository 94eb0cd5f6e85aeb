#include "cli/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/skill_names.h"
#include "cli/skill_hint.h"
#include "record/skill_record.h"
#include "resources/dialog_templates.h"
#include "support/cli_run.h"
#include "support/held_elsewhere.h"
#include "support/start_together.h"
#include "support/temp_file.h"
#include "ui/dialog_ids.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Every "FILE" in `args` becomes `path`.
Args WithFile(Args args, const std::string& path) {
    std::replace(args.begin(), args.end(), std::string("FILE"), path);
    return args;
}

// Test names from the tables' labels.
template <class Case>
std::string Label(const testing::TestParamInfo<Case>& param) {
    return param.param.label;
}

constexpr SkillId kFirstOwned = 0x60;  // owned rows hold 0x60, 0x61, ...: "Mincer", "Orc See", "Aura", ...

// A save image holding `count` at 122 with min(count, 20) owned skills from kFirstOwned up, "Rugal" and
// "Ore Bop" equipped, a stale skill past the count when there is room, and every other byte non-zero. Bytes
// at `size` and beyond are left out, so a short image shows any save by growing.
Bytes Image(std::uint8_t count, std::size_t size = 200) {
    Bytes bytes = PatternBytes(std::max<std::size_t>(size, kRegionEnd));
    bytes[kEquippedOffset] = 0xD3;
    bytes[kEquippedOffset + 1] = 0x05;
    bytes[kCountOffset] = count;
    for (int i = 0; i < kOwnedCapacity; ++i) {
        bytes[kOwnedOffset + i] = i < count ? static_cast<std::uint8_t>(kFirstOwned + i) : 0;
    }
    if (count < 9) {
        bytes[kOwnedOffset + 9] = 0x42;
    }
    bytes.resize(size);
    return bytes;
}

TEST(CliNames, ListsEveryIdentifierInOrder) {
    const Outcome run = RunInProcess({"names"});
    EXPECT_EQ(run.status, kCliDone);
    EXPECT_EQ(run.err, "");
    std::istringstream lines(run.out);
    std::string line;
    int id = 0;
    for (; std::getline(lines, line); ++id) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(id));
        ASSERT_LT(id, kSkillCount);
        EXPECT_EQ(line, std::string(hex) + "\t" + SkillNames[id]);
    }
    EXPECT_EQ(id, kSkillCount);
    EXPECT_NE(run.out.find("0x5A\t12000\n0x5B\t24000\n"), std::string::npos);
    EXPECT_TRUE(run.out.ends_with("0xFF\titem0FF\n"));
}

TEST(CliShow, PrintsNumberedRowsAndWritesNothing) {
    const Bytes original = Image(3);
    TempFile file(original);
    const Outcome run = RunInProcess({"show", file.path()});
    EXPECT_EQ(run.status, kCliDone);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "Equipped\n"
              "   1  0xD3  Rugal\n"
              "   2  0x05  Ore Bop\n"
              "Owned (3 of 20)\n"
              "   1  0x60  Mincer\n"
              "   2  0x61  Orc See\n"
              "   3  0x62  Aura\n");
    EXPECT_EQ(file.Read(), original);
}

// The stored count against what is shown: never more than 20 rows, while the byte itself is reported.
class CliShowCount : public testing::TestWithParam<int> {};

TEST_P(CliShowCount, JsonHasTheVisibleRowsAndTheStoredCount) {
    const auto count = static_cast<std::uint8_t>(GetParam());
    const std::size_t visible = std::min(GetParam(), kOwnedCapacity);
    const Bytes original = Image(count);
    TempFile file(original);

    const Outcome run = RunInProcess({"show", "--json", file.path()});
    ASSERT_EQ(run.status, kCliDone) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json.at("count"), GetParam());
    ASSERT_EQ(json.at("equipped").size(), 2u);
    EXPECT_EQ(json["equipped"][0], (nlohmann::json{{"id", 0xD3}, {"name", "Rugal"}}));
    EXPECT_EQ(json["equipped"][1], (nlohmann::json{{"id", 0x05}, {"name", "Ore Bop"}}));
    ASSERT_EQ(json.at("owned").size(), visible);
    for (std::size_t row = 0; row < visible; ++row) {
        const int id = kFirstOwned + static_cast<int>(row);
        EXPECT_EQ(json["owned"][row], (nlohmann::json{{"id", id}, {"name", SkillNames[id]}}));
    }
    // The keys in the documented order, on one line.
    EXPECT_TRUE(run.out.starts_with(R"({"equipped":[{"id":211,"name":"Rugal"},)"));
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    EXPECT_EQ(file.Read(), original);
}

TEST_P(CliShowCount, TextHasTheVisibleRows) {
    const auto count = static_cast<std::uint8_t>(GetParam());
    const int visible = std::min(GetParam(), kOwnedCapacity);
    TempFile file(Image(count));
    const Outcome run = RunInProcess({"show", file.path()});
    ASSERT_EQ(run.status, kCliDone) << run.err;
    const std::size_t owned = run.out.find("Owned (");
    ASSERT_NE(owned, std::string::npos);
    const std::string rows = run.out.substr(owned);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + visible) << run.out;
    EXPECT_EQ(rows.find("0x42"), std::string::npos) << "a slot past the count was shown";
    const bool over = GetParam() > kOwnedCapacity;
    EXPECT_EQ(rows.find("the file stores a count of " + std::to_string(GetParam())) != std::string::npos,
              over);
}

INSTANTIATE_TEST_SUITE_P(Counts, CliShowCount, testing::Values(0, 3, 20, 21, 255));

struct EditCase {
    const char* label;
    Args args;
    std::vector<std::pair<std::size_t, std::uint8_t>> changes;  // offset, new byte: all that may differ
    const char* said;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.label;
}

// Every successful edit on Image(3): the file afterwards is the original with exactly `changes` applied.
class CliEdit : public testing::TestWithParam<EditCase> {};

TEST_P(CliEdit, ChangesOnlyTheExpectedBytes) {
    const Bytes original = Image(3);
    TempFile file(original);
    const Outcome run = RunInProcess(WithFile(GetParam().args, file.path()));
    EXPECT_EQ(run.status, kCliDone) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, GetParam().said);
    Bytes expected = original;
    for (const auto& [offset, value] : GetParam().changes) {
        expected[offset] = value;
    }
    EXPECT_EQ(file.Read(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliEdit,
    testing::Values(
        EditCase{"AddByName",
                 {"add", "FILE", "Dash"},
                 {{122, 4}, {129, 0x27}},
                 "Added Dash (0x27) as owned row 4.\n"},
        EditCase{"AddNameWithSpace",
                 {"add", "FILE", "Ore Bop"},
                 {{122, 4}, {129, 0x05}},
                 "Added Ore Bop (0x05) as owned row 4.\n"},
        // A name is tried before a number: "12000" is skill 0x5A.
        EditCase{"AddNameThatLooksLikeANumber",
                 {"add", "FILE", "12000"},
                 {{122, 4}, {129, 0x5A}},
                 "Added 12000 (0x5A) as owned row 4.\n"},
        EditCase{"AddLowerHex",
                 {"add", "FILE", "0x2a"},
                 {{122, 4}, {129, 0x2A}},
                 "Added Rush 1 (0x2A) as owned row 4.\n"},
        EditCase{"AddUpperHex",
                 {"add", "FILE", "0XFF"},
                 {{122, 4}, {129, 0xFF}},
                 "Added item0FF (0xFF) as owned row 4.\n"},
        EditCase{"AddDecimal",
                 {"add", "FILE", "39"},
                 {{122, 4}, {129, 0x27}},
                 "Added Dash (0x27) as owned row 4.\n"},
        EditCase{"AddDecimalWithLeadingZero",
                 {"add", "FILE", "010"},
                 {{122, 4}, {129, 0x0A}},
                 "Added Killer (0x0A) as owned row 4.\n"},
        EditCase{"AddNothing", {"add", "FILE", "0"}, {{122, 4}}, "Added (NOTHING) (0x00) as owned row 4.\n"},
        EditCase{"DeleteFirstRow",
                 {"delete", "FILE", "1"},
                 {{122, 2}, {126, 0x61}, {127, 0x62}, {128, 0}},
                 "Deleted owned row 1, Mincer (0x60).\n"},
        EditCase{"DeleteLastRow",
                 {"delete", "FILE", "3"},
                 {{122, 2}, {128, 0}},
                 "Deleted owned row 3, Aura (0x62).\n"},
        EditCase{
            "EquipSlot1", {"equip", "FILE", "1", "Dash"}, {{120, 0x27}}, "Equipped Dash (0x27) in slot 1.\n"},
        EditCase{"EquipSlot2ByHex",
                 {"equip", "FILE", "2", "0xd3"},
                 {{121, 0xD3}},
                 "Equipped Rugal (0xD3) in slot 2.\n"},
        EditCase{"EquipNothingEmptiesTheSlot",
                 {"equip", "FILE", "2", "(NOTHING)"},
                 {{121, 0}},
                 "Equipped (NOTHING) (0x00) in slot 2.\n"}),
    Label<EditCase>);

TEST(CliEdit, DeleteOnAnOverfullCountLeavesNineteen) {
    const Bytes original = Image(255);
    TempFile file(original);
    const Outcome run = RunInProcess({"delete", file.path(), "1"});
    ASSERT_EQ(run.status, kCliDone) << run.err;
    Bytes expected = original;
    expected[kCountOffset] = 19;
    for (int i = 0; i < kOwnedCapacity - 1; ++i) {
        expected[kOwnedOffset + i] = static_cast<std::uint8_t>(kFirstOwned + i + 1);
    }
    expected[kOwnedOffset + kOwnedCapacity - 1] = 0;
    EXPECT_EQ(file.Read(), expected);
}

enum class Setup { Image, Missing, Folder, ReadOnly, LockedExclusive, LockedShared };

struct FailureCase {
    const char* label;
    Setup setup;
    std::uint8_t count;  // of the image
    Args args;
    int status;
    const char* message;  // part of what stderr must say
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
}

// Every refused command: the status, a message on stderr naming the problem, nothing on stdout, and the file
// exactly as it was. The images are short (140 bytes), so a save that should not have happened would show
// by growing the file to 146.
class CliFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CliFailure, ReportsAndLeavesTheFileAlone) {
    const FailureCase& c = GetParam();
    const Bytes original = Image(c.count, 140);
    TempFile file(original);
    std::string path = file.path();
    if (c.setup == Setup::Missing) {
        path = (fs::path(file.folder()) / "missing.sav").string();
    } else if (c.setup == Setup::Folder) {
        path = file.folder();
    } else if (c.setup == Setup::ReadOnly) {
        fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
#ifdef _WIN32
    if (c.setup == Setup::LockedExclusive || c.setup == Setup::LockedShared) {
        GTEST_SKIP() << "locks are tried on POSIX only";
    }
#endif
    std::optional<HeldElsewhere> held;
    if (c.setup == Setup::LockedExclusive || c.setup == Setup::LockedShared) {
        held.emplace(path, c.setup == Setup::LockedExclusive);
        EXPECT_TRUE(held->taken()) << "cannot lock " << path;
    }
    const Outcome run = RunInProcess(WithFile(c.args, path));
    held.reset();

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n"));
    if (c.status == kCliFile) {
        EXPECT_NE(run.err.find('"' + path + '"'), std::string::npos) << "the message must name the file";
    }
    EXPECT_EQ(file.Read(), original);
    EXPECT_EQ(fs::exists(path), c.setup != Setup::Missing);
}

INSTANTIATE_TEST_SUITE_P(
    Usage, CliFailure,
    testing::Values(
        FailureCase{"NoArguments", Setup::Image, 3, {}, kCliUsage, "orvane-cli: a command is required\n"},
        FailureCase{
            "UnknownCommand", Setup::Image, 3, {"frob", "FILE"}, kCliUsage, "unknown command \"frob\""},
        FailureCase{"UnknownOption", Setup::Image, 3, {"show", "FILE", "--jsn"}, kCliUsage, "--jsn"},
        FailureCase{"MissingFile", Setup::Image, 3, {"show"}, kCliUsage, "FILE is required"},
        FailureCase{"ArgumentNotExpected",
                    Setup::Image,
                    3,
                    {"show", "FILE", "extra"},
                    kCliUsage,
                    "orvane-cli: the following argument was not expected: extra\n"},
        FailureCase{"ArgumentsNotExpected",
                    Setup::Image,
                    3,
                    {"add", "FILE", "Dash", "Boom", "Bang"},
                    kCliUsage,
                    "orvane-cli: the following arguments were not expected: Boom Bang\n"},
        // A file whose name begins with '-' is taken for an option; the message says how to name it.
        FailureCase{
            "NameLikeAnOption",
            Setup::Image,
            3,
            {"show", "-x.sav"},
            kCliUsage,
            "unknown option \"-x.sav\"; a name that begins with '-' goes after '--' (orvane-cli show -- "
            "-x.sav), or a file's as ./-x.sav\n"},
        FailureCase{
            "HelpForNoSuchCommand", Setup::Image, 3, {"help", "frob"}, kCliUsage, "unknown command \"frob\""},
        FailureCase{"MissingSkill", Setup::Image, 3, {"add", "FILE"}, kCliUsage, "SKILL is required"},
        FailureCase{"ExtraArgument", Setup::Image, 3, {"add", "FILE", "Dash", "Boom"}, kCliUsage, "Boom"},
        FailureCase{
            "NameInTheWrongCase",
            Setup::Image,
            3,
            {"add", "FILE", "rugal"},
            kCliUsage,
            "unknown skill \"rugal\": give a name exactly as 'orvane-cli names' lists it (case matters), "
            "0x00-0xFF or 0-255; did you mean \"Rugal\"?\n"},
        FailureCase{
            "NameThatIsOnlyAPrefix",
            Setup::Image,
            3,
            {"equip", "FILE", "2", "Rug"},
            kCliUsage,
            "unknown skill \"Rug\": give a name exactly as 'orvane-cli names' lists it (case matters), "
            "0x00-0xFF or 0-255; did you mean \"Rugal 1\", \"Rugal 2\", \"Rugal 3\" or \"Rugal\"?\n"},
        FailureCase{"DecimalTooBig", Setup::Image, 3, {"add", "FILE", "256"}, kCliUsage, "unknown skill"},
        FailureCase{"Negative", Setup::Image, 3, {"add", "FILE", "-1"}, kCliUsage, "unknown skill"},
        FailureCase{"Signed", Setup::Image, 3, {"add", "FILE", "+5"}, kCliUsage, "unknown skill"},
        FailureCase{"Spaced", Setup::Image, 3, {"add", "FILE", " 5"}, kCliUsage, "unknown skill"},
        FailureCase{"HexTooBig", Setup::Image, 3, {"add", "FILE", "0x100"}, kCliUsage, "unknown skill"},
        FailureCase{"HexWithoutDigits", Setup::Image, 3, {"add", "FILE", "0x"}, kCliUsage, "unknown skill"},
        FailureCase{"HexNotHex", Setup::Image, 3, {"equip", "FILE", "1", "0xG1"}, kCliUsage, "unknown skill"},
        FailureCase{"RowZero", Setup::Image, 3, {"delete", "FILE", "0"}, kCliUsage, "ROW must be"},
        FailureCase{"RowPastCapacity", Setup::Image, 3, {"delete", "FILE", "21"}, kCliUsage, "ROW must be"},
        FailureCase{
            "RowHuge", Setup::Image, 3, {"delete", "FILE", "99999999999999999999"}, kCliUsage, "ROW must be"},
        FailureCase{"RowWord", Setup::Image, 3, {"delete", "FILE", "two"}, kCliUsage, "ROW must be"},
        FailureCase{"RowFraction", Setup::Image, 3, {"delete", "FILE", "1.5"}, kCliUsage, "ROW must be"},
        FailureCase{"RowHex", Setup::Image, 3, {"delete", "FILE", "0x1"}, kCliUsage, "ROW must be"},
        FailureCase{"SlotZero", Setup::Image, 3, {"equip", "FILE", "0", "Dash"}, kCliUsage, "SLOT must be"},
        FailureCase{"SlotThree", Setup::Image, 3, {"equip", "FILE", "3", "Dash"}, kCliUsage, "SLOT must be"},
        FailureCase{"SlotWord", Setup::Image, 3, {"equip", "FILE", "one", "Dash"}, kCliUsage, "SLOT must be"},
        // Arguments are checked before the file is looked at.
        FailureCase{"UsageBeforeFile",
                    Setup::Missing,
                    3,
                    {"equip", "FILE", "1", "Dashh"},
                    kCliUsage,
                    "unknown skill"}),
    Label<FailureCase>);

INSTANTIATE_TEST_SUITE_P(
    File, CliFailure,
    testing::Values(
        FailureCase{
            "ShowMissing",
            Setup::Missing,
            3,
            {"show", "FILE"},
            kCliFile,
            "Not a valid file: \"",
        },
        FailureCase{"AddMissing", Setup::Missing, 3, {"add", "FILE", "Dash"}, kCliFile, "it does not exist"},
        FailureCase{"ShowFolder", Setup::Folder, 3, {"show", "FILE"}, kCliFile, "it is a folder"},
        FailureCase{"AddReadOnly", Setup::ReadOnly, 3, {"add", "FILE", "Dash"}, kCliFile, "it is read-only"},

        FailureCase{"HeldExclusively",
                    Setup::LockedExclusive,
                    3,
                    {"add", "FILE", "Dash"},
                    kCliFile,
                    "Not a valid file"},
        // Passes the test (a shared hold allows it) but cannot be locked for the load.
        FailureCase{"HeldShared",
                    Setup::LockedShared,
                    3,
                    {"equip", "FILE", "1", "Dash"},
                    kCliFile,
                    "in use by another program"},
        // A look is kept out only while another program holds the file exclusively.
        FailureCase{"ShowHeldExclusively",
                    Setup::LockedExclusive,
                    3,
                    {"show", "FILE"},
                    kCliFile,
                    "in use by another program"}),
    Label<FailureCase>);

INSTANTIATE_TEST_SUITE_P(
    Refused, CliFailure,
    testing::Values(
        FailureCase{
            "AddToFullList", Setup::Image, 20, {"add", "FILE", "Dash"}, kCliRefused, "owned list is full"},
        FailureCase{"AddToOverfullCount",
                    Setup::Image,
                    255,
                    {"add", "FILE", "Dash"},
                    kCliRefused,
                    "owned list is full"},
        FailureCase{"DeleteFromEmptyList",
                    Setup::Image,
                    0,
                    {"delete", "FILE", "1"},
                    kCliRefused,
                    "owned list is empty"},
        FailureCase{
            "DeletePastTheCount", Setup::Image, 3, {"delete", "FILE", "4"}, kCliRefused, "has only 3 rows"}),
    Label<FailureCase>);

// Looking needs no write access and shares the file with other readers: show and history read a read-only
// file, and one that another program holds shared, and leave it as it was.
class CliLook : public testing::TestWithParam<Setup> {};

TEST_P(CliLook, ReadsWhatCannotBeWritten) {
    const Bytes original = Image(3, 140);
    TempFile file(original);
    if (GetParam() == Setup::ReadOnly) {
        fs::permissions(file.path(),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
#ifdef _WIN32
    if (GetParam() == Setup::LockedShared) {
        GTEST_SKIP() << "locks are tried on POSIX only";
    }
#endif
    std::optional<HeldElsewhere> held;
    if (GetParam() == Setup::LockedShared) {
        held.emplace(file.path(), false);
        EXPECT_TRUE(held->taken()) << "cannot lock " << file.path();
    }
    const Outcome show = RunInProcess({"show", "--json", file.path()});
    EXPECT_EQ(show.status, kCliDone) << show.err;
    EXPECT_EQ(nlohmann::json::parse(show.out)["count"], 3);
    const Outcome history = RunInProcess({"history", file.path()});
    EXPECT_EQ(history.status, kCliDone) << history.err;
    EXPECT_NE(history.out.find("No saves"), std::string::npos);
    const Outcome add = RunInProcess({"add", file.path(), "Dash"});
    EXPECT_EQ(add.status, kCliFile) << "an edit still needs the file to itself, writable";
    EXPECT_EQ(file.Read(), original);
}

INSTANTIATE_TEST_SUITE_P(Setups, CliLook, testing::Values(Setup::ReadOnly, Setup::LockedShared),
                         [](const testing::TestParamInfo<Setup>& param) {
                             return param.param == Setup::ReadOnly ? "ReadOnly" : "HeldShared";
                         });

// The current folder for as long as the object lives.
class InFolder {
  public:
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    fs::path previous_;
};

// Names are never options, whatever they begin with. An option begins with '-' on every system, so a name
// from the root, "/dir/save.sav" (on Windows, of the current drive), is a file; one that begins with '-' is
// given after "--" or as "./-x.sav".
TEST(CliNames, NamesThatLookLikeOptionsAreFiles) {
    TempFile file(Image(3));
    // From the root of the current folder's drive, where Windows looks for it. (Under Wine, whose drive Z: is
    // the Unix root, a name from the root reads as a Unix name, which is then the same file.)
    const fs::path near =
        fs::current_path() / ("orvane-names-" + fs::path(file.folder()).filename().string());
    fs::create_directory(near);
    const struct Removed {
        fs::path folder;
        ~Removed() { fs::remove_all(folder); }
    } removed{near};
    fs::copy_file(file.path(), near / "save.sav");
    std::string fromRoot = (near / "save.sav").relative_path().generic_string();
    fromRoot.insert(fromRoot.begin(), '/');
    ASSERT_TRUE(fs::exists(fromRoot)) << fromRoot;

    const InFolder here(file.folder());
    fs::copy_file(file.path(), "-x.sav");
    const struct {
        Args args;
        const char* says;
    } cases[] = {
        {{"add", fromRoot, "Healing"}, "Added Healing (0x9C) as owned row 4."},
        {{"equip", fromRoot, "1", "Dash"}, "Equipped Dash (0x27) in slot 1."},
        {{"delete", fromRoot, "4"}, "Deleted owned row 4, Healing (0x9C)."},
        {{"show", fromRoot}, "   1  0x27  Dash"},
        {{"add", "--", "-x.sav", "Healing"}, "Added Healing (0x9C) as owned row 4."},
        {{"add", "./-x.sav", "Healing"}, "Added Healing (0x9C) as owned row 5."},
        {{"show", "--", "-x.sav"}, "Owned (5 of 20)"},
    };
    for (const auto& c : cases) {
        const Outcome run = RunInProcess(c.args);
        EXPECT_EQ(run.status, kCliDone) << c.args[0] << " " << c.args[1] << ": " << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

// Skill names match exactly; a near miss is answered with the names meant, those equal but for case before
// those it begins.
TEST(SkillNameHint, SuggestsNamesEqualButForCaseElseThoseItBegins) {
    const struct {
        const char* text;
        const char* hint;
    } cases[] = {
        {"dash", R"(did you mean "Dash"?)"},
        {"DASH", R"(did you mean "Dash"?)"},
        {"rugal", R"(did you mean "Rugal"?)"},
        {"ITEM0d4", R"(did you mean "item0D4"?)"},
        {"ore b", R"(did you mean "Ore Bop"?)"},
        {"Rug", R"(did you mean "Rugal 1", "Rugal 2", "Rugal 3" or "Rugal"?)"},
        {"a",
         R"(did you mean "Asura", "Atomic", "Aura", "Anger 1", "Anger 2" or another of the 11 names that )"
         R"(begin with "a"?)"},
        {"Dashh", ""},
        {"", ""},
        {"xyz", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SkillNameHint(c.text), c.hint) << '"' << c.text << '"';
    }
}

// `help` is --help, and `help COMMAND` is COMMAND --help.
TEST(CliHelp, HelpCommandPrintsWhatHelpOptionPrints) {
    const struct {
        Args command;
        Args option;
    } cases[] = {
        {{"help"}, {"--help"}},
        {{"help", "equip"}, {"equip", "--help"}},
        {{"help", "set"}, {"set", "--help"}},
        {{"help", "help"}, {"help", "--help"}},
    };
    for (const auto& c : cases) {
        const Outcome command = RunInProcess(c.command);
        const Outcome option = RunInProcess(c.option);
        EXPECT_EQ(command.status, kCliDone);
        EXPECT_EQ(command.err, "");
        EXPECT_EQ(command.out, option.out) << c.command.back();
    }
}

// A listing that never reached its reader (a full disk, a closed pipe) must not look like success to a
// script. An edit has saved the file whatever became of its confirmation, so it still exits with 0.
TEST(CliOutput, LostListingFailsButALostConfirmationDoesNot) {
    TempFile file(Image(3));
    struct Case {
        Args args;
        int status;
    };
    for (const Case& c : {Case{{"names"}, kCliFile}, Case{{"show", "FILE"}, kCliFile},
                          Case{{"show", "--json", "FILE"}, kCliFile}, Case{{"--help"}, kCliFile},
                          Case{{"--version"}, kCliFile}, Case{{"equip", "FILE", "1", "Dash"}, kCliDone}}) {
        const Args args = WithFile(c.args, file.path());
        std::vector<const char*> argv{"orvane-cli"};
        for (const std::string& arg : args) {
            argv.push_back(arg.c_str());
        }
        std::ostream lost(nullptr);  // every write to it fails
        std::ostringstream err;
        EXPECT_EQ(RunCli(static_cast<int>(argv.size()), argv.data(), lost, err), c.status) << args[0];
        EXPECT_EQ(err.str(), c.status == kCliFile ? "orvane-cli: could not write the output\n" : "");
    }
    EXPECT_EQ(file.Read()[kEquippedOffset], 0x27);
}

TEST(CliHelp, HelpAndVersionSucceedOnStdout) {
    const Outcome help = RunInProcess({"--help"});
    EXPECT_EQ(help.status, kCliDone);
    EXPECT_EQ(help.err, "");
    for (const char* word : {"Usage: orvane-cli", "names", "show", "add", "delete", "equip", "Exit status"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    const Outcome commandHelp = RunInProcess({"equip", "--help"});
    EXPECT_EQ(commandHelp.status, kCliDone);
    EXPECT_NE(commandHelp.out.find("orvane-cli equip [OPTIONS] FILE SLOT SKILL"), std::string::npos);

    const Outcome version = RunInProcess({"--version"});
    EXPECT_EQ(version.status, kCliDone);
    EXPECT_EQ(version.out, "orvane-cli version " ORVANE_VERSION "\n");
    EXPECT_EQ(version.err, "");
    // The same words and number as the file dialog's.
    const ControlTemplate* credit = FindControlTemplate(*FindDialogTemplate(IDD_FILE), IDC_CREDIT3);
    ASSERT_NE(credit, nullptr);
    EXPECT_EQ(std::string(credit->text), "Version " ORVANE_VERSION);
}

#ifndef _WIN32

Outcome RunProgram(const Args& args, rlim_t fileSizeLimit = RLIM_INFINITY) {
    return RunExecutable(ORVANE_CLI_PATH, args, "", fileSizeLimit);
}

// Standard output on a pipe whose reader has gone: no signal may end the program. An edit is saved and says
// so with 0; a listing that reached nobody is a failure (2).
TEST(CliProgram, ClosedOutputPipeEndsNoProgram) {
    const Bytes original = Image(3);
    TempFile file(original);
    const auto run = [](const Args& args) { return RunWithUnreadOutput(ORVANE_CLI_PATH, args); };
    EXPECT_EQ(run({"add", file.path(), "Dash"}), kCliDone);
    EXPECT_EQ(file.Read()[kOwnedOffset + 3], 0x27) << "the edit is saved";
    EXPECT_EQ(run({"show", file.path()}), kCliFile);
}

TEST(CliProgram, ExitStatusAndStreams) {
    const Bytes original = Image(3);
    TempFile file(original);

    const Outcome show = RunProgram({"show", file.path(), "--json"});
    EXPECT_EQ(show.status, kCliDone);
    EXPECT_EQ(nlohmann::json::parse(show.out).at("count"), 3);
    EXPECT_EQ(show.err, "");

    const Outcome unknown = RunProgram({"add", file.path(), "Dashh"});
    EXPECT_EQ(unknown.status, kCliUsage);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("unknown skill \"Dashh\""), std::string::npos);

    const Outcome missing = RunProgram({"show", file.path() + ".missing"});
    EXPECT_EQ(missing.status, kCliFile);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find(file.path() + ".missing"), std::string::npos);

    const Outcome past = RunProgram({"delete", file.path(), "4"});
    EXPECT_EQ(past.status, kCliRefused);
    EXPECT_EQ(past.out, "");
    EXPECT_FALSE(past.err.empty());
    EXPECT_EQ(file.Read(), original);

    const Outcome equip = RunProgram({"equip", file.path(), "1", "Dash"});
    EXPECT_EQ(equip.status, kCliDone);
    EXPECT_EQ(equip.out, "Equipped Dash (0x27) in slot 1.\n");
    EXPECT_EQ(equip.err, "");
    EXPECT_EQ(file.Read()[kEquippedOffset], 0x27);

    const Outcome help = RunProgram({"--help"});
    EXPECT_EQ(help.status, kCliDone);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

// Scripts editing one file at once. Each edit holds the file from its read to its flushed write, so two
// edits end as if run one after the other, or the later one is refused as in use: never both reported done
// with one of them lost. Four processes add five distinct skills each, all starting together, in rounds.
TEST(CliProgram, ConcurrentEditsAreNeverLost) {
    constexpr int kProcesses = 4;
    constexpr int kAdds = 5;
    for (int round = 0; round < 10; ++round) {
        const Bytes original = Image(0);
        TempFile file(original);
        const std::vector<pid_t> children = StartTogether(kProcesses, [&](int p) {
            int doneMask = 0;
            for (int k = 0; k < kAdds; ++k) {
                const std::string skill = std::to_string(0x10 * (p + 1) + k);
                const Outcome add = RunProgram({"add", file.path(), skill});
                if (add.status == kCliDone) {
                    doneMask |= 1 << k;
                } else if (add.status != kCliFile ||
                           add.err.find("in use by another program") == std::string::npos) {
                    return 100;  // anything but done or in use is a fault
                }
            }
            return doneMask;
        });
        ASSERT_EQ(children.size(), static_cast<std::size_t>(kProcesses)) << "fork failed";
        std::multiset<int> reported;
        for (int p = 0; p < kProcesses; ++p) {
            int status = 0;
            ASSERT_EQ(waitpid(children[p], &status, 0), children[p]);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 100) << "an add failed other than as in use";
            for (int k = 0; k < kAdds; ++k) {
                if (WEXITSTATUS(status) & (1 << k)) {
                    reported.insert(0x10 * (p + 1) + k);
                }
            }
        }
        const Bytes after = file.Read();
        ASSERT_EQ(after.size(), original.size());
        const int count = after[kCountOffset];
        std::multiset<int> stored;
        for (int i = 0; i < count && i < kOwnedCapacity; ++i) {
            stored.insert(after[kOwnedOffset + i]);
        }
        EXPECT_EQ(stored, reported) << "round " << round
                                    << ": every add reported done is stored, and only those";
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i != kCountOffset && (i < kOwnedOffset || i >= kOwnedOffset + count)) {
                EXPECT_EQ(after[i], original[i]) << "byte " << i;
            }
        }
    }
}

// A save that would grow a short file past the process's file-size limit is a reported write error, not a
// process killed halfway.
TEST(CliProgram, FileSizeLimitIsAWriteError) {
    const Bytes original = PatternBytes(10);
    TempFile file(original);
    const Outcome run = RunProgram({"equip", file.path(), "1", "Dash"}, 100);
    EXPECT_EQ(run.status, kCliFile) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("could not save \"" + file.path() + "\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::strerror(EFBIG)), std::string::npos) << run.err;
    EXPECT_EQ(file.Read(), original);
}

#endif

#ifndef _WIN32
// A socket as FILE is no regular file, and an immutable or append-only file is one the system itself refuses
// to write: each is said in those words, rather than as the system's "No such device or address" or
// "Operation not permitted".
TEST(CliFileKinds, ASocketAndAFileTheSystemWillNotWriteAreNamedSo) {
    const TempFile file(Image(3));
    const std::string socketName = file.folder() + "/socket.sav";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketName.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketName.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    for (const Args& args : {Args{"add", socketName, "Dash"}, Args{"show", socketName}}) {
        const Outcome run = RunInProcess(args);
        EXPECT_EQ(run.status, kCliFile);
        EXPECT_NE(run.err.find("(it is not a regular file)"), std::string::npos) << run.err;
    }
    close(listener);

    for (const char* mark : {"+i", "+a"}) {
        if (std::system(("chattr " + std::string(mark) + " " + file.path() + " 2>/dev/null").c_str()) != 0) {
            GTEST_SKIP() << "chattr " << mark << " is not allowed here";
        }
        const Outcome run = RunInProcess({"add", file.path(), "Dash"});
        std::system(("chattr -i -a " + file.path()).c_str());
        EXPECT_EQ(run.status, kCliFile) << mark;
        EXPECT_NE(run.err.find("the system refuses writing to it"), std::string::npos) << mark << ": " << run.err;
        EXPECT_EQ(file.Read(), Image(3));
    }
}
#endif

}  // namespace
