// A save file of any length and content: loaded, edited by a sequence of edits taken from the input, saved
// one of the ways the programs save (its system calls failing, a request to end the process made, or the
// run ended at one of its system calls, where the input says), and loaded again.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/file.h"
#include "record/save_form.h"
#include "record/skill_record.h"

namespace {

enum class SaveWay : std::uint8_t { Plain, Expected, Stale, Edit };

struct Step {
    std::uint8_t op;
    std::uint8_t argument;
};

std::string savePath;

// System calls of the save that fail: bit n of `mask` fails call n + 1, with `code`. Loads that check the
// result run without them.
// A request to end the process (SIGHUP, with a handler of the harness's own in place of the default) made
// before call `at` of the save (from 1; 0 for none). A save holds such a request from its first write until
// it has let the file go, so the handler, which reads the file, must find it as the save left it; before the
// first write it is acted on at once.
struct Request {
    static inline int at = 0;
    static inline bool held = false;  // made once the save has begun writing
    static inline volatile std::sig_atomic_t raised = 0;
    static inline volatile std::sig_atomic_t handled = 0;
    static inline std::uint8_t seen[4096];
    static inline ssize_t seenLength = 0;

    static void Handle(int) {
        handled = handled + 1;
        const int fd = open(savePath.c_str(), O_RDONLY | O_CLOEXEC);
        seenLength = fd >= 0 ? pread(fd, seen, sizeof seen, 0) : -1;
        if (fd >= 0) {
            close(fd);
        }
    }
};

// The run ended ("killed") before call `at` of the save (from 1; 0 for none): the seam throws out of that
// call, so that neither it nor anything after it runs, as with a kill. The closes that unwinding makes go
// through, as the system closes what an ended process held; ended at a close, the run ends at the call after.
struct Killed {};
struct Kill {
    static inline int at = 0;
    static inline bool done = false;
};

struct Faults {
    static inline std::uint32_t mask = 0;
    static inline int code = 0;
    static inline int calls = 0;
    static inline bool wrote = false;

