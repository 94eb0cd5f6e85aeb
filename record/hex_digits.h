#pragma once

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
