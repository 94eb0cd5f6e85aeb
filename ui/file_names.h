#pragma once

// File names as users have them: counted in characters, and the other ways a typed, pasted or dropped name
// may be meant. Portable: the tests run every case on every system.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Names are UTF-8 text (the Linux desktop's encoding, and the process code page the Windows programs
// declare). A byte that begins no well-formed UTF-8 sequence, as in a Latin-1 name, is a character of its
// own, as the field shows it with one stand-in.

// How many characters `text` holds.
std::size_t CharacterCount(std::string_view text);

// The bytes of the first `characters` characters of `text` (all of it if it has no more).
std::size_t PrefixOfCharacters(std::string_view text, std::size_t characters);

// The longest prefix of `text` of at most `bytes` bytes that does not end inside a character.
std::size_t PrefixWithinBytes(std::string_view text, std::size_t bytes);

// How a name is read as a path. Windows: "file:///C:/x" is C:\x, and there is no home folder shorthand.
enum class NameSystem { Posix, Windows };

#ifdef _WIN32
inline constexpr NameSystem kThisNameSystem = NameSystem::Windows;
#else
inline constexpr NameSystem kThisNameSystem = NameSystem::Posix;
#endif

// The local path a file:// URI names, its %XX escapes decoded; nothing for any other text, for another
// host's file, or for an escape that is malformed or would put a NUL or a separator inside a name.
std::optional<std::string> LocalPathOfUri(std::string_view uri, NameSystem system);

// The name Open takes for what the user gave. A name that exists is taken as it is. Otherwise the first of
// its other readings that exists, tried in this order:
//   - the name without one trailing line break (\n, \r\n or \r), as a paste often brings;
//   - that text as a local file:// URI, decoded;
//   - (Posix) a leading "~/" as the home folder `home`, when one is given.
// A reading longer than `maxCharacters` is not tried. With none of them there, the name as it was given.
std::string NameToOpen(std::string_view given, const std::function<bool(const std::string&)>& exists,
                       NameSystem system, std::string_view home, std::size_t maxCharacters);
