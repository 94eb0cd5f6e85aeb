#include <windows.h>

#include <string>
#include <utility>

#include "record/save_file.h"

SystemCallFault systemCallFault = nullptr;

namespace {

HANDLE Handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

constexpr std::intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE, as a number

int Code(DWORD error) {
    return static_cast<int>(error);
}

int LastError() {
    return Code(GetLastError());
}

// Asked before every system call (see SystemCallFault): true when a test wants this one to fail, with the
// error it chose already set.
bool Faulted(const char* call) {
    if (systemCallFault != nullptr) {
        if (const int code = systemCallFault(call)) {
            SetLastError(static_cast<DWORD>(code));
            return true;
        }
    }
    return false;
}

// Windows answers "access denied" both for a file marked read-only and for many other reasons (a folder, no
// permission); only the attributes tell them apart.
FileResult OpenFailure(const char* name, DWORD code) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
        return {FileError::InUse, Code(code)};
    }
    const DWORD attributes = GetFileAttributesA(name);
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {FileError::NotRegular, Code(code)};
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return {FileError::ReadOnly, Code(code)};
        }
    }
    return {FileError::CannotOpen, Code(code)};
}

HANDLE OpenForUpdate(const char* name, DWORD share) {
    if (Faulted("CreateFileA")) {
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

// What every opening checks on the open handle. Only disk files are edited: the device names (NUL, CON,
// \\.\...) open like files and must not be. Windows itself refuses to open a read-only file for writing, but
// not every system that runs Windows programs does (one running as an administrator may let it through), so
// the attribute is checked as well.
FileResult CheckOpened(HANDLE file, BY_HANDLE_FILE_INFORMATION& information, bool forWriting = true) {
    SetLastError(NO_ERROR);
    const bool typeFaulted = Faulted("GetFileType");
    if (typeFaulted || GetFileType(file) != FILE_TYPE_DISK) {
        const DWORD code = GetLastError();
        return typeFaulted || code != NO_ERROR ? FileResult{FileError::CannotOpen, Code(code)}
                                               : FileResult{FileError::NotRegular, 0};
    }
    if (Faulted("GetFileInformationByHandle") || !GetFileInformationByHandle(file, &information)) {
        return {FileError::CannotOpen, LastError()};
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {FileError::NotRegular, 0};
    }
    if (forWriting && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return {FileError::ReadOnly, 0};
    }
    return {};
}

// The length of an opened file, from what CheckOpened read of it.
std::uint64_t LengthOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
}

bool CloseFile(HANDLE file) {
    if (Faulted("CloseHandle")) {
        CloseHandle(file);  // as on a real failure, the handle is gone either way
        return false;
    }
    return CloseHandle(file) != 0;
}

FileResult SeekTo(HANDLE file, std::uint64_t offset, FileError failure) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (Faulted("SetFilePointerEx") || !SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
        return {failure, LastError()};
    }
    return {};
}

}  // namespace

SaveFile::~SaveFile() {
    Close();
}

