// orvane.exe itself: its resources, and what WinMain makes of the command line.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ui/dialog_ids.h"

namespace {

std::string ProgramPath() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self);
    path.erase(path.find_last_of("\\/") + 1);
    return path + ORVANE_EXE_RELATIVE_PATH;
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

HWND FindDialogOf(DWORD processId) {
    struct Search {
        DWORD processId;
        HWND found;
    } search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) {
            auto* s = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->processId && IsWindowVisible(window) &&
                GetDlgItem(window, IDC_FILENAME) != nullptr) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

TEST(OrvaneExe, CarriesOneNamedIconGroupOf32By32In16Colours) {
    const DataModule module(ProgramPath());
    ASSERT_NE(module.get(), nullptr) << ProgramPath();

    std::vector<std::string> names;
    EnumResourceNamesA(
        module.get(), RT_GROUP_ICON,
        [](HMODULE, LPCSTR, LPSTR name, LONG_PTR found) {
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
    const std::string path = ProgramPath();
    std::string commandLine = "orvane.exe  a b.sav";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << path;

    HWND dialog = nullptr;
    for (int attempt = 0; attempt < 1000 && dialog == nullptr; ++attempt) {
        Sleep(10);
        dialog = FindDialogOf(process.dwProcessId);
    }
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
        char text[256] = {};
        SendDlgItemMessageA(dialog, IDC_FILENAME, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, "a b.sav");
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, BN_CLICKED), 0);
    }

    const bool ended = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended);
    if (!ended) {
        TerminateProcess(process.hProcess, 1);
    }
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_EQ(status, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
