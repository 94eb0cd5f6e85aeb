// Files whose path holds characters outside the system's code page, through the programs themselves: each
// declares UTF-8 as its code page, so that the ANSI calls they are built on take any name. The files are
// made, and the programs started, through the wide calls, which depend on no code page.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/skill_names.h"
#include "child_process.h"
#include "support/temp_file.h"
#include "ui/dialog_ids.h"

namespace {

namespace fs = std::filesystem;

// A program built beside this one, by its path relative to this program's folder.
std::wstring BuiltProgram(const char* relative) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return (fs::path(self).parent_path() / Wide(relative)).lexically_normal().wstring();
}

Bytes SaveImage() {
    Bytes image = PatternBytes(200);
    image[122] = 2;
    image[126] = 0x11;
    image[127] = 0xD3;
    for (int i = 128; i < 146; ++i) {
        image[static_cast<std::size_t>(i)] = 0;
    }
    return image;
}

// A save file in a fresh folder below the temporary one, in a folder named `folder`; removed with it.
class SaveInFolder {
  public:
    explicit SaveInFolder(const std::wstring& folder) {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / (L"orvane-names-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64()));
        fs::create_directories(root_ / folder);
        path_ = (root_ / folder / L"save.sav").wstring();
        std::ofstream out(fs::path(path_), std::ios::binary);
        const Bytes image = SaveImage();
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    ~SaveInFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    SaveInFolder(const SaveInFolder&) = delete;
    SaveInFolder& operator=(const SaveInFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::string utf8() const { return Utf8(path_); }
    Bytes Read() const {
        std::ifstream in(fs::path(path_), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    fs::path root_;
    std::wstring path_;
};

struct Ran {
    std::optional<DWORD> status;
    std::string output;
};

Ran RunCli(const std::vector<std::wstring>& args) {
    const std::wstring program = BuiltProgram(ORVANE_CLI_RELATIVE_PATH);
    const ChildProcess cli(QuotedCommandLine(program, args), program, true);
    EXPECT_TRUE(cli.started());
    Ran ran;
    ran.output = cli.Output();
    ran.status = cli.WaitForExit();
    return ran;
}

std::wstring FieldText(HWND dialog, int controlId) {
    wchar_t text[1024] = {};
    SendDlgItemMessageW(dialog, controlId, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
    return text;
}

void Press(HWND dialog, int controlId) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED), 0);
}

// セーブ, "save"; and two folders of 60 such characters (180 bytes each in UTF-8, where Wine keeps the
// files, as near as a folder may come to 255), a path that passes 255 bytes but not 255 characters.
const std::wstring kSaveFolder = L"\u30BB\u30FC\u30D6";
const std::wstring kLongFolder = std::wstring(60, L'\u30BB') + L"\\" + std::wstring(60, L'\u30D6');

// `path` as a file:// URI, every byte past ASCII escaped.
std::string FileUri(const std::string& path) {
    std::string uri = "file:///";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            uri += '/';
        } else if (byte >= 0x80 || c == ' ' || c == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri;
}

struct StartCase {
    const char* how;
    const std::wstring* folder;
    bool asUri;
    friend std::ostream& operator<<(std::ostream& out, const StartCase& c) { return out << c.how; }
};

class OrvaneExeOnNames : public testing::TestWithParam<StartCase> {};

}  // namespace

// The test program runs on orvane.exe's manifest, so the code page it declares is the one in force.
TEST(CodePage, IsUtf8WhereTheManifestSaysSo) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

// Started on such a path (as given, or as a file:///C:/... URI), orvane.exe reaches the editor on it, saves
// to it, and the history records the save under its name.
TEST_P(OrvaneExeOnNames, ReachesTheEditorSavesAndIsRecorded) {
    const SaveInFolder save(*GetParam().folder);
    const std::wstring given = GetParam().asUri ? Wide(FileUri(save.utf8())) : save.path();
    const std::wstring exe = BuiltProgram(ORVANE_EXE_RELATIVE_PATH);
    const ChildProcess program(QuotedCommandLine(exe, {given}), exe);
    ASSERT_TRUE(program.started());

    const HWND fileDialog = program.WaitForDialogWith(IDC_FILENAME);
    ASSERT_NE(fileDialog, nullptr);
    EXPECT_EQ(FieldText(fileDialog, IDC_FILENAME), given);
    Press(fileDialog, IDC_OPEN);

    const HWND editor = program.WaitForDialogWith(IDC_CATALOGUE);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(FieldText(fileDialog, IDC_FILENAME), save.path()) << "the field shows the name opened";
    EXPECT_EQ(RowsOf(editor, IDC_OWNED), (std::vector<std::string>{SkillNames[0x11], SkillNames[0xD3]}));
    const LRESULT row =
        SendDlgItemMessageW(editor, IDC_CATALOGUE, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(Wide(SkillNames[0x05]).c_str()));
    ASSERT_NE(row, LB_ERR);
    SendDlgItemMessageW(editor, IDC_CATALOGUE, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    Press(editor, IDC_ADD_SKILL);
    Press(editor, IDC_SAVE);
    const HWND saved =
        program.WaitForWindow([editor](HWND window) { return GetWindow(window, GW_OWNER) == editor; });
    ASSERT_NE(saved, nullptr);
    PostMessageW(saved, WM_COMMAND, IDOK, 0);
    Press(editor, IDC_EXIT);
    EXPECT_EQ(program.WaitForExit(), 0u);

    Bytes expected = SaveImage();
    expected[122] = 3;
    expected[128] = 0x05;
    EXPECT_EQ(save.Read(), expected);

    const Ran history = RunCli({L"history", save.path()});
    EXPECT_EQ(history.status, 0u) << history.output;
    EXPECT_NE(history.output.find(std::string("+") + SkillNames[0x05]), std::string::npos) << history.output;
}

INSTANTIATE_TEST_SUITE_P(Folders, OrvaneExeOnNames,
                         testing::Values(StartCase{"Japanese", &kSaveFolder, false},
                                         StartCase{"Japanese URI", &kSaveFolder, true},
                                         StartCase{"over 255 bytes", &kLongFolder, false}));

// orvane-cli.exe shows such a file, edits it (set with its JSON there too), and the history names it.
TEST(OrvaneCliOnNames, ShowsEditsAndRecordsAFileUnderAFolderInAnotherScript) {
    const SaveInFolder save(kSaveFolder);

    const Ran shown = RunCli({L"show", save.path()});
    EXPECT_EQ(shown.status, 0u) << shown.output;
    EXPECT_NE(shown.output.find(SkillNames[0xD3]), std::string::npos) << shown.output;

    const Ran added = RunCli({L"add", save.path(), Wide(SkillNames[0x05])});
    EXPECT_EQ(added.status, 0u) << added.output;
    Bytes expected = SaveImage();
    expected[122] = 3;
    expected[128] = 0x05;
    EXPECT_EQ(save.Read(), expected);

    const Ran history = RunCli({L"history", save.path(), L"--json"});
    EXPECT_EQ(history.status, 0u) << history.output;
    EXPECT_NE(history.output.find(Utf8(kSaveFolder) + "\\\\save.sav\""), std::string::npos) << history.output;

    // set, with its JSON beside the save, in the same folder.
    const std::wstring json = save.path() + L".json";
    std::ofstream(fs::path(json)) << R"({"equipped":[{"id":0},{"id":0}],"owned":[{"id":17}]})";
    const Ran set = RunCli({L"set", save.path(), json});
    EXPECT_EQ(set.status, 0u) << set.output;
    expected[120] = 0;
    expected[121] = 0;
    expected[122] = 1;
    expected[126] = 17;
    EXPECT_EQ(save.Read(), expected);
}
