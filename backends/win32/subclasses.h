#pragma once

// The controls this program subclasses: each one's original window procedure, kept while a procedure of
// ours stands in front of it. Kept in a table rather than as a property of each window: the subclass
// procedure looks up the original for every message the window gets (a list's every row among them), and a
// window property is a round trip to the window server under Wine. A window's procedure runs on the thread
// that made the window, so a table is kept per thread (`thread_local`), of that thread's windows.

#include <windows.h>

#include <utility>
#include <vector>

class Subclasses {
  public:
    // Puts `procedure` in front of `window`'s original one, with the wide calls, so that a control that keeps
    // its text in UTF-16 goes on doing so; a window subclassed already is left as it is.
    void SubclassControl(HWND window, WNDPROC procedure) {
        const LONG_PTR original = window != nullptr ? GetWindowLongPtrW(window, GWLP_WNDPROC) : 0;
        if (original != 0 && OriginalProc(window) == nullptr) {
            entries_.emplace_back(window, reinterpret_cast<WNDPROC>(original));
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
        }
    }

    // The procedure `window` had before it was subclassed.
    WNDPROC OriginalProc(HWND window) const {
        for (const auto& [kept, procedure] : entries_) {
            if (kept == window) {
                return procedure;
            }
        }
        return nullptr;
    }

    // Gives `window` back its original procedure, and forgets it.
    void RemoveSubclass(HWND window) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OriginalProc(window)));
        std::erase_if(entries_, [window](const auto& entry) { return entry.first == window; });
    }

  private:
    std::vector<std::pair<HWND, WNDPROC>> entries_;
};
