// The editor's Save goes into the history of saves, run after run, and a history that cannot be written
// changes nothing the user sees.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fake/fake_dialogs.h"
#include "history/history.h"
#include "support/disk_model.h"
#include "support/fresh_run.h"
#include "support/held_elsewhere.h"
#include "support/state_folder.h"
#include "support/temp_file.h"
#include "ui/dialog_ids.h"
#include "ui/orvane.h"

namespace {

SkillRecord Record(std::vector<SkillId> owned) {
    SkillRecord record;
    record.ownedCount = static_cast<std::uint8_t>(owned.size());
    std::copy(owned.begin(), owned.end(), record.owned);
    return record;
}

Bytes ImageOf(const SkillRecord& record) {
    Bytes bytes = PatternBytes(200);
    bytes[kEquippedOffset] = record.equipped[0];
    bytes[kEquippedOffset + 1] = record.equipped[1];
    bytes[kCountOffset] = record.ownedCount;
    std::copy(std::begin(record.owned), std::end(record.owned), bytes.begin() + kOwnedOffset);
    return bytes;
}

class EditorHistory : public testing::Test {
  protected:
    // One run of the program on the save file, as a new process would have it: Open, then `inEditor`, then
    // Exit.
    void RunEditor(const std::function<void(FakeDialog&)>& inEditor) {
        StartFreshRun();
        layer.user = [&](FakeDialog& dialog) {
            if (dialog.templateId() == IDD_FILE) {
                dialog.Click(IDC_OPEN);
            } else {
                inEditor(dialog);
                dialog.Click(IDC_EXIT);
            }
        };
        EXPECT_EQ(OrvaneMain(layer, save.path().c_str()), 0);
    }

    std::vector<HistoryEntry> Recorded() const {
        std::vector<HistoryEntry> entries;
        EXPECT_TRUE(ReadHistory(save.path().c_str(), entries).ok());
        return entries;
    }

    ScopedStateFolder state;
    TempFile save{ImageOf(Record({0x11, 0x27}))};
    FakeDialogLayer layer;
};

TEST_F(EditorHistory, EverySaveThatChangedTheSkillsIsRecordedRunAfterRun) {
    RunEditor([](FakeDialog& editor) {
        editor.Select(IDC_OWNED, 1);
        editor.Click(IDC_DELETE_SKILL);
        editor.Click(IDC_SAVE);
        editor.Click(IDC_SAVE);  // nothing new to write: not recorded
    });
    RunEditor([](FakeDialog& editor) {
        editor.SelectText(IDC_CATALOGUE, "Rugal");
        editor.Click(IDC_ADD_SKILL);
        editor.Click(IDC_SAVE);
    });
    ASSERT_EQ(layer.messages.size(), 3u);
    const std::vector<HistoryEntry> entries = Recorded();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].before == Record({0x11, 0x27}));
    EXPECT_TRUE(entries[0].after == Record({0x11}));
    EXPECT_TRUE(entries[1].before == Record({0x11}));
    EXPECT_TRUE(entries[1].after == Record({0x11, 0xD3}));
    EXPECT_EQ(entries[1].lengthBefore, 200u);
}

TEST_F(EditorHistory, AnUnwritableHistoryStillSaysFileSaved) {
    {
        const ScopedStateFolder unwritable(ScopedStateFolder::Unwritable);
        RunEditor([](FakeDialog& editor) {
            editor.Select(IDC_OWNED, 0);
            editor.Click(IDC_DELETE_SKILL);
            editor.Click(IDC_SAVE);
        });
    }
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0].text, "File Saved!");
    EXPECT_EQ(layer.messages[0].caption, "Message");
    EXPECT_EQ(save.Read()[kOwnedOffset], 0x27);
    EXPECT_TRUE(Recorded().empty());
}

