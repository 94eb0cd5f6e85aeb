#include <windows.h>

#include <string>
#include <vector>

#include "history/history_file.h"
#include "record/save_file.h"

const char kFolderSeparator = '\\';

namespace {

// A handle closed when it goes out of scope, for the error paths.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle) {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = handle;
    }
    HANDLE Release() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    int Close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) ? 0 : static_cast<int>(GetLastError());
    }

  private:
    HANDLE handle_;
};

int LastError() {
    return static_cast<int>(GetLastError());
}

// One WriteFile: a short one leaves a torn entry, which the reader skips.
int WriteOnce(HANDLE handle, const std::string& data) {
    DWORD written = 0;
    if (!WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
        return LastError();
    }
    return written == data.size() ? 0 : ERROR_DISK_FULL;
}

// Runs a call that fills a buffer and answers the length it wrote, or the size it needs when the buffer is
// too small, with a buffer as large as it asks for. 0, or the error.
template <class Text, class Call>
int GrowingCall(Text& text, Call call) {
    text.assign(MAX_PATH, '\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
        if (length == 0) {
            return LastError();
        }
        if (length < text.size()) {
            text.resize(length);
            return 0;
        }
        text.assign(length, '\0');
    }
    return ERROR_FILENAME_EXCED_RANGE;
}

// Between the program's code page and the system's own text, for the calls whose ANSI form stops at MAX_PATH
// bytes: in UTF-8, the program's code page, a path of fewer characters takes more bytes than that.
std::wstring WideName(const std::string& name) {
    const int length = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

}  // namespace

std::string HistoryFolder() {
    std::string folder;
    if (GrowingCall(folder, [](char* buffer, DWORD size) {
            return GetEnvironmentVariableA("LOCALAPPDATA", buffer, size);
        }) != 0) {
        return "";
    }
    return folder + "\\Orvane";
}

