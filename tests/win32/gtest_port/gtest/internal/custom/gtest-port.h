#pragma once

// GoogleTest's own Notification rests on std::mutex, which MinGW's Win32 thread model does not have. This
// one waits on a Win32 event instead; GoogleTest takes it in place of its own.

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
  public:
    Notification();
    ~Notification();
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify();
    void WaitForNotification();

  private:
    void* event_;
};

}  // namespace testing::internal
