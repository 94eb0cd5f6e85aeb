// The file dialog and the editor on the in-memory backend, played by a user whose every move comes from the
// input: rows selected in any list (or none), any control pressed, Enter, Escape, the close box, other names
// typed, and another program changing the skills in between.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/skill_names.h"
#include "fake/fake_dialogs.h"
#include "fuzz/fuzz_support.h"
#include "record/save_file.h"
#include "resources/dialog_templates.h"
#include "support/fresh_run.h"
#include "ui/dialog_ids.h"
#include "ui/orvane.h"

namespace {

// The fake checks its own use with GoogleTest's assertions; here there is no test to fail, so a failed one
// stops the run.
class StopOnFailure : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (result.failed()) {
            FuzzFailure("fake dialog layer", result.file_name() ? result.file_name() : "?",
                        result.line_number(), result.message());
        }
    }
};

constexpr std::size_t kLengths[] = {kRegionEnd, 200, 0, 121, 125, 140};

std::string savePath;
std::string missingPath;

enum Move : std::uint8_t { kSelect, kPress, kEnter, kEscape, kCloseBox, kOther, kMoveCount };

// One system call of the file primitive that fails during the next move: a disk that gives out under Open or
// Save.
struct Faults {
    static inline int armed = 0;   // the call to fail in the next move, from 1; 0 fails none
    static inline int failAt = 0;  // the same for this move
    static inline int code = 0;
    static inline int calls = 0;

    static int Hook(const char*) { return ++calls == failAt ? code : 0; }
};
constexpr int kFaultCodes[] = {EIO, ENOSPC, EACCES, EAGAIN, EFBIG, EINTR};

class User {
  public:
    User(InputReader& input, FakeDialogLayer& layer, const Bytes& original)
        : input_(input), layer_(layer), original_(original) {}

    void Play(FakeDialog& dialog) {
        systemCallFault = nullptr;
        if (dialog.templateId() == IDD_EDITOR) {
            CheckEditor(dialog);
        }
        while (!dialog.ended() && input_.size() >= 2) {
            const std::uint8_t op = input_.Byte();
            const std::uint8_t argument = input_.Byte();
            const std::size_t messagesBefore = layer_.messages.size();
            const std::size_t dialogsBefore = layer_.shown.size();
            const Bytes fileBefore = ReadWholeFile(savePath);
            trace_ += " " + std::to_string(dialog.templateId()) + ":" + std::to_string(op % kMoveCount) +
                      "/" + std::to_string(argument);
            // The fault armed by the move before applies to this move alone, not to a dialog it opens.
            Faults::failAt = std::exchange(Faults::armed, 0);
            Faults::calls = 0;
            systemCallFault = Faults::failAt != 0 ? Faults::Hook : nullptr;
            const bool elsewhere = Do(dialog, op, argument);
            systemCallFault = nullptr;
            // A move that opened the editor was checked move by move inside it.
            CheckFile(fileBefore, messagesBefore, elsewhere || layer_.shown.size() != dialogsBefore);
            if (dialog.templateId() == IDD_EDITOR && !dialog.ended()) {
                CheckEditor(dialog);
            }
        }
    }

    const std::string& trace() const { return trace_; }

  private:
    // True when the move was another program's, which changes the file behind the editor's back.
    bool Do(FakeDialog& dialog, std::uint8_t op, std::uint8_t argument) {
        const DialogTemplate& tmpl = *FindDialogTemplate(dialog.templateId());
        switch (op % kMoveCount) {
            case kSelect: {
                std::vector<int> lists;
                for (int i = 0; i < tmpl.controlCount; ++i) {
                    if (tmpl.controls[i].kind == ControlKind::ListBox) {
                        lists.push_back(tmpl.controls[i].id);
                    }
                }
                if (lists.empty()) {
                    return false;
                }
                const int list = lists[(op / kMoveCount) % lists.size()];
                const int rows = static_cast<int>(dialog.Rows(list).size());
                // One choice past the last row is no selection at all.
                const int row = (argument | ((op >> 7) << 8)) % (rows + 1);
                dialog.Select(list, row == rows ? kNoSelection : row);
                return false;
            }
            case kPress: {
                const int choices = tmpl.controlCount + 2;
                const int pick = argument % choices;
                const int id = pick < tmpl.controlCount
                                   ? tmpl.controls[pick].id
                                   : (pick == tmpl.controlCount ? IDC_PLATFORM_OK : IDC_PLATFORM_CANCEL);
                dialog.Click(id);
                return false;
            }
            case kEnter:
                // Enter presses the default button where there is one.
                dialog.Click(dialog.templateId() == IDD_FILE ? IDC_OPEN : IDC_PLATFORM_OK);
                return false;
            case kEscape:
                dialog.Click(IDC_PLATFORM_CANCEL);
                return false;
            case kCloseBox:
                dialog.CloseBox();
                return false;
            default:
                if ((op / kMoveCount) % 2 != 0) {
                    Faults::armed = argument % 16 + 1;
                    Faults::code = kFaultCodes[argument / 16 % std::size(kFaultCodes)];
                    return false;
                }
                if (dialog.templateId() == IDD_FILE) {
                    TypeName(dialog, argument);
                    return false;
                }
                ChangeSkillsElsewhere(argument);
                return true;
        }
    }

