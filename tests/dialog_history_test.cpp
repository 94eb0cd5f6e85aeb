// The editor's Save goes into the history of saves, run after run, and a history that cannot be written
// changes nothing the user sees. The History window lists those saves and undoes them, or applies again a
// save that another program wrote its old copy over.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fake/fake_dialogs.h"
#include "history/history.h"
#include "history/save_session.h"
#include "history/undo.h"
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

// A save's session but for its last step, as a save cut short after its write leaves it: the journal stays.
struct JournalLeft final : SaveHook {
    SaveSession session;
    SaveHook& Session() { return session; }
    FileResult Hold(const SaveFile& file) override { return Session().Hold(file); }
    bool WriteJournal(const char* name, const SaveReport& planned) override {
        return Session().WriteJournal(name, planned);
    }
    void Record(const char* name, const SaveReport& report) override { Session().Record(name, report); }
    void Release() override { Session().Release(); }
};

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
    // The save's journal and entry, then the file as the cut left it.
    JournalLeft cut;
    ASSERT_TRUE(SaveSkillRecord(save.path().c_str(), after, nullptr, nullptr, &cut).ok());
    ASSERT_TRUE(cut.session.Outcome().ok() && cut.session.Outcome().noJournal.empty())
        << cut.session.Outcome().noJournal;
    Bytes torn = ImageOf(before);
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

// Three recorded saves of Dragon and Dash: save 3 deleted Dash, save 2 added Rugal, save 1 equipped Dash.
class HistoryWindow : public EditorHistory {
  protected:
    void SetUp() override {
        for (const SkillRecord& next : {kAfter3, kAfter2, kAfter1}) {
            SaveSession session;
            ASSERT_TRUE(SaveSkillRecord(save.path().c_str(), next, nullptr, nullptr, &session).ok());
            ASSERT_TRUE(session.Outcome().ok()) << session.Outcome().unrecorded;
        }
        ASSERT_EQ(Recorded().size(), 3u);
    }

    // One run: Open, then History… in the editor, `inHistory` in the History window, then `afterwards` in the
    // editor, then Exit.
    void RunHistory(
        const std::function<void(FakeDialog&)>& inHistory,
        const std::function<void(FakeDialog&)>& afterwards = [](FakeDialog&) {}) {
        StartFreshRun();
        historyShown = false;
        layer.user = [&](FakeDialog& dialog) {
            if (dialog.templateId() == IDD_FILE) {
                dialog.Click(IDC_OPEN);
            } else if (dialog.templateId() == IDD_HISTORY) {
                historyShown = true;
                EXPECT_EQ(dialog.owner()->templateId(), IDD_EDITOR);
                EXPECT_EQ(dialog.focus(), IDC_SAVES);
                EXPECT_EQ(dialog.Selection(IDC_SAVES), 0) << "the newest save is selected";
                inHistory(dialog);
            } else {
                beforeHistory(dialog);
                dialog.Click(IDC_HISTORY);
                afterwards(dialog);
                dialog.Click(IDC_EXIT);
            }
        };
        EXPECT_EQ(OrvaneMain(layer, save.path().c_str()), 0);
    }

    // The time of day a save is told by in the status line: all of these saves are today's.
    static std::string TimeOf(const HistoryEntry& entry) { return LocalTime(entry.time).substr(11); }

    SkillRecord LoadedNow() const {
        SkillRecord record;
        EXPECT_TRUE(LoadSkillRecord(save.path().c_str(), record).ok());
        return record;
    }

    static SkillRecord WithEquipped(SkillRecord record, SkillId slot1) {
        record.equipped[0] = slot1;
        return record;
    }

    const SkillRecord kBefore = Record({0x11, 0x27});
    const SkillRecord kAfter3 = Record({0x11});
    const SkillRecord kAfter2 = Record({0x11, 0xD3});
    const SkillRecord kAfter1 = WithEquipped(Record({0x11, 0xD3}), 0x27);
    std::function<void(FakeDialog&)> beforeHistory = [](FakeDialog&) {};
    bool historyShown = false;
};

Bytes WithSkills(Bytes image, const SkillRecord& record) {
    image[kEquippedOffset] = record.equipped[0];
    image[kEquippedOffset + 1] = record.equipped[1];
    image[kCountOffset] = record.ownedCount;
    std::copy(std::begin(record.owned), std::end(record.owned), image.begin() + kOwnedOffset);
    return image;
}

