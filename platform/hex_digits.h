#pragma once

// Hexadecimal digits, read and written, for every text of this program that holds them. It lies in the
// lowest room, beside the Windows names that use it, so that every room above may use it too.

#include <cstdint>
#include <string>

// A hexadecimal digit's value (either case), or -1 for any other character. Where one spelling is the rule,
// the caller checks the case itself.
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The same for text this program wrote in lower case: one spelling, so that any changed digit shows.
inline int LowerHexDigitValue(char c) {
    return c >= 'A' && c <= 'F' ? -1 : HexDigitValue(c);
}

// Which letters AppendHexDigits writes: lower case in the history's files, which are read back by
// LowerHexDigitValue; upper case where people read them (a skill's 0x27, a name's ?30BB).
enum class HexCase : std::uint8_t { Lower, Upper };

// Appends the `digits` lowest hexadecimal digits of `value`, the most significant first.
inline void AppendHexDigits(std::string& text, std::uint64_t value, int digits,
                            HexCase letters = HexCase::Lower) {
    const char* const kDigits = letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        text += kDigits[(value >> shift) & 0xF];
    }
}
