// orvane-cli set: JSON in the shape `show --json` prints, written in one save.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/skill_names.h"
#include "cli/cli.h"
#include "record/skill_record.h"
#include "support/cli_run.h"
#include "support/temp_file.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A save image holding `count` with min(count, 20) owned skills from `first` up, equipped `first` + 0x40 and
// + 0x41, and the slots past those from `stale` up, so that a slot written or lost shows. With `flip`, every
// byte outside the skill region differs from an image without it.
Bytes Image(std::uint8_t count, std::uint8_t first = 0x60, std::uint8_t stale = 0xC0, bool flip = false,
            std::size_t size = kRegionEnd) {
    Bytes bytes = PatternBytes(kRegionEnd);
    if (flip) {
        for (std::uint8_t& b : bytes) {
            b ^= 0x3C;
        }
    }
    bytes[kEquippedOffset] = static_cast<std::uint8_t>(first + 0x40);
    bytes[kEquippedOffset + 1] = static_cast<std::uint8_t>(first + 0x41);
    bytes[kCountOffset] = count;
    for (int i = 0; i < kOwnedCapacity; ++i) {
        bytes[kOwnedOffset + i] = static_cast<std::uint8_t>(i < count ? first + i : stale + i);
    }
    bytes.resize(size);
    return bytes;
}

std::string ShowJson(const std::string& path) {
    const Outcome show = RunInProcess({"show", "--json", path});
    EXPECT_EQ(show.status, kCliDone) << show.err;
    return show.out;
}

template <class Case>
std::string Label(const testing::TestParamInfo<Case>& param) {
    return param.param.label;
}

// show --json of one save, set into another through a JSON file: the equipped pair, the count and the shown
// owned rows come across; every other byte of the target stays, its owned slots past the shown rows included.
// Then each file's own output fed back leaves it byte for byte as it was.
class CliSetCount : public testing::TestWithParam<int> {};

