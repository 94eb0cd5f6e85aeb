#include "ui/file_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const std::string kE = "\xC3\xA9";              // é: 2 bytes
const std::string kSe = "\xE3\x82\xBB";         // セ: 3 bytes
const std::string kSmile = "\xF0\x9F\x98\x80";  // U+1F600: 4 bytes

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

}  // namespace

struct CharacterCase {
    std::string text;
    std::size_t characters;
    friend std::ostream& operator<<(std::ostream& out, const CharacterCase& c) {
        return out << testing::PrintToString(c.text);
    }
};

class Characters : public testing::TestWithParam<CharacterCase> {};

// Every prefix that a cut by characters or by bytes gives ends where a character ends: what is left after
// it counts the rest of the characters exactly.
TEST_P(Characters, AreCountedAndNeverCut) {
    const std::string& text = GetParam().text;
    EXPECT_EQ(CharacterCount(text), GetParam().characters);
    for (std::size_t n = 0; n <= GetParam().characters + 1; ++n) {
        const std::size_t bytes = PrefixOfCharacters(text, n);
        EXPECT_EQ(CharacterCount(text.substr(0, bytes)), std::min(n, GetParam().characters)) << n;
        EXPECT_EQ(CharacterCount(text.substr(0, bytes)) + CharacterCount(text.substr(bytes)),
                  GetParam().characters);
    }
    for (std::size_t limit = 0; limit <= text.size(); ++limit) {
        const std::size_t bytes = PrefixWithinBytes(text, limit);
        EXPECT_LE(bytes, limit);
        EXPECT_GT(bytes + 4, limit) << "no more than one character is left out";
        EXPECT_EQ(CharacterCount(text.substr(0, bytes)) + CharacterCount(text.substr(bytes)),
                  GetParam().characters);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Text, Characters,
    testing::Values(CharacterCase{"", 0}, CharacterCase{"save.sav", 8},
                    CharacterCase{"s" + kE + "ve " + kSe + kSmile, 7},
                    CharacterCase{"/tmp/" + Repeat(kSe, 3) + "/x.sav", 14},
                    // Bytes that begin no well-formed sequence are a character each: Latin-1, a sequence
                    // cut short, an overlong form, a surrogate, a stray continuation byte.
                    CharacterCase{"caf\xE9.sav", 8}, CharacterCase{"a\xE3\x82", 3},
                    CharacterCase{"\xC0\x80", 2}, CharacterCase{"\xED\xA0\x80", 3},
                    CharacterCase{"\x80" + kE, 2}, CharacterCase{"\xF4\x90\x80\x80", 4}));

struct UriCase {
    const char* uri;
    NameSystem system;
    std::optional<std::string> path;
    friend std::ostream& operator<<(std::ostream& out, const UriCase& c) {
        return out << c.uri << (c.system == NameSystem::Windows ? " (Windows)" : "");
    }
};

class Uris : public testing::TestWithParam<UriCase> {};

TEST_P(Uris, NameALocalPathOrNone) {
    EXPECT_EQ(LocalPathOfUri(GetParam().uri, GetParam().system), GetParam().path);
}

constexpr NameSystem kPosix = NameSystem::Posix;
constexpr NameSystem kWindows = NameSystem::Windows;

INSTANTIATE_TEST_SUITE_P(
    Forms, Uris,
    testing::Values(
        UriCase{"file:///tmp/save.sav", kPosix, "/tmp/save.sav"},
        UriCase{"file:///tmp/my%20s%C3%A4ve%25.sav", kPosix, "/tmp/my s\xC3\xA4ve%.sav"},
        UriCase{"FILE://localhost/tmp/a.sav", kPosix, "/tmp/a.sav"},
        UriCase{"file://LocalHost/tmp/a.sav", kPosix, "/tmp/a.sav"},
        UriCase{"file:/tmp/a.sav", kPosix, "/tmp/a.sav"},
        UriCase{"file:///C:/Users/Ann/save.sav", kWindows, "C:\\Users\\Ann\\save.sav"},
        UriCase{"file://localhost/c:/a%20b/x.sav", kWindows, "c:\\a b\\x.sav"},
        UriCase{"file:///D|/x.sav", kWindows, "D:\\x.sav"}, UriCase{"file:///x.sav", kWindows, "\\x.sav"},
        // Not a local file, or no file at all.
        UriCase{"file://server/share/x.sav", kPosix, std::nullopt},
        UriCase{"file://server/share/x.sav", kWindows, std::nullopt},
        UriCase{"file://localhostx/a", kPosix, std::nullopt}, UriCase{"file://", kPosix, std::nullopt},
        UriCase{"file:a.sav", kPosix, std::nullopt},
        UriCase{"http://example.com/a.sav", kPosix, std::nullopt},
        UriCase{"/tmp/file:///a", kPosix, std::nullopt}, UriCase{"save.sav", kPosix, std::nullopt},
        // Escapes that are malformed, or that would end or split a name.
        UriCase{"file:///tmp/a%2", kPosix, std::nullopt}, UriCase{"file:///tmp/a%zz", kPosix, std::nullopt},
        UriCase{"file:///tmp/a%00b", kPosix, std::nullopt},
        UriCase{"file:///tmp/a%2Fb", kPosix, std::nullopt},
        UriCase{"file:///C:/a%5Cb", kWindows, std::nullopt}));

struct ReadingCase {
    const char* given;
    std::set<std::string> existing;
    NameSystem system;
    std::string opened;
    friend std::ostream& operator<<(std::ostream& out, const ReadingCase& c) {
        return out << testing::PrintToString(std::string(c.given));
    }
};

class Readings : public testing::TestWithParam<ReadingCase> {};

TEST_P(Readings, GiveTheNameOpenTakes) {
    const ReadingCase& c = GetParam();
    const auto exists = [&](const std::string& name) { return c.existing.contains(name); };
    EXPECT_EQ(NameToOpen(c.given, exists, c.system, "/home/ann", 255), c.opened);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Readings,
    testing::Values(ReadingCase{"/s/a.sav\n", {"/s/a.sav"}, kPosix, "/s/a.sav"},
                    ReadingCase{"/s/a.sav\r\n", {"/s/a.sav"}, kPosix, "/s/a.sav"},
                    ReadingCase{"/s/a.sav\r", {"/s/a.sav"}, kPosix, "/s/a.sav"},
                    ReadingCase{"/s/a.sav\n\n", {"/s/a.sav"}, kPosix, "/s/a.sav\n\n"},  // one line break only
                    ReadingCase{"file:///s/my%20a.sav", {"/s/my a.sav"}, kPosix, "/s/my a.sav"},
                    ReadingCase{"file:///s/a.sav\r\n", {"/s/a.sav"}, kPosix, "/s/a.sav"},
                    ReadingCase{"~/a.sav", {"/home/ann/a.sav"}, kPosix, "/home/ann/a.sav"},
                    ReadingCase{"~/a.sav\n", {"/home/ann/a.sav"}, kPosix, "/home/ann/a.sav"},
                    ReadingCase{"file:///C:/s/a.sav", {"C:\\s\\a.sav"}, kWindows, "C:\\s\\a.sav"},
                    ReadingCase{"C:\\s\\a.sav\r\n", {"C:\\s\\a.sav"}, kWindows, "C:\\s\\a.sav"},
                    // A name that exists is taken as it is, whatever else would exist.
                    ReadingCase{"/s/a.sav\n", {"/s/a.sav\n", "/s/a.sav"}, kPosix, "/s/a.sav\n"},
                    ReadingCase{"~/a.sav", {"~/a.sav", "/home/ann/a.sav"}, kPosix, "~/a.sav"},
                    ReadingCase{
                        "file:///s/a.sav", {"file:///s/a.sav", "/s/a.sav"}, kPosix, "file:///s/a.sav"},
                    // No reading there: the name as given, for Open to refuse.
                    ReadingCase{"/s/b.sav\n", {"/s/a.sav"}, kPosix, "/s/b.sav\n"},
                    ReadingCase{"~/a.sav", {"/home/ann/a.sav"}, kWindows, "~/a.sav"},
                    ReadingCase{"~a.sav", {"/home/ann/a.sav", "/home/ann"}, kPosix, "~a.sav"},
                    ReadingCase{"file://server/s/a.sav", {"/s/a.sav"}, kPosix, "file://server/s/a.sav"}));

// The home folder comes from the caller, with or without its trailing slash; without one, "~/" stays.
TEST(Readings, HomeIsJoinedWithOneSlashAndOnlyWhenKnown) {
    const auto exists = [](const std::string& name) { return name == "/home/ann/a.sav"; };
    EXPECT_EQ(NameToOpen("~/a.sav", exists, kPosix, "/home/ann/", 255), "/home/ann/a.sav");
    EXPECT_EQ(NameToOpen("~/a.sav", exists, kPosix, "", 255), "~/a.sav");
}

// A reading longer than a name may be is not taken: the field could not hold it.
TEST(Readings, AReadingLongerThanANameMayBeIsNotTaken) {
    const std::string home = "/" + Repeat(kSe, 250);
    const auto exists = [&](const std::string& name) { return name.starts_with(home); };
    EXPECT_EQ(NameToOpen("~/a.sav", exists, kPosix, home, 255), "~/a.sav");
    EXPECT_EQ(NameToOpen("~/a", exists, kPosix, home, 255), home + "/a");
}
