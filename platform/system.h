#pragma once

// Inside platform/ only: the few calls that platform.cpp's portable policy is built on, each implemented by
// platform_posix.cpp and platform_win32.cpp.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file.h"

// The characters that end a folder's name in a path: '/', or on Windows '\' and '/'.
extern const char kFolderSeparators[];

// Asks the seam about `call` (see SystemCallFault), with what it works on when it changes or flushes a file
// or a folder (see SystemCallDetail). A non-zero answer is the code that call fails with.
int SeamAnswer(const char* call, const SystemCallDetail* detail = nullptr);

// Makes one folder, private to the user where the system lets it say so.
enum class FolderMade : std::uint8_t { Made, Exists, ParentMissing, Failed };
FolderMade MakeFolder(const std::string& name, int& code);

// Reads what comes next from an open file, up to `size` bytes; `got` is 0 at its end.
FileResult ReadSome(std::intptr_t handle, char* buffer, std::size_t size, std::size_t& got);

// Opens `name` for reading alone, whatever kind of file it is, sharing it with every other opener. The handle
// goes back through CloseReadOnly.
FileResult OpenReadOnly(const char* name, std::intptr_t& handle);
void CloseReadOnly(std::intptr_t handle);

// The number of this process, for names of its own.
unsigned long ProcessNumber();

// Reads all of an open file from where it stands, TooLarge (and `contents` empty) past `limit` bytes.
FileResult ReadToLimit(std::intptr_t handle, std::string& contents, std::uint64_t limit);

// Makes a new file under a rewrite name of `name` no one has taken: `create` tries one, and sets `taken`
// when a file of that name is there already.
FileResult CreateUnique(const std::string& name, std::string& unique,
                        const std::function<FileResult(const std::string& candidate, bool& taken)>& create);
