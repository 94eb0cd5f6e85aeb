#include "resources/dialog_templates.h"

#include <iterator>

#include "ui/dialog_ids.h"

namespace {

constexpr unsigned kList = kStyleNotify | kStyleVScroll | kStyleBorder | kStyleTabStop;

const ControlTemplate kFileControls[] = {
    {IDC_CREDIT1, "IDC_CREDIT1", ControlKind::Static, kStyleCentred, "Orvane skill editor", 0, 7, 178, 12},
    {IDC_CREDIT2, "IDC_CREDIT2", ControlKind::Static, kStyleCentred, "Edits the skills in a save-RAM image",
     0, 19, 181, 12},
    {IDC_CREDIT3, "IDC_CREDIT3", ControlKind::Static, kStyleCentred, "Version 1.0", 0, 31, 181, 12},
    {IDC_PROMPT, "IDC_PROMPT", ControlKind::Static, kStyleCentred, "Enter filename:", 22, 46, 133, 12},
    {IDC_FILENAME, "IDC_FILENAME", ControlKind::Edit, kStyleBorder | kStyleAutoHScroll | kStyleTabStop, "",
     44, 57, 92, 12},
    {IDC_OPEN, "IDC_OPEN", ControlKind::Button, kStyleDefaultButton | kStyleTabStop, "Open", 43, 76, 40, 14},
    {IDC_CANCEL, "IDC_CANCEL", ControlKind::Button, kStyleTabStop, "Cancel", 92, 76, 40, 14},
    // Beside the field, as high as it is, so that nothing the dialog had moves; and last in the tab order,
    // so that Tab from the field still reaches Open and then Cancel, as it did before Browse came (Alt+B
    // reaches it from anywhere).
    {IDC_BROWSE, "IDC_BROWSE", ControlKind::Button, kStyleTabStop, "&Browse\u2026", 139, 57, 38, 12},
};

const ControlTemplate kEditorControls[] = {
    {IDC_CATALOGUE, "IDC_CATALOGUE", ControlKind::ListBox, kList | kStyleSorted, "", 7, 7, 100, 193},
    {IDC_OWNED, "IDC_OWNED", ControlKind::ListBox, kList, "", 154, 7, 100, 176},
    {IDC_ADD_SKILL, "IDC_ADD_SKILL", ControlKind::Button, kStyleTabStop, "Add Skill", 111, 11, 40, 14},
    {IDC_DELETE_SKILL, "IDC_DELETE_SKILL", ControlKind::Button, kStyleTabStop, "Delete Skill", 111, 25, 40,
     14},
    {IDC_SAVE, "IDC_SAVE", ControlKind::Button, kStyleTabStop, "Save", 111, 67, 40, 14},
    {IDC_EXIT, "IDC_EXIT", ControlKind::Button, kStyleTabStop, "Exit", 111, 81, 40, 14},
    // Overlaps the foot of the owned list by six units, as drawn.
    {IDC_EQUIPPED, "IDC_EQUIPPED", ControlKind::ListBox, kList, "", 154, 177, 100, 23},
    {IDC_EQUIP1, "IDC_EQUIP1", ControlKind::Button, kStyleTabStop, "Equip 1", 111, 39, 40, 14},
    {IDC_EQUIP2, "IDC_EQUIP2", ControlKind::Button, kStyleTabStop, "Equip 2", 111, 53, 40, 14},
    // What the last command did; empty until then. It lies under every other control, across the width of
    // the lists, with room for two lines. A command's words fit on one line (an undo of many saves, dated,
    // may take two). The notes that Open leaves there begin on these lines; a message box shows them whole.
    {IDC_STATUS, "IDC_STATUS", ControlKind::Static, kStyleCentred | kStyleLiveRegion, "", 7, 203, 247, 16},
    // At the foot of the button column. It is last in the tab order, so that every key the editor had still
    // does what it did.
    {IDC_HISTORY, "IDC_HISTORY", ControlKind::Button, kStyleTabStop, "&History\u2026", 111, 169, 40, 14},
};

// The saves of the open file, newest first. No button is the default: Enter on a row must not undo.
const ControlTemplate kHistoryControls[] = {
    {IDC_SAVES, "IDC_SAVES", ControlKind::ListBox, kList, "", 7, 7, 236, 121},
    {IDC_UNDO, "IDC_UNDO", ControlKind::Button, kStyleTabStop, "&Undo", 89, 134, 50, 14},
    {IDC_APPLY_AGAIN, "IDC_APPLY_AGAIN", ControlKind::Button, kStyleTabStop, "Apply &Again", 141, 134, 50,
     14},
    {IDC_CLOSE, "IDC_CLOSE", ControlKind::Button, kStyleTabStop, "&Close", 193, 134, 50, 14},
};

const DialogTemplate kDialogs[] = {
    {IDD_FILE, "Orvane", 84, 60, 181, 105, "Helv", 8, kFileControls,
     static_cast<int>(std::size(kFileControls))},
    // The lists reach down to 200; the status line takes the 22 units under them.
    {IDD_EDITOR, "Orvane", 56, 6, 264, 222, "Helv", 8, kEditorControls,
     static_cast<int>(std::size(kEditorControls))},
    // No larger than the editor that owns it (264 by 222): both are centred, so it never sticks out past it.
    {IDD_HISTORY, "Save history", 40, 30, 250, 155, "Helv", 8, kHistoryControls,
     static_cast<int>(std::size(kHistoryControls))},
};
static_assert(std::size(kFileControls) == 8 && std::size(kEditorControls) == 11 &&
              std::size(kHistoryControls) == 4);

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& dialog : kDialogs) {
        if (dialog.id == id) {
            return &dialog;
        }
    }
    return nullptr;
}

const ControlTemplate* FindControlTemplate(const DialogTemplate& dialog, int controlId) {
    for (int i = 0; i < dialog.controlCount; ++i) {
        if (dialog.controls[i].id == controlId) {
            return &dialog.controls[i];
        }
    }
    return nullptr;
}