FileResult SaveFile::OpenExclusive(const char* name) {
    Close();
    // Share mode 0: no other opener while this one lasts, and none is let in if someone already has it.
    const HANDLE file = OpenForUpdate(name, 0);
    if (file == INVALID_HANDLE_VALUE) {
        return OpenFailure(name, GetLastError());
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    BY_HANDLE_FILE_INFORMATION information{};
    if (const FileResult checked = CheckOpened(file, information); !checked.ok()) {
        Close();
        return checked;
    }
    length_ = LengthOf(information);
    return {};
}

FileResult SaveFile::OpenForReading(const char* name) {
    Close();
    // Sharing reading only: refused while another opener may write, and no writer is let in meanwhile.
    const HANDLE file = Faulted("CreateFileA") ? INVALID_HANDLE_VALUE
                                               : CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                             OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return OpenFailure(name, GetLastError());
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    BY_HANDLE_FILE_INFORMATION information{};
    if (const FileResult checked = CheckOpened(file, information, false); !checked.ok()) {
        Close();
        return checked;
    }
    length_ = LengthOf(information);
    return {};
}

FileResult SaveFile::DuplicateOf(const SaveFile& other) {
    Close();
    const HANDLE process = GetCurrentProcess();
    HANDLE file = INVALID_HANDLE_VALUE;
    if (Faulted("DuplicateHandle") ||
        !DuplicateHandle(process, Handle(other.handle_), process, &file, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return {FileError::WriteFailed, LastError()};
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    length_ = other.length_;
    return {};
}

FileResult SaveFile::ReadAt(std::uint32_t offset, void* buffer, std::size_t length) {
    const FileResult sought = SeekTo(Handle(handle_), offset, FileError::ReadFailed);
    if (!sought.ok()) {
        return sought;
    }
    // A disk file gives fewer bytes only where it ends, and the rest of the buffer keeps what it had.
    DWORD done = 0;
    if (Faulted("ReadFile") ||
        !ReadFile(Handle(handle_), buffer, static_cast<DWORD>(length), &done, nullptr)) {
        return {FileError::ReadFailed, LastError()};
    }
    return {};
}

FileResult SaveFile::WriteAt(std::uint32_t offset, const void* data, std::size_t length,
                             std::size_t& written) {
    written = 0;
    const FileResult sought = SeekTo(Handle(handle_), offset, FileError::WriteFailed);
    if (!sought.ok()) {
        return sought;
    }
    DWORD done = 0;
    const bool wrote =
        !Faulted("WriteFile") && WriteFile(Handle(handle_), data, static_cast<DWORD>(length), &done, nullptr);
    written = done;
    if (!wrote) {
        const DWORD code = GetLastError();
        return {code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? FileError::ShortWrite
                                                                          : FileError::WriteFailed,
                Code(code)};
    }
    if (done < length) {
        return {FileError::ShortWrite, 0};
    }
    return {};
}

FileResult SaveFile::CurrentLength(std::uint64_t& length) {
    LARGE_INTEGER size{};
    if (Faulted("GetFileSizeEx") || !GetFileSizeEx(Handle(handle_), &size)) {
        return {FileError::ReadFailed, LastError()};
    }
    length = static_cast<std::uint64_t>(size.QuadPart);
    return {};
}

FileResult SaveFile::Truncate(std::uint64_t length) {
    const FileResult sought = SeekTo(Handle(handle_), length, FileError::WriteFailed);
    if (!sought.ok()) {
        return sought;
    }
    if (Faulted("SetEndOfFile") || !SetEndOfFile(Handle(handle_))) {
        return {FileError::WriteFailed, LastError()};
    }
    return {};
}

FileResult SaveFile::Flush() {
    if (Faulted("FlushFileBuffers") || !FlushFileBuffers(Handle(handle_))) {
        return {FileError::FlushFailed, LastError()};
    }
    return {};
}

FileResult SaveFile::Close() {
    if (handle_ == kNoHandle) {
        return {};
    }
    const HANDLE file = Handle(handle_);
    handle_ = kNoHandle;
    if (!CloseFile(file)) {
        return {FileError::WriteFailed, LastError()};
    }
    return {};
}

FileResult SaveFile::FullName(std::string& name) const {
    if (const int error = OpenedFileName(handle_, name)) {
        return {FileError::CannotOpen, error};
    }
    return {};
}

// The name the system keeps for the handle, links and junctions resolved, in the program's code page.
int OpenedFileName(std::intptr_t handle, std::string& name) {
    std::wstring wide(MAX_PATH, L'\0');
    for (int attempt = 0;; ++attempt) {
        if (Faulted("GetFinalPathNameByHandleW")) {
            return LastError();
        }
        const DWORD length = GetFinalPathNameByHandleW(Handle(handle), wide.data(),
                                                       static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return LastError();
        }
        if (length < wide.size()) {
            wide.resize(length);
            break;
        }
        if (attempt == 2) {
            return Code(ERROR_FILENAME_EXCED_RANGE);
        }
        wide.assign(length, L'\0');
    }
    // The system gives the long form, \\?\C:\... or \\?\UNC\server\...; names are kept in the usual one.
    if (wide.starts_with(L"\\\\?\\UNC\\")) {
        wide = L"\\\\" + wide.substr(8);
    } else if (wide.starts_with(L"\\\\?\\")) {
        wide = wide.substr(4);
    }
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return LastError();
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    name = std::move(narrow);
    return 0;
}

// Opened as the runtime's fopen(name, "rb+") opens, sharing reading and writing, so it fails only where a
// read-write opening is refused outright: a missing file, a folder, the read-only attribute, or an opener
// that shares nothing; then the same checks as an exclusive opening.
FileResult CanOpenForUpdate(const char* name) {
    const HANDLE file = OpenForUpdate(name, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (file == INVALID_HANDLE_VALUE) {
        return OpenFailure(name, GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const FileResult result = CheckOpened(file, information);
    CloseFile(file);
    return result;
}

bool NameExists(const char* name) {
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

bool FolderExists(const char* name) {
    const DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// Signalled while no hold is on. A console control event is handled on a thread of its own; held, that
// thread waits here, and then passes the event on to the next handler (by default the one that ends the
// process), as if it had come just now.
HANDLE holdReleased = nullptr;
int holdDepth = 0;

BOOL WINAPI WaitForRelease(DWORD) {
    WaitForSingleObject(holdReleased, INFINITE);
    return FALSE;
}

}  // namespace

TerminationHold::TerminationHold() {
    if (holdDepth++ > 0) {
        return;
    }
    if (holdReleased == nullptr) {
        holdReleased = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        if (holdReleased != nullptr) {
            SetConsoleCtrlHandler(WaitForRelease, TRUE);
        }
    }
    if (holdReleased != nullptr) {
        ResetEvent(holdReleased);
    }
}

TerminationHold::~TerminationHold() {
    if (--holdDepth > 0) {
        return;
    }
    if (holdReleased != nullptr) {
        SetEvent(holdReleased);
    }
}

std::string SystemErrorText(int code) {
    char text[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, text, static_cast<DWORD>(sizeof text), nullptr);
    std::string message(text, length);
    // The system's texts end with a full stop and a line break; the caller adds its own punctuation.
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == '.' ||
                                message.back() == ' ')) {
        message.pop_back();
    }
    if (message.empty()) {
        message = "system error " + std::to_string(code);
    }
    return message;
}
