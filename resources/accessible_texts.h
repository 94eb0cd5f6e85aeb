#pragma once

// What assistive technology (a screen reader) is told about the controls beyond what they show: the three
// lists would otherwise be three nameless lists, and the file-name field an unlabelled field. Data shared by
// every backend, like the dialog templates; nothing here changes what is drawn.

struct AccessibleText {
    int controlId;
    const char* name;         // nullptr: the control is named by its label or its own text
    const char* description;  // "%1", where present, stands for the list's number of rows
    int labelledBy;           // the static control whose text labels this one, or 0
};

// The texts for control `controlId` (identifiers are unique across the dialogs), or nullptr.
const AccessibleText* FindAccessibleText(int controlId);
