#pragma once

// Dialog templates and their controls. A control's number lies in the hundred of its dialog.

inline constexpr int IDD_FILE = 100;
inline constexpr int IDC_CREDIT1 = 101;
inline constexpr int IDC_CREDIT2 = 102;
inline constexpr int IDC_CREDIT3 = 103;
inline constexpr int IDC_FILENAME = 104;
inline constexpr int IDC_PROMPT = 105;
inline constexpr int IDC_OPEN = 106;
inline constexpr int IDC_CANCEL = 107;
inline constexpr int IDC_BROWSE = 108;

inline constexpr int IDD_EDITOR = 200;
inline constexpr int IDC_CATALOGUE = 201;
inline constexpr int IDC_OWNED = 202;
inline constexpr int IDC_ADD_SKILL = 203;
inline constexpr int IDC_DELETE_SKILL = 204;
inline constexpr int IDC_SAVE = 205;
inline constexpr int IDC_EXIT = 206;
inline constexpr int IDC_EQUIPPED = 207;
inline constexpr int IDC_EQUIP1 = 208;
inline constexpr int IDC_EQUIP2 = 209;
inline constexpr int IDC_STATUS = 210;
inline constexpr int IDC_HISTORY = 211;

inline constexpr int IDD_HISTORY = 300;
inline constexpr int IDC_SAVES = 301;
inline constexpr int IDC_UNDO = 302;
inline constexpr int IDC_APPLY_AGAIN = 303;
inline constexpr int IDC_CLOSE = 304;

// What the platform sends for Enter where no default button exists, and for Escape. No control carries them.
inline constexpr int IDC_PLATFORM_OK = 1;
inline constexpr int IDC_PLATFORM_CANCEL = 2;