TEST_P(CliSetCount, CopiesWhatShowPrintsAndRoundTripsExactly) {
    const auto count = static_cast<std::uint8_t>(GetParam());
    const int shown = std::min(GetParam(), kOwnedCapacity);
    const Bytes source = Image(count);
    const Bytes target = Image(7, 0x10, 0xE0, true);
    TempFile from(source);
    TempFile to(target);
    TempFile json(Bytes{}, "skills.json");
    const std::string text = ShowJson(from.path());
    json.Write(Bytes(text.begin(), text.end()));

    const Outcome set = RunInProcess({"set", to.path(), json.path()});
    ASSERT_EQ(set.status, kCliDone) << set.err;
    EXPECT_EQ(set.err, "");
    const std::string stored =
        GetParam() > kOwnedCapacity ? ", with a stored count of " + std::to_string(count) : "";
    EXPECT_EQ(set.out, "Set 2 equipped and " + std::to_string(shown) + " owned skills" + stored + ".\n");
    Bytes expected = target;
    std::copy_n(source.begin() + kEquippedOffset, 3, expected.begin() + kEquippedOffset);
    std::copy_n(source.begin() + kOwnedOffset, shown, expected.begin() + kOwnedOffset);
    EXPECT_EQ(to.Read(), expected);
    EXPECT_EQ(from.Read(), source);

    for (const TempFile* file : {&from, &to}) {
        const Bytes before = file->Read();
        const Outcome again = RunInProcess({"set", file->path(), "-"}, ShowJson(file->path()));
        EXPECT_EQ(again.status, kCliDone) << again.err;
        EXPECT_EQ(again.out, "Nothing to set: the file already holds these skills.\n");
        EXPECT_EQ(file->Read(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, CliSetCount, testing::Values(0, 3, 20, 21, 255));

// A file shorter than the skill region would grow on any save; a round trip must not save at all.
TEST(CliSet, RoundTripLeavesAShortFileShort) {
    const Bytes original = Image(3, 0x60, 0xC0, false, 140);
    TempFile file(original);
    const Outcome run = RunInProcess({"set", file.path()}, ShowJson(file.path()));
    EXPECT_EQ(run.status, kCliDone) << run.err;
    EXPECT_EQ(file.Read(), original);
}

struct GoodCase {
    const char* label;
    const char* json;
    SkillId equipped[2];
    std::vector<SkillId> owned;
    std::uint8_t count;
    const char* said;
};

void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.label;
}

// Accepted inputs on Image(5): the file afterwards is the original with exactly the given skills in place.
class CliSetInput : public testing::TestWithParam<GoodCase> {};

TEST_P(CliSetInput, WritesTheGivenSkills) {
    const GoodCase& c = GetParam();
    const Bytes original = Image(5);
    TempFile file(original);
    const Outcome run = RunInProcess({"set", file.path()}, c.json);
    EXPECT_EQ(run.status, kCliDone) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.said);
    Bytes expected = original;
    expected[kEquippedOffset] = c.equipped[0];
    expected[kEquippedOffset + 1] = c.equipped[1];
    expected[kCountOffset] = c.count;
    std::copy(c.owned.begin(), c.owned.end(), expected.begin() + kOwnedOffset);
    EXPECT_EQ(file.Read(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CliSetInput,
    testing::Values(
        GoodCase{
            "ByName",
            R"j({"equipped":[{"name":"Dash"},{"name":"(NOTHING)"}],"owned":[{"name":"Ore Bop"},{"name":"12000"}]})j",
            {0x27, 0x00},
            {0x05, 0x5A},
            2,
            "Set 2 equipped and 2 owned skills.\n"},
        GoodCase{"ById",
                 R"({"equipped":[{"id":39},{"id":255}],"owned":[{"id":0},{"id":211},{"id":5}],"count":3})",
                 {0x27, 0xFF},
                 {0x00, 0xD3, 0x05},
                 3,
                 "Set 2 equipped and 3 owned skills.\n"},
        GoodCase{"BothAgreeing",
                 R"({"owned":[{"name":"Dash","id":39}],"equipped":[{"id":211,"name":"Rugal"},{"id":0}]})",
                 {0xD3, 0x00},
                 {0x27},
                 1,
                 "Set 2 equipped and 1 owned skills.\n"},
        // Emptying the list changes the count only: the slots keep their bytes, as a delete of every row
        // would not, but as show would never tell. (And -0, held as a signed number, is 0.)
        GoodCase{"NoneOwned",
                 R"({"equipped":[{"id":1},{"id":-0}],"owned":[],"count":0})",
                 {0x01, 0x00},
                 {},
                 0,
                 "Set 2 equipped and 0 owned skills.\n"},
        // As JSON tools pretty-print it: indented over many lines; and a carriage return before each line
        // feed.
        GoodCase{"Indented",
                 "{\r\n  \"equipped\": [\r\n    {\r\n      \"id\": 7\r\n    },\r\n\t{ \"id\": 8 }\r\n  ],\r\n"
                 "  \"owned\": [ { \"name\": \"Dash\" } ],\r\n  \"count\": 1\r\n}\r\n",
                 {0x07, 0x08},
                 {0x27},
                 1,
                 "Set 2 equipped and 1 owned skills.\n"},
        GoodCase{"TwentyWithAStoredCountAbove",
                 R"({"equipped":[{"id":1},{"id":2}],"count":200,"owned":[{"id":1},{"id":2},{"id":3},{"id":4},
                   {"id":5},{"id":6},{"id":7},{"id":8},{"id":9},{"id":10},{"id":11},{"id":12},{"id":13},
                   {"id":14},{"id":15},{"id":16},{"id":17},{"id":18},{"id":19},{"id":20}]})",
                 {0x01, 0x02},
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
                 200,
                 "Set 2 equipped and 20 owned skills, with a stored count of 200.\n"}),
    Label<GoodCase>);

struct BadCase {
    const char* label;
    const char* json;
    const char* message;  // part of what stderr must say
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.label;
}

// Every refused input: status 1, a message naming the fault and its place, nothing on stdout, and the file
// exactly as it was. The image is short, so that any save would show by growing it.
class CliSetRefused : public testing::TestWithParam<BadCase> {};

