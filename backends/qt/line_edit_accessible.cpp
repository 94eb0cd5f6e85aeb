// The name field's interface for assistive technology, in place of Qt's own for line edits.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>

#include "backends/qt/accessible_parts.h"

namespace {

// The name field as assistive technology sees it: in place of Qt's own interface for line edits, whose text
// attributes come as an empty run at each character (a screen reader that builds the line it speaks from the
// runs then drops its last character) and which, asked for the word around some offsets, never returns.
// Everything else is as Qt's: the text, caret, selection and editing, through the field's public API.
class LineEditAccessible final : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface {
  public:
    explicit LineEditAccessible(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return Edit()->echoMode() == QLineEdit::Normal ? Edit()->text() : QString();
        }
        return QAccessibleWidget::text(kind);
    }
    void setText(QAccessible::Text kind, const QString& text) override {
        if (kind == QAccessible::Value) {
            Edit()->setText(text);
        } else {
            QAccessibleWidget::setText(kind, text);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !Edit()->isReadOnly();
        state.readOnly = Edit()->isReadOnly();
        state.selectableText = true;
        state.passwordEdit = Edit()->echoMode() != QLineEdit::Normal;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // Text
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && Edit()->hasSelectedText()) {
            *start = Edit()->selectionStart();
            *end = Edit()->selectionEnd();
        }
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            Edit()->deselect();
        }
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) {
            Edit()->setSelection(start, end - start);
        }
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        return start <= end ? Shown().mid(start, end - start) : QString();
    }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
    // From the caret, which the field places as it scrolls, by the advance of the text between.
    QRect characterRect(int offset) const override {
        const QString shown = Shown();
        if (offset < 0 || offset >= shown.size()) {
            return QRect();
        }
        const QFontMetrics metrics(Edit()->font());
        const int caret = Edit()->cursorPosition();
        const int from = std::min(caret, offset);
        const int advance = metrics.horizontalAdvance(shown.mid(from, std::abs(offset - caret)));
        const QRect at = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = at.center().x() + (offset >= caret ? advance : -advance);
        const QRect rect(x, at.top(), metrics.horizontalAdvance(shown.mid(offset, 1)), at.height());
        return QRect(Edit()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint at = Edit()->mapFromGlobal(point);
        return Edit()->rect().contains(at) ? Edit()->cursorPositionAt(at) : -1;
    }
    void scrollToSubstring(int start, int end) override {
        Edit()->setCursorPosition(end);
        Edit()->setCursorPosition(start);
    }
    // Plain text: the whole of it is one run with no attributes.
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return QString();
    }
    // Pieces of the text around an offset, found here rather than by Qt's search, which for a word around
    // some offsets of a name ("/" at its start, its end) never ends and leaves the program spinning. A name
    // is one line and one sentence; a word runs from a letter or digit after anything else to the next such
    // start, as a screen reader expects of word starts; a character is one unit of the text.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        const QString shown = Shown();
        offset = Resolved(offset);
        *start = *end = -1;
        if (offset < 0 || offset > shown.size() ||
            (offset == shown.size() && type == QAccessible::CharBoundary)) {
            return QString();
        }
        switch (type) {
            case QAccessible::CharBoundary:
                *start = offset;
                *end = offset + 1;
                break;
            case QAccessible::WordBoundary: {
                const auto wordStart = [&shown](int at) {
                    return at < shown.size() && shown[at].isLetterOrNumber() &&
                           (at == 0 || !shown[at - 1].isLetterOrNumber());
                };
                *start = std::min<int>(offset, static_cast<int>(shown.size()));
                while (*start > 0 && !wordStart(*start)) {
                    --*start;
                }
                *end = offset + 1;
                while (*end < shown.size() && !wordStart(*end)) {
                    ++*end;
                }
                *end = std::min<int>(*end, static_cast<int>(shown.size()));
                break;
            }
            default:
                *start = 0;
                *end = static_cast<int>(shown.size());
                break;
        }
        return shown.mid(*start, *end - *start);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        int atStart = 0;
        int atEnd = 0;
        textAtOffset(offset, type, &atStart, &atEnd);
        if (atStart <= 0) {
            *start = *end = -1;
            return QString();
        }
        return textAtOffset(atStart - 1, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        int atStart = 0;
        int atEnd = 0;
        textAtOffset(offset, type, &atStart, &atEnd);
        if (atEnd < 0 || atEnd >= characterCount()) {
            *start = *end = -1;
            return QString();
        }
        return textAtOffset(atEnd, type, start, end);
    }

    // Editable text, as Qt's own: by the field's text, keeping the caret after what changed.
    void deleteText(int start, int end) override {
        Edit()->setText(Edit()->text().remove(start, end - start));
        Edit()->setCursorPosition(start);
    }
    void insertText(int offset, const QString& text) override {
        Edit()->setText(Edit()->text().insert(offset, text));
        Edit()->setCursorPosition(offset + static_cast<int>(text.size()));
    }
    void replaceText(int start, int end, const QString& text) override {
        Edit()->setText(Edit()->text().replace(start, end - start, text));
        Edit()->setCursorPosition(start + static_cast<int>(text.size()));
    }

  private:
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
    // What the field shows; a hidden text is never told.
    QString Shown() const { return Edit()->echoMode() == QLineEdit::Normal ? Edit()->text() : QString(); }
    // -2 stands for the caret.
    int Resolved(int offset) const { return offset == -2 ? cursorPosition() : offset; }
};

}  // namespace

QAccessibleInterface* MakeLineEditAccessible(QLineEdit* edit) {
    return new LineEditAccessible(edit);
}
