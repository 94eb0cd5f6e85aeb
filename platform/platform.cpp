// The policy of the platform that is the same on every system, over the few calls of system.h.

#include <algorithm>
#include <string_view>

#include "platform/state_file.h"
#include "platform/system.h"

SystemCallFault systemCallFault = nullptr;

SaveFile::~SaveFile() {
    Close();
}

FileResult SaveFile::FullName(std::string& name) const {
    if (const int error = OpenedFileName(handle_, name)) {
        return {FileError::CannotOpen, error};
    }
    return {};
}

const SystemCallDetail* systemCallDetail = nullptr;

int SeamAnswer(const char* call, const SystemCallDetail* detail) {
    if (systemCallFault == nullptr) {
        return 0;
    }
    systemCallDetail = detail;
    const int answer = systemCallFault(call);
    systemCallDetail = nullptr;
    return answer;
}

FileResult StateFile::LockBeside(const StateFile& beside, const std::string& name, bool exclusive) {
    if (beside.folder_ == -1) {
        return Lock(beside.folderName_, name, exclusive);
    }
    folderName_ = beside.folderName_;
    name_ = name;
    folder_ = beside.folder_;
    ownsFolder_ = false;
    return TakeLock(exclusive);
}

// A folder on the way down that cannot be made may well exist already (in a read-only place, a drive, a
// share, a folder the user may not write in), so the last one's answer counts; but when that answer is only
// that a folder above it is missing, the reason the deepest missing one could not be made (a read-only file
// system, no permission) is the one worth telling.
FileResult MakeFolders(const std::string& folder) {
    int cause = 0;
    for (std::size_t end = folder.find_first_of(kFolderSeparators, 1); end != std::string::npos;
         end = folder.find_first_of(kFolderSeparators, end + 1)) {
        int code = 0;
        if (MakeFolder(folder.substr(0, end), code) == FolderMade::Failed) {
            cause = code;
        }
    }
    int code = 0;
    switch (MakeFolder(folder, code)) {
        case FolderMade::Made:
        case FolderMade::Exists:
            return {};
        case FolderMade::ParentMissing:
            return {FileError::CannotOpen, cause != 0 ? cause : code};
        case FolderMade::Failed:
            break;
    }
    return {FileError::CannotOpen, code};
}

FileResult ReadToLimit(std::intptr_t handle, std::string& contents, std::uint64_t limit) {
    contents.clear();
    char buffer[16384];
    for (;;) {
        std::size_t got = 0;
        if (const FileResult read = ReadSome(handle, buffer, sizeof buffer, got); !read.ok()) {
            contents.clear();
            return read;
        }
        if (got == 0) {
            return {};
        }
        contents.append(buffer, got);
        if (contents.size() > limit) {
            contents.clear();
            return {FileError::TooLarge, 0};
        }
    }
}

FileResult ReadWholeFile(const char* name, std::string& contents, std::uint64_t limit) {
    contents.clear();
    std::intptr_t handle = -1;
    if (const FileResult opened = OpenReadOnly(name, handle); !opened.ok()) {
        return opened;
    }
    const FileResult read = ReadToLimit(handle, contents, limit);
    CloseReadOnly(handle);
    return read;
}

// A name of its own for each new file, so that no two writers share one: the system refuses to create any
// name that is taken, whoever took it.
FileResult CreateUnique(const std::string& name, std::string& unique,
                        const std::function<FileResult(const std::string& candidate, bool& taken)>& create) {
    static unsigned counter = 0;
    FileResult made;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unique = RewriteName(name, ProcessNumber(), counter++);
        bool taken = false;
        made = create(unique, taken);
        if (!taken) {
            return made;
        }
    }
    return made;
}

std::string RewriteName(const std::string& name, unsigned long process, unsigned counter) {
    return name + "." + std::to_string(process) + "-" + std::to_string(counter) + ".new";
}

bool IsRewriteOf(const std::string& name, const std::string& candidate) {
    const std::string prefix = name + ".";
    constexpr std::string_view suffix = ".new";
    const std::string_view text = candidate;
    if (text.size() <= prefix.size() + suffix.size() || !text.starts_with(prefix) ||
        !text.ends_with(suffix)) {
        return false;
    }
    const std::string_view numbers = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    const std::size_t dash = numbers.find('-');
    const auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(numbers.substr(0, dash)) &&
           digits(numbers.substr(dash + 1));
}