    static int Hook(const char* name) {
        if (Kill::done) {
            return 0;
        }
        const int call = calls++;
        if (call + 1 == Kill::at) {
            if (std::strcmp(name, "close") == 0) {
                ++Kill::at;
            } else {
                Kill::done = true;
                throw Killed{};
            }
        }
        if (call + 1 == Request::at) {
            // The hold begins with the save's writing, before its first write is made.
            Request::held = wrote || std::strcmp(name, "pwrite") == 0;
            Request::raised = 1;
            std::raise(SIGHUP);
        }
        wrote = wrote || std::strcmp(name, "pwrite") == 0;
        return call < 32 && (mask >> call & 1) != 0 ? code : 0;
    }
};
constexpr int kFaultCodes[] = {EIO, ENOSPC, EINTR, EAGAIN, EACCES, EFBIG, EBADF, EROFS};

std::string Describe(const SkillRecord& record) {
    // Appended piece by piece: GCC 12 at -O3 takes a chain of string + for an overlapping copy.
    std::string text = "count ";
    text += std::to_string(record.ownedCount);
    text += ", equipped ";
    text += std::to_string(record.equipped[0]);
    text += ' ';
    text += std::to_string(record.equipped[1]);
    text += ", owned";
    for (SkillId id : record.owned) {
        text += ' ';
        text += std::to_string(id);
    }
    return text;
}

// What the record holds for `bytes`, with `fill` where the file ends before a field.
SkillRecord RecordOfBytes(const Bytes& bytes, std::uint8_t fill) {
    const auto at = [&](std::uint32_t offset) { return offset < bytes.size() ? bytes[offset] : fill; };
    SkillRecord record;
    record.ownedCount = at(kCountOffset);
    for (int slot = 0; slot < kEquippedSlots; ++slot) {
        record.equipped[slot] = at(kEquippedOffset + slot);
    }
    for (int i = 0; i < kOwnedCapacity; ++i) {
        record.owned[i] = at(kOwnedOffset + i);
    }
    return record;
}

// One edit, checked against what it should do to the record.
void Apply(SkillRecord& record, Step step) {
    const SkillRecord old = record;
    const int visible = std::min<int>(old.ownedCount, kOwnedCapacity);
    // Words for a failure, made only then: the fuzzer runs this millions of times.
    const auto detail = [&] {
        return "step " + std::to_string(step.op % 3) + "/" + std::to_string(step.argument) + " on " +
               Describe(old) + " gave " + Describe(record);
    };
    SkillRecord expected = old;
    switch (step.op % 3) {
        case 0: {
            const EditResult result = AppendOwnedSkill(record, step.argument);
            FUZZ_CHECK((result == EditResult::ListFull) == (old.ownedCount >= kOwnedCapacity), detail());
            if (result == EditResult::Done) {
                expected.owned[visible] = step.argument;
                expected.ownedCount = static_cast<std::uint8_t>(visible + 1);
            } else {
                FUZZ_CHECK(result == EditResult::ListFull, detail());
            }
            break;
        }
        case 1: {
            // Rows past either end as well as inside.
            const int row = static_cast<std::int8_t>(step.argument);
            const EditResult result = DeleteOwnedSkill(record, row);
            if (visible == 0) {
                FUZZ_CHECK(result == EditResult::ListEmpty, detail());
            } else if (row < 0 || row >= visible) {
                FUZZ_CHECK(result == EditResult::NoSuchRow, detail());
            } else {
                FUZZ_CHECK(result == EditResult::Done, detail());
                std::copy(old.owned + row + 1, old.owned + visible, expected.owned + row);
                expected.owned[visible - 1] = 0;
                expected.ownedCount = static_cast<std::uint8_t>(visible - 1);
            }
            break;
        }
        default:
            SetEquippedSkill(record, step.argument & 1, static_cast<SkillId>(step.argument >> 1));
            expected.equipped[step.argument & 1] = static_cast<SkillId>(step.argument >> 1);
            break;
    }
    FUZZ_CHECK(record == expected, detail() + ", not " + Describe(expected));
}

// The save's journal and its record of saves, kept here: the journal holds what the save was about to write
// from before its first write until it has ended whole or been put back; `recorded` holds a save that
// changed skills once it is on the disk, until it is undone.
struct Journal final : SaveHook, RecoveryHook {
    static inline bool kept = false;
    static inline SaveReport planned;
    static inline bool recorded = false;

    bool WriteJournal(const char*, const SaveReport& report) override {
        kept = true;
        planned = report;
        return true;
    }
    void Record(const char*, const SaveReport& report) override {
        recorded = !(report.before == report.after);
    }
    void TakeBack(const char*, const SaveReport&) override { recorded = false; }
    void RemoveJournal(const char*) override { kept = false; }