#ifndef _WIN32
// Another program holding the history's lock: after a moment Save is refused before anything is written, and
// the message names the history.
TEST_F(EditorHistory, AHistoryHeldElsewhereRefusesTheSaveAndTheMessageNamesIt) {
    const auto deleteFirstAndSave = [](FakeDialog& editor) {
        editor.Select(IDC_OWNED, 0);
        editor.Click(IDC_DELETE_SKILL);
        editor.Click(IDC_SAVE);
    };
    RunEditor(deleteFirstAndSave);
    std::string history;
    ASSERT_TRUE(LocateHistory(save.path().c_str(), history).ok());
    const Bytes before = save.Read();
    {
        const HeldElsewhere other(history + ".lock", false);
        ASSERT_TRUE(other.taken());
        RunEditor(deleteFirstAndSave);
    }
    ASSERT_EQ(layer.messages.size(), 2u);
    EXPECT_EQ(layer.messages[1].text, "Could not save the file: its history of saves, " + history +
                                          ", is in use by another program; try again in a moment.");
    EXPECT_EQ(save.Read(), before);
    EXPECT_EQ(Recorded().size(), 1u);
}
#endif

// A save cut short halfway (its journal written, then only the owned list) is put back when the file is
// next opened, and the user is told so once, before the editor opens.
TEST_F(EditorHistory, OpeningAFileLeftHalfSavedPutsItBackAndSaysSoOnce) {
    const SkillRecord before = Record({0x11, 0x27});
    const SkillRecord after = Record({0x27});
    HistoryResult result;
    const SaveHook hook = HistoryHook(result);
    hook.writeJournal(save.path().c_str(), {before, after, 200}, hook.context);
    ASSERT_TRUE(result.journalError.empty()) << result.journalError;
    Bytes torn = save.Read();
    std::copy(std::begin(after.owned), std::end(after.owned), torn.begin() + kOwnedOffset);
    save.Write(torn);

    RunEditor([](FakeDialog&) {});
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_NE(layer.messages[0].text.find("did not finish"), std::string::npos) << layer.messages[0].text;
    EXPECT_NE(layer.messages[0].text.find("put back"), std::string::npos) << layer.messages[0].text;
    EXPECT_EQ(save.Read(), ImageOf(before));
    EXPECT_TRUE(Recorded().empty());
    RunEditor([](FakeDialog&) {});
    EXPECT_EQ(layer.messages.size(), 1u) << "told once";
}

// The power goes during the editor's Save, the file's first: in every state the disk may keep (see
// support/disk_model.h), the next Open finds all of the old skills or all of the new, the history agrees,
// no journal stays, and the user is told at most once.
TEST_F(EditorHistory, APowerCutDuringSaveIsResolvedByTheNextOpenInEveryStateTheDiskMayKeep) {
    const std::filesystem::path historyFolder = state.HistoryFolder();
    std::filesystem::create_directories(historyFolder.parent_path());
    const Bytes before = save.Read();
    DiskModel model(save.path(), historyFolder.parent_path().string());
    RunEditor([&](FakeDialog& editor) {
        editor.Select(IDC_OWNED, 1);
        editor.Click(IDC_DELETE_SKILL);
        model.Start();
        editor.Click(IDC_SAVE);
        model.Stop();
    });
    ASSERT_EQ(model.mismatch(), "") << "the model of the disk missed what the save did";
    const Bytes after = save.Read();
    ASSERT_NE(before, after);
    const CutTally tally = ExploreCuts(model, "the desktop's Save", [&]() -> std::string {
        layer.messages.clear();
        RunEditor([](FakeDialog&) {});
        const Bytes now = save.Read();
        if (now != before && now != after) {
            return "the file holds neither the old bytes nor the new";
        }
        if (Recorded().size() != (now == after ? 1u : 0u)) {
            return "the history does not list the save exactly when the file holds it";
        }
        if (layer.messages.size() > 1) {
            return "told more than once";
        }
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(historyFolder, ignored)) {
            if (entry.path().extension() == ".journal") {
                return "a journal is left";
            }
        }
        layer.messages.clear();
        RunEditor([](FakeDialog&) {});
        return layer.messages.empty() ? "" : "told again: " + layer.messages[0].text;
    });
    EXPECT_EQ(tally.held, tally.explored);
    EXPECT_GE(tally.explored, 5) << "the save's writes were reached";
}

}  // namespace