TEST_F(HistoryWindow, UndoTakesBackTheChosenSaveAndEveryNewerOneAndTheEditorShowsTheFile) {
    const std::vector<HistoryEntry> entries = Recorded();
    const Bytes original = save.Read();
    std::vector<std::string> rows;
    RunHistory(
        [&](FakeDialog& history) {
            rows = history.Rows(IDC_SAVES);
            EXPECT_TRUE(history.ItemEnabled(IDC_UNDO));
            EXPECT_FALSE(history.ItemEnabled(IDC_APPLY_AGAIN)) << "no other program put a save back";
            history.Select(IDC_SAVES, 1);
            history.Click(IDC_SAVES);
            history.Click(IDC_UNDO);
            EXPECT_TRUE(history.ended());
        },
        [&](FakeDialog& editor) {
            EXPECT_EQ(editor.Rows(IDC_OWNED), (std::vector<std::string>{"Dragon"}));
            EXPECT_EQ(editor.Rows(IDC_EQUIPPED), (std::vector<std::string>{"(NOTHING)", "(NOTHING)"}));
            EXPECT_EQ(editor.Text(IDC_STATUS),
                      "Undid saves 1 to 2: the skills are as they were before " + TimeOf(entries[1]));
            // The next Save compares against what the undo wrote: an edit saves without a word of another
            // program.
            editor.SelectText(IDC_CATALOGUE, "Rugal");
            editor.Click(IDC_ADD_SKILL);
            editor.Click(IDC_SAVE);
        });
    ASSERT_TRUE(historyShown);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "1  " + LocalTime(entries[2].time) + "  equipped 1: (NOTHING) -> Dash");
    EXPECT_EQ(rows[1], "2  " + LocalTime(entries[1].time) + "  +Rugal");
    EXPECT_EQ(rows[2], "3  " + LocalTime(entries[0].time) + "  -Dash");
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0].text, "File Saved!");
    EXPECT_EQ(save.Read(), WithSkills(original, Record({0x11, 0xD3})));
    EXPECT_EQ(Recorded().size(), 5u) << "the undo and the save are recorded";
    EXPECT_TRUE(Recorded()[3].after == kAfter3);
}

// Edits the editor has not saved are lost to an undo: it asks first, No the default. No keeps them and the
// window open; Yes undoes, and the editor shows the file.
TEST_F(HistoryWindow, UndoOverUnsavedEditsAsksFirst) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        const Bytes before = save.Read();
        layer.questions.clear();
        layer.answer = [yes](const ShownMessage&) { return yes; };
        beforeHistory = [](FakeDialog& editor) {
            editor.Select(IDC_OWNED, 0);
            editor.Click(IDC_DELETE_SKILL);
        };
        RunHistory(
            [&](FakeDialog& history) {
                history.Click(IDC_UNDO);
                EXPECT_EQ(history.ended(), yes);
            },
            [&](FakeDialog& editor) {
                EXPECT_EQ(editor.Rows(IDC_OWNED), yes ? (std::vector<std::string>{"Dragon", "Rugal"})
                                                      : (std::vector<std::string>{"Rugal"}));
            });
        ASSERT_EQ(layer.questions.size(), 1u);
        EXPECT_EQ(layer.questions[0].ownerTemplate, IDD_HISTORY);
        EXPECT_EQ(layer.questions[0].text, "Undo discards the changes you have not saved. Undo anyway?");
        EXPECT_EQ(save.Read() == before, !yes);
    }
    EXPECT_TRUE(LoadedNow() == kAfter2);
}

TEST_F(HistoryWindow, AnEmptyHistoryListsOneRowAndUndoesNothing) {
    TempFile other(ImageOf(kBefore), "other.sav");
    save.Write(ImageOf(kBefore));
    StartFreshRun();
    layer.user = [&](FakeDialog& dialog) {
        if (dialog.templateId() == IDD_FILE) {
            dialog.Type(IDC_FILENAME, other.path());
            dialog.Click(IDC_OPEN);
        } else if (dialog.templateId() == IDD_HISTORY) {
            historyShown = true;
            EXPECT_EQ(dialog.Rows(IDC_SAVES),
                      (std::vector<std::string>{"No saves of this file are recorded."}));
            EXPECT_FALSE(dialog.ItemEnabled(IDC_UNDO));
            EXPECT_FALSE(dialog.ItemEnabled(IDC_APPLY_AGAIN));
            dialog.Click(IDC_UNDO);
            dialog.Click(IDC_PLATFORM_OK);  // Enter on the row
            EXPECT_FALSE(dialog.ended());
            dialog.Click(IDC_PLATFORM_CANCEL);  // Escape
            EXPECT_TRUE(dialog.ended());
        } else {
            dialog.Click(IDC_HISTORY);
            EXPECT_EQ(dialog.Text(IDC_STATUS), "");
            dialog.Click(IDC_EXIT);
        }
    };
    EXPECT_EQ(OrvaneMain(layer, ""), 0);
    EXPECT_TRUE(historyShown);
    EXPECT_TRUE(layer.messages.empty());
    EXPECT_EQ(other.Read(), ImageOf(kBefore));
}

