// The file dialog and the editor on the in-memory backend, played by a user whose every move comes from the
// input: rows selected in any list (or none), any control pressed, Enter, Escape, the close box, other names
// typed, another program changing the skills in between, a system call failing, and the program ended at
// one.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/skill_names.h"
#include "fake/fake_dialogs.h"
#include "fuzz/fuzz_support.h"
#include "history/history.h"
#include "platform/file.h"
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
std::string statePath;

enum Move : std::uint8_t { kSelect, kPress, kEnter, kEscape, kCloseBox, kOther, kMoveCount };

// One system call of the file primitive that fails during the next move: a disk that gives out under Open or
// Save. Or the program ended ("killed") at one during the next move: the seam throws out of that call, so
// that neither it nor anything after it runs, as with a kill; the closes that unwinding makes go through, as
// the system closes what an ended process held, and ended at a close, the run ends at the call after.
struct Killed {};
// The program ended by a kill, and what the next Open finds checked: nothing else of the run is to be done.
struct Ended {};
struct Faults {
    static inline int armed = 0;   // the call to fail in the next move, from 1; 0 fails none
    static inline int failAt = 0;  // the same for this move
    static inline int code = 0;
    static inline int calls = 0;
    static inline int killArmed = 0;  // the call to end the run at in the next move, from 1; 0 for none
    static inline int killAt = 0;     // the same for this move
    static inline bool killed = false;

    static int Hook(const char* call) {
        if (killed) {
            return 0;
        }
        if (++calls == killAt) {
            if (std::strcmp(call, "close") == 0) {
                ++killAt;
            } else {
                killed = true;
                throw Killed{};
            }
        }
        return calls == failAt ? code : 0;
    }
};
constexpr int kFaultCodes[] = {EIO, ENOSPC, EACCES, EAGAIN, EFBIG, EINTR};

