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

// Another process holding the lock of a history (its "<history>.lock" file), shared, for up to `seconds` or
// until this goes: a `history` listing, or an edit stopped with Ctrl+Z. On Windows a thread of this process,
// since a lock there belongs to its handle. Made once the lock is taken.
class LockHeldAWhile {
  public:
    explicit LockHeldAWhile(const std::string& lockFile, int seconds = 4);
    ~LockHeldAWhile();
    LockHeldAWhile(const LockHeldAWhile&) = delete;
    LockHeldAWhile& operator=(const LockHeldAWhile&) = delete;

  private:
#ifdef _WIN32
    static unsigned long __stdcall Hold(void* context);
    std::string lockFile_;
    int seconds_ = 0;
    void* taken_ = nullptr;
    void* stop_ = nullptr;
    void* thread_ = nullptr;
#else
    int child_ = -1;
#endif
};
