#pragma once

// A reference model of the save file and of the skill edits for the randomized tests, written from how they
// are meant to behave and sharing no code with record/: the tests play the program and the model side by
// side and compare them. Also what those tests share: seeds, random save files, and another program that
// changes the file behind the editor's back.

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "record/skill_record.h"
#include "support/temp_file.h"

namespace model {

// The skill region: the equipped pair at 120-121, the count at 122, the owned list at 126-145. The three
// bytes between are not the program's, nor is anything before or after.
inline constexpr std::size_t kEquipped = 120;
inline constexpr std::size_t kCount = 122;
inline constexpr std::size_t kOwned = 126;
inline constexpr std::size_t kSlots = 20;
inline constexpr std::size_t kEnd = kOwned + kSlots;

inline bool IsField(std::size_t offset) {
    return (offset >= kEquipped && offset <= kCount) || (offset >= kOwned && offset < kEnd);
}

// The skills the program holds, by the offsets they have in the file; only the 23 field offsets count.
struct Skills {
    std::array<std::uint8_t, kEnd> at{};

    std::uint8_t count() const { return at[kCount]; }
    // A count above 20 in a damaged file shows, and is edited as, a full list.
    std::size_t visible() const { return std::min<std::size_t>(at[kCount], kSlots); }
    std::uint8_t owned(std::size_t i) const { return at[kOwned + i]; }
    std::uint8_t equipped(int slot) const { return at[kEquipped + static_cast<std::size_t>(slot)]; }

    friend bool operator==(const Skills& a, const Skills& b) {
        for (std::size_t offset = 0; offset < kEnd; ++offset) {
            if (IsField(offset) && a.at[offset] != b.at[offset]) {
                return false;
            }
        }
        return true;
    }
};

inline Skills SkillsOf(const SkillRecord& record) {
    Skills skills;
    skills.at[kEquipped] = record.equipped[0];
    skills.at[kEquipped + 1] = record.equipped[1];
    skills.at[kCount] = record.ownedCount;
    for (std::size_t i = 0; i < kSlots; ++i) {
        skills.at[kOwned + i] = record.owned[i];
    }
    return skills;
}

inline SkillRecord RecordOf(const Skills& skills) {
    SkillRecord record;
    record.equipped[0] = skills.at[kEquipped];
    record.equipped[1] = skills.at[kEquipped + 1];
    record.ownedCount = skills.at[kCount];
    for (std::size_t i = 0; i < kSlots; ++i) {
        record.owned[i] = skills.at[kOwned + i];
    }
    return record;
}

inline std::string Describe(const Skills& skills) {
    std::ostringstream out;
    out << "count " << int{skills.count()} << ", equipped " << int{skills.equipped(0)} << ' '
        << int{skills.equipped(1)} << ", owned";
    for (std::size_t i = 0; i < kSlots; ++i) {
        out << ' ' << int{skills.owned(i)};
    }
    return out.str();
}

// --- The edits ---

enum class Edit { Done, ListFull, ListEmpty, NoSuchRow };

inline Edit Append(Skills& skills, std::uint8_t id) {
    if (skills.count() >= kSlots) {
        return Edit::ListFull;
    }
    skills.at[kOwned + skills.count()] = id;
    ++skills.at[kCount];
    return Edit::Done;
}

inline Edit Delete(Skills& skills, long long row) {
    const std::size_t n = skills.visible();
    if (n == 0) {
        return Edit::ListEmpty;
    }
    if (row < 0 || static_cast<std::size_t>(row) >= n) {
        return Edit::NoSuchRow;
    }
    for (std::size_t i = static_cast<std::size_t>(row); i + 1 < n; ++i) {
        skills.at[kOwned + i] = skills.at[kOwned + i + 1];
    }
    skills.at[kOwned + n - 1] = 0;
    skills.at[kCount] = static_cast<std::uint8_t>(n - 1);
    return Edit::Done;
}

inline void Equip(Skills& skills, int slot, std::uint8_t id) {
    skills.at[kEquipped + static_cast<std::size_t>(slot)] = id;
}

// --- The file ---

struct File {
    Bytes bytes;

    // The region as the file holds it, zero where the file has ended.
    Skills Region() const {
        Skills skills;
        for (std::size_t offset = 0; offset < kEnd && offset < bytes.size(); ++offset) {
            skills.at[offset] = bytes[offset];
        }
        return skills;
    }

