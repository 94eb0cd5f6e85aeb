// orvane.exe itself: its resources, what WinMain makes of the command line, and its manifest at work.

#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <oleacc.h>
#include <tlhelp32.h>
// clang-format on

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

// The folder of this test program, which the build also gives the probe and a copy of the sample.
std::string TestsFolder() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self);
    path.erase(path.find_last_of("\\/") + 1);
    return path;
}

std::string ProgramPath() {
    return TestsFolder() + ORVANE_EXE_RELATIVE_PATH;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The layout of an icon group resource (the directory of the icons it holds), which no header declares.
#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
struct IconGroup {
    WORD reserved;
    WORD type;
    WORD count;
    IconGroupEntry entries[1];
};
#pragma pack(pop)

class DataModule {
  public:
    explicit DataModule(const std::string& path)
        : module_(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~DataModule() {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;
    HMODULE get() const { return module_; }

  private:
    HMODULE module_;
};

std::string VersionString(const std::vector<char>& info, const char* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(info.data(), path.c_str(), &value, &length) || value == nullptr) {
        return "";
    }
    return static_cast<const char*>(value);
}

std::string TextOf(HWND dialog, int controlId) {
    char text[256] = {};
    SendDlgItemMessageA(dialog, controlId, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

}  // namespace

TEST(OrvaneExe, CarriesOneNamedIconGroupOf32By32In16Colours) {
    const DataModule module(ProgramPath());
    ASSERT_NE(module.get(), nullptr) << ProgramPath();

    std::vector<std::string> names;
    EnumResourceNamesA(
        module.get(), RT_GROUP_ICON,
        [](HMODULE, LPCSTR, LPSTR name, LONG_PTR found) CALLBACK {
            reinterpret_cast<std::vector<std::string>*>(found)->push_back(IS_INTRESOURCE(name) ? "#" : name);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names));
    EXPECT_EQ(names, std::vector<std::string>{"IDAPPLICON"});

    const HRSRC resource = FindResourceA(module.get(), "IDAPPLICON", RT_GROUP_ICON);
    ASSERT_NE(resource, nullptr);
    const auto* group = static_cast<const IconGroup*>(LockResource(LoadResource(module.get(), resource)));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->count, 1);
    EXPECT_EQ(group->entries[0].width, 32);
    EXPECT_EQ(group->entries[0].height, 32);
    EXPECT_EQ(group->entries[0].colourCount, 16);
    EXPECT_EQ(group->entries[0].bitCount, 4);
}

TEST(OrvaneExe, NamesOrvaneAndItsVersion) {
    const std::string path = ProgramPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    EXPECT_EQ(VersionString(info, "ProductName"), "Orvane");
    EXPECT_EQ(VersionString(info, "ProductVersion"), ORVANE_VERSION);
    EXPECT_EQ(VersionString(info, "OriginalFilename"), "orvane.exe");
}

// The tail comes from the raw command line: spaces after the program's name are skipped, inner ones kept.
TEST(OrvaneExe, ShowsTheCommandLineTailAndExitsWithZero) {
    const ChildProcess program(L"orvane.exe  a b.sav", Wide(ProgramPath()));
    ASSERT_TRUE(program.started()) << ProgramPath();

    const HWND dialog = program.WaitForDialogWith(IDC_FILENAME);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(dialog, IDC_FILENAME), "a b.sav");
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, BN_CLICKED), 0);

    EXPECT_EQ(program.WaitForExit(), 0u);
}

// The manifest takes effect: the program's dialogs get version 6 of the common controls. The probe, which
// has no manifest, loads them under orvane.exe's.
TEST(OrvaneExe, ItsManifestBringsCommonControls6) {
    const std::string probe = TestsFolder() + "manifest_probe.exe";
    const ChildProcess withOurs(Wide("manifest_probe.exe \"" + ProgramPath() + "\""), Wide(probe));
    ASSERT_TRUE(withOurs.started()) << probe;
    EXPECT_EQ(withOurs.WaitForExit(), 0u);
}

// As Explorer starts it for a file opened with it or dropped on it: the program's path in quotes, with
// spaces in it, and the file's path in quotes. Open takes the file straight to the editor.
TEST(OrvaneExe, StartedFromExplorerOnAFileOpensThatFile) {
    Bytes image = PatternBytes(200);
    image[122] = 2;
    image[126] = 0x11;
    image[127] = 0xD3;
    const TempFile save(image, "my save.sav");
    const std::filesystem::path folder = std::filesystem::path(save.folder()) / "Program Files" / "Orvane";
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / "orvane.exe";
    ASSERT_TRUE(std::filesystem::copy_file(ProgramPath(), program));

    const ChildProcess started(L"\"" + program.wstring() + L"\" \"" + Wide(save.path()) + L"\"", L"");
    ASSERT_TRUE(started.started()) << program.string();

    const HWND fileDialog = started.WaitForDialogWith(IDC_FILENAME);
    ASSERT_NE(fileDialog, nullptr);
    EXPECT_EQ(TextOf(fileDialog, IDC_FILENAME), save.path());
    PostMessageA(fileDialog, WM_COMMAND, MAKEWPARAM(IDC_OPEN, BN_CLICKED), 0);

    const HWND editor = started.WaitForDialogWith(IDC_CATALOGUE);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(RowsOf(editor, IDC_OWNED), (std::vector<std::string>{SkillNames[0x11], SkillNames[0xD3]}));
    PostMessageA(editor, WM_COMMAND, MAKEWPARAM(IDC_EXIT, BN_CLICKED), 0);

    EXPECT_EQ(started.WaitForExit(), 0u);
    EXPECT_EQ(save.Read(), image);
}

