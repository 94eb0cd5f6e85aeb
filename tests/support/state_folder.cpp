/*
 * Points the state-folder environment variable at a temporary path for as long as the object
 * lives. The constructor remembers any earlier value and sets the new one, and the destructor puts
 * that value back or removes the variable. HistoryFolder adds the program's own subfolder to the
 * path.
 */
#include "support/state_folder.h"

#include <cstdlib>
#include <filesystem>

namespace {

#ifdef _WIN32
constexpr const char* kVariable = "LOCALAPPDATA";
constexpr const char* kSubfolder = "Orvane";
#else
constexpr const char* kVariable = "XDG_STATE_HOME";
constexpr const char* kSubfolder = "orvane";
#endif

void SetVariable(const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(kVariable, value ? value->c_str() : "");
#else
    if (value) {
        setenv(kVariable, value->c_str(), 1);
    } else {
        unsetenv(kVariable);
    }
#endif
}

}  // namespace

ScopedStateFolder::ScopedStateFolder(Kind kind) : marker_({}, "not-a-folder") {
    // Unwritable uses the marker file itself as the base, so "state" would lie below a regular
    // file.
    const std::filesystem::path base = kind == Writable ? marker_.folder() : marker_.path();
    value_ = (base / "state").string();
    if (const char* previous = std::getenv(kVariable)) {
        previous_ = previous;
    }
    SetVariable(value_);
}

ScopedStateFolder::~ScopedStateFolder() {
    SetVariable(previous_);
}

std::string ScopedStateFolder::HistoryFolder() const {
    return (std::filesystem::path(value_) / kSubfolder).string();
}