    // A load: fields the file holds replace the caller's; past the end of a short file the caller's stay.
    void LoadInto(Skills& skills) const {
        for (std::size_t offset = 0; offset < kEnd && offset < bytes.size(); ++offset) {
            if (IsField(offset)) {
                skills.at[offset] = bytes[offset];
            }
        }
    }

    // A write: all 23 field bytes, whatever the count says; a short file grows to the region's end, and what
    // lies between its old end and the written bytes reads as zero.
    void Write(const Skills& skills) {
        if (bytes.size() < kEnd) {
            bytes.resize(kEnd, 0);
        }
        for (std::size_t offset = 0; offset < kEnd; ++offset) {
            if (IsField(offset)) {
                bytes[offset] = skills.at[offset];
            }
        }
    }

    // A save; with `expected`, only while the file still holds those skills or already holds `skills`.
    // False: another program changed them, and nothing was written.
    bool Save(const Skills& skills, const Skills* expected) {
        const Skills now = Region();
        if (expected != nullptr && !(now == *expected) && !(now == skills)) {
            return false;
        }
        Write(skills);
        return true;
    }
};

// --- Randomness ---

using Rng = std::mt19937_64;

inline long long Uniform(Rng& rng, long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(rng);
}

inline std::uint8_t AnyByte(Rng& rng) {
    return static_cast<std::uint8_t>(Uniform(rng, 0, 255));
}

inline bool OneIn(Rng& rng, long long n) {
    return Uniform(rng, 1, n) == 1;
}

// ORVANE_SEED gives a run back; without it every run takes a new one.
inline std::uint64_t SeedFromEnvironment() {
    if (const char* text = std::getenv("ORVANE_SEED"); text != nullptr && *text != '\0') {
        return std::strtoull(text, nullptr, 0);
    }
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
}

inline std::size_t CountFromEnvironment(const char* name, std::size_t fallback) {
    if (const char* text = std::getenv(name); text != nullptr && *text != '\0') {
        return static_cast<std::size_t>(std::strtoull(text, nullptr, 0));
    }
    return fallback;
}

// Run `index` of a test seeded with `seed`. Run 0 takes the seed itself, so that one failing run can be
// replayed alone by giving its own seed and a count of 1.
inline std::uint64_t RunSeed(std::uint64_t seed, std::size_t index) {
    return seed + index * 0x9E3779B97F4A7C15ull;
}

// --- Files on the disk ---

inline Bytes ReadAll(const std::string& path) {
    Bytes bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        std::fclose(file);
    }
    return bytes;
}

inline void WriteAll(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::abort();
    }
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    std::fclose(file);
}

// Puts one byte at `offset`, extending the file with zeros if it is shorter, as a program seeking past the
// end and writing would.
inline void PokeByte(const std::string& path, std::size_t offset, std::uint8_t value) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) {
        std::abort();
    }
    std::fseek(file, static_cast<long>(offset), SEEK_SET);
    std::fputc(value, file);
    std::fclose(file);
}

// A length with the region's edges well represented: empty, cut anywhere, cut around each field, exactly
// the region, longer.
inline std::size_t AnyLength(Rng& rng) {
    switch (Uniform(rng, 0, 6)) {
        case 0:
            return 0;
        case 1:
            return static_cast<std::size_t>(Uniform(rng, 1, 145));
        case 2:
            return static_cast<std::size_t>(Uniform(rng, 119, 124));
        case 3:
            return static_cast<std::size_t>(Uniform(rng, 125, 147));
        case 4:
            return kEnd;
        default:
            return static_cast<std::size_t>(Uniform(rng, 147, 600));
    }
}

// Random bytes, with an owned count that is as often a damaged one (21-255) as a sound one.
inline Bytes AnyContents(Rng& rng, std::size_t length) {
    Bytes bytes(length);
    for (std::uint8_t& byte : bytes) {
        byte = AnyByte(rng);
    }
    if (length > kCount) {
        switch (Uniform(rng, 0, 3)) {
            case 0:
                bytes[kCount] = static_cast<std::uint8_t>(Uniform(rng, 0, 20));
                break;
            case 1:
                bytes[kCount] = static_cast<std::uint8_t>(Uniform(rng, 18, 22));
                break;
            case 2:
                bytes[kCount] = static_cast<std::uint8_t>(Uniform(rng, 21, 255));
                break;
            default:
                break;  // as drawn
        }
    }
    return bytes;
}

