#include <windows.h>

#include <cstdio>

#include "record/save_file.h"

namespace {

HANDLE Handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

int Code(DWORD error) {
    return static_cast<int>(error);
}

// Windows answers "access denied" both for a file marked read-only and for many other reasons (a folder, no
// permission); only the attribute tells the first apart.
bool IsReadOnlyFile(const char* name) {
    const DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Windows itself refuses to open a read-only file for writing, but not every system that runs Windows
// programs does (one running as an administrator may let it through), so the attribute is checked as well.
bool HasReadOnlyAttribute(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

FileResult SeekTo(HANDLE file, std::uint32_t offset, FileError failure) {
    // Offsets stay far below 2 GiB, so the high half is not needed; INVALID_SET_FILE_POINTER is a valid
    // position in general, and only the error code says whether it failed.
    SetLastError(NO_ERROR);
    if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        return {failure, Code(GetLastError())};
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
    const HANDLE file =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
            return {FileError::InUse, Code(code)};
        }
        if (code == ERROR_ACCESS_DENIED && IsReadOnlyFile(name)) {
            return {FileError::ReadOnly, Code(code)};
        }
        return {FileError::CannotOpen, Code(code)};
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    if (HasReadOnlyAttribute(file)) {
        Close();
        return {FileError::ReadOnly, 0};
    }
    return {};
}

FileResult SaveFile::ReadAt(std::uint32_t offset, void* buffer, std::size_t length) {
    const FileResult sought = SeekTo(Handle(handle_), offset, FileError::ReadFailed);
    if (!sought.ok()) {
        return sought;
    }
    // One call per field. A disk file gives fewer bytes only where it ends, and the rest of the buffer keeps
    // what it had.
    DWORD done = 0;
    if (!ReadFile(Handle(handle_), buffer, static_cast<DWORD>(length), &done, nullptr)) {
        return {FileError::ReadFailed, Code(GetLastError())};
    }
    return {};
}

FileResult SaveFile::WriteAt(std::uint32_t offset, const void* data, std::size_t length) {
    const FileResult sought = SeekTo(Handle(handle_), offset, FileError::WriteFailed);
    if (!sought.ok()) {
        return sought;
    }
    DWORD done = 0;
    if (!WriteFile(Handle(handle_), data, static_cast<DWORD>(length), &done, nullptr)) {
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

FileResult SaveFile::Close() {
    if (handle_ == reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
        return {};
    }
    const HANDLE file = Handle(handle_);
    handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    if (!CloseHandle(file)) {
        return {FileError::WriteFailed, Code(GetLastError())};
    }
    return {};
}

// The runtime's fopen shares the file for reading and writing, so it fails only where a read-write opening
// is refused outright: a missing file, a folder, the read-only attribute, or an opener that shares nothing.
bool ProbeOpenForUpdate(const char* name) {
    std::FILE* stream = std::fopen(name, "rb+");
    if (stream == nullptr) {
        return false;
    }
    std::fclose(stream);
    return !IsReadOnlyFile(name);  // see HasReadOnlyAttribute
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