TEST_P(CliSetRefused, NamesTheFaultAndLeavesTheFileAlone) {
    const Bytes original = Image(3, 0x60, 0xC0, false, 140);
    TempFile file(original);
    const Outcome run = RunInProcess({"set", file.path()}, GetParam().json);
    EXPECT_EQ(run.status, kCliUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("orvane-cli: cannot set skills from standard input: ")) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n"));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(file.Read(), original);
}

#define EQUIPPED R"("equipped":[{"id":1},{"id":2}])"

INSTANTIATE_TEST_SUITE_P(
    Inputs, CliSetRefused,
    testing::Values(
        BadCase{"Empty", "", "JSON syntax error at line 1, column 1"},
        BadCase{"Syntax", R"({"equipped":[})", "JSON syntax error at line 1, column 14"},
        BadCase{"SyntaxOnALaterLine", "{\n  \"owned\": [,\n", "JSON syntax error at line 2, column 13"},
        BadCase{"TrailingText", "{" EQUIPPED R"(,"owned":[]} x)", "JSON syntax error at line 1"},
        BadCase{"TwoObjects", "{" EQUIPPED R"(,"owned":[]}{})", "JSON syntax error"},
        BadCase{"NotUtf8", "{\"owned\":[{\"name\":\"\xFF\"}]}", "JSON syntax error"},
        BadCase{"NumberTooBigForAnyType", "{" EQUIPPED R"(,"owned":[{"id":1e400}]})", "JSON syntax error"},
        BadCase{"NotAnObject", "[]", "the input must be a JSON object, not an array"},
        BadCase{"DuplicateKey", "{" EQUIPPED R"(,"owned":[],"owned":[{"id":3}]})",
                R"(standard input: duplicate key "owned")"},
        BadCase{"DuplicateKeyInAnEntry", R"({"equipped":[{"id":1},{"id":1,"id":5}],"owned":[]})",
                R"(input: equipped[1]: duplicate key "id")"},
        BadCase{"DuplicateKeyDeepInside",
                "{" EQUIPPED R"(,"owned":[{"id":1},{"id":2,"x":[[1,{"a":1}],{"a":1,"b":[],"a":2}]}]})",
                R"(input: owned[1].x[1]: duplicate key "a")"},
        BadCase{"UnknownKey", "{" EQUIPPED R"(,"owned":[],"cuont":0})", R"(unknown key "cuont")"},
        BadCase{"MissingEquipped", R"({"owned":[]})", R"(missing key "equipped")"},
        BadCase{"MissingOwned", "{" EQUIPPED "}", R"(missing key "owned")"},
        BadCase{"EquippedAnObject", R"({"equipped":{},"owned":[]})",
                "equipped: must be an array, not an object"},
        BadCase{"EquippedNotAnArray", R"({"equipped":"Dash","owned":[]})",
                R"(equipped: must be an array, not "Dash")"},
        BadCase{"OneEquipped", R"({"equipped":[{"id":1}],"owned":[]})",
                "equipped: must hold exactly 2 skills, not 1"},
        BadCase{"ThreeEquipped", R"({"equipped":[{"id":1},{"id":1},{"id":1}],"owned":[]})",
                "equipped: must hold exactly 2 skills, not 3"},
        BadCase{"TwentyOneOwned",
                "{" EQUIPPED R"(,"owned":[{"id":1},{"id":1},{"id":1},{"id":1},{"id":1},{"id":1},{"id":1},
                {"id":1},{"id":1},{"id":1},{"id":1},{"id":1},{"id":1},{"id":1},{"id":1},{"id":1},{"id":1},
                {"id":1},{"id":1},{"id":1},{"id":1}]})",
                "owned: holds 21 skills; at most 20 fit"},
        BadCase{"EntryNotAnObject", "{" EQUIPPED R"(,"owned":[{"id":1},"Dash"]})",
                R"(owned[1]: must be an object with "id" or "name", not "Dash")"},
        BadCase{"EntryWithNeither", R"({"equipped":[{"id":1},{}],"owned":[]})",
                R"(equipped[1]: missing key "id" or "name")"},
        BadCase{"EntryUnknownKey", "{" EQUIPPED R"(,"owned":[{"nmae":"Dash"}]})",
                R"(owned[0]: unknown key "nmae")"},
        BadCase{"UnknownName", "{" EQUIPPED R"(,"owned":[{"id":1},{"id":2},{"name":"Dashh"}]})",
                R"(owned[2].name: unknown skill "Dashh")"},
        BadCase{"NameInTheWrongCase", R"({"equipped":[{"name":"rugal"},{"id":2}],"owned":[]})",
                R"(equipped[0].name: unknown skill "rugal": give a name exactly as 'orvane-cli names' lists )"
                R"(it (case matters); did you mean "Rugal"?)"},
        BadCase{"NameWithANul", "{" EQUIPPED R"(,"owned":[{"name":"Dash\u0000"}]})",
                R"(owned[0].name: unknown skill "Dash\u0000")"},
        BadCase{"LongNameCutShort",
                "{" EQUIPPED R"(,"owned":[{"name":"Dash Dash Dash Dash Dash Dash Dash Dash Dash"}]})",
                R"(owned[0].name: unknown skill "Dash Dash Dash Dash Dash Dash Dash Dash ...")"},
        BadCase{"NameNotAString", "{" EQUIPPED R"(,"owned":[{"name":39}]})",
                "owned[0].name: must be a string, not 39"},
        BadCase{"IdTooBig", R"({"equipped":[{"id":1},{"id":256}],"owned":[]})",
                "equipped[1].id: 256 is out of range 0-255"},
        BadCase{"IdNegative", "{" EQUIPPED R"(,"owned":[{"id":-1}]})",
                "owned[0].id: -1 is out of range 0-255"},
        BadCase{"IdFraction", "{" EQUIPPED R"(,"owned":[{"id":5.0}]})",
                "owned[0].id: must be a whole number from 0 to 255, not 5.0"},
        BadCase{"IdAString", "{" EQUIPPED R"(,"owned":[{"id":"5"}]})",
                R"(owned[0].id: must be a whole number from 0 to 255, not "5")"},
        BadCase{"IdAndNameDisagree", "{" EQUIPPED R"(,"owned":[{"id":1},{"id":39,"name":"Rugal"}]})",
                R"(owned[1]: id 39 is "Dash", but name "Rugal" is id 211)"},
        // An entry added to show --json output, as with jq's .owned += [...]: the message says how to go on.
        BadCase{"CountAboveEntries", "{" EQUIPPED R"(,"owned":[{"id":1}],"count":2})",
                "count: 2 does not match the 1 entries of owned"},
        BadCase{"EntryAddedButNotCounted", "{" EQUIPPED R"(,"owned":[{"id":1},{"name":"Max"}],"count":1})",
                R"(count: 1 does not match the 2 entries of owned (only a count above 20 may go with 20 )"
                R"(entries); leave "count" out to take it from owned)"},
        BadCase{"CountBelowEntries", "{" EQUIPPED R"(,"owned":[{"id":1}],"count":0})",
                "count: 0 does not match the 1 entries of owned"},
        BadCase{"CountAbove20WithFewerEntries", "{" EQUIPPED R"(,"owned":[{"id":1}],"count":21})",
                "count: 21 does not match the 1 entries of owned"},
        BadCase{"CountTooBig", "{" EQUIPPED R"(,"owned":[],"count":256})",
                "count: 256 is out of range 0-255"},
        BadCase{"CountNull", "{" EQUIPPED R"(,"owned":[],"count":null})",
                "count: must be a whole number from 0 to 255, not null"}),
    Label<BadCase>);

