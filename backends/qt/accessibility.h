#pragma once

// What assistive technology (a screen reader, through the platform's accessibility bus) sees of the dialogs
// beyond what Qt gives their widgets by itself: the list boxes as tables of rows that it can read, select
// and activate, the controls' names and descriptions, and the changes to the lists.

#include <QStringList>
#include <map>

class ListBox;
class QLabel;
class QWidget;

// Makes every ListBox known to Qt's accessibility. Once, before the first list is made.
void InstallListBoxAccessibility();

// Gives the controls of a dialog, by identifier, their names, descriptions and labels.
void DescribeControls(const std::map<int, QWidget*>& controls);

// Makes `line`, holding `text`, a status line: a status bar whose text is a notification, which a screen
// reader speaks whenever it is shown anew, without the word "notification" before it.
void MakeStatusLine(QWidget* line, QLabel* text);

// Has assistive technology speak the status line's text, now.
void AnnounceStatus(QLabel* text);

// The list's rows have changed: any row interfaces made for the old ones go.
void ForgetRows(ListBox* list);

// Tells assistive technology, in one event, how the list's rows differ from `before`.
void AnnounceRowChange(ListBox* list, const QStringList& before);
