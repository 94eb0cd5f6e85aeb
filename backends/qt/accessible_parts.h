#pragma once

// Inside backends/qt only: the interfaces that accessibility.cpp's factory hands Qt, one file for each kind
// of control.

class ListBox;
class QAccessibleInterface;
class QLineEdit;
class QWidget;

// list_accessible.cpp: a list box as a list of rows and a one-column table.
QAccessibleInterface* MakeListAccessible(ListBox* list);

// Makes the rows of the list `noted` say which slots of the list `noting`, its sibling, hold the same skill
// (ui/row_notes.h).
void NoteRowsBy(QWidget* noted, const QWidget* noting);

// line_edit_accessible.cpp: the name field, in place of Qt's own interface for line edits.
QAccessibleInterface* MakeLineEditAccessible(QLineEdit* edit);

// status_line_accessible.cpp: a part of a status line (see MakeStatusLine), or nullptr for any other widget.
QAccessibleInterface* MakeStatusLineAccessible(QWidget* widget);
