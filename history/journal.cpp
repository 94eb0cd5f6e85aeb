// The journal of a save: the entry the save will get, made durable beside the history before the save's
// first write, so that a save cut short is found and resolved by the next command on the file.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "history/history.h"
#include "history/history_files.h"
#include "platform/state_file.h"
#include "platform/hex_digits.h"

using namespace history_files;

namespace {

// A journal is the entry its save will get, and, when the save held its history, a second line with the
// number of copies of that very entry the history listed then: an edit, its undo and the edit again within
// one second make the same line twice, and only that number tells the save's own entry from the earlier
// save's when the journal is resolved. A journal without that line counts none. A compressed save, which
// rewrites its file whole, ends its journal with a line of both whole files in hex, old and new, since
// only they tell a file cut short from either and put it back.
constexpr std::string_view kCopiesWord = "copies ";
constexpr std::string_view kFilesWord = "files ";

void AppendHex(std::string& text, const std::string& bytes) {
    for (char byte : bytes) {
        AppendHexDigits(text, static_cast<std::uint8_t>(byte), 2);
    }
}

bool ParseHex(std::string_view text, std::string& bytes) {
    bytes.resize(text.size() / 2);
    return ParseHexBytes(text, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
}

// Takes the line that begins with `word` off the front of `rest`, giving what follows the word.
bool TakeLine(std::string_view& rest, std::string_view word, std::string_view& value) {
    const std::size_t end = rest.find('\n');
    if (rest.substr(0, word.size()) != word || end == std::string_view::npos) {
        return false;
    }
    value = rest.substr(word.size(), end - word.size());
    rest = rest.substr(end + 1);
    return true;
}

// The journal's lock: beside `history`, the save's locked history, when it has one, in the folder that was
// made sure of, opened and checked for it; else on its own.
FileResult LockJournal(StateFile& journal, const std::string& folder, const std::string& name,
                       const StateFile* history) {
    return history != nullptr ? journal.LockBeside(*history, name, true) : journal.Lock(folder, name, true);
}

}  // namespace

std::string history_files::JournalText(const std::string& line, std::optional<std::size_t> copies,
                                       const SaveReport& report) {
    std::string text = line;
    if (copies) {
        text += std::string(kCopiesWord) + std::to_string(*copies) + '\n';
    }
    if (!report.fileBefore.empty()) {
        text += kFilesWord;
        AppendHex(text, report.fileBefore);
        text += ' ';
        AppendHex(text, report.fileAfter);
        text += '\n';
    }
    return text;
}

bool history_files::ParseJournal(std::string_view text, HistoryEntry& entry, std::string& line,
                                 std::size_t& copies, SaveReport& files) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || !ParseEntry(text.substr(0, end + 1), entry)) {
        return false;
    }
    line = std::string(text.substr(0, end + 1));
    std::string_view rest = text.substr(end + 1);
    copies = 0;
    files.fileBefore.clear();
    files.fileAfter.clear();
    std::string_view value;
    if (TakeLine(rest, kCopiesWord, value) && (value.empty() || !ParseDecimal(value, copies))) {
        return false;
    }
    if (TakeLine(rest, kFilesWord, value)) {
        const std::size_t space = value.find(' ');
        if (space == std::string_view::npos || !ParseHex(value.substr(0, space), files.fileBefore) ||
            !ParseHex(value.substr(space + 1), files.fileAfter) || files.fileBefore.empty() ||
            files.fileAfter.empty()) {
            return false;
        }
    }
    return rest.empty();
}

// The journal of a save file's saves lies beside its history: "<hash>.journal" for "<hash>.history", so that
// it is named after the same file, the one a save opened.
std::pair<std::string, std::string> history_files::JournalOf(const std::string& historyFile) {
    auto [folder, name] = SplitName(historyFile);
    return {folder, name.substr(0, name.rfind('.')) + ".journal"};
}

// Makes `journal` (see JournalText), for a save of the file whose history is `historyFile`, durable,
// replacing any journal before it. `history`: the save's lock on that history, when it holds one, whose
// folder serves the journal too.
HistoryResult history_files::WriteJournal(const std::string& historyFile, const std::string& journal,
                                          const StateFile* history) {
    const auto [folder, name] = JournalOf(historyFile);
    if (const FileResult error = history != nullptr ? FileResult{} : MakeFolders(folder); !error.ok()) {
        return Failure("cannot make " + folder, error);
    }
    StateFile file;
    FileResult error = LockJournal(file, folder, name, history);
    if (error.ok()) {
        error = file.Replace(journal);
    }
    return error.ok() ? HistoryResult{} : Failure("cannot write " + folder + kFolderSeparator + name, error);
}

// Removes the journal beside `historyFile` while it holds `written`, the text a save or a recovery wrote or
// found there, and only then: a save of the file whose journal stayed (its entry could not be taken back) may
// have left it for a later one to resolve, and the journal is replaced by the next save's own.
HistoryResult history_files::RemoveJournal(const std::string& historyFile, const std::string& written,
                                           const StateFile* history) {
    const auto [folder, name] = JournalOf(historyFile);
    StateFile file;
    std::string text;
    FileResult error = LockJournal(file, folder, name, history);
    if (error.ok()) {
        error = file.Read(text, kJournalFileLimit);
    }
    if (error.ok() && text == written) {
        error = file.Remove();
    }
    return error.ok() ? HistoryResult{} : Failure("cannot remove " + folder + kFolderSeparator + name, error);
}
