#include "backends/win32/win32_accessibility.h"

// The annotation service's identifiers are defined here, not imported from a library: the service is a
// COM class of the system's accessibility DLL, reached through ole32, which is loaded only when a client
// first asks (see win32_com.h), so the program imports nothing new.
#include <initguid.h>
#include <oleacc.h>

#include <string>
#include <utility>
#include <vector>

#include "backends/win32/subclasses.h"
#include "backends/win32/win32_com.h"
#include "platform/wide_names.h"
#include "resources/accessible_texts.h"
#include "resources/dialog_templates.h"
#include "ui/row_notes.h"

namespace {

// The automation property that makes a control a live region, whose changes a screen reader speaks without
// the focus going there; its value 1 is "polite", spoken once the reader is done with what it is saying.
// Annotated as any other property, it needs no automation library of its own.
// {C12BCD8E-2A8E-4950-8AE7-3625111D58EB}
DEFINE_GUID(kLiveSettingProperty, 0xc12bcd8e, 0x2a8e, 0x4950, 0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb);
constexpr int kLivePolite = 1;

// The service, made once on the dialogs' thread the first time a client asks; nullptr where there is none.
IAccPropServices* Service() {
    static IAccPropServices* const service = [] {
        void* made = nullptr;
        return SUCCEEDED(CreateInProcess(CLSID_AccPropServices, IID_IAccPropServices, &made))
                   ? static_cast<IAccPropServices*>(made)
                   : nullptr;
    }();
    return service;
}

// The window properties of a dialog: its template, until it is annotated, and then that it is. Nothing is
// annotated before an accessibility client first asks one of the dialog's windows for its object, so that
// no one who does not use a screen reader pays for COM and the accessibility library at start-up.
constexpr char kTemplate[] = "orvaneTemplate";
constexpr char kAnnotated[] = "orvaneAnnotated";

// The controls, subclassed by ControlProc.
thread_local Subclasses subclassed;

bool Annotated(HWND dialog) {
    return GetPropA(dialog, kAnnotated) != nullptr;
}

void DescribeControls(HWND dialog, const DialogTemplate& tmpl);

// The first request for an object of the dialog or any of its controls annotates all of them at once,
// before the system builds the object that the client then reads.
void ObjectRequested(HWND dialog) {
    const auto* tmpl = static_cast<const DialogTemplate*>(GetPropA(dialog, kTemplate));
    if (tmpl == nullptr || Annotated(dialog)) {
        return;
    }
    SetPropA(dialog, kAnnotated, reinterpret_cast<HANDLE>(1));
    DescribeControls(dialog, *tmpl);
    NoteListRows(dialog, kNotedList);
}

// Each control's subclass procedure, for that first request. Subclassed with the wide calls, as the name
// completion's field is, so that a control that keeps its text in UTF-16 goes on doing so.
LRESULT CALLBACK ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC original = subclassed.OriginalProc(control);
    if (message == WM_GETOBJECT) {
        ObjectRequested(GetParent(control));
    } else if (message == WM_NCDESTROY) {
        subclassed.RemoveSubclass(control);
    }
    return CallWindowProcW(original, control, message, wParam, lParam);
}

void Annotate(HWND control, const MSAAPROPID& property, const std::string& text) {
    if (IAccPropServices* service = Service()) {
        service->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, property,
                                WideFromCodePage(text).c_str());
    }
}

// The description with "%1" made the list's row count.
std::string Description(HWND dialog, const AccessibleText& text) {
    std::string description = text.description;
    const std::size_t count = description.find("%1");
    if (count != std::string::npos) {
        const LRESULT rows = SendDlgItemMessageA(dialog, text.controlId, LB_GETCOUNT, 0, 0);
        description.replace(count, 2, std::to_string(rows < 0 ? 0 : rows));
    }
    return description;
}

// The window property of the owned list that counts its rows annotated with a note, from the first: the
// annotations of rows that went are dropped by it.
constexpr char kNotedRows[] = "orvaneNotedRows";

std::vector<std::string> RowTexts(HWND list) {
    std::vector<std::string> rows;
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
        const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
        std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
        const LRESULT got =
            SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
        rows.push_back(text);
    }
    return rows;
}

// Drops the notes of rows `from` (counted from 0) up to the count the list's property holds.
void DropNotes(IAccPropServices* service, HWND list, std::size_t from) {
    const auto annotated = reinterpret_cast<std::size_t>(GetPropA(list, kNotedRows));
    for (std::size_t row = from; row < annotated; ++row) {
        service->ClearHwndProps(list, static_cast<DWORD>(OBJID_CLIENT), static_cast<DWORD>(row + 1),
                                &PROPID_ACC_DESCRIPTION, 1);
    }
}

}  // namespace