#undef EQUIPPED

// A JSON-FILE that cannot be read is a file error, reported before the save file is opened; input that is
// refused is refused before the save file is looked at, so a missing save file goes unmentioned.
TEST(CliSet, UnreadableInputAndMissingSave) {
    const Bytes original = Image(3);
    TempFile file(original);
    const std::string missing = (fs::path(file.folder()) / "missing.json").string();
    const Outcome notThere = RunInProcess({"set", file.path(), missing});
    EXPECT_EQ(notThere.status, kCliFile);
    EXPECT_EQ(notThere.err, "orvane-cli: could not read \"" + missing + "\" (it does not exist)\n");
    const Outcome folder = RunInProcess({"set", file.path(), file.folder()});
    EXPECT_EQ(folder.status, kCliFile);
    EXPECT_NE(folder.err.find("(it is a folder)"), std::string::npos) << folder.err;
    EXPECT_EQ(file.Read(), original);

    const Outcome noSave = RunInProcess({"set", file.path() + ".missing"}, "{}");
    EXPECT_EQ(noSave.status, kCliUsage);
    EXPECT_NE(noSave.err.find(R"(missing key "equipped")"), std::string::npos) << noSave.err;
}

// Input past 1 MiB, far more than any skills' JSON, is refused as bad input once that much is read, so an
// endless one (/dev/zero, a stream that never ends) cannot take all the memory; the save file is not opened.
TEST(CliSet, InputPastOneMebibyteIsRefusedUnreadBeyond) {
    const Bytes original = Image(3);
    TempFile file(original);
    const std::string large = std::string((1u << 20) - 2, ' ') + "{}";
    const Outcome atTheLimit = RunInProcess({"set", file.path()}, large);
    EXPECT_EQ(atTheLimit.status, kCliUsage);
    EXPECT_NE(atTheLimit.err.find(R"(missing key "equipped")"), std::string::npos) << "1 MiB is read whole";
    const Outcome past = RunInProcess({"set", file.path()}, " " + large);
    EXPECT_EQ(past.status, kCliUsage);
    EXPECT_NE(past.err.find("standard input: it is larger than 1 MiB"), std::string::npos) << past.err;
#ifndef _WIN32
    const Outcome endless = RunInProcess({"set", file.path(), "/dev/zero"});
    EXPECT_EQ(endless.status, kCliUsage);
    EXPECT_NE(endless.err.find("\"/dev/zero\": it is larger than 1 MiB"), std::string::npos) << endless.err;
#endif
    EXPECT_EQ(file.Read(), original);
}

