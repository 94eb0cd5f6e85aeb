#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "catalogue/skill_names.h"

struct LookupCase {
    const char* text;
    int expected;  // -1: no match
    friend std::ostream& operator<<(std::ostream& out, const LookupCase& c) {
        return out << '[' << c.text << ']';
    }
};

class FindSkillIdTest : public testing::TestWithParam<LookupCase> {};

TEST_P(FindSkillIdTest, FindsExactNameOnly) {
    const auto found = FindSkillId(GetParam().text);
    if (GetParam().expected < 0) {
        EXPECT_FALSE(found.has_value());
    } else {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, FindSkillIdTest,
                         testing::Values(LookupCase{"(NOTHING)", 0x00}, LookupCase{"Hard 2", 0x01},
                                         LookupCase{"12000", 0x5A}, LookupCase{"Rugal", 0xD3},
                                         LookupCase{"Rugal 1", 0x7C},  // a prefix of it matches only itself
                                         LookupCase{"Hard 1", 0xCE}, LookupCase{"item0D4", 0xD4},
                                         LookupCase{"item0FF", 0xFF}, LookupCase{"rugal", -1},
                                         LookupCase{"Rugal ", -1}, LookupCase{"", -1},
                                         LookupCase{"item0ff", -1}));

TEST(SkillNames, EveryNameIsDistinctShortAndFoundAgain) {
    std::set<std::string> seen;
    for (int id = 0; id < kSkillCount; ++id) {
        const std::size_t length = std::strlen(SkillNames[id]);
        EXPECT_GE(length, 3u) << id;
        EXPECT_LE(length, 9u) << id;
        EXPECT_TRUE(seen.insert(SkillNames[id]).second) << "repeated name " << SkillNames[id];
        EXPECT_EQ(FindSkillId(SkillNames[id]), id);
    }
}

TEST(SkillNames, PlaceholdersSpellTheirIdentifier) {
    char expected[16];
    for (int id = 0xD4; id <= 0xFF; ++id) {
        std::snprintf(expected, sizeof expected, "item0%02X", id);
        EXPECT_STREQ(SkillNames[id], expected);
    }
    EXPECT_STREQ(SkillNames[0xD3], "Rugal");
    EXPECT_STREQ(SkillNames[0x9F], "Lullaby");
}

// The names are the game's own spellings, checked once against its list: any change to the table, a letter
// or a swapped pair, changes this digest (FNV-1a, 64 bits, of every name followed by a newline, in identifier
// order). A deliberate change of a name updates the digest with it.
TEST(SkillNames, TableIsTheCheckedOne) {
    std::uint64_t digest = 0xcbf29ce484222325;
    for (int id = 0; id < kSkillCount; ++id) {
        for (const char* c = SkillNames[id];; ++c) {
            digest = (digest ^ static_cast<unsigned char>(*c != '\0' ? *c : '\n')) * 0x100000001b3;
            if (*c == '\0') {
                break;
            }
        }
    }
    EXPECT_EQ(digest, 0x27145e9959787481u);
}
