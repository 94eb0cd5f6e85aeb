#pragma once

// The procedures that stand behind ones put in front of a window's own (a control's, until what the front one
// waits for comes), by window. Kept in a table rather than as a property of each window: the front procedure
// finds the one behind it for every message the window gets (a list's every row among them), and a window
// property is a round trip to the window server under Wine. A window's procedure runs on the thread that made
// the window, so a table is kept per thread (`thread_local`), of that thread's windows.

#include <windows.h>

#include <utility>
#include <vector>

class ProceduresBehind {
  public:
    // Puts `front` in front of `window`'s own procedure, with the wide calls, so that a control that keeps
    // its text in UTF-16 goes on doing so; a window that has it in front already is left as it is.
    void PutInFront(HWND window, WNDPROC front) {
        const LONG_PTR own = window != nullptr ? GetWindowLongPtrW(window, GWLP_WNDPROC) : 0;
        if (own != 0 && Behind(window) == nullptr) {
            entries_.emplace_back(window, reinterpret_cast<WNDPROC>(own));
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(front));
        }
    }

    // The procedure behind the front one of `window`.
    WNDPROC Behind(HWND window) const {
        for (const auto& [kept, procedure] : entries_) {
            if (kept == window) {
                return procedure;
            }
        }
        return nullptr;
    }

    // Gives `window` back the procedure behind the front one, and forgets it.
    void TakeAway(HWND window) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Behind(window)));
        std::erase_if(entries_, [window](const auto& entry) { return entry.first == window; });
    }

  private:
    std::vector<std::pair<HWND, WNDPROC>> entries_;
};
