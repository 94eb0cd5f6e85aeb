/*
 * Runs the program's real entry point, OrvaneMain, against the fake dialog layer and checks what
 * the user sees and what reaches the disk. The DialogRun fixture resets the globals before each
 * test and installs a `layer.user` callback, which the layer calls for each dialog it shows. The
 * file dialog usually gets Open pressed at once, so the name from the command line is the one
 * opened, and the editor then plays the test's script. The checks read three things: the layer's
 * records (shown templates, message boxes, status announcements, chooser folders), the globals
 * `skillRecord` and `fileName`, and the file's bytes. The remaining tests parse command lines on
 * their own, or check the dialog templates' geometry without running the program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/skill_names.h"
#include "fake/fake_dialogs.h"
#include "resources/dialog_templates.h"
#include "support/fresh_run.h"
#include "support/held_elsewhere.h"
#include "support/temp_file.h"
#include "ui/dialog_ids.h"
#include "ui/orvane.h"

namespace {

using Rows = std::vector<std::string>;

// Builds a 200-byte image from PatternBytes with equip1 at byte 120, equip2 at 121, the count at
// 122, and kOwnedCapacity owned slots from 126. A `count` of 0xFF means "use owned.size()", so the
// count byte written is never 0xFF. For example, ImageWith({0x11, 0x05, 0x11}, 0xD3, 0) gives byte
// 120 = 0xD3, 121 = 0, 122 = 3, and 126..128 = 0x11, 0x05, 0x11.
Bytes ImageWith(std::vector<SkillId> owned, SkillId equip1, SkillId equip2, std::uint8_t count = 0xFF) {
    Bytes bytes = PatternBytes(200);
    bytes[120] = equip1;
    bytes[121] = equip2;
    bytes[122] = count == 0xFF ? static_cast<std::uint8_t>(owned.size()) : count;
    for (int i = 0; i < kOwnedCapacity; ++i) {
        // Slots past the given skills are zeroed, so the pattern bytes never show up inside the
        // owned list; only the first kOwnedCapacity ids are written.
        bytes[126 + i] = i < static_cast<int>(owned.size()) ? owned[i] : 0;
    }
    return bytes;
}

// Maps each id to its SkillNames text in the given order, keeping duplicates, which is the form
// the owned and equipped lists show.
Rows NamesOf(std::vector<SkillId> ids) {
    Rows rows;
    for (SkillId id : ids) {
        rows.emplace_back(SkillNames[id]);
    }
    return rows;
}

// Each test is one run of the program: fresh globals, as a new process would have.
class DialogRun : public testing::Test {
  protected:
    // The program keeps its state in globals such as skillRecord and fileName, so each test starts
    // from the state a new process would have.
    void SetUp() override { StartFreshRun(); }

    // Starts the program on `file`, presses Open, and plays `inEditor` in the editor.
    int RunEditor(const TempFile& file, const std::function<void(FakeDialog&)>& inEditor) {
        return RunEditorOn(file.path(), inEditor);
    }
    int RunEditorOn(const std::string& name, const std::function<void(FakeDialog&)>& inEditor) {
        // The layer calls this for each dialog it shows. The file dialog gets Open at once, so the
        // name passed to OrvaneMain is the one loaded; every other template, in practice the
        // editor, goes to `inEditor`.
        layer.user = [&](FakeDialog& dialog) {
            if (dialog.templateId() == IDD_FILE) {
                dialog.Click(IDC_OPEN);
            } else {
                inEditor(dialog);
            }
        };
        // Returns the program's exit code; the callback captures by reference, which holds because
        // OrvaneMain returns before this frame ends.
        return OrvaneMain(layer, name.c_str());
    }

    // Records every template shown, every message box and status announcement, and the folders the
    // file chooser was started in, all in order; nothing clears it between several OrvaneMain
    // calls in one test.
    FakeDialogLayer layer;
};

}  // namespace

// One command line paired with the text CommandLineTail must return for it.
struct TailCase {
    const char* commandLine;
    const char* tail;
    // Prints the command line in brackets so a failing instance names its input, including an
    // empty line or trailing spaces.
    friend std::ostream& operator<<(std::ostream& out, const TailCase& c) {
        return out << '[' << c.commandLine << ']';
    }
};

class CommandLineTailTest : public testing::TestWithParam<TailCase> {};

TEST_P(CommandLineTailTest, SkipsTheProgramNameAndFollowingSpaces) {
    EXPECT_EQ(CommandLineTail(GetParam().commandLine), GetParam().tail);
}

// Lines as cmd, Explorer (a double click, "Open with", a file dropped on the program) and shortcuts form
// them.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTailTest,
    testing::Values(
        TailCase{"orvane.exe", ""}, TailCase{"orvane.exe ", ""}, TailCase{"", ""},
        TailCase{"orvane.exe save.bin", "save.bin"}, TailCase{"orvane.exe  save.bin", "save.bin"},
        TailCase{"orvane.exe a b.sav", "a b.sav"}, TailCase{"orvane.exe a  b.sav", "a  b.sav"},
        TailCase{"orvane.exe save.bin  ", "save.bin  "}, TailCase{"orvane.exe\tsave.bin", ""},
        TailCase{"orvane.exe \tsave.bin", "\tsave.bin"},
        // A quoted program path ends at its closing quote.
        TailCase{"\"C:\\Program Files\\Orvane\\orvane.exe\"", ""},
        TailCase{"\"C:\\Program Files\\Orvane\\orvane.exe\" ", ""},
        TailCase{"\"C:\\Program Files\\Orvane\\orvane.exe\" x.sav", "x.sav"},
        TailCase{"\"C:\\Program Files\\Orvane\\orvane.exe\"  a b.sav", "a b.sav"},
        TailCase{"\"C:\\Program Files\\Orvane\\orvane.exe\"x.sav", "x.sav"},
        TailCase{"\"orvane.exe\" x.sav", "x.sav"}, TailCase{"\"C:\\Program Files\\orvane.exe", ""},
        // One quoted name loses its quotes.
        TailCase{"\"C:\\Program Files\\Orvane\\orvane.exe\" \"C:\\Users\\Ann\\Saved Games\\my save.sav\"",
                 "C:\\Users\\Ann\\Saved Games\\my save.sav"},
        TailCase{"orvane.exe \"save.bin\"", "save.bin"}, TailCase{"orvane.exe \"\"", ""},
        // Other quotes stay where they are.
        TailCase{"orvane.exe \"a.sav\" \"b.sav\"", "\"a.sav\" \"b.sav\""},
        TailCase{"orvane.exe \"save.bin", "\"save.bin"}, TailCase{"orvane.exe save.bin\"", "save.bin\""},
        TailCase{"orvane.exe \"a\"b\".sav\"", "\"a\"b\".sav\""}, TailCase{"orvane.exe \"", "\""},
        TailCase{"orvane.exe \"save.bin\" ", "\"save.bin\" "},
        TailCase{"orvane.exe my\"save\".bin", "my\"save\".bin"},
        TailCase{"C:\\Program Files\\orvane.exe x.sav", "Files\\orvane.exe x.sav"}));

// JoinArguments drops argv[0] and joins the rest with one space each, so a lone program name gives
// an empty string.
TEST(JoinArguments, JoinsWithSingleSpaces) {
    const char* none[] = {"orvane"};
    const char* two[] = {"orvane", "a", "b.sav"};
    EXPECT_EQ(JoinArguments(1, none), "");
    EXPECT_EQ(JoinArguments(3, two), "a b.sav");
}

TEST_F(DialogRun, FileDialogShowsTheTailAndCancelOrCloseEndsWithZero) {
    // Two runs: the Cancel button, and the close box, encoded as 0.
    for (int way : {IDC_CANCEL, 0}) {
        std::string shown;
        layer.user = [&](FakeDialog& dialog) {
            shown = dialog.Text(IDC_FILENAME);
            dialog.Click(IDC_PLATFORM_CANCEL);  // Escape: ignored
            EXPECT_FALSE(dialog.ended());
            // A `way` of 0 stands for the close box, and any other value is the button to click.
            way == 0 ? dialog.CloseBox() : dialog.Click(way);
        };
        EXPECT_EQ(OrvaneMain(layer, "a b.sav"), 0);
        EXPECT_EQ(shown, "a b.sav");
    }
    // `layer` is not reset between the two runs, so each run adds one IDD_FILE, and neither run
    // shows a message box.
    EXPECT_EQ(layer.shown, (std::vector<int>{IDD_FILE, IDD_FILE}));
    EXPECT_TRUE(layer.messages.empty());
}

// Characters, not bytes: a name in another script keeps its 255 characters, and none is cut in half (a
// byte that is no UTF-8, as in a Latin-1 name, is a character of its own).
TEST_F(DialogRun, LongTailIsCutTo255Characters) {
    // One character of each byte length is tried: one, two, three and four bytes, and a lone byte
    // that is not valid UTF-8.
    for (const std::string character : {"x", "\xC3\xA9", "\xE3\x82\xBB", "\xF0\x9F\x98\x80", "\xE9"}) {
        std::string tail;
        std::string kept;
        for (int i = 0; i < 300; ++i) {
            tail += character;
            // `kept` collects only the first 255 copies of the character.
            kept += i < 255 ? character : "";
        }
        std::string shown;
        layer.user = [&](FakeDialog& dialog) {
            shown = dialog.Text(IDC_FILENAME);
            dialog.Click(IDC_OPEN);
            // The long name names no file, so Open fails with a message and Cancel is what ends
            // the run.
            dialog.Click(IDC_CANCEL);
        };
        // With the "y" prefix the name has 301 characters, so the cut keeps "y" plus 254 copies.
        // For "x" that is "y" followed by 254 x, which is why one copy is dropped from `kept`
        // below.
        OrvaneMain(layer, ("y" + tail).c_str());
        EXPECT_EQ(shown, "y" + kept.substr(character.size())) << character;
        // The global fileName holds the same cut text as the field.
        EXPECT_EQ(std::string(fileName), shown) << character;
    }
}

// A name of more than 255 bytes but fewer characters, in folders of its own (a folder's name is limited in
// bytes), opens whole.
TEST_F(DialogRun, ANameOfFewerThan255CharactersButMoreBytesOpens) {
#ifdef _WIN32
    // On Windows this run uses the system code page, so a name in UTF-8 bytes would not be read as
    // these characters.
    GTEST_SKIP() << "this program runs in the system's code page; the Windows tests run it in UTF-8";
#endif
    std::string folder;
    // 60 three-byte characters make a 180-byte folder name; two such folders push the full path
    // past 255 bytes while it stays under 255 characters.
    for (int i = 0; i < 60; ++i) {
        folder += "\xE3\x82\xBB";
    }
    TempFile file(ImageWith({0x11}, 0, 0));
    const std::filesystem::path deep = std::filesystem::path(file.folder()) / folder / folder;
    std::filesystem::create_directories(deep);
    std::filesystem::copy_file(file.path(), deep / "save.sav");
    const std::string name = (deep / "save.sav").string();
    // Guards the premise, so the test cannot pass on a path that is short in bytes.
    ASSERT_GT(name.size(), 255u);
    Rows owned;
    RunEditorOn(name, [&](FakeDialog& editor) { owned = editor.Rows(IDC_OWNED); });
    EXPECT_EQ(owned, NamesOf({0x11}));
    EXPECT_EQ(std::string(fileName), name);
}

// The tail is a view that ends before the closing quote: the field takes the name and no more, and a
// name of 255 characters in quotes is still whole.
TEST_F(DialogRun, QuotedNameIsShownWithoutItsQuotes) {
    // A name of exactly 255 characters shows that the surrounding quotes are not counted toward
    // the limit.
    for (const std::string& name : {std::string("my save.sav"), std::string(255, 'x')}) {
        std::string shown;
        layer.user = [&](FakeDialog& dialog) { shown = dialog.Text(IDC_FILENAME); };
        const std::string commandLine = "\"C:\\Program Files\\orvane.exe\" \"" + name + "\"";
        // The tail is passed to OrvaneMain straight from CommandLineTail, so the program reads it
        // only up to the view's end and never reaches the closing quote.
        OrvaneMain(layer, CommandLineTail(commandLine));
        EXPECT_EQ(shown, name);
    }
}

TEST_F(DialogRun, BadNameIsRefusedThenAGoodOneOpensTheEditor) {
    // The owned list repeats 0x11 on purpose; the editor must keep duplicates in file order.
    TempFile file(ImageWith({0x11, 0x05, 0x11}, 0xD3, 0));
    // A real path with 300 extra characters, too long to name any file; only its first 255
    // characters can reach the field.
    const std::string longName = file.path() + std::string(300, 'y');
    Rows owned;
    layer.user = [&](FakeDialog& dialog) {
        if (dialog.templateId() == IDD_EDITOR) {
            // While the editor is up, its owner is the file dialog, and that dialog is disabled.
            EXPECT_EQ(dialog.owner()->templateId(), IDD_FILE);
            EXPECT_FALSE(dialog.owner()->enabled());
            owned = dialog.Rows(IDC_OWNED);
            dialog.Click(IDC_EXIT);
            return;
        }
        // A missing file, a folder and an over-long name are each refused. Open returns false and
        // the dialog stays open with the text as typed, and each refusal adds one message box.
        for (const std::string& bad : {file.folder() + "/missing.sav", file.folder(), longName}) {
            dialog.Type(IDC_FILENAME, bad);
            EXPECT_FALSE(dialog.Send(DialogMessage::Command, IDC_OPEN));
            EXPECT_FALSE(dialog.ended());
            EXPECT_EQ(dialog.Text(IDC_FILENAME), bad) << "the text stays as typed";
        }
        // After the over-long name, fileName holds that name's first 255 characters, so the cut is
        // made even when the open fails.
        EXPECT_EQ(std::string(fileName), longName.substr(0, 255));
        dialog.Type(IDC_FILENAME, file.path());
        // A successful Open returns true and ends the file dialog, and the editor follows.
        EXPECT_TRUE(dialog.Send(DialogMessage::Command, IDC_OPEN));
        EXPECT_TRUE(dialog.ended());
    };
    EXPECT_EQ(OrvaneMain(layer, ""), 0);
    // Exactly one error box for each of the three bad names, each owned by the file dialog.
    ASSERT_EQ(layer.messages.size(), 3u);
    for (const ShownMessage& message : layer.messages) {
        EXPECT_EQ(message.ownerTemplate, IDD_FILE);
        EXPECT_EQ(message.text, "Not a valid file.");
        EXPECT_EQ(message.caption, "Error.");
    }
    EXPECT_EQ(owned, NamesOf({0x11, 0x05, 0x11}));
    EXPECT_EQ(layer.shown, (std::vector<int>{IDD_FILE, IDD_EDITOR}));
}

namespace {

// `name` as a file:// URI: every byte but the unreserved ones and the separators escaped.
std::string FileUri(const std::string& name) {
    std::string uri = "file://";
#ifdef _WIN32
    uri += '/';  // file:///C:/...
#endif
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') {
            uri += '/';
        } else if (std::isalnum(byte) || std::strchr("-._~:", c) != nullptr) {
            uri += c;
        } else {
            // Room for '%', two hex digits and the terminator that snprintf writes.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri;
}

// Describes what the user gives: `how` labels the case, `given` builds the text from the test
// file, and `opens` says whether that text must open the file.
struct ReadingCase {
    const char* how;
    std::string (*given)(const TempFile& file);
    bool opens;
    friend std::ostream& operator<<(std::ostream& out, const ReadingCase& c) { return out << c.how; }
};

}  // namespace

class NameReadings : public DialogRun, public testing::WithParamInterface<ReadingCase> {};

// What a paste or a drop brings: the field then shows the name that was opened. Otherwise the text stays as
// it was typed.
TEST_P(NameReadings, OpenTheFileTheUserMeant) {
    // The file name contains a space, so its URI form needs an escape, and a wrong reading of the
    // escape would miss the file.
    TempFile file(ImageWith({0x05, 0x11}, 0, 0), "my save.sav");
    const std::string given = GetParam().given(file);
    std::string shown;
    Rows owned;
    layer.user = [&](FakeDialog& dialog) {
        if (dialog.templateId() == IDD_EDITOR) {
            owned = dialog.Rows(IDC_OWNED);
            dialog.Click(IDC_EXIT);
            return;
        }
        // The field is read after Open, so `shown` tells whether Open put the opened name back in
        // the field or left the text as given.
        dialog.Click(IDC_OPEN);
        shown = dialog.Text(IDC_FILENAME);
    };
    EXPECT_EQ(OrvaneMain(layer, given), 0);
    if (GetParam().opens) {
        EXPECT_EQ(owned, NamesOf({0x05, 0x11}));
        EXPECT_EQ(std::string(fileName), file.path());
        EXPECT_EQ(shown, file.path());
        EXPECT_TRUE(layer.messages.empty());
    } else {
        // On a refusal only the file dialog appears, and it shows exactly one "Not a valid file."
        // box.
        EXPECT_EQ(layer.shown, std::vector<int>{IDD_FILE});
        ASSERT_EQ(layer.messages.size(), 1u);
        EXPECT_EQ(layer.messages[0].text, "Not a valid file.");
        EXPECT_EQ(shown, given);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pasted, NameReadings,
    testing::Values(
        ReadingCase{"line feed", [](const TempFile& f) { return f.path() + "\n"; }, true},
        ReadingCase{"CR LF", [](const TempFile& f) { return f.path() + "\r\n"; }, true},
        ReadingCase{"CR", [](const TempFile& f) { return f.path() + "\r"; }, true},
        ReadingCase{"URI", [](const TempFile& f) { return FileUri(f.path()); }, true},
        ReadingCase{"URI and line break", [](const TempFile& f) { return FileUri(f.path()) + "\r\n"; }, true},
        ReadingCase{"another host",
                    [](const TempFile& f) { return "file://elsewhere" + FileUri(f.path()).substr(7); },
                    false},
        ReadingCase{"two line breaks", [](const TempFile& f) { return f.path() + "\n\n"; }, false},
        ReadingCase{"a missing file", [](const TempFile& f) { return FileUri(f.folder() + "/other.sav"); },
                    false}));

#ifndef _WIN32
// "~/" is the home folder; a name that exists as it is, is taken so, even where another reading exists.
TEST_F(DialogRun, HomeFolderAndNamesThatExistAsGiven) {
    TempFile file(ImageWith({0x05}, 0, 0), "save.sav");
    // A second file whose name really ends in a line break, holding a different skill (0x11).
    // Because that name exists as given, it must be opened as it is rather than trimmed down to
    // `file`.
    const std::string withLineBreak = file.path() + "\n";
    const Bytes other = ImageWith({0x11}, 0, 0);
    std::ofstream(withLineBreak, std::ios::binary)
        .write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
    // Keeps the old HOME so it can be put back, then points HOME at the test folder so
    // "~/save.sav" names `file`.
    const char* previous = std::getenv("HOME");
    const std::string home = previous != nullptr ? previous : "";
    setenv("HOME", file.folder().c_str(), 1);
    // Each case pairs the name given, the name fileName must hold, and the owned rows expected:
    // the "~/" name expands to file.path() holding 0x05, and the name with the line break opens
    // the file that holds 0x11.
    for (const auto& [given, opened, expected] :
         {std::tuple{std::string("~/save.sav"), file.path(), NamesOf({0x05})},
          std::tuple{withLineBreak, withLineBreak, NamesOf({0x11})}}) {
        SCOPED_TRACE(given);
        Rows owned;
        RunEditorOn(given, [&](FakeDialog& editor) { owned = editor.Rows(IDC_OWNED); });
        EXPECT_EQ(owned, expected);
        EXPECT_EQ(std::string(fileName), opened);
    }
    setenv("HOME", home.c_str(), 1);
    // The messages add up over both runs, so this shows neither run showed any box.
    EXPECT_TRUE(layer.messages.empty());
}
#endif

TEST_F(DialogRun, EditorShowsTheRecordAndTheSortedCatalogue) {
    TempFile file(ImageWith({0x11, 0x05, 0x11}, 0xD3, 0));
    RunEditor(file, [](FakeDialog& editor) {
        const Rows& catalogue = editor.Rows(IDC_CATALOGUE);
        // The catalogue lists all 256 ids, with "(NOTHING)" first and the rest in the editor's
        // order, checked only as a permutation of SkillNames.
        ASSERT_EQ(catalogue.size(), 256u);
        EXPECT_EQ(catalogue.front(), "(NOTHING)");
        EXPECT_TRUE(std::is_permutation(catalogue.begin(), catalogue.end(), SkillNames, SkillNames + 256));
        EXPECT_EQ(editor.Rows(IDC_OWNED), NamesOf({0x11, 0x05, 0x11}));
        // The equipped list always has two rows, one for each slot, and an empty slot shows as id
        // 0.
        EXPECT_EQ(editor.Rows(IDC_EQUIPPED), NamesOf({0xD3, 0}));
        for (int list : {IDC_CATALOGUE, IDC_OWNED, IDC_EQUIPPED}) {
            EXPECT_EQ(editor.Selection(list), kNoSelection);
        }
        // Escape, Enter in a list, double-clicks and the equipped list's notifications do nothing.
        for (int id : {IDC_PLATFORM_CANCEL, IDC_PLATFORM_OK, IDC_CATALOGUE, IDC_OWNED, IDC_EQUIPPED}) {
            EXPECT_FALSE(editor.Send(DialogMessage::Command, id));
        }
        EXPECT_FALSE(editor.ended());
        editor.Click(IDC_EXIT);
    });
    EXPECT_TRUE(layer.messages.empty());
}

TEST_F(DialogRun, AddAndEquipTakeTheIdentifierFromTheRowsText) {
    const Bytes original = ImageWith({0x11}, 0, 0);
    TempFile file(original);
    EXPECT_EQ(RunEditor(file,
                        [](FakeDialog& editor) {
                            // SelectText picks a row by its text, so the test does not depend on
                            // the catalogue's order; the commands then take the id from that text.
                            editor.SelectText(IDC_CATALOGUE, "Rugal");
                            editor.Click(IDC_ADD_SKILL);
                            editor.Click(IDC_EQUIP2);
                            editor.SelectText(IDC_CATALOGUE, "item0FF");
                            editor.Click(IDC_ADD_SKILL);
                            editor.Click(IDC_ADD_SKILL);
                            // Traced: the owned list becomes {0x11, 0xD3} after the first Add;
                            // Equip2 puts 0xD3 in slot 2 while Rugal is still selected; two Adds
                            // of item0FF make {0x11, 0xD3, 0xFF, 0xFF}; and Equip1 then puts 0xFF
                            // in slot 1.
                            editor.Click(IDC_EQUIP1);
                            EXPECT_EQ(editor.Rows(IDC_OWNED), NamesOf({0x11, 0xD3, 0xFF, 0xFF}));
                            EXPECT_EQ(editor.Rows(IDC_EQUIPPED), NamesOf({0xFF, 0xD3}));
                            // Equipping never leaves a row of the equipped list selected.
                            EXPECT_EQ(editor.Selection(IDC_EQUIPPED), kNoSelection);
                            editor.SelectText(IDC_CATALOGUE, "(NOTHING)");
                            editor.Click(IDC_EQUIP1);
                            EXPECT_EQ(editor.Rows(IDC_EQUIPPED), NamesOf({0, 0xD3}));
                            editor.Click(IDC_SAVE);
                            editor.Click(IDC_EXIT);
                        }),
              0);
    // What the saved file must hold: slot 1 was emptied by equipping "(NOTHING)", slot 2 holds
    // 0xD3, the count is 4, and owned slots 1..3 (bytes 127..129) hold 0xD3, 0xFF, 0xFF. Every
    // other byte stays as it was.
    Bytes expected = original;
    expected[120] = 0;
    expected[121] = 0xD3;
    expected[122] = 4;
    expected[127] = 0xD3;
    expected[128] = 0xFF;
    expected[129] = 0xFF;
    EXPECT_EQ(file.Read(), expected);
    // The one message box is Save's own, owned by the editor; Exit adds none.
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0].ownerTemplate, IDD_EDITOR);
    EXPECT_EQ(layer.messages[0].text, "File Saved!");
    EXPECT_EQ(layer.messages[0].caption, "Message");
}

// A compressed save: the status line says so once, on opening; Save writes it compressed, holding exactly
// what the same edit makes of the plain save memory. A damaged one is not a valid file, and stays as it was.
TEST_F(DialogRun, ACompressedSaveIsEditedThroughItsCompression) {
    const Bytes memory = ImageWith({0x11}, 0, 0);
    // The file on disk is the compressed form of `memory`, and the test edits through the program
    // the same way it would edit a plain save.
    TempFile file(Compressed(memory), "game.srm");
    RunEditor(file, [this](FakeDialog& editor) {
        EXPECT_EQ(editor.Text(IDC_STATUS), "This save is compressed by RetroArch and will be saved compressed.");
        editor.SelectText(IDC_CATALOGUE, "Rugal");
        editor.Click(IDC_ADD_SKILL);
        editor.Click(IDC_EQUIP2);
        editor.Click(IDC_SAVE);
        editor.Click(IDC_EXIT);
    });
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0].text, "File Saved!");
    // The same edit made to the plain image: count 2, owned slot 1 = 0xD3, equip slot 2 = 0xD3.
    // SaveMemoryOf unpacks what was written, for the comparison.
    Bytes expected = memory;
    expected[121] = 0xD3;
    expected[122] = 2;
    expected[127] = 0xD3;
    EXPECT_EQ(SaveMemoryOf(file.Read()), expected);
}

TEST_F(DialogRun, ADamagedCompressedSaveIsNotAValidFile) {
    Bytes damaged = Compressed(ImageWith({0x11}, 0, 0));
    // Flips some bits in one byte of the compressed data, so the file no longer unpacks.
    damaged[30] ^= 0x55;
    TempFile file(damaged, "game.srm");
    layer.user = [&](FakeDialog& dialog) {
        EXPECT_EQ(dialog.templateId(), IDD_FILE) << "no editor opens";
        // Open is refused and the dialog stays; Cancel then ends the program with 0.
        EXPECT_FALSE(dialog.Send(DialogMessage::Command, IDC_OPEN));
        dialog.Click(IDC_CANCEL);
    };
    EXPECT_EQ(OrvaneMain(layer, file.path().c_str()), 0);
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0].text, "Not a valid file.");
    EXPECT_EQ(layer.messages[0].caption, "Error.");
    // A refused open writes nothing, so the damaged bytes stay as they were.
    EXPECT_EQ(file.Read(), damaged);
}

TEST_F(DialogRun, AddStopsAtTwenty) {
    // Starts one short of the limit: the first Add makes 20, and the second Add is refused.
    TempFile file(ImageWith(std::vector<SkillId>(19, 0x21), 0, 0));
    RunEditor(file, [](FakeDialog& editor) {
        editor.SelectText(IDC_CATALOGUE, "Dash");
        editor.Click(IDC_ADD_SKILL);
        editor.Click(IDC_ADD_SKILL);
        EXPECT_EQ(editor.Rows(IDC_OWNED).size(), 20u);
        EXPECT_EQ(editor.Rows(IDC_OWNED).back(), "Dash");
        editor.Click(IDC_EXIT);
    });
    EXPECT_EQ(skillRecord.ownedCount, 20);
    // Dash's id, 0x27, sits in the twentieth slot.
    EXPECT_EQ(skillRecord.owned[19], 0x27);
}

// Each command says in the status line what it did, or why it did nothing, once a command.
TEST_F(DialogRun, EveryCommandAnnouncesWhatItDid) {
    TempFile file(ImageWith({0x11, 0x05, 0x2A}, 0, 0));
    RunEditor(file, [this](FakeDialog& editor) {
        EXPECT_EQ(editor.Text(IDC_STATUS), "");
        // Each of the three buttons, clicked with nothing selected, announces why it did nothing.
        for (int id : {IDC_ADD_SKILL, IDC_EQUIP1, IDC_DELETE_SKILL}) {
            editor.Click(id);  // nothing selected anywhere
        }
        editor.SelectText(IDC_CATALOGUE, "Rugal");
        editor.Click(IDC_ADD_SKILL);
        editor.Click(IDC_EQUIP1);
        // Row 0 is 0x11. After Rugal was added the list holds four skills, and deleting one leaves
        // three.
        editor.Select(IDC_OWNED, 0);
        editor.Click(IDC_DELETE_SKILL);
        editor.SelectText(IDC_CATALOGUE, "(NOTHING)");
        editor.Click(IDC_EQUIP2);
        // The status line shows the most recent announcement.
        EXPECT_EQ(editor.Text(IDC_STATUS), layer.announced.back());
        editor.Click(IDC_SAVE);
        editor.Click(IDC_EXIT);
    });
    const Rows expected = {
        "Not added: select a skill in the catalogue first",
        "Not equipped: select a skill in the catalogue first",
        "Not deleted: select an owned skill first",
        "Added Rugal, 4 of 20 owned",
        "Equipped Rugal in slot 1",
        "Deleted " + std::string(SkillNames[0x11]) + ", 3 of 20 owned",
        "Emptied slot 2",
    };
    EXPECT_EQ(layer.announced, expected);  // Save and Exit say theirs by a message box, or not at all
}

TEST_F(DialogRun, AddToAFullListSaysSo) {
    // A full list of 20: each refused Add announces itself again, so two clicks give two identical
    // lines.
    TempFile file(ImageWith(std::vector<SkillId>(20, 0x21), 0, 0, 255));
    RunEditor(file, [](FakeDialog& editor) {
        editor.SelectText(IDC_CATALOGUE, "Dash");
        editor.Click(IDC_ADD_SKILL);
        editor.Click(IDC_ADD_SKILL);  // again: said again
        editor.Click(IDC_EXIT);
    });
    EXPECT_EQ(layer.announced, Rows(2, "Not added: the owned list is full, 20 of 20 owned"));
}

TEST_F(DialogRun, DeleteRemovesTheSelectedRowAndLeavesNoSelection) {
    TempFile file(ImageWith({0x11, 0x05, 0x2A}, 0, 0));
    RunEditor(file, [](FakeDialog& editor) {
        // Deleting row 1 of {0x11, 0x05, 0x2A} leaves {0x11, 0x2A} and clears the selection, so
        // the next Delete finds nothing to remove.
        editor.Select(IDC_OWNED, 1);
        editor.Click(IDC_DELETE_SKILL);
        EXPECT_EQ(editor.Rows(IDC_OWNED), NamesOf({0x11, 0x2A}));
        EXPECT_EQ(editor.Selection(IDC_OWNED), kNoSelection);
        editor.Click(IDC_DELETE_SKILL);  // nothing selected now: nothing happens
        EXPECT_EQ(editor.Rows(IDC_OWNED), NamesOf({0x11, 0x2A}));
        editor.Select(IDC_OWNED, 1);
        editor.Click(IDC_DELETE_SKILL);
        EXPECT_EQ(editor.Rows(IDC_OWNED), NamesOf({0x11}));
        editor.Click(IDC_EXIT);
    });
    EXPECT_EQ(skillRecord.ownedCount, 1);
    // The record stays packed: after two deletes the slots past the new count of 1 are zero.
    EXPECT_EQ(skillRecord.owned[1], 0);
    EXPECT_EQ(skillRecord.owned[2], 0);
}

TEST_F(DialogRun, CommandsWithoutASelectionChangeNothing) {
    TempFile file(ImageWith({0x11, 0x05}, 0x01, 0x02));
    RunEditor(file, [](FakeDialog& editor) {
        const SkillRecord before = skillRecord;
        for (int id : {IDC_ADD_SKILL, IDC_EQUIP1, IDC_EQUIP2, IDC_DELETE_SKILL}) {
            editor.Click(id);
        }
        // Compares the whole record byte for byte, so no field may change, not even the ones
        // outside the lists.
        EXPECT_EQ(std::memcmp(&before, &skillRecord, sizeof before), 0);
        EXPECT_EQ(editor.Rows(IDC_OWNED), NamesOf({0x11, 0x05}));
        EXPECT_EQ(editor.Rows(IDC_EQUIPPED), NamesOf({0x01, 0x02}));
        editor.Click(IDC_EXIT);
    });
}

TEST_F(DialogRun, CountAboveTwentyShowsTwentyAndSavesTheByteBackUnchanged) {
    // The owned ids are 1..20, which fills the list.
    std::vector<SkillId> owned;
    for (int i = 0; i < 20; ++i) {
        owned.push_back(static_cast<SkillId>(i + 1));
    }
    const Bytes original = ImageWith(owned, 0, 0, 255);
    TempFile file(original);
    RunEditor(file, [](FakeDialog& editor) {
        EXPECT_EQ(editor.Rows(IDC_OWNED).size(), 20u);
        editor.SelectText(IDC_CATALOGUE, "Dash");
        // The list is full, so Add changes nothing, and the Save that follows writes an unchanged
        // record.
        editor.Click(IDC_ADD_SKILL);
        EXPECT_EQ(editor.Rows(IDC_OWNED).size(), 20u);
        editor.Click(IDC_SAVE);
        editor.Select(IDC_OWNED, 19);
        // The deletion is never saved, because Exit does not save; the file keeps the saved bytes
        // while the record counts 19.
        editor.Click(IDC_DELETE_SKILL);
        EXPECT_EQ(editor.Rows(IDC_OWNED).size(), 19u);
        editor.Click(IDC_EXIT);
    });
    EXPECT_EQ(file.Read(), original);
    EXPECT_EQ(skillRecord.ownedCount, 19);
}

TEST_F(DialogRun, ExitAndCloseBoxDoNotSave) {
    const Bytes original = ImageWith({0x11}, 0, 0);
    TempFile file(original);
    // Both ways of leaving are tried on the same file, each after an unsaved Add.
    for (bool closeBox : {false, true}) {
        RunEditor(file, [closeBox](FakeDialog& editor) {
            editor.SelectText(IDC_CATALOGUE, "Rugal");
            editor.Click(IDC_ADD_SKILL);
            closeBox ? editor.CloseBox() : editor.Click(IDC_EXIT);
            EXPECT_TRUE(editor.ended());
        });
        EXPECT_EQ(file.Read(), original);
    }
}

TEST_F(DialogRun, SaveThatFailsSaysSoInsteadOfFileSaved) {
    const Bytes original = ImageWith({0x11}, 0, 0);
    TempFile file(original);
    RunEditor(file, [&file](FakeDialog& editor) {
        // Removes the file while the editor is open, so Save cannot write it back.
        std::filesystem::remove(file.path());
        editor.Click(IDC_SAVE);
        editor.Click(IDC_EXIT);
    });
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0].caption, "Error.");
    // rfind from position 0 is a prefix test; the text after the prefix is not checked.
    EXPECT_EQ(layer.messages[0].text.rfind("Could not save the file: ", 0), 0u) << layer.messages[0].text;
    // The failed save does not create the file again.
    EXPECT_FALSE(std::filesystem::exists(file.path()));
}

// Another program at work on the file between Open and Save (the game writing its own save, a second editor).
// The user has added Rugal (0xD3) as the second owned skill; `other` is what the other program does.
struct OutsideChangeCase {
    // `label` names the case and the generated test, `other` changes the file, and `conflict` says
    // whether Save must refuse.
    const char* label;
    void (*other)(const TempFile& file);
    bool conflict;
    friend std::ostream& operator<<(std::ostream& out, const OutsideChangeCase& c) { return out << c.label; }
};

// Reads the whole file, changes one byte and writes everything back, so the whole file is
// rewritten, not patched in place.
void SetByte(const TempFile& file, std::size_t offset, std::uint8_t value) {
    Bytes bytes = file.Read();
    bytes[offset] = value;
    file.Write(bytes);
}

class OutsideChange : public DialogRun, public testing::WithParamInterface<OutsideChangeCase> {};

TEST_P(OutsideChange, SaveWritesOnlyOverTheSkillsItLoaded) {
    const OutsideChangeCase& c = GetParam();
    TempFile file(ImageWith({0x11}, 0x01, 0x02));
    Bytes expectedAfterOther;
    Rows ownedAfterSave;
    // The user adds Rugal, making {0x11, 0xD3}. The other program then acts, and
    // `expectedAfterOther` keeps the file as it left it, which is the base for both outcomes.
    RunEditor(file, [&](FakeDialog& editor) {
        editor.SelectText(IDC_CATALOGUE, "Rugal");
        editor.Click(IDC_ADD_SKILL);
        c.other(file);
        expectedAfterOther = file.Read();
        editor.Click(IDC_SAVE);
        ownedAfterSave = editor.Rows(IDC_OWNED);
        EXPECT_FALSE(editor.ended());
        editor.Click(IDC_EXIT);
    });
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(ownedAfterSave, NamesOf({0x11, 0xD3})) << "the user's edits stay on screen either way";
    // A conflict leaves the file exactly as the other program left it. Otherwise only the count
    // and owned slot 1 change on top of the other program's bytes.
    if (c.conflict) {
        EXPECT_EQ(layer.messages[0].caption, "Error.");
        EXPECT_EQ(layer.messages[0].text,
                  "Could not save the file: its skills were changed by another program after it was opened.");
        EXPECT_EQ(file.Read(), expectedAfterOther) << "nothing of the other program's may be overwritten";
    } else {
        EXPECT_EQ(layer.messages[0].text, "File Saved!");
        Bytes expected = expectedAfterOther;
        expected[kCountOffset] = 2;
        expected[kOwnedOffset + 1] = 0xD3;
        EXPECT_EQ(file.Read(), expected) << "the other program's bytes outside the skills stay";
    }
}

// Conflicts: a change to an equipped slot, to the count, or to an owned slot past the count, which
// shows the whole owned area is compared and not just the counted slots. No conflict: changes at
// bytes 7, 124 and 190, which lie outside the skill bytes of ImageWith's layout (124 lies between
// the count and the owned list).
INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideChange,
    testing::Values(
        OutsideChangeCase{"EquippedSkill", [](const TempFile& f) { SetByte(f, kEquippedOffset + 1, 0x27); },
                          true},
        OutsideChangeCase{"Count", [](const TempFile& f) { SetByte(f, kCountOffset, 0); }, true},
        OutsideChangeCase{"SlotPastTheCount", [](const TempFile& f) { SetByte(f, kOwnedOffset + 19, 0x05); },
                          true},
        OutsideChangeCase{"ByteBeforeTheRegion", [](const TempFile& f) { SetByte(f, 7, 0x00); }, false},
        OutsideChangeCase{"ByteInsideTheGap", [](const TempFile& f) { SetByte(f, 124, 0x00); }, false},
        OutsideChangeCase{"ByteAfterTheRegion", [](const TempFile& f) { SetByte(f, 190, 0x00); }, false},
        // The game writes a whole new file and renames it over the old one, with the same skills.
        OutsideChangeCase{"ReplacedByRenameWithTheSameSkills",
                          [](const TempFile& f) {
                              // A new file with only byte 0 changed is renamed over the old one.
                              // It is a new file on disk but holds the same skills, so no conflict
                              // arises.
                              Bytes bytes = f.Read();
                              bytes[0] = 0x00;
                              const std::string fresh = f.path() + ".new";
                              {
                                  std::ofstream out(fresh, std::ios::binary);
                                  out.write(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
                              }
                              std::filesystem::rename(fresh, f.path());
                          },
                          false},
        // Already what the user is saving: nothing of the other program's is lost.
        OutsideChangeCase{"SameEditMadeElsewhere",
                          [](const TempFile& f) {
                              // Makes the file already hold the user's edit: a count of 2 and 0xD3
                              // in owned slot 1.
                              SetByte(f, kCountOffset, 2);
                              SetByte(f, kOwnedOffset + 1, 0xD3);
                          },
                          false}),
    [](const testing::TestParamInfo<OutsideChangeCase>& param) { return std::string(param.param.label); });

// After a save the file holds the user's skills, so a second save is no conflict; after a refused save it is
// refused again, until the file is opened anew.
TEST_F(DialogRun, SavingTwiceWorksAndARefusalStands) {
    // Traced: Add Dash, then Save succeeds. Equip1 puts Dash (0x27) in slot 1, and Save succeeds
    // because the file holds what the editor last saved. Another program then sets slot 2 to 0x05,
    // so both later saves are refused and the file keeps 0x05.
    TempFile file(ImageWith({0x11}, 0x01, 0x02));
    RunEditor(file, [&](FakeDialog& editor) {
        editor.SelectText(IDC_CATALOGUE, "Dash");
        editor.Click(IDC_ADD_SKILL);
        editor.Click(IDC_SAVE);
        editor.Click(IDC_EQUIP1);
        editor.Click(IDC_SAVE);
        SetByte(file, kEquippedOffset + 1, 0x05);
        editor.Click(IDC_SAVE);
        editor.Click(IDC_SAVE);
        editor.Click(IDC_EXIT);
    });
    ASSERT_EQ(layer.messages.size(), 4u);
    EXPECT_EQ(layer.messages[0].text, "File Saved!");
    EXPECT_EQ(layer.messages[1].text, "File Saved!");
    EXPECT_EQ(layer.messages[2].caption, "Error.");
    EXPECT_EQ(layer.messages[3].caption, "Error.");
    const Bytes bytes = file.Read();
    EXPECT_EQ(bytes[kEquippedOffset], 0x27);
    EXPECT_EQ(bytes[kEquippedOffset + 1], 0x05);
    EXPECT_EQ(bytes[kOwnedOffset + 1], 0x27);
}

TEST_F(DialogRun, OpenOnAFileInUseSaysSoAndLoadsNothing) {
    TempFile file(ImageWith({0x11}, 0x01, 0x02));
    {
        // Held shared: passes the test, but refuses the load its exclusive hold.
        const HeldElsewhere other(file.path(), false);
        // Confirms that the file really is held before the test relies on it.
        ASSERT_TRUE(other.taken());
        layer.user = [](FakeDialog& dialog) {
            // Open is refused, the dialog stays open, and the callback returns without ending it.
            EXPECT_FALSE(dialog.Send(DialogMessage::Command, IDC_OPEN));
            EXPECT_FALSE(dialog.ended());
        };
        OrvaneMain(layer, file.path().c_str());
    }
    // The hold ends with the scope above, before these checks.
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0].caption, "Error.");
    EXPECT_EQ(layer.messages[0].text, "Could not load the file: it is in use by another program.");
    EXPECT_EQ(layer.shown, std::vector<int>{IDD_FILE});
    // The refused load left the record empty.
    EXPECT_EQ(skillRecord.ownedCount, 0);
}

// Browse: a name chosen in the open-file dialog replaces the field's text, cut to 255 characters as a typed
// name is, and the focus is on Open, so Enter opens it; Cancel leaves the field and the focus alone.
TEST_F(DialogRun, BrowseReplacesTheNameAndCancelKeepsIt) {
    TempFile file(ImageWith({0x05}, 0, 0), "chosen.srm");
    // The separator is the path's own character after the folder, so the typed name works with
    // either separator.
    const std::string typed = file.folder() + file.path().substr(file.folder().size(), 1) + "typed.sav";
    // 300 three-byte characters, 900 bytes, longer than the field may hold.
    const std::string long3 = [] {
        std::string name;
        for (int i = 0; i < 300; ++i) {
            name += "\xE3\x82\xBB";  // three bytes a character
        }
        return name;
    }();
    // The chooser's answers, taken in order: a cancel, the long name, the real file. Each call
    // removes one, so an empty vector at the end shows the chooser was opened three times.
    std::vector<std::optional<std::string>> answers{std::nullopt, long3, file.path()};
    layer.chooseFile = [&](const std::string&) {
        std::optional<std::string> answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    Rows owned;
    layer.user = [&](FakeDialog& dialog) {
        if (dialog.templateId() == IDD_EDITOR) {
            owned = dialog.Rows(IDC_OWNED);
            return;
        }
        EXPECT_EQ(dialog.focus(), IDC_FILENAME);
        // Browse returns true even when the chooser is cancelled; the field and the focus stay as
        // they were.
        EXPECT_TRUE(dialog.Send(DialogMessage::Command, IDC_BROWSE));  // cancelled
        EXPECT_EQ(dialog.Text(IDC_FILENAME), typed);
        EXPECT_EQ(dialog.focus(), IDC_FILENAME);
        EXPECT_FALSE(dialog.ended());

        dialog.Click(IDC_BROWSE);
        // The cut counts characters: kNameCharacters characters of three bytes each.
        EXPECT_EQ(dialog.Text(IDC_FILENAME), long3.substr(0, 3 * kNameCharacters));
        EXPECT_EQ(dialog.focus(), IDC_OPEN);

        // The focus is moved away first, so the check below shows a successful choice puts the
        // focus on Open wherever it was.
        dialog.Focus(IDC_BROWSE);
        dialog.Click(IDC_BROWSE);
        EXPECT_EQ(dialog.Text(IDC_FILENAME), file.path());
        EXPECT_EQ(dialog.focus(), IDC_OPEN);
        // Enter presses the focused control, here Open, which loads the chosen file.
        dialog.Click(dialog.focus());  // Enter
    };
    EXPECT_EQ(OrvaneMain(layer, typed.c_str()), 0);
    EXPECT_EQ(owned, NamesOf({0x05}));
    EXPECT_EQ(std::string(fileName), file.path());
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(layer.messages.empty());
}

// The open-file dialog starts in the folder of the name in the field, read as Open reads it, when that
// folder exists; else in the working folder ("").
TEST_F(DialogRun, BrowseStartsInTheFolderOfTheName) {
    TempFile file(ImageWith({0x05}, 0, 0), "save.sav");
    const std::string folder = file.folder();
    const std::string separator = file.path().substr(folder.size(), 1);
    // Each pair is the name in the field and the folder the chooser must start in. A bare or empty
    // name gives "". A file, or a missing file in a folder that exists, gives that folder with a
    // trailing separator. A folder gives itself without one, a folder that does not exist gives
    // "", and URIs are read as Open reads them.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"save.sav", ""},
        {file.path(), folder + separator},
        {folder + separator + "missing.sav", folder + separator},
        {folder, folder},
        {folder + separator + "no such folder" + separator + "x.sav", ""},
        {FileUri(file.path()), folder + separator},
        {FileUri(file.path()) + "\r\n", folder + separator},
    };
    for (const auto& [name, start] : cases) {
        // The chooser callback and the recorded folders are reset on every pass, so each case
        // records exactly one start folder.
        layer.chooseFile = nullptr;
        layer.chooserFolders.clear();
        // Browse once, then Cancel, ending the run.
        layer.user = [](FakeDialog& dialog) {
            dialog.Click(IDC_BROWSE);
            dialog.Click(IDC_CANCEL);
        };
        OrvaneMain(layer, name.c_str());
        EXPECT_EQ(layer.chooserFolders, std::vector<std::string>{start}) << name;
    }
#ifndef _WIN32
    // Reuses the last callback (Browse, then Cancel) with HOME set to the test folder: "~/x.sav"
    // must start the chooser in that folder with a trailing '/'.
    const char* previous = std::getenv("HOME");
    const std::string home = previous != nullptr ? previous : "";
    setenv("HOME", folder.c_str(), 1);
    layer.chooserFolders.clear();
    OrvaneMain(layer, "~/x.sav");
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(layer.chooserFolders, std::vector<std::string>{folder + "/"});
#endif
}

namespace {

// Every dialog is centred on the screen, so a History window no wider and no taller than the editor that owns
// it lies inside it and never sticks out past it, on any backend.
TEST(DialogTemplates, TheHistoryWindowLiesInsideTheEditor) {
    // Both templates are dereferenced without a null check, so both IDs must exist in the table.
    const DialogTemplate& editor = *FindDialogTemplate(IDD_EDITOR);
    const DialogTemplate& history = *FindDialogTemplate(IDD_HISTORY);
    EXPECT_LE(history.cx, editor.cx);
    EXPECT_LE(history.cy, editor.cy);
    for (int i = 0; i < history.controlCount; ++i) {
        const ControlTemplate& control = history.controls[i];
        // Every control's right edge stays inside the History window, short of its width by 7
        // units.
        EXPECT_LE(control.x + control.cx, history.cx - 7) << control.name;
    }
}

// The status line takes the editor's whole width under every other control, so that a command's words are
// read on one line rather than wrapped into a narrow column, and it lies inside the window.
TEST(DialogTemplates, TheStatusLineSpansTheEditorUnderEveryControl) {
    const DialogTemplate& editor = *FindDialogTemplate(IDD_EDITOR);
    const ControlTemplate& status = *FindControlTemplate(editor, IDC_STATUS);
    // `left` and `right` grow to the outermost edges of all controls other than the status line;
    // they start at opposite extremes so that the first control sets both.
    int left = editor.cx;
    int right = 0;
    for (int i = 0; i < editor.controlCount; ++i) {
        const ControlTemplate& control = editor.controls[i];
        if (control.id != IDC_STATUS) {
            // Every other control ends at or above the status line's top.
            EXPECT_LE(control.y + control.cy, status.y) << control.name;
            left = std::min(left, static_cast<int>(control.x));
            right = std::max(right, control.x + control.cx);
        }
    }
    EXPECT_EQ(status.x, left);
    // The status line spans exactly from the leftmost control edge to the rightmost one.
    EXPECT_EQ(status.x + status.cx, right);
    EXPECT_GE(status.cy, 16);  // two lines of the dialog's font, eight units each
    EXPECT_LE(status.y + status.cy, editor.cy);
}

}  // namespace
