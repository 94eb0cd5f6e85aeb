// A portable copy on Linux (the bundle unpacked in a folder): with "portable.txt" beside orvane-cli, or a
// link of that name leading to one (the bundle's bin/portable.txt leads to the folder above), the history
// of saves lives in a folder "state" beside the marker and nothing goes into the home folder's state; a link
// that leads nowhere marks nothing. Where that folder cannot be made, the save stands, with a warning.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "record/skill_record.h"
#include "support/cli_run.h"
#include "support/state_folder.h"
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

enum class Marker { None, File, LinkToAFile, LinkToNothing, FileWhereNothingCanBeKept };

struct PortableCase {
    const char* label;
    Marker marker;
    const char* keptIn;  // the history's folder below the copy's, or nullptr for the home folder's state
};

class PortableCopy : public testing::TestWithParam<PortableCase> {};

TEST_P(PortableCopy, KeepsTheHistoryWhereTheMarkerSays) {
    const PortableCase& param = GetParam();
    const TempFile file(FourOwnedImage(146));
    const fs::path copy = fs::path(file.folder()) / "copy";
    const fs::path programs = copy / "bin";
    fs::create_directories(programs);
    fs::copy_file(ORVANE_CLI_PATH, programs / "orvane-cli");
    switch (param.marker) {
        case Marker::None:
            break;
        case Marker::File:
            std::ofstream(programs / "portable.txt").put('\n');
            break;
        case Marker::LinkToAFile:
            std::ofstream(copy / "portable.txt").put('\n');
            fs::create_symlink("../portable.txt", programs / "portable.txt");
            break;
        case Marker::LinkToNothing:
            fs::create_symlink("../portable.txt", programs / "portable.txt");
            break;
        case Marker::FileWhereNothingCanBeKept:
            std::ofstream(programs / "portable.txt").put('\n');
            std::ofstream(programs / "state").put('\n');  // a file in the folder's place, which even root cannot use
            break;
    }
    const ScopedStateFolder home;

    const Outcome run = RunExecutable((programs / "orvane-cli").string(), {"equip", file.path(), "1", "Dash"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(file.Read()[kEquippedOffset], 0x27) << "the save stands";
    if (param.keptIn != nullptr) {
        EXPECT_EQ(HistoriesIn(copy / param.keptIn).size(), 1u) << run.err;
        EXPECT_TRUE(HistoriesIn(home.HistoryFolder()).empty()) << "nothing in the home folder's state";
        EXPECT_EQ(run.err, "");
    } else if (param.marker == Marker::FileWhereNothingCanBeKept) {
        EXPECT_TRUE(HistoriesIn(home.HistoryFolder()).empty()) << "nothing in the home folder's state";
        EXPECT_TRUE(run.err.starts_with("orvane-cli: warning: the save is not in the history")) << run.err;
    } else {
        EXPECT_EQ(HistoriesIn(home.HistoryFolder()).size(), 1u) << run.err;
        EXPECT_FALSE(fs::exists(copy / "state"));
        EXPECT_FALSE(fs::exists(programs / "state"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Linux, PortableCopy,
    testing::Values(PortableCase{"Without", Marker::None, nullptr},
                    PortableCase{"WithPortableTxt", Marker::File, "bin/state"},
                    PortableCase{"WithALinkToPortableTxt", Marker::LinkToAFile, "state"},
                    PortableCase{"WithALinkLeadingNowhere", Marker::LinkToNothing, nullptr},
                    PortableCase{"WithPortableTxtWhereNothingCanBeKept", Marker::FileWhereNothingCanBeKept,
                                 nullptr}),
    [](const testing::TestParamInfo<PortableCase>& param) { return std::string(param.param.label); });

}  // namespace
