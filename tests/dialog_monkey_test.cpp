// A monkey on the editor through the in-memory backend: random rows selected or none, every button, Enter,
// Escape, stray commands, the close box, and another program writing to the file in between. After every
// action the three lists, the selections, the record and the messages must be what the reference model
// says, and after every save the whole file.
//
// ORVANE_SEED replays a run; ORVANE_MONKEY_RUNS sets how many times the program is started. A failure names
// the run's own seed, which replays that run alone with ORVANE_MONKEY_RUNS=1.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake/fake_dialogs.h"
#include "support/editor_model.h"
#include "support/fresh_run.h"
#include "ui/orvane.h"

// Fewer on Windows, where each save costs some milliseconds.
#ifndef ORVANE_DEFAULT_MONKEY_RUNS
#ifdef _WIN32
#define ORVANE_DEFAULT_MONKEY_RUNS 30
#else
#define ORVANE_DEFAULT_MONKEY_RUNS 200
#endif
#endif

namespace {

using model::OneIn;
using model::Uniform;

constexpr int kLists[] = {IDC_CATALOGUE, IDC_OWNED, IDC_EQUIPPED};

// One start of the program on a new file: Open, then random actions in the editor until it ends.
class MonkeyRun {
  public:
    MonkeyRun(std::uint64_t seed, const std::string& path)
        : rng_(seed), path_(path), model_(model::MakeAnyFile(rng_, path_)) {}

    void Run() {
        // Fresh globals, as a new process has.
        StartFreshRun();
        bool editorShown = false;
        layer_.user = [&](FakeDialog& dialog) {
            if (dialog.templateId() == IDD_FILE) {
                dialog.Click(IDC_OPEN);
            } else {
                editorShown = true;
                Play(dialog);
            }
        };
        EXPECT_EQ(OrvaneMain(layer_, path_), 0);
        EXPECT_TRUE(editorShown);
        // Leaving saves nothing.
        const std::string difference = model::FileDifference(path_, model_.file.bytes);
        EXPECT_TRUE(difference.empty()) << "after the editor closed: " << difference;
    }

  private:
    void Play(FakeDialog& editor) {
        model_.catalogue = editor.Rows(IDC_CATALOGUE);
        ASSERT_TRUE(model::IsWholeCatalogue(model_.catalogue));
        Check(editor);
        const long long actions = Uniform(rng_, 1, 150);
        for (long long i = 0; i < actions && !testing::Test::HasFailure(); ++i) {
            SCOPED_TRACE("action " + std::to_string(i));
            if (Act(editor)) {
                EXPECT_TRUE(editor.ended()) << "the editor stayed open";
                return;
            }
            EXPECT_FALSE(editor.ended()) << "the editor ended on a command that does not end it";
            Check(editor);
        }
    }

