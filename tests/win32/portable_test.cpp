// A portable copy: with "portable.txt" beside orvane-cli.exe, the history of saves lives in a folder beside
// the program and nothing is written into the user's profile; without it, in the profile as ever. Where the
// folder beside the program cannot be made (a read-only drive), the save stands, with a warning.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/temp_file.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> HistoriesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, missing)) {
        if (entry.path().extension() == ".history") {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Sets an environment variable while the object lives, and puts back what it was.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t previous[32768];
        const DWORD length = GetEnvironmentVariableW(name, previous, 32768);
        if (length > 0 && length < 32768) {
            previous_ = std::wstring(previous, length);
        }
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, previous_ ? previous_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const wchar_t* name_;
    std::optional<std::wstring> previous_;
};

enum class Copy { Installed, Portable, PortableWhereNothingCanBeKept };

std::string CopyName(const testing::TestParamInfo<Copy>& info) {
    static const char* const kNames[] = {"Without", "WithPortableTxt",
                                         "WithPortableTxtWhereNothingCanBeKept"};
    static_assert(std::size(kNames) == 3);
    return kNames[static_cast<int>(info.param)];
}

class PortableCopy : public testing::TestWithParam<Copy> {};

}  // namespace

TEST_P(PortableCopy, KeepsItsHistoryBesideTheProgramOnlyWithTheMarker) {
    const bool portable = GetParam() != Copy::Installed;
    const bool nothingKept = GetParam() == Copy::PortableWhereNothingCanBeKept;
    Bytes image = PatternBytes(200);
    image[122] = 0;  // no skills owned: Dash is added
    const TempFile save(image, "save.sav");
    const fs::path root = fs::path(save.folder());
    const fs::path programs = root / "carried";
    const fs::path profile = root / "profile";
    fs::create_directories(programs);
    fs::create_directories(profile);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path built = (fs::path(self).parent_path() / ORVANE_CLI_RELATIVE_PATH).lexically_normal();
    const fs::path program = programs / "orvane-cli.exe";
    ASSERT_TRUE(CopyFileW(built.c_str(), program.c_str(), FALSE)) << built;
    if (portable) {
        std::ofstream(programs / "portable.txt") << "";
    }
    if (nothingKept) {
        // What a drive that takes no writes does to the state folder: it cannot be made there. A file in its
        // place refuses it the same way, where the tests cannot make a drive read-only.
        std::ofstream(programs / "state") << "";
    }
    const ScopedVariable localAppData(L"LOCALAPPDATA", profile.wstring());

    const auto run = [&](const std::vector<std::wstring>& args) {
        const ChildProcess cli(QuotedCommandLine(program.wstring(), args), program.wstring(), true);
        EXPECT_TRUE(cli.started());
        const std::string output = cli.Output();
        EXPECT_EQ(cli.WaitForExit(), 0u) << output;
        return output;
    };
    const std::string added = run({L"add", Wide(save.path()), L"Dash"});
    if (nothingKept) {
        EXPECT_NE(added.find("warning: the save is not in the history, so it cannot be undone"),
                  std::string::npos)
            << added;
        EXPECT_EQ(save.Read()[122], 1) << "the save stands";
        EXPECT_TRUE(fs::is_regular_file(programs / "state"));
        EXPECT_TRUE(fs::is_empty(profile)) << "nothing in the profile";
        return;
    }
    EXPECT_EQ(added.find("warning"), std::string::npos) << added;
    EXPECT_NE(run({L"history", Wide(save.path())}).find("+Dash"), std::string::npos);

    if (portable) {
        EXPECT_EQ(HistoriesIn(programs / "state").size(), 1u) << "beside the program";
        EXPECT_TRUE(fs::is_empty(profile)) << "nothing in the profile";
    } else {
        EXPECT_EQ(HistoriesIn(profile / "Orvane").size(), 1u) << "in the profile, as ever";
        EXPECT_FALSE(fs::exists(programs / "state"));
    }
}

INSTANTIATE_TEST_SUITE_P(Marker, PortableCopy,
                         testing::Values(Copy::Installed, Copy::Portable,
                                         Copy::PortableWhereNothingCanBeKept),
                         CopyName);
