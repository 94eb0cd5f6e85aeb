#pragma once

// The few calls of COM that the dialogs make, from ole32 loaded when first needed rather than imported: a
// program that never completes a name nor meets a screen reader does not load COM at all, and starts the
// quicker for it.

#include <objbase.h>

// Starts COM on the dialogs' thread, once and for the program's life, and makes an in-process object of
// class `cls` with interface `iid`. Fails where ole32 cannot be loaded, or COM was started on this thread
// in a mode other than a single-threaded apartment's and the object will not live there.
HRESULT CreateInProcess(REFCLSID cls, REFIID iid, void** object);

// COM's task allocator, for the strings an enumerator hands out; nullptr where ole32 was never loaded.
void* TaskMemAlloc(SIZE_T bytes);
