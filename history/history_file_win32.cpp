#include <windows.h>

#include <string>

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

std::string NarrowName(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, name.data(), length, nullptr, nullptr);
    name.resize(name.size() - 1);
    return name;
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

// Long names in place of short ones, so that both spellings of a file share one history.
int AbsoluteFileName(const char* name, std::string& absolute) {
    const std::wstring wide = WideName(name);
    std::wstring full;
    if (const int error = GrowingCall(full, [&wide](wchar_t* buffer, DWORD size) {
            return GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
        })) {
        return error;
    }
    std::wstring longName;
    if (const int error = GrowingCall(longName, [&full](wchar_t* buffer, DWORD size) {
            return GetLongPathNameW(full.c_str(), buffer, size);
        })) {
        return error;
    }
    absolute = NarrowName(longName);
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
// may not write in); only the last one's answer counts.
int MakeFolders(const std::string& folder) {
    for (std::size_t end = folder.find_first_of("\\/", 1); end != std::string::npos;
         end = folder.find_first_of("\\/", end + 1)) {
        CreateDirectoryA(folder.substr(0, end).c_str(), nullptr);
    }
    return CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ? 0
                                                                                               : LastError();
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