TEST(CliSet, Help) {
    const Outcome help = RunInProcess({"--help"});
    EXPECT_NE(help.out.find("\n  set "), std::string::npos) << help.out;
    const Outcome setHelp = RunInProcess({"set", "--help"});
    EXPECT_EQ(setHelp.status, kCliDone);
    EXPECT_NE(setHelp.out.find("orvane-cli set [OPTIONS] FILE [JSON-FILE]"), std::string::npos)
        << setHelp.out;
}

#ifndef _WIN32

Outcome RunProgram(const Args& args, const std::string& input) {
    return RunExecutable(ORVANE_CLI_PATH, args, input);
}

TEST(CliSetProgram, ReadsStandardInput) {
    const Bytes source = Image(4);
    const Bytes target = Image(9, 0x10, 0xE0, true);
    TempFile from(source);
    TempFile to(target);
    const Outcome set = RunProgram({"set", to.path()}, ShowJson(from.path()));
    EXPECT_EQ(set.status, kCliDone) << set.err;
    EXPECT_EQ(set.out, "Set 2 equipped and 4 owned skills.\n");
    EXPECT_EQ(set.err, "");
    Bytes expected = target;
    std::copy_n(source.begin() + kEquippedOffset, 3, expected.begin() + kEquippedOffset);
    std::copy_n(source.begin() + kOwnedOffset, 4, expected.begin() + kOwnedOffset);
    EXPECT_EQ(to.Read(), expected);

    const Outcome bad = RunProgram({"set", to.path(), "-"}, "{");
    EXPECT_EQ(bad.status, kCliUsage);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("JSON syntax error"), std::string::npos) << bad.err;
    EXPECT_EQ(to.Read(), expected);
}

#endif

}  // namespace