// The descriptors this process has open, but for the one that lists them.
std::vector<int> OpenDescriptors() {
    std::vector<int> descriptors;
    DIR* folder = opendir("/proc/self/fd");
    FUZZ_CHECK(folder != nullptr, "cannot list the open descriptors");
    while (const dirent* entry = readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != dirfd(folder)) {
            descriptors.push_back(fd);
        }
    }
    closedir(folder);
    return descriptors;
}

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
            Faults::killAt = std::exchange(Faults::killArmed, 0);
            Faults::killed = false;
            Faults::calls = 0;
            std::vector<HistoryEntry> listed;
            std::vector<int> descriptors;
            const bool killArmed = Faults::killAt != 0;
            if (killArmed) {
                (void)ReadHistory(savePath.c_str(), listed);
                descriptors = OpenDescriptors();
            }
            // What a save in this move writes; in the History window an undo's or an apply-again's skills,
            // which only the history tells.
            const SkillRecord toSave = skillRecord;
            const bool fromHistory = dialog.templateId() == IDD_HISTORY;
            systemCallFault = Faults::failAt != 0 || Faults::killAt != 0 ? Faults::Hook : nullptr;
            bool elsewhere = false;
            try {
                elsewhere = Do(dialog, op, argument);
            } catch (const Killed&) {
                if (!killArmed) {
                    throw;
                }
                systemCallFault = nullptr;
                // What the program held open goes with it, as the system closes it for an ended process:
                // a check that opens a descriptor without an owner that closes it on unwinding (it runs no
                // code that could throw) leaves it open here.
                for (const int fd : OpenDescriptors()) {
                    if (std::find(descriptors.begin(), descriptors.end(), fd) == descriptors.end()) {
                        close(fd);
                    }
                }
                CheckKilled(fileBefore, toSave, listed, fromHistory);
                // Past the moves of the dialogs this one was opened from, which may have armed a kill too.
                throw Ended{};
            }
            systemCallFault = nullptr;
            // A move that opened the editor was checked move by move inside it.
            CheckFile(fileBefore, messagesBefore, elsewhere || layer_.shown.size() != dialogsBefore,
                      fromHistory && dialog.ended());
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
                if ((op / kMoveCount) % 4 == 3) {
                    Faults::killArmed = argument + 1;
                    return false;
                }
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

    // The program ended midway through a move: the next Open resolves what it left, and finds all of the old
    // skills or all of the new, with the history listing the save exactly when the file holds it, and says
    // so once.
    void CheckKilled(const Bytes& before, SkillRecord toSave, const std::vector<HistoryEntry>& listed,
                     bool fromHistory) {
        std::string found;
        const HistoryResult recovered = RecoverInterruptedSave(savePath.c_str(), found);
        FUZZ_CHECK(recovered.ok(), recovered.error + " after" + trace_);
        bool unchanged = false;
        if (fromHistory) {
            // An undo or an apply-again that stands is the history's newest entry; one that does not leaves
            // the old skills.
            std::vector<HistoryEntry> recorded;
            (void)ReadHistory(savePath.c_str(), recorded);
            if (recorded.size() > listed.size()) {
                toSave = recorded.back().after;
            } else {
                unchanged = true;
            }
        }
        Bytes old = before;
        if (old.size() < kRegionEnd) {
            old.resize(kRegionEnd, 0);
        }
        Bytes whole = old;
        whole[kEquippedOffset] = toSave.equipped[0];
        whole[kEquippedOffset + 1] = toSave.equipped[1];
        whole[kCountOffset] = toSave.ownedCount;
        std::copy(std::begin(toSave.owned), std::end(toSave.owned), whole.begin() + kOwnedOffset);
        const Bytes now = ReadWholeFile(savePath);
        const auto differences = [&] {
            std::string text = "\nlengths " + std::to_string(before.size()) + " " +
                               std::to_string(now.size()) + " " + std::to_string(whole.size()) +
                               "; the next Open said: " + found;
            for (std::size_t i = 0; i < now.size() && i < whole.size(); ++i) {
                const int was = i < before.size() ? before[i] : -1;
                if (now[i] != was || now[i] != whole[i]) {
                    text += "\nbyte " + std::to_string(i) + ": was " + std::to_string(was) + ", is " +
                            std::to_string(now[i]) + ", the save's " + std::to_string(whole[i]);
                }
            }
            return text;
        };
        FUZZ_CHECK(now == before || (!unchanged && now == whole),
                   "the next Open finds part of a save, killed after" + trace_ + differences());
        std::vector<HistoryEntry> after;
        (void)ReadHistory(savePath.c_str(), after);
        const bool saved = now != before && whole != old;
        FUZZ_CHECK(after.size() == listed.size() + (saved ? 1 : 0),
                   "the history lists " + std::to_string(after.size()) + " saves, " +
                       std::to_string(listed.size()) + " before a save that " +
                       (saved ? "stands" : "did not") + ", killed after" + trace_);
        std::string again;
        (void)RecoverInterruptedSave(savePath.c_str(), again);
        FUZZ_CHECK(again.empty(), "said again: " + again + ", killed after" + trace_);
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
    void CheckFile(const Bytes& before, std::size_t messagesBefore, bool changedElsewhere,
                   bool historyEnded) {
        const Bytes after = ReadWholeFile(savePath);
        std::string why;
        FUZZ_CHECK(OnlySkillBytesChanged(original_, after, why), why + " after" + trace_);
        if (changedElsewhere) {
            return;
        }
        // The History window ends after an undo or an apply-again that stands, and says so in the editor
        // rather than in a message box.
        const bool saved =
            (historyEnded && after != before) ||
            (layer_.messages.size() > messagesBefore && layer_.messages.back().text == "File Saved!");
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
    statePath = ScratchFolder() + "/state";
    setenv("XDG_STATE_HOME", statePath.c_str(), 1);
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
    // A history of the file's own: what an input records is that input's.
    std::filesystem::remove_all(statePath);

    // A fresh run of the program, as a new process would have it, with nothing armed by the input before.
    StartFreshRun();
    Faults::armed = 0;
    Faults::killArmed = 0;

    const int freeDescriptor = LowestFreeDescriptor();
    FakeDialogLayer layer;
    User user(input, layer, original);
    layer.user = [&](FakeDialog& dialog) { user.Play(dialog); };
    try {
        const int status = OrvaneMain(layer, savePath);
        FUZZ_CHECK(status == 0, "exit status " + std::to_string(status) + " after" + user.trace());
    } catch (const Ended&) {
        // Ended midway, and checked then.
    }
    FUZZ_CHECK(LowestFreeDescriptor() == freeDescriptor, "a descriptor was left open after" + user.trace());
    std::string why;
    FUZZ_CHECK(OnlySkillBytesChanged(original, ReadWholeFile(savePath), why), why + " after" + user.trace());
    return 0;
}