    // Does one random thing; true when it was one that ends the editor.
    bool Act(FakeDialog& editor) {
        const std::size_t messagesBefore = layer_.messages.size();
        std::string expectedMessage;
        switch (Uniform(rng_, 0, 15)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4: {
                const int list = kLists[Uniform(rng_, 0, 2)];
                const long long rows = static_cast<long long>(editor.Rows(list).size());
                const int row =
                    rows == 0 || OneIn(rng_, 6) ? kNoSelection : static_cast<int>(Uniform(rng_, 0, rows - 1));
                SCOPED_TRACE("select row " + std::to_string(row) + " of list " + std::to_string(list));
                editor.Select(list, row);
                model_.selection[list] = row;
                break;
            }
            case 5:
                // Another program writes to the file while the editor is open, now and then the same skills.
                if (OneIn(rng_, 4)) {
                    model::OtherProgramSaves(path_, model_.file, model_.skills);
                } else {
                    model::OtherProgramWrites(rng_, path_, model_.file);
                }
                break;
            case 6:
                if (OneIn(rng_, 8)) {
                    // The end: Exit, or the close box.
                    if (OneIn(rng_, 2)) {
                        editor.Click(IDC_EXIT);
                    } else {
                        editor.CloseBox();
                    }
                    return true;
                }
                [[fallthrough]];
            default: {
                // A button, Enter (the platform's OK), Escape (its cancel), a list's own notification, or
                // a command no control of the editor sends.
                static constexpr int kCommands[] = {IDC_ADD_SKILL,
                                                    IDC_ADD_SKILL,
                                                    IDC_DELETE_SKILL,
                                                    IDC_DELETE_SKILL,
                                                    IDC_EQUIP1,
                                                    IDC_EQUIP2,
                                                    IDC_SAVE,
                                                    IDC_SAVE,
                                                    IDC_EQUIPPED,
                                                    IDC_CATALOGUE,
                                                    IDC_OWNED,
                                                    IDC_PLATFORM_OK,
                                                    IDC_PLATFORM_CANCEL,
                                                    0,
                                                    IDC_OPEN,
                                                    IDC_EQUIP2 + 1};
                const int id = kCommands[Uniform(rng_, 0, std::size(kCommands) - 1)];
                SCOPED_TRACE("command " + std::to_string(id));
                expectedMessage = model_.Command(id);
                EXPECT_FALSE(editor.Send(DialogMessage::Command, id)) << "commands return false";
                if (id == IDC_SAVE) {
                    const std::string difference = model::FileDifference(path_, model_.file.bytes);
                    EXPECT_TRUE(difference.empty()) << "after Save: " << difference;
                }
                break;
            }
        }
        const std::size_t expectedCount = messagesBefore + (expectedMessage.empty() ? 0 : 1);
        EXPECT_EQ(layer_.messages.size(), expectedCount) << "one message for a save, none otherwise";
        if (!expectedMessage.empty() && layer_.messages.size() == expectedCount) {
            const ShownMessage& shown = layer_.messages.back();
            EXPECT_EQ(shown.ownerTemplate, IDD_EDITOR);
            EXPECT_EQ(shown.text, expectedMessage);
            EXPECT_EQ(shown.caption, model::Editor::CaptionOf(expectedMessage));
        }
        return false;
    }

    // The lists show the model's skills, the catalogue never changes, and only the user selects.
    void Check(FakeDialog& editor) {
        EXPECT_EQ(editor.Rows(IDC_OWNED), model_.OwnedRows());
        EXPECT_EQ(editor.Rows(IDC_EQUIPPED), model_.EquippedRows());
        EXPECT_EQ(editor.Rows(IDC_CATALOGUE), model_.catalogue);
        for (const int list : kLists) {
            EXPECT_EQ(editor.Selection(list), model_.selection[list]) << "selection of list " << list;
        }
        EXPECT_TRUE(model::SkillsOf(skillRecord) == model_.skills)
            << "record " << model::Describe(model::SkillsOf(skillRecord)) << "\nmodel  "
            << model::Describe(model_.skills);
        EXPECT_TRUE(model::SkillsOf(fileRecord) == model_.saved)
            << "as saved " << model::Describe(model::SkillsOf(fileRecord)) << "\nmodel    "
            << model::Describe(model_.saved);
    }

    model::Rng rng_;
    std::string path_;
    model::Editor model_;
    FakeDialogLayer layer_;
};

}  // namespace

TEST(DialogMonkey, ListsRecordAndFileFollowTheModel) {
    const std::uint64_t seed = model::SeedFromEnvironment();
    const std::size_t runs = model::CountFromEnvironment("ORVANE_MONKEY_RUNS", ORVANE_DEFAULT_MONKEY_RUNS);
    model::ScratchFolder folder;
    const std::string path = folder.File("save.sav");
    for (std::size_t i = 0; i < runs && !HasFailure(); ++i) {
        const std::uint64_t runSeed = model::RunSeed(seed, i);
        SCOPED_TRACE("run " + std::to_string(i) + " of seed " + std::to_string(seed) +
                     "; replay it alone with ORVANE_SEED=" + std::to_string(runSeed) +
                     " ORVANE_MONKEY_RUNS=1");
        MonkeyRun(runSeed, path).Run();
    }
}
