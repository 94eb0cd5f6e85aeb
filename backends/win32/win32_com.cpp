#include "backends/win32/win32_com.h"

namespace {

struct Com {
    decltype(&CoInitializeEx) initialize = nullptr;
    decltype(&CoCreateInstance) create = nullptr;
    decltype(&CoTaskMemAlloc) allocate = nullptr;
    bool started = false;
};

// Through the generic function type, which the compiler accepts as a stand-in for any other.
template <class Function>
Function Find(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// Loaded from the system's own folder on the first call, and kept.
Com& Library() {
    static Com com = [] {
        Com loaded;
        if (const HMODULE library = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            loaded.initialize = Find<decltype(&CoInitializeEx)>(library, "CoInitializeEx");
            loaded.create = Find<decltype(&CoCreateInstance)>(library, "CoCreateInstance");
            loaded.allocate = Find<decltype(&CoTaskMemAlloc)>(library, "CoTaskMemAlloc");
        }
        // The dialogs run on one thread; a mode chosen before by whoever runs them serves as well.
        if (loaded.initialize != nullptr) {
            const HRESULT started = loaded.initialize(nullptr, COINIT_APARTMENTTHREADED);
            loaded.started = SUCCEEDED(started) || started == RPC_E_CHANGED_MODE;
        }
        return loaded;
    }();
    return com;
}

}  // namespace

HRESULT CreateInProcess(REFCLSID cls, REFIID iid, void** object) {
    *object = nullptr;
    const Com& com = Library();
    if (!com.started || com.create == nullptr) {
        return E_NOTIMPL;
    }
    return com.create(cls, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

void* TaskMemAlloc(SIZE_T bytes) {
    const Com& com = Library();
    return com.allocate != nullptr ? com.allocate(bytes) : nullptr;
}