// Another program changed the skills after the editor opened: Undo is refused with the reason orvane-cli
// gives, and nothing changes, in the file or on screen.
TEST_F(HistoryWindow, AnUndoOverAnotherProgramsChangeIsRefused) {
    Bytes changed;
    RunHistory(
        [&](FakeDialog& history) {
            changed = WithSkills(save.Read(), WithEquipped(kAfter1, 0x11));
            save.Write(changed);
            history.Click(IDC_UNDO);
            EXPECT_FALSE(history.ended());
            history.Click(IDC_CLOSE);
        },
        [](FakeDialog& editor) {
            EXPECT_EQ(editor.Rows(IDC_EQUIPPED), (std::vector<std::string>{"Dash", "(NOTHING)"}));
            EXPECT_EQ(editor.Text(IDC_STATUS), "");
        });
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0].ownerTemplate, IDD_HISTORY);
    EXPECT_EQ(
        layer.messages[0].text,
        "Cannot undo: the skills in \"save.sav\" are no longer what its latest recorded save left; another "
        "program has changed them since, and undoing would overwrite that.");
    EXPECT_EQ(save.Read(), changed);
    EXPECT_EQ(Recorded().size(), 3u);
}

// Another program wrote the skills from before the latest save back, byte for byte: Open says so, and Apply
// Again, on the newest row alone, writes that save again as a save of its own.
TEST_F(HistoryWindow, ASavePutBackByAnotherProgramIsToldAtOpenAndAppliedAgain) {
    const std::vector<HistoryEntry> entries = Recorded();
    const Bytes image = save.Read();
    save.Write(WithSkills(image, kAfter2));
    RunHistory(
        [&](FakeDialog& history) {
            EXPECT_TRUE(history.ItemEnabled(IDC_APPLY_AGAIN));
            history.Select(IDC_SAVES, 1);
            history.Click(IDC_SAVES);
            EXPECT_FALSE(history.ItemEnabled(IDC_APPLY_AGAIN));
            history.Select(IDC_SAVES, 0);
            history.Click(IDC_SAVES);
            history.Click(IDC_APPLY_AGAIN);
            EXPECT_TRUE(history.ended());
        },
        [&](FakeDialog& editor) {
            EXPECT_EQ(editor.Rows(IDC_EQUIPPED), (std::vector<std::string>{"Dash", "(NOTHING)"}));
            EXPECT_EQ(editor.Text(IDC_STATUS),
                      "Applied save 1 again: the skills are as it left them at " + TimeOf(entries[2]));
        });
    const std::string note = "The skills are as they were before your save of " + LocalTime(entries[2].time) +
                             " (equipped 1: (NOTHING) -> Dash). Another program wrote them back, as an "
                             "emulator does when it saves its own copy of the game. Close the emulator, then "
                             "choose History\u2026 and Apply Again.";
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0].ownerTemplate, IDD_FILE);
    EXPECT_EQ(layer.messages[0].text, note);
    ASSERT_GE(layer.announced.size(), 1u);
    EXPECT_EQ(layer.announced[0], note) << "the editor's status line says it first";
    EXPECT_EQ(save.Read(), image);
    EXPECT_EQ(Recorded().size(), 4u);
    // Applied, the file is no longer put back: the next Open says nothing.
    layer.messages.clear();
    RunEditor([](FakeDialog&) {});
    EXPECT_TRUE(layer.messages.empty());
}

// A run ended at the undo's first write to the file: the next Open finds the undo's journal, says so, and
// the file and its history are as they were before it.
TEST_F(HistoryWindow, AnUndoKilledAtItsFirstWriteLeavesTheFileAsItWas) {
    struct Killed {};
    const Bytes before = save.Read();
    bool killed = false;
    try {
        RunHistory([&](FakeDialog& history) {
            systemCallFault = [](const char* call) -> int {
                if (std::strcmp(call, "pwrite") == 0 || std::strcmp(call, "WriteFile") == 0) {
                    throw Killed{};
                }
                return 0;
            };
            history.Click(IDC_UNDO);
        });
    } catch (const Killed&) {
        killed = true;
    }
    systemCallFault = nullptr;
    ASSERT_TRUE(killed);
    EXPECT_EQ(save.Read(), before);
    layer.messages.clear();
    RunEditor([](FakeDialog&) {});
    EXPECT_EQ(save.Read(), before);
    EXPECT_EQ(Recorded().size(), 3u);
}

