#pragma once

#include <cstdint>
#include <string>

// Another program holding the file. Held exclusively, it lets nobody else open it for update; held shared,
// it lets others open it but not take it for themselves. On POSIX that is an advisory lock on a separate
// open file description (the same as another process holding it); on Windows, a handle and its share mode.
// taken() says whether it got the file, so a short-lived one asks whether anyone else holds it now.
class HeldElsewhere {
  public:
    HeldElsewhere(const std::string& path, bool exclusive);
    ~HeldElsewhere();
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;

    bool taken() const { return taken_; }

  private:
    std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE
    bool taken_ = false;
};