// Read back from the file itself, as a save takes it from the file it opened, so that every way to the file
// (a short name, a link, a junction on the way) gives the one name, and its history.
int AbsoluteFileName(const char* name, std::string& absolute) {
    // No access asked for, which no other opener's sharing stands in the way of.
    const HANDLE file = CreateFileW(WideName(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    const int error = OpenedFileName(reinterpret_cast<std::intptr_t>(file), absolute);
    CloseHandle(file);
    return error;
}

std::string NameKey(const std::string& absolute) {
    std::string key = absolute;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

// A folder on the way down that cannot be made may well exist already (a drive, a share, a folder the user
// may not write in), so the last one's answer counts; but when that is only that a folder above it is
// missing, the reason the deepest missing one could not be made (write-protected media, no permission) is
// the one worth telling.
int MakeFolders(const std::string& folder) {
    int cause = 0;
    for (std::size_t end = folder.find_first_of("\\/", 1); end != std::string::npos;
         end = folder.find_first_of("\\/", end + 1)) {
        if (!CreateDirectoryA(folder.substr(0, end).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_PATH_NOT_FOUND) {
            cause = LastError();
        }
    }
    if (CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        return 0;
    }
    return GetLastError() == ERROR_PATH_NOT_FOUND && cause != 0 ? cause : LastError();
}

// Every file is opened with FILE_FLAG_OPEN_REPARSE_POINT, so that a link or junction planted in the folder is
// opened as itself rather than followed, and checked on its handle to be an ordinary file on a disk.
namespace {

int CheckRegular(HANDLE handle, BY_HANDLE_FILE_INFORMATION* information = nullptr) {
    BY_HANDLE_FILE_INFORMATION local{};
    BY_HANDLE_FILE_INFORMATION& info = information != nullptr ? *information : local;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return kNotRegularHistory;
    }
    if (!GetFileInformationByHandle(handle, &info)) {
        return LastError();
    }
    const DWORD irregular = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    if ((info.dwFileAttributes & irregular) != 0) {
        return kNotRegularHistory;
    }
    return info.nNumberOfLinks != 1 ? kHistoryLinked : 0;
}

int OpenIn(const std::string& path, DWORD access, DWORD share, DWORD disposition, Handle& handle) {
    HANDLE opened = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    if (const int error = CheckRegular(opened)) {
        CloseHandle(opened);
        return error;
    }
    handle.Reset(opened);
    return 0;
}

// Best effort: a left rewrite that stays only takes room, and a change goes on without its removal. Only
// ordinary files, which is all a rewrite makes; the pattern also meets short names, so each long name is
// checked whole.
void RemoveLeftRewrites(const std::string& folder, const std::string& name) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((folder + "\\" + name + ".*.new").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    constexpr DWORD irregular =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    std::vector<std::string> left;
    do {
        if ((found.dwFileAttributes & irregular) == 0 && IsRewriteOf(name, found.cFileName)) {
            left.emplace_back(found.cFileName);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (const std::string& rewrite : left) {
        DeleteFileA((folder + "\\" + rewrite).c_str());
    }
}

}  // namespace

HistoryFile::~HistoryFile() {
    if (lock_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(lock_));  // which lets the lock go
    }
    if (folder_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(folder_));
    }
}

int HistoryFile::Lock(const std::string& folder, const std::string& name, bool exclusive) {
    folderName_ = folder;
    name_ = name;
    // Checked on a handle of its own, opened as itself even when it is a link; every sharing is allowed, so
    // that no indexer or virus scanner looking at the folder at that moment stands in the way.
    HANDLE folderHandle = CreateFileA(
        folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folderHandle == INVALID_HANDLE_VALUE) {
        const int error = LastError();
        missing_ = !exclusive && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
        return missing_ ? 0 : error;
    }
    folder_ = reinterpret_cast<std::intptr_t>(folderHandle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folderHandle, &info)) {
        return LastError();
    }
    // A junction or link in its place could lead the histories anywhere.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return kFolderNotPrivate;
    }
    Handle lock(INVALID_HANDLE_VALUE);
    const int error = OpenIn(folder + "\\" + name + ".lock", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS, lock);
    if (error != 0) {
        return !exclusive && (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) ? 0 : error;
    }
    const ULONGLONG giveUp = GetTickCount64() + kHistoryLockWaitMilliseconds;
    for (;;) {
        OVERLAPPED whole{};
        if (LockFileEx(lock.get(), (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0,
                       MAXDWORD, MAXDWORD, &whole)) {
            break;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            return LastError();
        }
        if (GetTickCount64() >= giveUp) {
            return kHistoryInUse;
        }
        Sleep(20);
    }
    lock_ = reinterpret_cast<std::intptr_t>(lock.Release());
    if (exclusive) {
        RemoveLeftRewrites(folder, name);
    }
    return 0;
}

int HistoryFile::Read(std::string& contents) {
    contents.clear();
    if (missing_) {
        return 0;
    }
    // Every sharing allowed, so that a reader never stands in the way of an append or a replacement.
    Handle handle(INVALID_HANDLE_VALUE);
    if (const int error =
            OpenIn(folderName_ + "\\" + name_, GENERIC_READ,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, handle)) {
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
    }
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr)) {
            return LastError();
        }
        if (got == 0) {
            return 0;
        }
        contents.append(buffer, got);
        if (contents.size() > kHistoryFileLimit) {
            contents.clear();
            return kHistoryTooLarge;
        }
    }
}

int HistoryFile::Append(const std::string& data) {
    Handle handle(INVALID_HANDLE_VALUE);
    if (const int error = OpenIn(folderName_ + "\\" + name_, FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_ALWAYS, handle)) {
        return error;
    }
    if (const int error = WriteOnce(handle.get(), data)) {
        return error;
    }
    if (!FlushFileBuffers(handle.get())) {
        return LastError();
    }
    return handle.Close();
}

int HistoryFile::Replace(const std::string& data) {
    // A name of its own for each new history file, so that no two writers share one: CREATE_NEW refuses any
    // name that is taken, whoever took it.
    static unsigned counter = 0;
    const std::string file = folderName_ + "\\" + name_;
    std::string temporary;
    Handle handle(INVALID_HANDLE_VALUE);
    int error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
         ++attempt) {
        temporary = RewriteName(file, GetCurrentProcessId(), counter++);
        error = OpenIn(temporary, GENERIC_WRITE, 0, CREATE_NEW, handle);
    }
    if (error != 0) {
        return error;
    }
    error = WriteOnce(handle.get(), data);
    if (error == 0 && !FlushFileBuffers(handle.get())) {
        error = LastError();
    }
    if (error == 0) {
        error = handle.Close();
    }
    if (error == 0 &&
        !MoveFileExA(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = LastError();
    }
    if (error != 0) {
        if (handle.valid()) {
            handle.Close();
        }
        DeleteFileA(temporary.c_str());
    }
    return error;
}

int HistoryFile::Remove() {
    if (!DeleteFileA((folderName_ + "\\" + name_).c_str())) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(code);
    }
    return 0;
}
