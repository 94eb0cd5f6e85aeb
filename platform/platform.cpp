// The policy of the platform that is the same on every system, over the few calls of system.h.

#include <algorithm>
#include <chrono>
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
    if (beside.folder_ == kNoHandle) {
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
    std::intptr_t handle = kNoHandle;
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

// --- The state folder's files: the policy, over the calls of system.h. ---

void OwnedHandle::Reset(std::intptr_t handle) {
    if (handle_ != kNoHandle) {
        CloseHandleOf(handle_);
    }
    handle_ = handle;
}

std::intptr_t OwnedHandle::Release() {
    const std::intptr_t handle = handle_;
    handle_ = kNoHandle;
    return handle;
}

FileResult OwnedHandle::Close() {
    if (const int code = CloseHandleOf(Release())) {
        return {FileError::CloseFailed, code};
    }
    return {};
}

namespace {

// Every file is opened in the folder that was checked, never following a link, and checked on its handle to
// be a regular file of the user's own with no other name: a hard link would have writes land in another file,
// or a lock shared with it.
FileResult OpenIn(std::intptr_t folder, const std::string& name, StateOpen how, OwnedHandle& opened,
                  bool& made) {
    std::intptr_t handle = kNoHandle;
    if (const FileResult result = OpenRelative(folder, name, how, handle, made); !result.ok()) {
        return result;
    }
    OwnedHandle file(handle);
    OpenedKind kind;
    if (const FileResult inspected = InspectOpened(handle, kind); !inspected.ok()) {
        return inspected;
    }
    if (!kind.regular) {
        return {FileError::NotRegular, 0};
    }
    if (kind.names != 1) {
        return {FileError::Linked, 0};
    }
    if (!kind.private_) {
        return {FileError::NotPrivate, 0};
    }
    opened.Reset(file.Release());
    return {};
}

FileResult OpenIn(std::intptr_t folder, const std::string& name, StateOpen how, OwnedHandle& opened) {
    bool made = false;
    return OpenIn(folder, name, how, opened, made);
}

// Best effort: a left rewrite that stays only takes room, and a change goes on without its removal. Only
// ordinary files go, which is all a rewrite makes; whatever else is there stays as found.
void RemoveLeftRewrites(std::intptr_t folder, const std::string& name) {
    std::vector<std::string> left;
    ListOrdinaryFiles(
        folder, [&](const std::string& entry) { return IsRewriteOf(name, entry); }, left);
    for (const std::string& rewrite : left) {
        RemoveRelative(folder, rewrite);
    }
}

}  // namespace

StateFile::~StateFile() {
    if (lock_ != kNoHandle) {
        CloseHandleOf(lock_);  // which lets the lock go
    }
    if (folder_ != kNoHandle && ownsFolder_) {
        CloseHandleOf(folder_);
    }
}

FileResult StateFile::Lock(const std::string& folder, const std::string& name, bool exclusive) {
    folderName_ = folder;
    name_ = name;
    std::intptr_t opened = kNoHandle;
    if (const FileResult result = OpenStateFolder(folder, opened); !result.ok()) {
        missing_ = !exclusive && result.error == FileError::CannotOpen && IsMissing(result.systemCode);
        return missing_ ? FileResult{} : result;
    }
    folder_ = opened;
    return TakeLock(exclusive);
}

FileResult StateFile::TakeLock(bool exclusive) {
    OwnedHandle lock;
    if (const FileResult opened = OpenIn(folder_, name_ + ".lock", StateOpen::Lock, lock); !opened.ok()) {
        // In a read-only place, where no save can write either, a read goes on without the lock.
        return !exclusive && opened.error == FileError::CannotOpen && IsReadOnlyPlace(opened.systemCode)
                   ? FileResult{}
                   : opened;
    }
    lock_ = lock.Release();
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateLockWaitMilliseconds);
    for (;;) {
        int code = 0;
        const LockTry tried = TryLock(lock_, exclusive, code);
        if (tried == LockTry::Taken) {
            break;
        }
        if (tried == LockTry::Failed) {
            return {FileError::CannotOpen, code};
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            return {FileError::InUse, 0};
        }
        PauseBeforeRetry();
    }
    if (exclusive) {
        RemoveLeftRewrites(folder_, name_);
    }
    return {};
}

FileResult StateFile::Read(std::string& contents, std::uint64_t limit) {
    contents.clear();
    if (missing_) {
        return {};
    }
    OwnedHandle file;
    if (const FileResult opened = OpenIn(folder_, name_, StateOpen::Read, file); !opened.ok()) {
        return IsMissing(opened.systemCode) ? FileResult{} : opened;
    }
    return ReadToLimit(file.get(), contents, limit);
}

FileResult StateFile::Append(const std::string& data) {
    OwnedHandle file;
    bool made = false;
    if (const FileResult opened = OpenIn(folder_, name_, StateOpen::Append, file, made); !opened.ok()) {
        return opened;
    }
    if (const FileResult written = WriteOnce(file.get(), data); !written.ok()) {
        return written;
    }
    if (const FileResult flushed = FlushOpened(file.get(), false); !flushed.ok()) {
        return flushed;
    }
    // Made here: then its name lives in the folder, which is flushed too.
    if (made) {
        if (const FileResult flushed = FlushNames(folder_); !flushed.ok()) {
            return flushed;
        }
    }
    return file.Close();
}

// Written to a new file of a name of its own, which a crash leaves beside the old one until the next change
// removes it, and renamed over it only once its bytes are on the disk.
FileResult StateFile::Replace(const std::string& data) {
    std::string temporary;
    OwnedHandle file;
    if (const FileResult made = CreateUnique(name_, temporary,
                                             [&](const std::string& candidate, bool& taken) {
                                                 const FileResult result =
                                                     OpenIn(folder_, candidate, StateOpen::CreateNew, file);
                                                 taken = IsNameTaken(result.systemCode);
                                                 return result;
                                             });
        !made.ok()) {
        return made;
    }
    FileResult result = WriteOnce(file.get(), data);
    if (result.ok()) {
        result = FlushOpened(file.get(), true);
    }
    if (result.ok()) {
        result = PutInPlace(folder_, file, temporary, name_);
    }
    if (!result.ok()) {
        Discard(folder_, file, temporary);
        return result;
    }
    MakeRenameDurable(folder_, file);
    return {};
}

FileResult StateFile::Remove() {
    if (const FileResult removed = RemoveRelative(folder_, name_); !removed.ok()) {
        return IsMissing(removed.systemCode) ? FileResult{} : removed;
    }
    return FlushNames(folder_);
}
