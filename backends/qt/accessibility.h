#pragma once

// What assistive technology (a screen reader, through the platform's accessibility bus) sees of the dialogs
// beyond what Qt gives their widgets by itself: the list boxes as tables of rows that it can read, select
// and activate, the controls' names and descriptions, and the changes to the lists.

#include <QStringList>
#include <map>

class ListBox;
class QLabel;
class QWidget;

// Makes the dialogs' own interfaces known to Qt's accessibility: the list boxes', the status line's and the
// name field's. Once, where the application starts, before the first window is made: an interface that Qt
// has made for a widget stays that widget's.
void InstallAccessibility();

// Gives the controls of a dialog, by identifier, their names, descriptions and labels, and the owned list's
// rows their notes (ui/row_notes.h).
void DescribeControls(const std::map<int, QWidget*>& controls);

// Makes `line`, holding `text`, a status line: a status bar whose text is a notification, which a screen
// reader speaks whenever it is shown anew, without the word "notification" before it.
void MakeStatusLine(QWidget* line, QLabel* text);

// Has assistive technology speak the status line's text, now.
void AnnounceStatus(QLabel* text);
