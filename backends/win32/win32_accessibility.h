#pragma once

// What assistive technology (a screen reader) is told of the dialogs' controls beyond what the system
// gives them: the names and descriptions shared with every backend, set as the accessibility annotations
// that the system's accessibility library keeps for a window.

#include <windows.h>

struct DialogTemplate;

// Annotates the controls of `dialog`, built from `tmpl`, the first time an accessibility client asks the
// dialog or one of them for its object (WM_GETOBJECT), all at once, and keeps them up to date from then on;
// nothing of COM is loaded before. Where the system offers no annotation service, the controls keep what
// the system gives them. `controls` are the controls' windows, in the template's order. Called before
// anything else subclasses a control.
void AnnotateWhenAsked(HWND dialog, const DialogTemplate& tmpl, const HWND* controls);

// The dialog procedure's part: `dialog` itself was asked for its object.
void DialogObjectRequested(HWND dialog);

// Tells the list's row count again, for a description that counts them; after its rows have changed.
void DescribeListCount(HWND dialog, int controlId);

// Gives the owned list's rows their notes (ui/row_notes.h) as their descriptions, after list `controlId` has
// changed; nothing unless it is the owned or the equipped list.
void NoteListRows(HWND dialog, int controlId);

// Has assistive technology speak the status line `controlId` of `dialog`, whose text has just been set.
void AnnounceLiveRegion(HWND dialog, int controlId);

// Drops the annotations of the controls of `dialog`, which is being destroyed.
void ForgetDescriptions(HWND dialog, const DialogTemplate& tmpl);
