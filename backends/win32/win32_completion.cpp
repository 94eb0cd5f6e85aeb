#include "backends/win32/win32_completion.h"

// clang-format off
#include <objbase.h>
#include <shldisp.h>
#include <shlobj.h>
// clang-format on

#include <string>
#include <utility>
#include <vector>

#include "backends/win32/subclasses.h"
#include "backends/win32/win32_com.h"

namespace {

// The strings the drop-down filters by what has been typed: whole names, as the field would hold them.
// The autocomplete object names the folder typed so far through IACList::Expand ("C:\saves\"), and the
// entries of that folder are offered under it; the working folder's entries are always offered too, bare,
// for a name typed with no folder. Folders end in '\', so that the next level follows on. The object may
// call from a thread of its own, so this keeps to its own state and the file system.
// A COM object deletes itself in Release, never through a pointer to an interface, which have no virtual
// destructors by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class FolderEntries final : public IEnumString, public IACList {
  public:
    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IEnumString)) {
            *out = static_cast<IEnumString*>(this);
        } else if (IsEqualIID(id, IID_IACList)) {
            *out = static_cast<IACList*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // IACList
    HRESULT STDMETHODCALLTYPE Expand(LPCOLESTR folder) override {
        folder_ = folder != nullptr ? folder : L"";
        listed_ = false;
        return S_OK;
    }

    // IEnumString
    HRESULT STDMETHODCALLTYPE Next(ULONG count, LPOLESTR* strings, ULONG* fetched) override {
        if (strings == nullptr || (count > 1 && fetched == nullptr)) {
            return E_POINTER;
        }
        if (!listed_) {
            List();
        }
        ULONG given = 0;
        while (given < count && next_ < entries_.size()) {
            const std::wstring& entry = entries_[next_];
            const std::size_t bytes = (entry.size() + 1) * sizeof(wchar_t);
            auto* copy = static_cast<wchar_t*>(TaskMemAlloc(bytes));
            if (copy == nullptr) {
                break;
            }
            CopyMemory(copy, entry.c_str(), bytes);
            strings[given++] = copy;
            ++next_;
        }
        if (fetched != nullptr) {
            *fetched = given;
        }
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        if (!listed_) {
            List();
        }
        next_ += count;
        return next_ <= entries_.size() ? S_OK : S_FALSE;
    }
    // The folders are listed again from the first string on, so that what the drop-down offers is current.
    HRESULT STDMETHODCALLTYPE Reset() override {
        listed_ = false;
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumString** copy) override {
        if (copy == nullptr) {
            return E_POINTER;
        }
        auto* twin = new FolderEntries;
        twin->folder_ = folder_;
        *copy = twin;
        return S_OK;
    }

  private:
    ~FolderEntries() = default;

    // The entries of `folder` (the working folder when empty), each under the folder as it was typed;
    // hidden and system ones are left out, as Explorer leaves them out.
    void ListFolder(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &found,
                                               FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            return;
        }
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L".." ||
                (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
                continue;
            }
            const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            entries_.push_back(folder + name + (isFolder ? L"\\" : L""));
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }

    void List() {
        entries_.clear();
        next_ = 0;
        if (!folder_.empty()) {
            ListFolder(folder_);
        }
        ListFolder(L"");
        listed_ = true;
    }

    LONG references_ = 1;
    std::wstring folder_;  // as typed, ending in its separator; empty before the first Expand
    std::vector<std::wstring> entries_;
    std::size_t next_ = 0;
    bool listed_ = false;
};
#pragma GCC diagnostic pop

// The fields, subclassed by BeforeFirstEdit until their first edit.
thread_local Subclasses subclassed;

// Attaches the drop-down to the field. The autocomplete object lives as long as the field: it releases
// itself when the field is destroyed.
void AttachCompletion(HWND field) {
    IAutoComplete2* completion = nullptr;
    if (FAILED(
            CreateInProcess(CLSID_AutoComplete, IID_IAutoComplete2, reinterpret_cast<void**>(&completion)))) {
        return;
    }
    auto* entries = new FolderEntries;
    if (SUCCEEDED(completion->Init(field, static_cast<IEnumString*>(entries), nullptr, nullptr))) {
        completion->SetOptions(ACO_AUTOSUGGEST);
    }
    entries->Release();
    completion->Release();
}

bool IsEdit(UINT message, WPARAM wParam) {
    switch (message) {
        case WM_CHAR:
        case WM_PASTE:
        case WM_CUT:
        case WM_CLEAR:
        case WM_UNDO:
            return true;
        case WM_KEYDOWN:
            return wParam == VK_DELETE;
        default:
            return false;
    }
}

// The field's subclass procedure until its first edit: then the subclass is removed, the drop-down is
// attached, and the edit goes through it, so that the first character typed is completed already.
LRESULT CALLBACK BeforeFirstEdit(HWND field, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC original = subclassed.OriginalProc(field);
    if (message == WM_NCDESTROY || IsEdit(message, wParam)) {
        subclassed.RemoveSubclass(field);
        if (message != WM_NCDESTROY) {
            AttachCompletion(field);
            const auto now = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(field, GWLP_WNDPROC));
            return CallWindowProcW(now, field, message, wParam, lParam);
        }
    }
    return CallWindowProcW(original, field, message, wParam, lParam);
}

}  // namespace

void CompleteNamesOnFirstEdit(HWND field) {
    subclassed.SubclassControl(field, BeforeFirstEdit);
}
