// The platform on Windows: the calls and their error codes, below the policy written once in platform.cpp.
// Its sections, in order:
//   The seam: every call asks Faulted first, so that a test can fail any one of them.
//   The save file: SaveFile on one handle, shared with no one while a save lasts; its checks (a disk file,
//     not read-only).
//   Names: the name an open file has (in the program's code page, see wide_names.cpp), the probe before a
//     save, whether a name exists.
//   The process: TerminationHold over the console's events, the system's error texts, standard streams.
//   The state folder's files: the calls of system.h that StateFile is built on, each relative to the
//     folder's handle (NtCreateFile, a rename and a removal through the file's own handle).
//   Folders, whole files and names: MakeFolder, reading a whole file, StateFolder (the portable copy's
//     too), AbsoluteFileName, NameKey.

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// clang-format off
#include <winternl.h>
// clang-format on

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/state_file.h"
#include "platform/system.h"
#include "platform/wide_names.h"

// --- The seam. ---

namespace {

HANDLE Handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t Number(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

int Code(DWORD error) {
    return static_cast<int>(error);
}

int LastError() {
    return Code(GetLastError());
}

// Asked before every system call (see SystemCallFault): true when a test wants this one to fail, with the
// error it chose already set.
bool Faulted(const char* call, const SystemCallDetail* detail = nullptr) {
    if (const int code = SeamAnswer(call, detail)) {
        SetLastError(static_cast<DWORD>(code));
        return true;
    }
    return false;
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

// --- The save file. ---

// A name's attributes, INVALID_FILE_ATTRIBUTES when the system cannot find them (or the seam fails the call).
DWORD Attributes(const char* name) {
    return Faulted("GetFileAttributesA") ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(name);
}

// Windows answers "access denied" both for a file marked read-only and for many other reasons (a folder, no
// permission); only the attributes tell them apart.
FileResult OpenFailure(const char* name, DWORD code) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
        return {FileError::InUse, Code(code)};
    }
    const DWORD attributes = Attributes(name);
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

// An existing file, by its name in the program's code page.
HANDLE OpenExisting(const char* name, DWORD access, DWORD share) {
    if (Faulted("CreateFileA")) {
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(name, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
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

// `detail` for a close that removes a file (see RemoveIn).
bool CloseFile(HANDLE file, const SystemCallDetail* detail = nullptr) {
    if (const int code = SeamAnswer("CloseHandle", detail)) {
        CloseHandle(file);  // as on a real failure, the handle is gone either way
        SetLastError(static_cast<DWORD>(code));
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

FileResult SaveFile::OpenExclusive(const char* name) {
    Close();
    // Share mode 0: no other opener while this one lasts, and none is let in if someone already has it.
    const HANDLE file = OpenExisting(name, GENERIC_READ | GENERIC_WRITE, 0);
    return file == INVALID_HANDLE_VALUE ? OpenFailure(name, GetLastError()) : TakeOpened(Number(file), true);
}

FileResult SaveFile::OpenForReading(const char* name) {
    Close();
    // Sharing reading only: refused while another opener may write, and no writer is let in meanwhile.
    const HANDLE file = OpenExisting(name, GENERIC_READ, FILE_SHARE_READ);
    return file == INVALID_HANDLE_VALUE ? OpenFailure(name, GetLastError()) : TakeOpened(Number(file), false);
}

// The sharing asked for at the opening does what POSIX's locks do; what is left is the checks.
FileResult SaveFile::TakeOpened(std::intptr_t opened, bool exclusive) {
    handle_ = opened;
    BY_HANDLE_FILE_INFORMATION information{};
    if (const FileResult checked = CheckOpened(Handle(opened), information, exclusive); !checked.ok()) {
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
        return {FileError::HoldFailed, LastError()};
    }
    handle_ = Number(file);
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
    const SystemCallDetail detail{handle_, nullptr, nullptr, offset, data, length};
    const bool wrote = !Faulted("WriteFile", &detail) &&
                       WriteFile(Handle(handle_), data, static_cast<DWORD>(length), &done, nullptr);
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
    const SystemCallDetail detail{handle_, nullptr, nullptr, length};
    if (Faulted("SetEndOfFile", &detail) || !SetEndOfFile(Handle(handle_))) {
        return {FileError::WriteFailed, LastError()};
    }
    return {};
}

FileResult SaveFile::Flush() {
    const SystemCallDetail detail{handle_};
    if (Faulted("FlushFileBuffers", &detail) || !FlushFileBuffers(Handle(handle_))) {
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
        return {FileError::CloseFailed, LastError()};
    }
    return {};
}

// --- Names: an open file's, the probe before a save, whether one exists. ---

// The name the system keeps for the handle, links and junctions resolved, in the program's code page.
int OpenedFileName(std::intptr_t handle, std::string& name) {
    std::wstring wide;
    if (const int error = GrowingCall(wide, [&](wchar_t* buffer, DWORD size) {
            return Faulted("GetFinalPathNameByHandleW")
                       ? DWORD{0}
                       : GetFinalPathNameByHandleW(Handle(handle), buffer, size, FILE_NAME_NORMALIZED);
        })) {
        return error;
    }
    // The system gives the long form, \\?\C:\... or \\?\UNC\server\...; names are kept in the usual one.
    if (wide.starts_with(L"\\\\?\\UNC\\")) {
        wide = L"\\\\" + wide.substr(8);
    } else if (wide.starts_with(L"\\\\?\\")) {
        wide = wide.substr(4);
    }
    name = FileNameInCodePage(wide, CP_ACP);
    return 0;
}

// Opened as the runtime's fopen(name, "rb+") opens, sharing reading and writing, so it fails only where a
// read-write opening is refused outright: a missing file, a folder, the read-only attribute, or an opener
// that shares nothing; then the same checks as an exclusive opening.
FileResult ProbeForUpdate(const char* name) {
    const HANDLE file = OpenExisting(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (file == INVALID_HANDLE_VALUE) {
        return OpenFailure(name, GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const FileResult result = CheckOpened(file, information);
    CloseFile(file);
    return result;
}

bool NameExists(const char* name) {
    return Attributes(name) != INVALID_FILE_ATTRIBUTES;
}

bool FolderExists(const char* name) {
    const DWORD attributes = Attributes(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// --- The process: console events held during a save, error texts, standard streams. ---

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

namespace {

// A handle that this process really holds; a parent can pass a value that is none, and the next handle the
// process opens may then get that very value.
bool Holds(HANDLE handle) {
    DWORD flags = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetHandleInformation(handle, &flags) != 0;
}

}  // namespace

StandardStreams OpenStandardStreams() {
    StandardStreams streams;
    constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int stream = 0; stream < 3; ++stream) {
        if (!Holds(GetStdHandle(kStreams[stream]))) {
            streams.wasClosed[stream] = true;
            const HANDLE null =
                CreateFileA("NUL", stream == 0 ? GENERIC_READ : GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (null == INVALID_HANDLE_VALUE || !SetStdHandle(kStreams[stream], null)) {
                streams.opened = false;
                return streams;
            }
        }
        // The C runtime keeps numbers of its own for the three, taken from the handles at start-up.
        if (!Holds(reinterpret_cast<HANDLE>(_get_osfhandle(stream)))) {
            const int null = _open("NUL", stream == 0 ? _O_RDONLY : _O_WRONLY);
            if (null < 0) {
                streams.opened = false;
                return streams;
            }
            const bool moved = null == stream || _dup2(null, stream) == 0;
            if (null != stream) {
                _close(null);
            }
            if (!moved) {
                streams.opened = false;
                return streams;
            }
        }
    }
    return streams;
}

void FailWritesPastTheSizeLimit() {}

// --- The state folder's files. ---

const char kFolderSeparator = '\\';
const char kFolderSeparators[] = "\\/";

unsigned long ProcessNumber() {
    return GetCurrentProcessId();
}

namespace {

// The folder's name is only looked up once, when the folder is checked: every file in it is then opened by
// its name relative to the folder's handle, as openat opens in a descriptor, so that a junction or link put
// at the folder's name since is not followed, and nothing is written where it leads. Each is opened with
// FILE_OPEN_REPARSE_POINT, so that a link or junction planted in the folder is opened as itself.
HANDLE OpenIn(HANDLE folder, const std::string& name, DWORD access, DWORD share, ULONG disposition,
              ULONG_PTR* outcome = nullptr) {
    const SystemCallDetail detail{Number(folder), name.c_str()};
    if (Faulted("NtCreateFile", &detail)) {
        return INVALID_HANDLE_VALUE;
    }
    std::wstring wide = WideFromCodePage(name);
    UNICODE_STRING objectName{};
    objectName.Buffer = wide.data();
    objectName.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = folder;
    attributes.ObjectName = &objectName;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK io{};
    HANDLE opened = INVALID_HANDLE_VALUE;
    // With what CreateFileW adds to every opening: the file is checked on its handle, and used synchronously.
    const NTSTATUS status = NtCreateFile(&opened, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes,
                                         &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                                         FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return INVALID_HANDLE_VALUE;
    }
    if (outcome != nullptr) {
        *outcome = io.Information;
    }
    return opened;
}

// Marks the open file `handle` (opened with DELETE) to go when its last handle is closed.
bool MarkForRemoval(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const SystemCallDetail detail{Number(handle)};
    return !Faulted("SetFileInformationByHandle(FileDispositionInfo)", &detail) &&
           SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// The close of a handle marked for removal, which is where the name `name` in `folder` goes.
bool CloseRemoving(HANDLE handle, HANDLE folder, const std::string& name) {
    const SystemCallDetail removed{Number(folder), name.c_str()};
    return CloseFile(handle, &removed);
}

}  // namespace

int CloseHandleOf(std::intptr_t handle) {
    return CloseFile(Handle(handle)) ? 0 : LastError();
}

bool IsMissing(int code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool IsReadOnlyPlace(int code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT;
}

bool IsNameTaken(int code) {
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

// Checked on a handle of its own, opened as itself even when it is a link, and the files are then opened in
// it through that handle (see OpenIn); every sharing is allowed, so that no indexer or virus scanner looking
// at the folder at that moment stands in the way.
FileResult OpenStateFolder(const std::string& name, std::intptr_t& folder) {
    const HANDLE folderHandle =
        Faulted("CreateFileA")
            ? INVALID_HANDLE_VALUE
            : CreateFileA(name.c_str(),
                          FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folderHandle == INVALID_HANDLE_VALUE) {
        return {FileError::CannotOpen, LastError()};
    }
    OwnedHandle held(Number(folderHandle));
    BY_HANDLE_FILE_INFORMATION info{};
    if (Faulted("GetFileInformationByHandle") || !GetFileInformationByHandle(folderHandle, &info)) {
        return {FileError::CannotOpen, LastError()};
    }
    // A junction or link in its place could lead the state files anywhere.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {FileError::FolderNotPrivate, 0};
    }
    folder = held.Release();
    return {};
}

// A reader, and a lock, share everything, so that neither stands in the way of an append or a replacement.
// A new file shares nothing while it is written, and is opened to be renamed through its handle.
FileResult OpenRelative(std::intptr_t folder, const std::string& name, StateOpen how, std::intptr_t& handle,
                        bool& made) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    made = false;
    ULONG_PTR outcome = 0;
    HANDLE opened = INVALID_HANDLE_VALUE;
    switch (how) {
        case StateOpen::Lock:
            opened = OpenIn(Handle(folder), name, GENERIC_READ | GENERIC_WRITE, kShareAll, FILE_OPEN_IF);
            break;
        case StateOpen::Read:
            opened = OpenIn(Handle(folder), name, GENERIC_READ, kShareAll, FILE_OPEN);
            break;
        case StateOpen::Append:
            opened = OpenIn(Handle(folder), name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            FILE_OPEN_IF, &outcome);
            made = outcome == FILE_CREATED;
            break;
        case StateOpen::CreateNew:
            opened = OpenIn(Handle(folder), name, GENERIC_WRITE | DELETE, 0, FILE_CREATE);
            break;
    }
    if (opened == INVALID_HANDLE_VALUE) {
        return {FileError::CannotOpen, LastError()};
    }
    handle = Number(opened);
    return {};
}

// Only disk files: the device names open like files.
FileResult InspectOpened(std::intptr_t opened, OpenedKind& kind) {
    const HANDLE handle = Handle(opened);
    SetLastError(NO_ERROR);
    const bool typeFaulted = Faulted("GetFileType");
    if (typeFaulted || GetFileType(handle) != FILE_TYPE_DISK) {
        const DWORD code = GetLastError();
        if (typeFaulted || code != NO_ERROR) {
            return {FileError::CannotOpen, Code(code)};
        }
        return {};  // not regular
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (Faulted("GetFileInformationByHandle") || !GetFileInformationByHandle(handle, &info)) {
        return {FileError::CannotOpen, LastError()};
    }
    const DWORD irregular = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    kind.regular = (info.dwFileAttributes & irregular) == 0;
    kind.names = info.nNumberOfLinks;
    kind.private_ = true;  // the folder is the user's profile, or the portable copy's own
    return {};
}

LockTry TryLock(std::intptr_t handle, bool exclusive, int& code) {
    OVERLAPPED whole{};
    if (!Faulted("LockFileEx") &&
        LockFileEx(Handle(handle), (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &whole)) {
        return LockTry::Taken;
    }
    code = LastError();
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? LockTry::Held : LockTry::Failed;
}

void PauseBeforeRetry() {
    Sleep(20);
}

FileResult WriteOnce(std::intptr_t handle, const std::string& data) {
    DWORD written = 0;
    // Every file of the state folder is written at its end: appended to, or new.
    const SystemCallDetail detail{handle, nullptr, nullptr, 0, data.data(), data.size(), true};
    if (Faulted("WriteFile", &detail) ||
        !WriteFile(Handle(handle), data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
        const DWORD code = GetLastError();
        return {code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? FileError::ShortWrite
                                                                          : FileError::WriteFailed,
                Code(code)};
    }
    return written == data.size() ? FileResult{} : FileResult{FileError::ShortWrite, ERROR_DISK_FULL};
}

// FlushFileBuffers writes the file's metadata with its data, whatever is asked.
FileResult FlushOpened(std::intptr_t handle, bool) {
    const SystemCallDetail flushed{handle};
    if (Faulted("FlushFileBuffers", &flushed) || !FlushFileBuffers(Handle(handle))) {
        return {FileError::FlushFailed, LastError()};
    }
    return {};
}

// Nothing to do: NTFS logs the changes of names in the order they are made, and a file's flush puts its own
// name on the disk with every change of a name before it.
FileResult FlushNames(std::intptr_t) {
    return {};
}

// Whatever it is but a folder: a link or junction planted there goes itself, and what it leads to stays.
FileResult RemoveRelative(std::intptr_t folder, const std::string& name) {
    const HANDLE opened = OpenIn(Handle(folder), name, DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN);
    if (opened == INVALID_HANDLE_VALUE) {
        return {FileError::WriteFailed, LastError()};
    }
    OwnedHandle file(Number(opened));
    if (!MarkForRemoval(opened)) {
        return {FileError::WriteFailed, LastError()};
    }
    if (!CloseRemoving(Handle(file.Release()), Handle(folder), name)) {
        return {FileError::CloseFailed, LastError()};
    }
    return {};
}

// Renamed through its own handle, opened in the folder as the rest: a rename by name would follow whatever
// is at the folder's name by now. (SetFileInformationByHandle's FileRenameInfo does the same, but not on
// every system that runs Windows programs.)
FileResult PutInPlace(std::intptr_t folder, OwnedHandle& handle, const std::string& temporary,
                      const std::string& name) {
    const std::wstring wide = WideFromCodePage(name);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFORMATION) + wide.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = Handle(folder);
    rename->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
    std::copy(wide.begin(), wide.end(), rename->FileName);
    const SystemCallDetail detail{folder, temporary.c_str(), name.c_str()};
    if (Faulted("NtSetInformationFile(FileRenameInformation)", &detail)) {
        return {FileError::WriteFailed, LastError()};
    }
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(Handle(handle.get()), &io, rename,
                                                 static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (!NT_SUCCESS(status)) {
        return {FileError::WriteFailed, Code(RtlNtStatusToDosError(status))};
    }
    return {};
}

// The rename is a change of the file's own name, which its flush puts on the disk, and with it, in NTFS's
// log, every change of a name made before it. The file is in place whether or not that flush succeeds;
// nothing was written since the first, so the close loses nothing either.
void MakeRenameDurable(std::intptr_t, OwnedHandle& handle) {
    FlushOpened(handle.get(), true);
    handle.Reset();
}

void Discard(std::intptr_t folder, OwnedHandle& handle, const std::string& temporary) {
    if (handle.get() != kNoHandle && MarkForRemoval(Handle(handle.get()))) {
        CloseRemoving(Handle(handle.Release()), Handle(folder), temporary);
    }
}

// Listed through the folder's handle; the listing tells which entries are ordinary files.
void ListOrdinaryFiles(std::intptr_t folder, const std::function<bool(const std::string&)>& wanted,
                       std::vector<std::string>& found) {
    alignas(8) char buffer[16384];
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
        if (Faulted("GetFileInformationByHandleEx") ||
            !GetFileInformationByHandleEx(Handle(folder), kind, buffer, sizeof buffer)) {
            break;  // ERROR_NO_MORE_FILES at the end
        }
        constexpr DWORD irregular =
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            const std::string entryName = FileNameInCodePage(
                std::wstring_view(entry->FileName, entry->FileNameLength / sizeof(wchar_t)), CP_ACP);
            if ((entry->FileAttributes & irregular) == 0 && wanted(entryName)) {
                found.push_back(entryName);
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
            at += entry->NextEntryOffset;
        }
    }
}

// --- Folders, whole files and names. ---

FolderMade MakeFolder(const std::string& name, int& code) {
    // Its name in its parent needs no flush of its own: NTFS logs the changes of names in the order they are
    // made, and the journal's rename, flushed, comes after it.
    const SystemCallDetail detail{kNoHandle, name.c_str()};
    if (!Faulted("CreateDirectoryA", &detail) && CreateDirectoryA(name.c_str(), nullptr)) {
        return FolderMade::Made;
    }
    code = LastError();
    return code == ERROR_ALREADY_EXISTS   ? FolderMade::Exists
           : code == ERROR_PATH_NOT_FOUND ? FolderMade::ParentMissing
                                          : FolderMade::Failed;
}

FileResult ReadSome(std::intptr_t handle, char* buffer, std::size_t size, std::size_t& got) {
    DWORD done = 0;
    if (Faulted("ReadFile") || !ReadFile(Handle(handle), buffer, static_cast<DWORD>(size), &done, nullptr)) {
        return {FileError::ReadFailed, LastError()};
    }
    got = done;
    return {};
}

FileResult OpenReadOnly(const char* name, std::intptr_t& handle) {
    const HANDLE file =
        Faulted("CreateFileA")
            ? INVALID_HANDLE_VALUE
            : CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {FileError::CannotOpen, LastError()};
    }
    handle = Number(file);
    return {};
}

void CloseReadOnly(std::intptr_t handle) {
    CloseFile(Handle(handle));
}

namespace {

// The folder of this program, without its separator; empty where the system does not say.
std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {  // else cut short: the whole name did not fit
            path.resize(length);
            const std::size_t separator = path.find_last_of(L"\\/");
            return separator == std::wstring::npos ? std::wstring{} : path.substr(0, separator);
        }
        path.assign(path.size() * 4, L'\0');
    }
    return {};
}

}  // namespace

// A copy kept on a removable drive or in one folder carried between machines is marked portable by a file
// "portable.txt" beside the programs, as emulators mark theirs: its state then lives in a folder beside them,
// under the same rules, and nothing is written into the user's profile.
std::string StateFolder() {
    if (const std::wstring programs = ProgramFolder(); !programs.empty()) {
        const DWORD marker = Faulted("GetFileAttributesW")
                                 ? INVALID_FILE_ATTRIBUTES
                                 : GetFileAttributesW((programs + L"\\portable.txt").c_str());
        if (marker != INVALID_FILE_ATTRIBUTES && (marker & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return FileNameInCodePage(programs, CP_ACP) + "\\state";
        }
        // Where it cannot be told whether the copy is portable, nothing goes into the profile either.
        if (marker == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND &&
            GetLastError() != ERROR_PATH_NOT_FOUND) {
            return "";
        }
    }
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
FileResult AbsoluteFileName(const char* name, std::string& absolute) {
    // No access asked for, which no other opener's sharing stands in the way of.
    const HANDLE opened = Faulted("CreateFileW")
                              ? INVALID_HANDLE_VALUE
                              : CreateFileW(WideFromCodePage(name).c_str(), 0,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return {FileError::CannotOpen, LastError()};
    }
    const OwnedHandle file(Number(opened));
    if (const int error = OpenedFileName(file.get(), absolute)) {
        return {FileError::CannotOpen, error};
    }
    return {};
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
