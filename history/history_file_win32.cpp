#include <windows.h>

#include "history/history_file.h"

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
int WriteAll(HANDLE handle, const std::string& data) {
    DWORD written = 0;
    if (!WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
        return LastError();
    }
    return written == data.size() ? 0 : ERROR_DISK_FULL;
}

}  // namespace

std::string HistoryFolder() {
    char buffer[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) {
        return "";
    }
    return std::string(buffer, length) + "\\Orvane";
}

// Long names in place of short ones, so that both spellings of a file share one history.
int AbsoluteFileName(const char* name, std::string& absolute) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(name, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) {
        return length == 0 ? LastError() : ERROR_FILENAME_EXCED_RANGE;
    }
    char longName[MAX_PATH];
    const DWORD longLength = GetLongPathNameA(full, longName, sizeof longName);
    if (longLength == 0 || longLength >= sizeof longName) {
        return longLength == 0 ? LastError() : ERROR_FILENAME_EXCED_RANGE;
    }
    absolute.assign(longName, longLength);
    return 0;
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

int ReadWholeFile(const std::string& file, std::string& contents) {
    contents.clear();
    // Every sharing allowed, so that a reader never stands in the way of an append or a replacement.
    Handle handle(CreateFileA(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        const int error = LastError();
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
    }
}

int AppendToFile(const std::string& file, const std::string& data) {
    Handle handle(CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        return LastError();
    }
    if (const int error = WriteAll(handle.get(), data)) {
        return error;
    }
    if (!FlushFileBuffers(handle.get())) {
        return LastError();
    }
    return handle.Close();
}

int ReplaceWholeFile(const std::string& file, const std::string& data) {
    const std::string temporary = file + ".new";
    Handle handle(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        return LastError();
    }
    int error = WriteAll(handle.get(), data);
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
