#pragma once

// Playing the user around modal dialogs: a modal exec() returns only when its window closes, so each step is
// a timer that waits for its window to come up and be active, acts, and schedules the next step before the
// action that opens the next window. Shared by the Qt dialog tests and the Qt monkey.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <limits>

#include "backends/qt/qt_dialogs.h"
#include "ui/dialog_ids.h"

// How long a window may take to come up and get the keyboard: on X that is the server's and the window
// manager's doing, which a busy machine can hold up for any time, so the waits have no limit of their own
// (the largest the waiting functions take). A run that loses its way is ended by the test's timeout.
inline constexpr int kWindowWait = std::numeric_limits<int>::max();

// Owns the timers that play the user in the current test; each test makes it in its init and deletes it,
// and whatever is left, in its cleanup.
extern QObject* steps;

inline const QString kFileDialog = DialogObjectName(IDD_FILE);
inline const QString kEditor = DialogObjectName(IDD_EDITOR);
inline const QString kHistory = DialogObjectName(IDD_HISTORY);
inline const QString kMessage = QString::fromLatin1(kMessageBoxName);

template <typename T>
T& Child(QWidget& dialog, const char* name) {
    T* child = dialog.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
        qFatal("no control %s in %s", name, qPrintable(dialog.objectName()));
    }
    return *child;
}

// Unwinds every modal loop, so that a failed step ends its test rather than leave a window waiting.
void CloseEverything();

// Calls `step` with the modal window named `name` once it is on top and active, however long that takes.
// Steps that open a further window schedule the next
// step first, because the click that opens it returns only once that window has gone.
void WhenShown(const QString& name, const std::function<void(QWidget&)>& step);

// Presses `key` where the keyboard is: the focus widget of the window that has the focus. On X that is the
// window the server has given the keyboard, so a key never reaches a control the user could not type into.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The rows of list `list` of `dialog`, as shown.
QStringList Rows(QWidget& dialog, const char* list);