    bool Find(const SaveFile&, SaveReport& save) override {
        save = planned;
        return kept;
    }
    void Resolved(const char*, const SaveReport& save, Resolution resolution) override {
        recorded = resolution == Resolution::KeptNew ? recorded || !(save.before == save.after) : false;
        kept = false;
    }
};

// What the file holds once `record` is saved into `before`: the region written, a short file grown to its
// end with zeros.
Bytes SavedBytes(const Bytes& before, const SkillRecord& record) {
    Bytes bytes = before;
    if (bytes.size() < kRegionEnd) {
        bytes.resize(kRegionEnd, 0);
    }
    bytes[kEquippedOffset] = record.equipped[0];
    bytes[kEquippedOffset + 1] = record.equipped[1];
    bytes[kCountOffset] = record.ownedCount;
    std::copy(std::begin(record.owned), std::end(record.owned), bytes.begin() + kOwnedOffset);
    return bytes;
}

bool StartsCompressed(const Bytes& file) {
    return HasCompressedMagic(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

// A file that begins as a compressed save: read through its compression when it can be, else refused by the
// test, the load and every save with nothing written. Its edits are made with the system calls untouched;
// the failures, requests and ends of a save are the plain file's business above, and the tests' over
// compressed saves.
void CheckCompressed(const Bytes& before, const std::vector<Step>& steps, std::uint8_t header) {
    const std::string_view text(reinterpret_cast<const char*>(before.data()), before.size());
    CompressedSave save;
    const DamageFound damage = Decompress(text, save);
    const auto where = [&] {
        return "compressed file of " + std::to_string(before.size()) + " bytes, " + std::to_string(steps.size()) +
               " steps, " + DescribeDamage(damage);
    };
    SkillRecord record;
    const FileResult loaded = LoadSkillRecord(savePath.c_str(), record);
    const Bytes memory(save.memory.begin(), save.memory.end());
    SkillRecord edited = RecordOfBytes(memory, 0);
    for (const Step step : steps) {
        Apply(edited, step);
    }
    const FileResult saved = (header & 0x40) != 0
                                 ? SaveSkillRecord(savePath.c_str(), edited)
                                 : EditSkillRecord(savePath.c_str(), [&](SkillRecord& r) {
                                       r = edited;
                                       return true;
                                   });
    const Bytes after = ReadWholeFile(savePath);
    if (damage.damage != Damage::None) {
        FUZZ_CHECK(loaded.error == FileError::NotSaveMemory && CanOpenForUpdate(savePath.c_str()).error ==
                                                                   FileError::NotSaveMemory,
                   "a damaged compressed save was taken\n" + where());
        FUZZ_CHECK(saved.error == FileError::NotSaveMemory && after == before,
                   "a damaged compressed save was written: " + DescribeFileResult(saved) + "\n" + where());
        return;
    }
    FUZZ_CHECK(loaded.ok() && record == RecordOfBytes(memory, 0), "load: " + DescribeFileResult(loaded) + "\n" + where());
    FUZZ_CHECK(saved.ok(), "save failed: " + DescribeFileResult(saved) + "\n" + where());
    CompressedSave written;
    const std::string_view now(reinterpret_cast<const char*>(after.data()), after.size());
    FUZZ_CHECK(HasCompressedMagic(now) && Decompress(now, written).damage == Damage::None,
               "the save did not keep the file compressed\n" + where());
    const Bytes expected = SavedBytes(memory, edited);
    FUZZ_CHECK(Bytes(written.memory.begin(), written.memory.end()) == expected && written.chunkSize == save.chunkSize,
               "the save memory is not what the edit makes of it\n" + where());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    savePath = ScratchFolder() + "/save.sav";
    struct sigaction handler {};
    handler.sa_handler = Request::Handle;
    sigaction(SIGHUP, &handler, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int freeDescriptor = LowestFreeDescriptor();
    InputReader input(data, size);
    const std::uint8_t header = input.Byte();
    const auto way = static_cast<SaveWay>(header % 4);
    Faults::mask = 0;
    Request::at = 0;
    if ((header & 0x80) != 0) {
        for (int i = 0; i < 4; ++i) {
            Faults::mask = Faults::mask << 8 | input.Byte();
        }
        const std::uint8_t code = input.Byte();
        Faults::code = kFaultCodes[code % std::size(kFaultCodes)];
        Request::at = code >> 3;
    }
    // Bits 2-6 of the header at 1 end the run at the call the next byte names; the other values leave it
    // whole (the inputs of past faults have some of them). A request to end the process is not made then:
    // unwinding is no way for a process to end.
    Kill::at = 0;
    Kill::done = false;
    if ((header >> 2 & 0x1F) == 1) {
        Kill::at = input.Byte();
        Request::at = 0;
    }
    std::vector<Step> steps(std::min<std::size_t>(input.Byte(), input.size() / 2));
    for (Step& step : steps) {
        step.op = input.Byte();
        step.argument = input.Byte();
    }
    const Bytes before = input.Rest();
    WriteWholeFile(savePath, before);
    // A DeSmuME save too short before its footer is refused, and nothing is written into it.
    if (before.size() >= kDesmumeFooterEnd.size() && before.size() < kRegionEnd + kDesmumeFooterSize &&
        std::equal(kDesmumeFooterEnd.begin(), kDesmumeFooterEnd.end(),
                   before.end() - static_cast<std::ptrdiff_t>(kDesmumeFooterEnd.size()))) {
        SkillRecord record;
        FUZZ_CHECK(LoadSkillRecord(savePath.c_str(), record).error == FileError::NotSaveMemory &&
                       SaveSkillRecord(savePath.c_str(), record).error == FileError::NotSaveMemory &&
                       ReadWholeFile(savePath) == before,
                   "a DeSmuME save too short before its footer was taken");
        return 0;
    }
    if (StartsCompressed(before)) {
        CheckCompressed(before, steps, header);
        FUZZ_CHECK(LowestFreeDescriptor() == freeDescriptor, "a descriptor was left open");
        return 0;
    }
    const auto where = [&] {
        return "file of " + std::to_string(before.size()) + " bytes, " + std::to_string(steps.size()) +
               " steps, way " + std::to_string(static_cast<int>(way));
    };

    // Past the end of a short file a load keeps what the record held.
    for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xEE}}) {
        SkillRecord record;
        std::fill_n(reinterpret_cast<std::uint8_t*>(&record), sizeof record, fill);
        const FileResult loaded = LoadSkillRecord(savePath.c_str(), record);
        FUZZ_CHECK(loaded.ok(), "load failed: " + DescribeFileResult(loaded) + "\n" + where());
        FUZZ_CHECK(record == RecordOfBytes(before, fill), "loaded " + Describe(record) + "\n" + where());
    }
    const SkillRecord loaded = RecordOfBytes(before, 0);
    SkillRecord edited = loaded;
    for (const Step step : steps) {
        Apply(edited, step);
    }

    FileResult saved;
    SaveReport report;
    bool written = true;
    Faults::calls = 0;
    Faults::wrote = false;
    Request::raised = 0;
    Request::handled = 0;
    Journal::kept = false;
    Journal::recorded = false;
    Journal journal;
    systemCallFault = Faults::mask != 0 || Request::at != 0 || Kill::at != 0 ? Faults::Hook : nullptr;
    try {
        switch (way) {
            case SaveWay::Plain:
                saved = SaveSkillRecord(savePath.c_str(), edited, nullptr, &report, &journal);
                break;
            case SaveWay::Expected:
                saved = SaveSkillRecord(savePath.c_str(), edited, &loaded, &report, &journal);
                break;
            case SaveWay::Stale: {
                // Skills someone else's edit would have left: refused, unless the file already holds the
                // result.
                SkillRecord stale = loaded;
                stale.ownedCount ^= 1;
                written = edited == loaded;
                saved = SaveSkillRecord(savePath.c_str(), edited, &stale, &report, &journal);
                if (!written && !Kill::done) {
                    FUZZ_CHECK(saved.error == FileError::Changed || (Faults::mask != 0 && !saved.ok()),
                               DescribeFileResult(saved) + "\n" + where());
                }
                break;
            }
            case SaveWay::Edit: {
                // The same edits run under the edit's own hold on the file; none at all means nothing to
                // write.
                bool changed = true;
                written = !steps.empty();
                saved = EditSkillRecord(
                    savePath.c_str(),
                    [&](SkillRecord& record) {
                        FUZZ_CHECK(record == loaded, "edit got " + Describe(record) + "\n" + where());
                        for (const Step step : steps) {
                            Apply(record, step);
                        }
                        return !steps.empty();
                    },
                    &changed, &report, &journal);
                FUZZ_CHECK(changed == (written && saved.ok()), where());
                break;
            }
        }
    } catch (const Killed&) {
    }
    systemCallFault = nullptr;
    // Ended midway, or failed and not put back: the next load resolves what was left, and then finds all of
    // the old skills or all of the new, recorded exactly when they are the new.
    const auto resolveAndCheck = [&] {
        FUZZ_CHECK(LowestFreeDescriptor() == freeDescriptor, "a descriptor was left open\n" + where());
        Resolution resolution = Resolution::None;
        const FileResult recovered = RecoverSkillRecord(savePath.c_str(), journal, &resolution);
        FUZZ_CHECK(recovered.ok(), "recovery failed: " + DescribeFileResult(recovered) + "\n" + where());
        const Bytes now = ReadWholeFile(savePath);
        const Bytes whole = SavedBytes(before, edited);
        const bool isNew = written && now == whole;
        FUZZ_CHECK(isNew || now == before, "the file holds part of the save after the next load\n" + where());
        FUZZ_CHECK(resolution != Resolution::ChangedSince, where());
        FUZZ_CHECK(resolution != Resolution::KeptNew || isNew, where());
        FUZZ_CHECK(resolution == Resolution::KeptNew || resolution == Resolution::None || now == before,
                   where());
        FUZZ_CHECK(Journal::recorded == (isNew && !(loaded == edited)),
                   std::string("the save is ") + (Journal::recorded ? "" : "not ") +
                       "recorded, and the file holds " + (isNew ? "it" : "the old skills") + "\n" + where());
    };
    if (Kill::done) {
        resolveAndCheck();
        return 0;
    }
    if (Request::raised != 0) {
        FUZZ_CHECK(Request::handled == 1, "a request to end the process was not acted on\n" + where());
        const Bytes now = Request::held ? ReadWholeFile(savePath) : before;
        const std::size_t length = std::min(now.size(), sizeof Request::seen);
        FUZZ_CHECK(
            Request::seenLength == static_cast<ssize_t>(length) &&
                std::equal(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(length), Request::seen),
            std::string("a request to end the process was acted on ") +
                (Request::held ? "before the save was over" : "late") + "\n" + where());
    }
    // Whatever became of the save, the file is let go.
    FUZZ_CHECK(LowestFreeDescriptor() == freeDescriptor,
               "a descriptor was left open: " + DescribeFileResult(saved) + "\n" + where());
    if (!saved.ok() && saved.error != FileError::Changed) {
        // A failed system call: the failure is reported and the file is as it was, unless putting it back
        // failed too, which is then said.
        FUZZ_CHECK(Faults::mask != 0, "save failed: " + DescribeFileResult(saved) + "\n" + where());
        const Bytes after = ReadWholeFile(savePath);
        std::string why;
        FUZZ_CHECK(OnlySkillBytesChanged(before, after, why), why + "\n" + where());
        FUZZ_CHECK(saved.restoreFailed || after == before,
                   "a failed save (" + DescribeFileResult(saved) + ") left the file changed\n" + where());
        FUZZ_CHECK(Journal::kept == saved.restoreFailed,
                   "the journal goes once the old bytes are back\n" + where());
        if (Journal::kept) {
            resolveAndCheck();
        } else {
            FUZZ_CHECK(!Journal::recorded, "a failed save is recorded\n" + where());
        }
        return 0;
    }
    if (written) {
        FUZZ_CHECK(saved.ok(), "save failed: " + DescribeFileResult(saved) + "\n" + where());
        FUZZ_CHECK(report.before == loaded && report.after == edited && report.lengthBefore == before.size(),
                   "report before " + Describe(report.before) + ", after " + Describe(report.after) + "\n" +
                       where());
    }

    const Bytes after = ReadWholeFile(savePath);
    std::string why;
    FUZZ_CHECK(OnlySkillBytesChanged(before, after, why), why + "\n" + where());
    if (!written) {
        FUZZ_CHECK(after == before, "nothing was to be written\n" + where());
        return 0;
    }
    FUZZ_CHECK(after.size() == std::max<std::size_t>(before.size(), kRegionEnd), where());
    SkillRecord reloaded;
    const FileResult again = LoadSkillRecord(savePath.c_str(), reloaded);
    FUZZ_CHECK(again.ok() && reloaded == edited,
               "reloaded " + Describe(reloaded) + ", saved " + Describe(edited) + "\n" + where());
    return 0;
}
