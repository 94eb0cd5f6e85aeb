// The least a program can do to show what the editor shows, the way the editor comes: a dialog from a template
// like the file dialog, and when its Open is pressed (Return in its field), a second dialog owned by it with
// three stock list boxes, filled with the rows the editor shows for the save file named on the command line:
// the catalogue, the owned skills and the equipped pair. Only what the dialogs and the lists cost; the file is
// read plainly, with none of the editor's checks.
//   three-lists FILE
#include <windows.h>

#include <cstdio>

#include "catalogue/skill_names.h"

namespace {

unsigned char record[146];

INT_PTR CALLBACK Lists(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        for (int id = 0; id < kSkillCount; ++id) {
            SendDlgItemMessageA(dialog, 201, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(SkillNames[id]));
        }
        const int owned = record[122] < 20 ? record[122] : 20;
        for (int row = 0; row < owned; ++row) {
            SendDlgItemMessageA(dialog, 202, LB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(SkillNames[record[126 + row]]));
        }
        for (int slot = 0; slot < 2; ++slot) {
            SendDlgItemMessageA(dialog, 203, LB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(SkillNames[record[120 + slot]]));
        }
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK First(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(200), dialog, Lists, 0);
        EndDialog(dialog, 0);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    if (std::FILE* file = std::fopen(commandLine, "rb")) {
        (void)!std::fread(record, 1, sizeof record, file);
        std::fclose(file);
    }
    DialogBoxParamA(instance, MAKEINTRESOURCEA(100), nullptr, First, 0);
    return 0;
}
