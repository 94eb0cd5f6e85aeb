// The forms a save comes in: RetroArch's compressed saves read and written through their compression, damaged
// ones refused with nothing written, and emulators' trailers after plain save memory kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/file.h"
#include "record/save_form.h"
#include "record/skill_record.h"
#include "support/temp_file.h"

namespace {

SkillRecord NewSkills() {
    SkillRecord record;
    record.ownedCount = 5;
    record.equipped[0] = 0x27;
    record.equipped[1] = 0xD3;
    for (int i = 0; i < kOwnedCapacity; ++i) {
        record.owned[i] = static_cast<SkillId>(0x40 + i);
    }
    return record;
}

std::uint32_t ChunkSizeOf(const Bytes& file) {
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) {
        size = size << 8 | file[8 + static_cast<std::size_t>(i)];
    }
    return size;
}

struct FormCase {
    const char* label;
    std::size_t memory;      // the save memory's length
    std::uint32_t chunkSize;
    const char* name;        // the file's name: the first bytes decide, never the name
};

class ThroughCompression : public testing::TestWithParam<FormCase> {};

// The same save made on the plain save memory and through its compression: the compressed file keeps its form
// and chunk size, and holds exactly the save memory the plain save leaves.
TEST_P(ThroughCompression, ASaveWritesWhatThePlainFileGetsInTheSameForm) {
    const FormCase& c = GetParam();
    const Bytes memory = FourOwnedImage(c.memory);
    TempFile plain(memory);
    TempFile compressed(Compressed(memory, c.chunkSize), c.name);

    SkillRecord fromPlain;
    SkillRecord fromCompressed;
    SaveForm form = SaveForm::Plain;
    ASSERT_TRUE(LoadSkillRecord(plain.path().c_str(), fromPlain).ok());
    ASSERT_TRUE(LoadSkillRecord(compressed.path().c_str(), fromCompressed, &form).ok());
    EXPECT_EQ(form, SaveForm::Compressed);
    EXPECT_EQ(fromCompressed, fromPlain);
    ASSERT_TRUE(CanOpenForUpdate(compressed.path().c_str()).ok());

    ASSERT_TRUE(SaveSkillRecord(plain.path().c_str(), NewSkills()).ok());
    SaveReport report;
    ASSERT_TRUE(SaveSkillRecord(compressed.path().c_str(), NewSkills(), &fromCompressed, &report).ok());
    const Bytes written = compressed.Read();
    ASSERT_GE(written.size(), kCompressedHeaderSize);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 8), kCompressedMagic);
    EXPECT_EQ(ChunkSizeOf(written), c.chunkSize);
    EXPECT_EQ(SaveMemoryOf(written), plain.Read()) << "short save memory grows to the region's end inside";
    EXPECT_EQ(report.lengthBefore, c.memory) << "the history keeps the save memory's length";
    EXPECT_EQ(Bytes(report.fileAfter.begin(), report.fileAfter.end()), written);

    SkillRecord again;
    ASSERT_TRUE(LoadSkillRecordReadOnly(compressed.path().c_str(), again).ok());
    EXPECT_EQ(again, NewSkills());
}

INSTANTIATE_TEST_SUITE_P(Forms, ThroughCompression,
                         testing::Values(FormCase{"one_chunk_32KiB", 32768, 131072, "game.srm"},
                                         FormCase{"several_chunks", 300, 64, "game.sav"},
                                         FormCase{"chunks_of_seven_bytes", 200, 7, "game"},
                                         FormCase{"short_memory_grows", 100, 64, "game.srm"},
                                         FormCase{"no_memory_at_all", 0, 131072, "game.srm"}),
                         [](const testing::TestParamInfo<FormCase>& param) { return param.param.label; });

// A save that changes no byte of the save memory leaves a compressed file as it was: rewriting it would gain
// nothing, and could only lose.
TEST(CompressedSave, AnUnchangedSaveLeavesTheFileAlone) {
    const Bytes file = Compressed(FourOwnedImage(300));
    TempFile save(file);
    SkillRecord record;
    ASSERT_TRUE(LoadSkillRecord(save.path().c_str(), record).ok());
    ASSERT_TRUE(SaveSkillRecord(save.path().c_str(), record, &record).ok());
    EXPECT_EQ(save.Read(), file);
}

// What is damaged, made from a whole compressed save of 300 bytes in chunks of 128 (128, 128 and 44).
struct DamageCase {
    const char* label;
    std::function<void(Bytes&)> damage;
    Damage expected;
    std::uint32_t chunk;
};

