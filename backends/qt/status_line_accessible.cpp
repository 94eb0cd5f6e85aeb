// The status line as assistive technology sees it: a status bar whose text is a notification.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

#include "backends/qt/accessibility.h"
#include "backends/qt/accessible_parts.h"

namespace {

// The property that marks a status line's parts, and its values.
constexpr char kStatusPart[] = "orvaneStatusPart";
enum StatusPart { kNotStatus, kStatusBar, kStatusText };

// A status line's text. A reader speaks a notification's name when the notification shows, and leaves out
// the role's name inside a status bar.
class StatusTextAccessible final : public QAccessibleWidget {
  public:
    explicit StatusTextAccessible(QLabel* text) : QAccessibleWidget(text, QAccessible::Notification) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return static_cast<QLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

}  // namespace

QAccessibleInterface* MakeStatusLineAccessible(QWidget* widget) {
    switch (widget->property(kStatusPart).toInt()) {
        case kStatusBar:
            return new QAccessibleWidget(widget, QAccessible::StatusBar);
        case kStatusText:
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                return new StatusTextAccessible(label);
            }
            return nullptr;
        default:
            return nullptr;
    }
}

void MakeStatusLine(QWidget* line, QLabel* text) {
    line->setProperty(kStatusPart, kStatusBar);
    text->setProperty(kStatusPart, kStatusText);
}

// A notification is spoken as it shows; the line is on screen all along, so it is told that it showed again.
// The name's change comes first, for a reader that keeps what it was told.
void AnnounceStatus(QLabel* text) {
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessibleEvent named(text, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent shown(text, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
