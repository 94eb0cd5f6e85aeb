#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/process.h"

#ifndef _WIN32

#include <csignal>

namespace {

volatile std::sig_atomic_t received = 0;

void Count(int) {
    received = received + 1;
}

// Installs Count for `signal` (or ignores it) while it lives, and puts back what was there.
class ScopedHandler {
  public:
    ScopedHandler(int signal, void (*handler)(int)) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigaction(signal, &action, &previous_);
        received = 0;
    }
    ~ScopedHandler() { sigaction(signal_, &previous_, nullptr); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;

  private:
    int signal_;
    struct sigaction previous_ {};
};

// Each request to end the process waits while a hold lasts (however many arrive), and reaches the
// process's own handler once, when the outermost hold ends.
TEST(TerminationHold, HoldsEachRequestUntilTheOutermostHoldEnds) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        const ScopedHandler handler(signal, Count);
        {
            const TerminationHold outer;
            {
                const TerminationHold inner;
                std::raise(signal);
                std::raise(signal);
            }
            EXPECT_EQ(received, 0) << "held while the outer hold lasts";
        }
        EXPECT_EQ(received, 1);
        std::raise(signal);
        EXPECT_EQ(received, 2) << "the handler is the process's own again";
    }
}

TEST(TerminationHold, AnIgnoredRequestStaysIgnored) {
    const ScopedHandler ignored(SIGHUP, SIG_IGN);
    {
        const TerminationHold hold;
        struct sigaction during {};
        sigaction(SIGHUP, nullptr, &during);
        EXPECT_EQ(during.sa_handler, SIG_IGN);
        std::raise(SIGHUP);
    }
    struct sigaction after {};
    sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

}  // namespace

#endif
