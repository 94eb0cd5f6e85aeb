#pragma once

// The three dialogs, described once as data. Every backend builds its windows from these tables, so the
// controls, their order, styles and rectangles cannot drift apart between platforms.

#include <cstdint>

enum class ControlKind : std::uint8_t { Static, Edit, Button, ListBox };

// Style flags, named after what they do rather than after any one platform's constants.
enum ControlStyle : unsigned {
    kStyleCentred = 1u << 0,        // static text centred in its rectangle
    kStyleBorder = 1u << 1,         // edit field or list with a border
    kStyleAutoHScroll = 1u << 2,    // edit field scrolls sideways as text is typed
    kStyleTabStop = 1u << 3,        // reached with Tab; the first such control takes the focus at start
    kStyleDefaultButton = 1u << 4,  // pressed by Enter
    kStyleSorted = 1u << 5,         // list keeps its rows in alphabetical order
    kStyleNotify = 1u << 6,         // list reports clicks and double-clicks to its dialog
    kStyleVScroll = 1u << 7,        // list has a vertical scroll bar
    kStyleLiveRegion = 1u << 8,     // static text whose every new text assistive technology speaks
};

struct ControlTemplate {
    int id;
    const char* name;  // the identifier's name, e.g. "IDC_OPEN"; backends may use it as an object name
    ControlKind kind;
    unsigned style;  // ControlStyle flags
    const char* text;
    short x, y, cx, cy;  // dialog units
};

// The dialogs are pop-up windows with a caption bar, a close box and a modal frame, visible when created,
// and centred on the screen (x and y are only the template's nominal position).
struct DialogTemplate {
    int id;
    const char* caption;
    short x, y, cx, cy;  // dialog units
    const char* fontName;
    int fontPoints;
    const ControlTemplate* controls;  // in tab order
    int controlCount;
};

// The template with number `id` (IDD_FILE, IDD_EDITOR or IDD_HISTORY), or nullptr.
const DialogTemplate* FindDialogTemplate(int id);

// The control `controlId` of `dialog`, or nullptr.
const ControlTemplate* FindControlTemplate(const DialogTemplate& dialog, int controlId);