// Where chunk `n` (from 1) begins: its length field.
std::size_t ChunkAt(const Bytes& file, int n) {
    std::size_t at = kCompressedHeaderSize;
    for (int i = 1; i < n; ++i) {
        const std::uint32_t length = static_cast<std::uint32_t>(file[at]) | file[at + 1] << 8 |
                                     file[at + 2] << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24;
        at += 4 + length;
    }
    return at;
}

void PutLittleEndian(Bytes& file, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

const DamageCase kDamages[] = {
    {"header_cut_short", [](Bytes& f) { f.resize(14); }, Damage::Header, 0},
    {"chunk_size_zero", [](Bytes& f) { PutLittleEndian(f, 8, 0, 4); }, Damage::Header, 0},
    {"zlib_stream_damaged", [](Bytes& f) { f[ChunkAt(f, 2) + 10] ^= 0x55; }, Damage::ChunkDamaged, 2},
    {"chunk_longer_than_its_size", [](Bytes& f) { PutLittleEndian(f, 8, 16, 4); }, Damage::ChunkTooLong, 1},
    {"chunk_length_past_any_stream",
     [](Bytes& f) { PutLittleEndian(f, ChunkAt(f, 2), 0xFFFFFFF0u, 4); }, Damage::ChunkTooLong, 2},
    {"chunk_runs_past_the_end", [](Bytes& f) { f.resize(ChunkAt(f, 3) + 10); }, Damage::PastEnd, 3},
    {"chunk_missing", [](Bytes& f) { f.resize(ChunkAt(f, 3)); }, Damage::PastEnd, 3},
    {"header_gives_more", [](Bytes& f) { PutLittleEndian(f, 12, 400, 8); }, Damage::SizeDiffers, 3},
    {"header_gives_less", [](Bytes& f) { PutLittleEndian(f, 12, 200, 8); }, Damage::SizeDiffers, 2},
    {"a_chunk_too_many", [](Bytes& f) { PutLittleEndian(f, 12, 256, 8); }, Damage::SizeDiffers, 3},
    {"more_than_64MiB", [](Bytes& f) { PutLittleEndian(f, 12, (64u << 20) + 1, 8); }, Damage::TooLarge, 0},
};

class DamagedCompressedSave : public testing::TestWithParam<DamageCase> {};

// Refused by the test before an editor opens, by a load and by any save, each with its reason, and never a
// byte written.
TEST_P(DamagedCompressedSave, IsRefusedWithItsReasonAndNothingWritten) {
    const DamageCase& c = GetParam();
    Bytes damaged = Compressed(FourOwnedImage(300), 128);
    c.damage(damaged);
    TempFile file(damaged);

    const FileResult probed = CanOpenForUpdate(file.path().c_str());
    EXPECT_EQ(probed.error, FileError::NotSaveMemory);
    const DamageFound found = DamageOf(probed.systemCode);
    EXPECT_EQ(found.damage, c.expected);
    EXPECT_EQ(found.chunk, c.chunk);

    SkillRecord record = NewSkills();
    EXPECT_EQ(LoadSkillRecord(file.path().c_str(), record).error, FileError::NotSaveMemory);
    EXPECT_EQ(record, NewSkills()) << "a refused load leaves the record as it was";
    EXPECT_EQ(SaveSkillRecord(file.path().c_str(), NewSkills()).error, FileError::NotSaveMemory);
    bool changed = true;
    const FileResult edited = EditSkillRecord(
        file.path().c_str(), [](SkillRecord& r) { return AppendOwnedSkill(r, 0x11) == EditResult::Done; },
        &changed);
    EXPECT_EQ(edited.error, FileError::NotSaveMemory);
    EXPECT_FALSE(changed);
    EXPECT_EQ(file.Read(), damaged) << "not a byte written";
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedCompressedSave, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<DamageCase>& param) { return param.param.label; });

TEST(CompressedSave, TheReasonsReadAsTheUserSeesThem) {
    EXPECT_EQ(DescribeFileResult({FileError::NotSaveMemory, DamageCode({Damage::ChunkDamaged, 2})}),
              "it is a RetroArch-compressed save that cannot be read: chunk 2 is damaged");
    EXPECT_EQ(DescribeFileResult({FileError::NotSaveMemory, DamageCode({Damage::Header, 0})}),
              "it is a RetroArch-compressed save that cannot be read: its header is damaged");
    EXPECT_EQ(DescribeFileResult({FileError::NotSaveMemory, DamageCode({Damage::ShortBeforeFooter, 0})}),
              "it is a DeSmuME save whose save memory before its footer is too short to hold the skills");
}

