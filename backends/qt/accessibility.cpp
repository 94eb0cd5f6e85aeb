/*
 * Installs a factory that gives Qt the program's own accessible interfaces, and labels a dialog's
 * controls for assistive technology. MakeAccessible returns the list box's or line edit's
 * interface only when Qt asks under that exact class name; any other widget goes to the status
 * line's maker. DescribeControls links the two lists first, then names, describes and labels each
 * control that has a text entry.
 */
#include "backends/qt/accessibility.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "backends/qt/accessible_parts.h"
#include "backends/qt/list_box.h"
#include "resources/accessible_texts.h"
#include "ui/row_notes.h"

namespace {

QAccessibleInterface* MakeAccessible(const QString& className, QObject* object) {
    if (auto* list = qobject_cast<ListBox*>(object);
        list != nullptr && className == QLatin1String("ListBox")) {
        return MakeListAccessible(list);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(object);
        edit != nullptr && className == QLatin1String("QLineEdit")) {
        return MakeLineEditAccessible(edit);
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    // The status line's maker answers nullptr for widgets that are not part of a status line, so
    // Qt keeps its own interfaces for them.
    return MakeStatusLineAccessible(widget);
}

}  // namespace

void InstallAccessibility() {
    QAccessible::installFactory(MakeAccessible);
}

void DescribeControls(const std::map<int, QWidget*>& controls) {
    const auto noted = controls.find(kNotedList);
    const auto noting = controls.find(kNotingList);
    // Both lists must be present; the noted list then stores the noting list's object name.
    if (noted != controls.end() && noting != controls.end()) {
        NoteRowsBy(noted->second, noting->second);
    }
    for (const auto& [id, widget] : controls) {
        const AccessibleText* text = FindAccessibleText(id);
        // Controls without an entry keep what Qt gives them; a null name or description leaves
        // that text unchanged.
        if (text == nullptr) {
            continue;
        }
        if (text->name != nullptr) {
            widget->setAccessibleName(QString::fromUtf8(text->name));
        }
        if (text->description != nullptr) {
            widget->setAccessibleDescription(QString::fromUtf8(text->description));
        }
        // A label with a buddy names it and is its "labelled by" relation; with no '&' in its text it
        // gives no shortcut, so nothing else changes.
        const auto label = controls.find(text->labelledBy);
        if (label != controls.end()) {
            // A labelledBy id naming a widget that is not a QLabel sets no buddy.
            if (auto* prompt = qobject_cast<QLabel*>(label->second)) {
                prompt->setBuddy(widget);
            }
        }
    }
}