    void TypeName(FakeDialog& dialog, std::uint8_t argument) {
        const std::string names[] = {savePath, missingPath, ScratchFolder(), "",
                                     savePath + std::string(300, 'y')};
        dialog.Type(IDC_FILENAME, names[argument % std::size(names)]);
    }

    // Another program writes the skill bytes of a whole region; nothing else.
    void ChangeSkillsElsewhere(std::uint8_t argument) {
        if (ReadWholeFile(savePath).size() < kRegionEnd) {
            return;
        }
        std::uint8_t equipped[kEquippedSlots + 1] = {
            argument, static_cast<std::uint8_t>(argument ^ 0x55),
            static_cast<std::uint8_t>(argument % (kOwnedCapacity + 2))};
        std::uint8_t owned[kOwnedCapacity];
        std::memset(owned, argument, sizeof owned);
        const int fd = open(savePath.c_str(), O_WRONLY | O_CLOEXEC);
        FUZZ_CHECK(fd >= 0, "cannot open the save file");
        FUZZ_CHECK(pwrite(fd, equipped, sizeof equipped, kEquippedOffset) == sizeof equipped &&
                       pwrite(fd, owned, sizeof owned, kOwnedOffset) == sizeof owned,
                   "cannot write the save file");
        close(fd);
    }

    // The lists show the record exactly.
    void CheckEditor(FakeDialog& editor) {
        std::vector<std::string> owned;
        for (int i = 0; i < VisibleOwnedCount(skillRecord); ++i) {
            owned.emplace_back(SkillNames[skillRecord.owned[i]]);
        }
        const std::vector<std::string> equipped = {SkillNames[skillRecord.equipped[0]],
                                                   SkillNames[skillRecord.equipped[1]]};
        FUZZ_CHECK(editor.Rows(IDC_OWNED) == owned, "owned list differs from the record after" + trace_);
        FUZZ_CHECK(editor.Rows(IDC_EQUIPPED) == equipped,
                   "equipped list differs from the record after" + trace_);
        FUZZ_CHECK(editor.Rows(IDC_CATALOGUE).size() == kSkillCount, "catalogue rows after" + trace_);
        FUZZ_CHECK(editor.owner() != nullptr && !editor.owner()->enabled(), "file dialog enabled" + trace_);
    }

    // The file changes only in its skill bytes, and only through a save that says it saved.
    void CheckFile(const Bytes& before, std::size_t messagesBefore, bool changedElsewhere) {
        const Bytes after = ReadWholeFile(savePath);
        std::string why;
        FUZZ_CHECK(OnlySkillBytesChanged(original_, after, why), why + " after" + trace_);
        if (changedElsewhere) {
            return;
        }
        const bool saved =
            layer_.messages.size() > messagesBefore && layer_.messages.back().text == "File Saved!";
        if (!saved) {
            // Unless a failed save says that putting the old skills back failed as well.
            const bool restoreFailed =
                layer_.messages.size() > messagesBefore &&
                layer_.messages.back().text.find("putting the old skills back failed") != std::string::npos;
            FUZZ_CHECK(after == before || restoreFailed, "the file changed without a save after" + trace_);
            return;
        }
        SkillRecord onDisk;
        FUZZ_CHECK(LoadSkillRecord(savePath.c_str(), onDisk).ok() && onDisk == skillRecord &&
                       fileRecord == skillRecord,
                   "saved skills differ from the editor's after" + trace_);
    }

    InputReader& input_;
    FakeDialogLayer& layer_;
    const Bytes& original_;
    std::string trace_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::UnitTest::GetInstance()->listeners().Append(new StopOnFailure);
    savePath = ScratchFolder() + "/save.sav";
    missingPath = ScratchFolder() + "/missing.sav";
    // The editor records its saves in a history; it is kept under here, never in a real home, where every
    // process's new scratch file would leave one more.
    setenv("XDG_STATE_HOME", (ScratchFolder() + "/state").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    // The file: a pattern with the skill region taken from the input; small counts are likelier.
    Bytes original = PatternBytes(kLengths[input.Byte() % std::size(kLengths)]);
    for (std::uint32_t offset = kEquippedOffset; offset < kRegionEnd; ++offset) {
        std::uint8_t value = input.Byte();
        if (offset == kCountOffset && value < 0x80) {
            value %= kOwnedCapacity + 2;
        }
        if (offset < original.size() && (offset <= kCountOffset || offset >= kOwnedOffset)) {
            original[offset] = value;
        }
    }
    WriteWholeFile(savePath, original);

    // A fresh run of the program, as a new process would have it.
    StartFreshRun();

    const int freeDescriptor = LowestFreeDescriptor();
    FakeDialogLayer layer;
    User user(input, layer, original);
    layer.user = [&](FakeDialog& dialog) { user.Play(dialog); };
    const int status = OrvaneMain(layer, savePath);
    FUZZ_CHECK(status == 0, "exit status " + std::to_string(status) + " after" + user.trace());
    FUZZ_CHECK(LowestFreeDescriptor() == freeDescriptor, "a descriptor was left open after" + user.trace());
    std::string why;
    FUZZ_CHECK(OnlySkillBytesChanged(original, ReadWholeFile(savePath), why), why + " after" + user.trace());
    return 0;
}