// A compressed file longer than the most that is read is refused as too large, whatever its header says.
TEST(CompressedSave, AFileLongerThanTheBoundIsRefused) {
    Bytes file = Compressed(FourOwnedImage(300), 128);
    file.resize(kCompressedFileLimit + 1, 0);
    TempFile save(file);
    const FileResult probed = CanOpenForUpdate(save.path().c_str());
    EXPECT_EQ(probed.error, FileError::NotSaveMemory);
    EXPECT_EQ(DamageOf(probed.systemCode).damage, Damage::TooLarge);
    EXPECT_EQ(SaveSkillRecord(save.path().c_str(), NewSkills()).error, FileError::NotSaveMemory);
    EXPECT_EQ(save.Read(), file);
}

#ifndef _WIN32
// Another program that takes no locks writes the file while it is read: grown past the bound, it is refused
// as too large; grown within it, as changed. Either way nothing is written.
TEST(CompressedSave, AFileThatGrowsWhileItIsReadIsRefused) {
    static std::string path;
    static std::size_t grow;
    static bool grown;
    for (const std::size_t by : {std::size_t{kCompressedFileLimit}, std::size_t{100}}) {
        const Bytes start = Compressed(FourOwnedImage(300), 128);
        TempFile file(start);
        path = file.path();
        grow = by;
        grown = false;
        systemCallFault = [](const char* call) {
            if (!grown && std::string(call) == "pread") {
                grown = true;
                std::FILE* out = std::fopen(path.c_str(), "ab");
                const std::string more(grow, 'x');
                std::fwrite(more.data(), 1, more.size(), out);
                std::fclose(out);
            }
            return 0;
        };
        const FileResult saved = SaveSkillRecord(file.path().c_str(), NewSkills());
        systemCallFault = nullptr;
        ASSERT_TRUE(grown);
        if (by == kCompressedFileLimit) {
            EXPECT_EQ(saved.error, FileError::NotSaveMemory);
            EXPECT_EQ(DamageOf(saved.systemCode).damage, Damage::TooLarge);
        } else {
            EXPECT_EQ(saved.error, FileError::Changed);
        }
        const Bytes after = file.Read();
        EXPECT_TRUE(std::equal(start.begin(), start.end(), after.begin())) << "not a byte written";
        EXPECT_EQ(after.size(), start.size() + by);
    }
}
#endif

// The editor loaded a compressed save; before its Save, another program put a plain file with other skills
// in its place. The compare before the save refuses it, as for any change made outside.
TEST(CompressedSave, ReplacedByAPlainFileBeforeTheSaveIsRefusedAsChanged) {
    TempFile file(Compressed(FourOwnedImage(300)));
    SkillRecord loaded;
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), loaded).ok());
    const Bytes plain = DragonAndOreBopImage();
    file.Write(plain);
    EXPECT_EQ(SaveSkillRecord(file.path().c_str(), NewSkills(), &loaded).error, FileError::Changed);
    EXPECT_EQ(file.Read(), plain);
}

// The recovery of a compressed save cut short, with its journal's two whole files: what the file holds then is
// judged whole, and a file torn between them gets the old file back, byte for byte and at its length.
struct Journaled final : RecoveryHook {
    SaveReport save;
    Resolution resolved = Resolution::None;
    bool Find(const SaveFile&, SaveReport& found) override {
        found = save;
        return true;
    }
    void Resolved(const char*, const SaveReport&, Resolution resolution) override { resolved = resolution; }
};

struct TornCase {
    const char* label;
    bool newIsShorter;
    // What the file holds when the next command comes: made from the old file and the new.
    std::function<Bytes(const Bytes& old, const Bytes& made)> left;
    Resolution expected;
};

const TornCase kTorn[] = {
    {"nothing_written", true, [](const Bytes& old, const Bytes&) { return old; }, Resolution::NothingWritten},
    {"all_written", true, [](const Bytes&, const Bytes& made) { return made; }, Resolution::KeptNew},
    {"written_but_not_cut",
     true,
     [](const Bytes& old, const Bytes& made) {
         Bytes left = made;
         left.insert(left.end(), old.begin() + static_cast<std::ptrdiff_t>(made.size()), old.end());
         return left;
     },
     Resolution::PutBack},
    {"half_written_longer",
     false,
     [](const Bytes& old, const Bytes& made) {
         // As much of the new file as the old one's length: the rest never reached the disk.
         return Bytes(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(old.size()));
     },
     Resolution::PutBack},
    {"another_program_wrote",
     false,
     [](const Bytes& old, const Bytes&) {
         Bytes left = old;
         left[30] ^= 0xFF;
         return left;
     },
     Resolution::ChangedSince},
};