// Makes a new save file at `path` and returns what it holds: written whole, or sparse, made by extending a
// shorter file either by truncating it to a greater length or by seeking past its end and writing one byte;
// or cut down from a longer one.
inline File MakeAnyFile(Rng& rng, const std::string& path) {
    File file;
    const long long how = Uniform(rng, 0, 5);
    std::size_t length = AnyLength(rng);
    if (how >= 2 && OneIn(rng, 4)) {
        length = static_cast<std::size_t>(Uniform(rng, 4000, 9000));  // holes of whole blocks
    }
    if (how < 2 || length == 0) {
        file.bytes = AnyContents(rng, length);
        WriteAll(path, file.bytes);
    } else if (how < 4) {
        const std::size_t written =
            static_cast<std::size_t>(Uniform(rng, 0, static_cast<long long>(length) - 1));
        file.bytes = AnyContents(rng, written);
        WriteAll(path, file.bytes);
        file.bytes.resize(length, 0);
        if (how == 2) {
            std::filesystem::resize_file(path, length);
        } else {
            file.bytes.back() = AnyByte(rng);
            PokeByte(path, length - 1, file.bytes.back());
        }
    } else {
        file.bytes = AnyContents(rng, length + static_cast<std::size_t>(Uniform(rng, 1, 200)));
        WriteAll(path, file.bytes);
        file.bytes.resize(length);
        std::filesystem::resize_file(path, length);
    }
    return file;
}

// Another program (the game, a second editor) writes to the file: a skill byte, a byte the program does not
// own, the same value again, or a new length.
inline void OtherProgramWrites(Rng& rng, const std::string& path, File& file) {
    std::size_t offset = 0;
    switch (Uniform(rng, 0, 4)) {
        case 0:
        case 1: {
            static constexpr std::size_t kFieldOffsets[] = {120, 121, 122, 126, 127, 128,
                                                            130, 135, 140, 144, 145};
            offset = kFieldOffsets[Uniform(rng, 0, std::size(kFieldOffsets) - 1)];
            break;
        }
        case 2:
            offset = static_cast<std::size_t>(Uniform(rng, 123, 125));
            break;
        case 3:
            offset = OneIn(rng, 2) ? static_cast<std::size_t>(Uniform(rng, 0, 119))
                                   : static_cast<std::size_t>(Uniform(rng, 146, 300));
            break;
        default: {
            const std::size_t length = static_cast<std::size_t>(Uniform(rng, 0, 300));
            file.bytes.resize(length, 0);
            std::filesystem::resize_file(path, length);
            return;
        }
    }
    const bool same = offset < file.bytes.size() && OneIn(rng, 4);
    const std::uint8_t value = same ? file.bytes[offset] : AnyByte(rng);
    if (offset >= file.bytes.size()) {
        file.bytes.resize(offset + 1, 0);
    }
    file.bytes[offset] = value;
    PokeByte(path, offset, value);
}

// Another program saves `skills` into the file: the very edits the editor holds, made elsewhere too.
inline void OtherProgramSaves(const std::string& path, File& file, const Skills& skills) {
    file.Write(skills);
    WriteAll(path, file.bytes);
}

// Whether the file at `path` holds exactly `expected`, and if not, where it first differs.
inline std::string FileDifference(const std::string& path, const Bytes& expected) {
    const Bytes actual = ReadAll(path);
    if (actual == expected) {
        return {};
    }
    std::ostringstream out;
    out << "the file is " << actual.size() << " bytes long, the model " << expected.size();
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a != actual.end() && e != expected.end()) {
        out << "; first difference at offset " << (a - actual.begin()) << ": " << int{*a} << ", the model "
            << int{*e};
    }
    return out.str();
}

// One folder for every file a randomized test makes, removed at the end. Each save waits for the disk, so
// on Linux the folder goes on the memory file system when there is one: thousands of saves then take
// seconds, not minutes.
class ScratchFolder {
  public:
    ScratchFolder() {
        namespace fs = std::filesystem;
        std::vector<fs::path> bases;
#ifdef __linux__
        bases.emplace_back("/dev/shm");
#endif
        bases.push_back(fs::temp_directory_path());
        std::random_device device;
        for (const fs::path& base : bases) {
            for (int attempt = 0; attempt < 10 && folder_.empty(); ++attempt) {
                const fs::path candidate = base / ("orvane-random-" + std::to_string(device()));
                std::error_code error;
                if (fs::create_directory(candidate, error)) {
                    folder_ = candidate;
                }
            }
        }
        if (folder_.empty()) {
            std::abort();
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File(const char* name) const {
        return (folder_ / name).string();
    }

  private:
    std::filesystem::path folder_;
};

}  // namespace model