// The whole program on a copy of the sample, as a user goes through it: open the file, add a skill, save,
// exit. Only the count and the new skill's byte change.
TEST(OrvaneExe, AddsASkillToTheSampleAndSavesIt) {
    const Bytes sample = ReadFileBytes(TestsFolder() + "sample.sav");
    ASSERT_EQ(sample.size(), 512u);
    const TempFile save(sample);
    const ChildProcess program(Wide("orvane.exe \"" + save.path() + "\""), Wide(ProgramPath()));
    ASSERT_TRUE(program.started()) << ProgramPath();

    const HWND fileDialog = program.WaitForDialogWith(IDC_FILENAME);
    ASSERT_NE(fileDialog, nullptr);
    PostMessageA(fileDialog, WM_COMMAND, MAKEWPARAM(IDC_OPEN, BN_CLICKED), 0);
    const HWND editor = program.WaitForDialogWith(IDC_CATALOGUE);
    ASSERT_NE(editor, nullptr);
    const LRESULT healing =
        SendDlgItemMessageW(editor, IDC_CATALOGUE, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(L"Healing"));
    ASSERT_NE(healing, LB_ERR);
    SendDlgItemMessageW(editor, IDC_CATALOGUE, LB_SETCURSEL, static_cast<WPARAM>(healing), 0);
    // Sent, not posted: it returns once the editor has added the skill.
    SendMessageA(editor, WM_COMMAND, MAKEWPARAM(IDC_ADD_SKILL, BN_CLICKED), 0);
    EXPECT_EQ(RowsOf(editor, IDC_OWNED).back(), "Healing");

    // Posted: Save answers with a modal message box, the only window with an OK button.
    PostMessageA(editor, WM_COMMAND, MAKEWPARAM(IDC_SAVE, BN_CLICKED), 0);
    const HWND message = program.WaitForDialogWith(IDOK);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(TextOf(message, 0xFFFF), "File Saved!");
    // Sent, so that the box has ended before the editor is told to exit.
    SendMessageA(message, WM_COMMAND, IDOK, 0);
    PostMessageA(editor, WM_COMMAND, MAKEWPARAM(IDC_EXIT, BN_CLICKED), 0);
    EXPECT_EQ(program.WaitForExit(), 0u);

    Bytes expected = sample;
    expected[122] = 5;
    expected[130] = 0x9C;  // Healing
    EXPECT_EQ(save.Read(), expected);
}

namespace {

// Whether process `id` has loaded the module `name`, read from outside through a snapshot of its modules;
// nothing where no snapshot can be taken (the 32-bit Wine under emulation cannot read another process).
std::optional<bool> HasLoaded(DWORD id, const wchar_t* name) {
    HANDLE snapshot = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 10 && snapshot == INVALID_HANDLE_VALUE; ++attempt) {
        // ERROR_BAD_LENGTH while the process is loading or unloading a module: asked again.
        snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, id);
    }
    if (snapshot == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    bool found = false;
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
        found = found || lstrcmpiW(module.szModule, name) == 0;
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace

// Nothing that only a screen reader uses is loaded before one asks: with the editor shown and a command run,
// the accessibility library is not in the process; the first client that asks for an object of the dialogs
// brings it in. (orvane.exe imports no COM either, which the build checks; Wine's input method library
// loads ole32 into any program that shows an edit field, the least dialog program's too, so that is not
// looked for here.)
TEST(OrvaneExe, LoadsNoAccessibilityLibraryBeforeAClientAsks) {
    Bytes image = PatternBytes(200);
    image[122] = 0;
    const TempFile save(image);
    const ChildProcess program(Wide("orvane.exe \"" + save.path() + "\""), Wide(ProgramPath()));
    ASSERT_TRUE(program.started()) << ProgramPath();
    const HWND fileDialog = program.WaitForDialogWith(IDC_FILENAME);
    ASSERT_NE(fileDialog, nullptr);
    PostMessageA(fileDialog, WM_COMMAND, MAKEWPARAM(IDC_OPEN, BN_CLICKED), 0);
    const HWND editor = program.WaitForDialogWith(IDC_CATALOGUE);
    ASSERT_NE(editor, nullptr);
    SendDlgItemMessageA(editor, IDC_CATALOGUE, LB_SETCURSEL, 0, 0);
    SendMessageA(editor, WM_COMMAND, MAKEWPARAM(IDC_ADD_SKILL, BN_CLICKED), 0);
    EXPECT_EQ(RowsOf(editor, IDC_OWNED).size(), 1u);
    DWORD id = 0;
    GetWindowThreadProcessId(editor, &id);
    const std::optional<bool> before = HasLoaded(id, L"oleacc.dll");
    if (before) {
        EXPECT_FALSE(*before);
    }

    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAccessible* accessible = nullptr;
    EXPECT_TRUE(SUCCEEDED(AccessibleObjectFromWindow(GetDlgItem(editor, IDC_CATALOGUE),
                                                     static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                     reinterpret_cast<void**>(&accessible))));
    if (accessible != nullptr) {
        accessible->Release();
    }
    const std::optional<bool> after = HasLoaded(id, L"oleacc.dll");
    if (after) {
        EXPECT_TRUE(*after) << "the annotations are made once a client asks";
    }
    if (SUCCEEDED(started)) {
        CoUninitialize();
    }
    PostMessageA(editor, WM_COMMAND, MAKEWPARAM(IDC_EXIT, BN_CLICKED), 0);
    EXPECT_EQ(program.WaitForExit(), 0u);
    if (!before && !after) {
        GTEST_SKIP() << "no snapshot of another process's modules can be taken here";
    }
}
