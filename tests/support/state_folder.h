#pragma once

#include <optional>
#include <string>

#include "support/temp_file.h"

// Points the per-user folder that the history of saves is kept in ($XDG_STATE_HOME, or %LOCALAPPDATA% on
// Windows) at a fresh temporary folder while the object lives, and back afterwards, so that no test writes
// into the real home. Every test program that links this support keeps one for its whole run; a test that
// looks at the history takes its own.
class ScopedStateFolder {
  public:
    // Unwritable names a folder below a regular file, which no one (root included) can make.
    enum Kind { Writable, Unwritable };
    explicit ScopedStateFolder(Kind kind = Writable);
    ~ScopedStateFolder();
    ScopedStateFolder(const ScopedStateFolder&) = delete;
    ScopedStateFolder& operator=(const ScopedStateFolder&) = delete;

    // Where the history files go.
    std::string HistoryFolder() const;

  private:
    TempFile marker_;  // a regular file in a folder of this object's own
    std::string value_;
    std::optional<std::string> previous_;
};