// A row of a list box is the list's child numbered from 1. Each row is set or cleared anew: the owned list
// holds at most 20 rows and the equipped list 2, so this is cheaper than working out which changed.
void NoteListRows(HWND dialog, int controlId) {
    if (!Annotated(dialog)) {
        return;
    }
    IAccPropServices* service = Service();
    const HWND noted = GetDlgItem(dialog, kNotedList);
    const HWND noting = GetDlgItem(dialog, kNotingList);
    if ((controlId != kNotedList && controlId != kNotingList) || service == nullptr || noted == nullptr ||
        noting == nullptr) {
        return;
    }
    const std::vector<std::string> slotTexts = RowTexts(noting);
    const std::vector<std::string> rows = RowTexts(noted);
    std::size_t annotated = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::vector<int> slotNumbers;
        for (std::size_t slot = 0; slot < slotTexts.size(); ++slot) {
            if (slotTexts[slot] == rows[row]) {
                slotNumbers.push_back(static_cast<int>(slot) + 1);
            }
        }
        const std::string note = EquippedNote(slotNumbers);
        const auto child = static_cast<DWORD>(row + 1);
        if (note.empty()) {
            service->ClearHwndProps(noted, static_cast<DWORD>(OBJID_CLIENT), child, &PROPID_ACC_DESCRIPTION,
                                    1);
        } else {
            service->SetHwndPropStr(noted, static_cast<DWORD>(OBJID_CLIENT), child, PROPID_ACC_DESCRIPTION,
                                    WideFromCodePage(note).c_str());
        }
        annotated = row + 1;
    }
    DropNotes(service, noted, rows.size());
    SetPropA(noted, kNotedRows, reinterpret_cast<HANDLE>(annotated));
}

namespace {

void DescribeControls(HWND dialog, const DialogTemplate& tmpl) {
    for (int i = 0; i < tmpl.controlCount; ++i) {
        const AccessibleText* text = FindAccessibleText(tmpl.controls[i].id);
        HWND control = GetDlgItem(dialog, tmpl.controls[i].id);
        if (text == nullptr || control == nullptr) {
            continue;
        }
        // The system names an unnamed field after the static text before it; the name is set all the same,
        // so that it does not hang on the order of the controls.
        std::string name = text->name != nullptr ? text->name : "";
        if (text->name == nullptr && text->labelledBy != 0) {
            char label[256] = {};
            GetDlgItemTextA(dialog, text->labelledBy, label, static_cast<int>(sizeof label));
            name = label;
        }
        if (!name.empty()) {
            Annotate(control, PROPID_ACC_NAME, name);
        }
        if (text->description != nullptr) {
            Annotate(control, PROPID_ACC_DESCRIPTION, Description(dialog, *text));
        }
    }
    for (int i = 0; i < tmpl.controlCount; ++i) {
        HWND control = GetDlgItem(dialog, tmpl.controls[i].id);
        IAccPropServices* service = Service();
        if ((tmpl.controls[i].style & kStyleLiveRegion) != 0 && control != nullptr && service != nullptr) {
            VARIANT polite = {};  // zeroed as VariantInit would, without importing it
            polite.vt = VT_I4;
            polite.lVal = kLivePolite;
            service->SetHwndProp(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                 kLiveSettingProperty, polite);
        }
    }
}

}  // namespace

void AnnotateWhenAsked(HWND dialog, const DialogTemplate& tmpl, const HWND* controls) {
    SetPropA(dialog, kTemplate, const_cast<DialogTemplate*>(&tmpl));
    for (int i = 0; i < tmpl.controlCount; ++i) {
        subclassed.SubclassControl(controls[i], ControlProc);
    }
}

void DialogObjectRequested(HWND dialog) {
    ObjectRequested(dialog);
}

void AnnounceLiveRegion(HWND dialog, int controlId) {
    NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, GetDlgItem(dialog, controlId), OBJID_CLIENT, CHILDID_SELF);
}

void DescribeListCount(HWND dialog, int controlId) {
    const AccessibleText* text = FindAccessibleText(controlId);
    if (Annotated(dialog) && text != nullptr && text->description != nullptr &&
        std::string(text->description).find("%1") != std::string::npos) {
        Annotate(GetDlgItem(dialog, controlId), PROPID_ACC_DESCRIPTION, Description(dialog, *text));
    }
}

void ForgetDescriptions(HWND dialog, const DialogTemplate& tmpl) {
    RemovePropA(dialog, kTemplate);
    if (!Annotated(dialog)) {
        return;
    }
    RemovePropA(dialog, kAnnotated);
    IAccPropServices* service = Service();
    if (service == nullptr) {
        return;
    }
    if (const HWND noted = GetDlgItem(dialog, kNotedList)) {
        DropNotes(service, noted, 0);
        RemovePropA(noted, kNotedRows);
    }
    const MSAAPROPID annotated[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION};
    for (int i = 0; i < tmpl.controlCount; ++i) {
        if (FindAccessibleText(tmpl.controls[i].id) != nullptr) {
            service->ClearHwndProps(GetDlgItem(dialog, tmpl.controls[i].id), static_cast<DWORD>(OBJID_CLIENT),
                                    CHILDID_SELF, annotated, 2);
        }
        if ((tmpl.controls[i].style & kStyleLiveRegion) != 0) {
            service->ClearHwndProps(GetDlgItem(dialog, tmpl.controls[i].id), static_cast<DWORD>(OBJID_CLIENT),
                                    CHILDID_SELF, &kLiveSettingProperty, 1);
        }
    }
}
