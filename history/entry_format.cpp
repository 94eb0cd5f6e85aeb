// One entry as one line of a history file: its fields, its escaped name and its checksum.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/history.h"
#include "history/history_files.h"
#include "platform/hex_digits.h"

using history_files::ParseDecimal;
using history_files::ParseHexBytes;

// Each byte takes exactly two digits, read through LowerHexDigitValue, which gives a negative
// value for a character it refuses. A wrong length or any refused digit returns false, possibly
// after earlier bytes were already stored. For example, "12" with count 1 gives 0x12.
bool history_files::ParseHexBytes(std::string_view text, std::uint8_t* bytes, std::size_t count) {
    if (text.size() != 2 * count) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int high = LowerHexDigitValue(text[2 * i]);
        const int low = LowerHexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

namespace {

// The 23 skill bytes in the order of their offsets in the file: 120-121, 122, 126-145.
using SkillBytes = std::array<std::uint8_t, kEquippedSlots + 1 + kOwnedCapacity>;

// Equipped slots first, then the count, then the owned list. RecordOf reads the same order back,
// so the two undo each other, and each hex field of a line is these 23 bytes as 46 digits.
SkillBytes BytesOf(const SkillRecord& record) {
    SkillBytes bytes{};
    std::size_t at = 0;
    for (SkillId id : record.equipped) {
        bytes[at++] = id;
    }
    bytes[at++] = record.ownedCount;
    for (SkillId id : record.owned) {
        bytes[at++] = id;
    }
    return bytes;
}

SkillRecord RecordOf(const SkillBytes& bytes) {
    SkillRecord record;
    std::size_t at = 0;
    for (SkillId& id : record.equipped) {
        id = bytes[at++];
    }
    record.ownedCount = bytes[at++];
    for (SkillId& id : record.owned) {
        id = bytes[at++];
    }
    return record;
}

// A name may hold any byte; in the file it is one field of printable ASCII without spaces, every other byte
// and '%' itself written as %XX.
std::string EscapeName(const std::string& name) {
    std::string text;
    for (char c : name) {
        const auto byte = static_cast<std::uint8_t>(c);
        // Only bytes 0x21 to 0x7E other than '%' stay as they are. A space becomes "%20", so the
        // name stays one field when the line is split at spaces.
        if (byte > 0x20 && byte < 0x7F && c != '%') {
            text += c;
        } else {
            text += '%';
            AppendHexDigits(text, byte, 2);
        }
    }
    return text;
}

bool UnescapeName(std::string_view text, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        // A raw byte that EscapeName would never write, such as a space, refuses the line.
        if (byte <= 0x20 || byte >= 0x7F) {
            return false;
        }
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        std::uint8_t escaped = 0;
        // At the end of the text, substr yields fewer than two characters, so a trailing "%" or
        // "%4" is refused. The i += 2 below then skips the two digits.
        if (!ParseHexBytes(text.substr(i + 1, 2), &escaped, 1)) {
            return false;
        }
        name += static_cast<char>(escaped);
        i += 2;
    }
    // An empty name is refused, so every entry ParseEntry accepts names a file.
    return !name.empty();
}

// CRC-32 as in zlib and PNG (reflected, polynomial 0xEDB88320), over the bytes of a line before its checksum.
std::uint32_t Crc32(std::string_view text) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : text) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // The expression 0u - (crc & 1u) is all ones when the low bit is set and zero
            // otherwise, so the polynomial is XORed in only after shifting out a 1.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string Hex32(std::uint32_t value) {
    std::string text;
    AppendHexDigits(text, value, 8);
    return text;
}

constexpr std::string_view kVersion = "v1";

}  // namespace

std::string FormatEntry(const HistoryEntry& entry) {
    // The line is "v1", time, lengthBefore, before bytes, after bytes and name, each followed by
    // one space; then the CRC of all of that as 8 hex digits, and '\n'.
    std::string line(kVersion);
    line += ' ' + std::to_string(entry.time) + ' ' + std::to_string(entry.lengthBefore) + ' ';
    for (std::uint8_t byte : BytesOf(entry.before)) {
        AppendHexDigits(line, byte, 2);
    }
    line += ' ';
    for (std::uint8_t byte : BytesOf(entry.after)) {
        AppendHexDigits(line, byte, 2);
    }
    line += ' ' + EscapeName(entry.file) + ' ';
    line += Hex32(Crc32(line)) + '\n';
    return line;
}

bool ParseEntry(std::string_view line, HistoryEntry& entry) {
    // The last 9 bytes are the 8 CRC digits and '\n'; at least one byte must remain before them.
    if (line.size() < 10 || line.back() != '\n') {
        return false;
    }
    // Keeping the trailing space in the checked text matches what FormatEntry hashed. It also lets
    // the split loop end the sixth field, because a field is taken only up to a space.
    const std::string_view checked = line.substr(0, line.size() - 9);  // through the space before the CRC
    std::uint8_t crc[4];
    // The four parsed bytes are put back together most significant first, matching the order Hex32
    // wrote them.
    if (!ParseHexBytes(line.substr(line.size() - 9, 8), crc, 4) ||
        Crc32(checked) !=
            (std::uint32_t{crc[0]} << 24 | std::uint32_t{crc[1]} << 16 | crc[2] << 8 | crc[3])) {
        return false;
    }
    std::vector<std::string_view> fields;
    // A doubled space yields an extra, empty field, so the check for exactly six fields fails.
    for (std::size_t start = 0, end; (end = checked.find(' ', start)) != std::string_view::npos;
         start = end + 1) {
        fields.push_back(checked.substr(start, end - start));
    }
    SkillBytes before{};
    SkillBytes after{};
    // Fields are parsed into a local and moved into entry only on success, so a refused line
    // leaves entry as it was.
    HistoryEntry parsed;
    if (fields.size() != 6 || fields[0] != kVersion || !ParseDecimal(fields[1], parsed.time) ||
        !ParseDecimal(fields[2], parsed.lengthBefore) ||
        !ParseHexBytes(fields[3], before.data(), before.size()) ||
        !ParseHexBytes(fields[4], after.data(), after.size()) || !UnescapeName(fields[5], parsed.file)) {
        return false;
    }
    parsed.before = RecordOf(before);
    parsed.after = RecordOf(after);
    entry = std::move(parsed);
    return true;
}