class CompressedRecovery : public testing::TestWithParam<TornCase> {};

TEST_P(CompressedRecovery, JudgesTheWholeFileAndPutsATornOneBack) {
    const TornCase& c = GetParam();
    // Pattern bytes barely compress; zeros do: a save that makes the memory zeros makes the file shorter.
    Bytes memory = FourOwnedImage(400);
    Bytes changed = memory;
    if (c.newIsShorter) {
        std::fill(changed.begin() + 150, changed.end(), 0);
    } else {
        std::fill(memory.begin() + 150, memory.end(), 0);
        changed[kCountOffset] = 9;
    }
    const Bytes old = Compressed(memory, 128);
    const Bytes made = Compressed(changed, 128);
    ASSERT_EQ(made.size() < old.size(), c.newIsShorter);
    const Bytes left = c.left(old, made);
    TempFile file(left);
    Journaled journal;
    journal.save.lengthBefore = memory.size();
    journal.save.fileBefore.assign(old.begin(), old.end());
    journal.save.fileAfter.assign(made.begin(), made.end());
    Resolution resolution = Resolution::None;
    ASSERT_TRUE(RecoverSkillRecord(file.path().c_str(), journal, &resolution).ok());
    EXPECT_EQ(resolution, c.expected);
    EXPECT_EQ(journal.resolved, c.expected);
    EXPECT_EQ(file.Read(), c.expected == Resolution::PutBack ? old : left);
}

INSTANTIATE_TEST_SUITE_P(States, CompressedRecovery, testing::ValuesIn(kTorn),
                         [](const testing::TestParamInfo<TornCase>& param) { return param.param.label; });

// Emulators' trailers after plain save memory: each keeps every byte and the file its length.
struct TrailerCase {
    const char* label;
    std::size_t memory;
    Bytes trailer;
};

Bytes DesmumeFooter() {
    Bytes footer(kDesmumeFooterSize, 0);
    std::copy(kDesmumeFooterEnd.begin(), kDesmumeFooterEnd.end(),
              footer.end() - static_cast<std::ptrdiff_t>(kDesmumeFooterEnd.size()));
    footer[0] = 0x2C;
    return footer;
}

class Trailer : public testing::TestWithParam<TrailerCase> {};

TEST_P(Trailer, IsKeptByteForByte) {
    const TrailerCase& c = GetParam();
    Bytes image = FourOwnedImage(c.memory);
    image.insert(image.end(), c.trailer.begin(), c.trailer.end());
    TempFile file(image);
    ASSERT_TRUE(CanOpenForUpdate(file.path().c_str()).ok());
    ASSERT_TRUE(SaveSkillRecord(file.path().c_str(), NewSkills()).ok());
    const Bytes after = file.Read();
    ASSERT_EQ(after.size(), image.size());
    EXPECT_TRUE(std::equal(c.trailer.begin(), c.trailer.end(), after.end() - c.trailer.size()));
    SkillRecord record;
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), record).ok());
    EXPECT_EQ(record, NewSkills());
}

INSTANTIATE_TEST_SUITE_P(Emulators, Trailer,
                         testing::Values(TrailerCase{"desmume_footer", 8192, DesmumeFooter()},
                                         TrailerCase{"desmume_footer_just_after_the_skills", 146,
                                                     DesmumeFooter()},
                                         TrailerCase{"mgba_clock", 512, Bytes(16, 0x7E)}),
                         [](const testing::TestParamInfo<TrailerCase>& param) { return param.param.label; });

// A DeSmuME save whose save memory before the footer is too short for the skills would be written through its
// footer: it is refused instead.
TEST(Trailer, ADesmumeSaveTooShortBeforeItsFooterIsRefused) {
    Bytes image = FourOwnedImage(100);
    const Bytes footer = DesmumeFooter();
    image.insert(image.end(), footer.begin(), footer.end());
    TempFile file(image);
    const FileResult probed = CanOpenForUpdate(file.path().c_str());
    EXPECT_EQ(probed.error, FileError::NotSaveMemory);
    EXPECT_EQ(DamageOf(probed.systemCode).damage, Damage::ShortBeforeFooter);
    EXPECT_EQ(SaveSkillRecord(file.path().c_str(), NewSkills()).error, FileError::NotSaveMemory);
    EXPECT_EQ(file.Read(), image);
}

}  // namespace