// A save recorded while the window is open (by another run, or by orvane-cli) numbers the rows anew, so the
// row chosen would name another save than the one the user saw: nothing is undone, the user is told, and the
// list shows the history as it is now.
TEST_F(HistoryWindow, ASaveRecordedSinceTheWindowOpenedIsListedAndNothingIsUndone) {
    Bytes afterOther;
    RunHistory([&](FakeDialog& history) {
        SaveSession session;
        ASSERT_TRUE(SaveSkillRecord(save.path().c_str(), kAfter2, nullptr, nullptr, &session).ok());
        afterOther = save.Read();
        history.Click(IDC_UNDO);
        EXPECT_FALSE(history.ended());
        EXPECT_EQ(history.Rows(IDC_SAVES).size(), 4u);
        EXPECT_EQ(history.Selection(IDC_SAVES), 0);
    });
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0].ownerTemplate, IDD_HISTORY);
    EXPECT_EQ(
        layer.messages[0].text.rfind("Another save of this file was recorded since this window opened", 0),
        0u)
        << layer.messages[0].text;
    EXPECT_EQ(save.Read(), afterOther);
    EXPECT_EQ(Recorded().size(), 4u);
}

// What goes wrong under the History window, each told in a message box owned by it, with the file and the
// history left as they were and the window open to choose again or close.
struct HistoryTrouble {
    const char* name;
    int row;  // the row chosen before Undo
    // Done before the run, on the file with its three saves; and in the window, before Undo.
    std::function<void(const std::string& file)> before;
    std::function<void(const std::string& file)> during;
    const char* message;  // how the message starts
};

void PrintTo(const HistoryTrouble& trouble, std::ostream* out) {
    *out << trouble.name;
}

#ifndef _WIN32
std::unique_ptr<HeldElsewhere> heldLock;  // another program's hold on a history's lock, for one case
#endif

class HistoryTroubles : public HistoryWindow, public testing::WithParamInterface<HistoryTrouble> {};

TEST_P(HistoryTroubles, AreToldAndChangeNothing) {
    const HistoryTrouble& trouble = GetParam();
    trouble.before(save.path());
    const Bytes before = save.Read();
    const std::size_t recorded = Recorded().size();
    RunHistory([&](FakeDialog& history) {
        history.Select(IDC_SAVES, trouble.row);
        history.Click(IDC_SAVES);
        trouble.during(save.path());
        history.Click(IDC_UNDO);
        EXPECT_FALSE(history.ended());
    });
#ifndef _WIN32
    heldLock.reset();
#endif
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0].ownerTemplate, IDD_HISTORY);
    EXPECT_EQ(layer.messages[0].text.rfind(trouble.message, 0), 0u) << layer.messages[0].text;
    EXPECT_EQ(layer.messages[0].caption, "Error.");
    if (std::filesystem::exists(save.path())) {
        EXPECT_EQ(save.Read(), before);
        EXPECT_EQ(Recorded().size(), recorded);
    }
}

const auto kNothing = [](const std::string&) {};

// Another program writes the skills in slot 2, then the editor saves over that.
void SaveAfterAnotherProgram(const std::string& file) {
    SkillRecord next;
    ASSERT_TRUE(LoadSkillRecord(file.c_str(), next).ok());
    next.equipped[1] = 0x11;
    ASSERT_TRUE(SaveSkillRecord(file.c_str(), next).ok());
    next.equipped[1] = 0x27;
    SaveSession session;
    ASSERT_TRUE(SaveSkillRecord(file.c_str(), next, nullptr, nullptr, &session).ok());
}

std::vector<HistoryTrouble> Troubles() {
    std::vector<HistoryTrouble> troubles = {
        // Another program changed the skills between saves 2 and 1: undoing both would throw that away.
        {"UndoPastAGap", 1, SaveAfterAnotherProgram, kNothing,
         "Cannot undo 2 saves: the skills in \"save.sav\" were changed by another program"},
        {"FileRemoved", 0, kNothing, [](const std::string& file) { std::filesystem::remove(file); },
         "Could not undo: it could not be opened"},
    };
#ifndef _WIN32
    // Held past the wait: refused before anything is written.
    troubles.push_back({"HistoryInUse", 0, kNothing,
                        [](const std::string& file) {
                            std::string history;
                            ASSERT_TRUE(LocateHistory(file.c_str(), history).ok());
                            heldLock = std::make_unique<HeldElsewhere>(history + ".lock", false);
                            ASSERT_TRUE(heldLock->taken());
                        },
                        "Could not undo: its history of saves, "});
#endif
    return troubles;
}

INSTANTIATE_TEST_SUITE_P(History, HistoryTroubles, testing::ValuesIn(Troubles()),
                         [](const testing::TestParamInfo<HistoryTrouble>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
