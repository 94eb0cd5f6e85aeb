/*
 * Turns a FileResult into words. DescribeError picks the words by the error's index in a table,
 * with two cases handled on their own, and DescribeFileResult adds a note when putting the old
 * skills back failed. FileErrorWords gives a table entry bare.
 */
#include "record/file_error_words.h"

#include <cassert>
#include <cerrno>
#include <iterator>

#include "record/save_form.h"

namespace {

// The words for each FileError. `reason` appends the system's words.
struct ErrorWords {
    const char* words;
    bool reason;
};

// Indexed by the FileError value itself, so entries must stay in the enum's order; the
// static_assert below catches only a wrong count, not two swapped entries.
constexpr ErrorWords kFileErrorWords[] = {
    // None
    {"no error", false},
    // CannotOpen
    {"it could not be opened", true},
    // InUse
    {"it is in use by another program", false},
    // ReadOnly
    {"it is read-only", false},
    // NotRegular
    {"it is not a regular file", false},
    // ReadFailed
    {"reading it failed", true},
    // WriteFailed
    {"writing it failed", true},
    // ShortWrite
    {"only part of it could be written (is the disk full?)", true},
    // FlushFailed
    {"it could not be flushed to the disk", true},
    // Changed
    {"its skills were changed by another program after it was opened", false},
    // TooLarge
    {"it is larger than this program reads", false},
    // NotPrivate
    {"it is not private to the user (someone else's, or writable by others)", false},
    // FolderNotPrivate
    {"its folder is not private to the user (someone else's, a link, or writable by others)", false},
    // Linked
    {"it has other names (hard links), so writing it would change another file too", false},
    // SizeLimit
    {"it reached the file size limit set for this program", false},
    // CloseFailed
    {"closing it failed", true},
    // HoldFailed
    {"it could not be kept locked to the end of the save", true},
    // NotSaveMemory: DescribeDamage's words
    {"it cannot be read as save memory", false},
    // NoJournal
    {"it is compressed, so a save rewrites it whole, and that is done only with a journal to put it right "
     "after a crash, which could not be written",
     false},
};
static_assert(std::size(kFileErrorWords) == static_cast<std::size_t>(FileError::NoJournal) + 1,
              "one entry per FileError, in its order");

const ErrorWords& WordsFor(FileError error) {
    // Precondition: error is at most NoJournal, the table's last entry.
    assert(static_cast<std::size_t>(error) < std::size(kFileErrorWords));
    return kFileErrorWords[static_cast<std::size_t>(error)];
}

std::string DescribeError(const FileResult& result) {
    // EPERM: the system's own mark (immutable, append-only), not a permission the user could change.
    if (result.error == FileError::ReadOnly && result.systemCode == EPERM) {
        return "the system refuses writing to it (it is marked immutable or append-only)";
    }
    if (result.error == FileError::NotSaveMemory) {
        // Here the system code is handed to DamageOf rather than read as an errno, so the words
        // come from DescribeDamage.
        return DescribeDamage(DamageOf(result.systemCode));
    }
    const ErrorWords& words = WordsFor(result.error);
    // A code of 0 adds nothing: CannotOpen with a nonzero code reads "it could not be opened: "
    // followed by strerror's words, and with code 0 just the bare words.
    if (words.reason && result.systemCode != 0) {
        // The parentheses build a std::string first, since a const char* plus a const char* would
        // not compile.
        return words.words + (": " + SystemErrorText(result.systemCode));
    }
    return words.words;
}

}  // namespace

std::string DescribeFileResult(const FileResult& result) {
    std::string text = DescribeError(result);
    if (result.restoreFailed) {
        text += "; putting the old skills back failed too, so the file may now hold part of the new skills";
    }
    return text;
}

const char* FileErrorWords(FileError error) {
    return WordsFor(error).words;
}
