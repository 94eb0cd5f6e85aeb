#include "backends/qt/list_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "backends/qt/banded_scroll_bar_style.h"

ListBox::ListBox(bool scrollBar, QWidget* parent)
    : QFrame(parent), scrollBarAllowed_(scrollBar), rowHeight_(fontMetrics().height()) {
    lastTyped_.start();
}

void ListBox::insertRow(int row, const QString& text) {
    row = std::clamp(row, 0, count());
    emit rowsChanging();
    rows_.insert(row, text);
    // The selection stays with its row, wherever that row moves.
    if (selected_ >= row) {
        ++selected_;
    }
    UpdateScrollBar();
    update();
}

void ListBox::clear() {
    emit rowsChanging();
    rows_.clear();
    selected_ = -1;
    UpdateScrollBar();
    update();
}

QRect ListBox::RowArea() const {
    QRect area = contentsRect();
    if (bar_ != nullptr && !bar_->isHidden()) {
        area.setRight(bar_->geometry().left() - 1);
    }
    return area;
}

QRect ListBox::rowRect(int row) const {
    const QRect area = RowArea();
    return QRect(area.left(), area.top() + (row - top_) * rowHeight(), area.width(), rowHeight());
}

int ListBox::RowAt(int y) const {
    const QRect area = RowArea();
    if (y < area.top() || y > area.bottom()) {
        return -1;
    }
    const int row = top_ + (y - area.top()) / rowHeight();
    return row < count() ? row : -1;
}

int ListBox::VisibleRows() const {
    return std::max(1, contentsRect().height() / rowHeight());
}

void ListBox::SetTop(int row) {
    top_ = std::clamp(row, 0, std::max(0, count() - VisibleRows()));
    if (bar_ != nullptr) {
        bar_->setValue(top_);
    }
    update();
}

void ListBox::scrollToRow(int row) {
    if (row < top_) {
        SetTop(row);
    } else if (row >= top_ + VisibleRows()) {
        SetTop(row - VisibleRows() + 1);
    }
}

void ListBox::fitWholeRows() {
    const int frame = height() - contentsRect().height();
    const int rows = std::max(1, contentsRect().height() / rowHeight());
    resize(width(), rows * rowHeight() + frame);
}

// The bar appears when rows are hidden and goes when they all fit again; a list without one still
// scrolls as the keyboard moves through it.
void ListBox::UpdateScrollBar() {
    const int lastTop = std::max(0, count() - VisibleRows());
    top_ = std::min(top_, lastTop);
    const bool needed = scrollBarAllowed_ && lastTop > 0;
    if (needed && bar_ == nullptr) {
        bar_ = new QScrollBar(Qt::Vertical, this);
        bar_->setStyle(ScrollBarStyleFor(style()));
        // A click on the bar gives the keyboard to the list, as a click anywhere on a list box does.
        bar_->setFocusPolicy(Qt::ClickFocus);
        bar_->setFocusProxy(this);
        bar_->setSingleStep(1);
        connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
            top_ = value;
            update();
        });
        const QRect inside = contentsRect();
        const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar_);
        bar_->setGeometry(inside.right() - width + 1, inside.top(), width, inside.height());
    }
    if (bar_ != nullptr) {
        bar_->setRange(0, lastTop);
        bar_->setPageStep(VisibleRows());
        bar_->setValue(top_);
        bar_->setVisible(needed);
    }
}

void ListBox::SelectByUser(int row) {
    if (row < 0 || row >= count()) {
        return;
    }
    scrollToRow(row);
    update();
    if (selected_ != row) {
        const int previous = selected_;
        selected_ = row;
        emit selectionMoved(previous, row);
        emit selectionChanged();
    }
}

void ListBox::setSelectedRow(int row) {
    row = row >= 0 && row < count() ? row : -1;
    if (row >= 0) {
        scrollToRow(row);
    }
    update();
    if (selected_ != row) {
        const int previous = selected_;
        selected_ = row;
        if (row >= 0) {
            emit selectionMoved(previous, row);
        }
    }
}

// Type-ahead: letters typed in quick succession name the start of a row, compared regardless of case. The
// same letter again goes on to the next row that starts with it.
void ListBox::Search(const QString& text) {
    if (lastTyped_.restart() > QApplication::keyboardInputInterval()) {
        search_.clear();
    }
    search_ += text;
    const bool repeated = search_.count(search_.front()) == search_.size();
    const QString prefix = repeated ? search_.left(1) : search_;
    const int start = selected_ < 0 ? 0 : (repeated ? selected_ + 1 : selected_);
    for (int i = 0; i < count(); ++i) {
        const int row = (start + i) % count();
        if (rows_[row].startsWith(prefix, Qt::CaseInsensitive)) {
            SelectByUser(row);
            return;
        }
    }
}

void ListBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    const QPalette& colours = palette();
    painter.fillRect(contentsRect(), colours.brush(group, QPalette::Base));
    const QRect area = RowArea();
    painter.setClipRect(area);
    const int ascent = fontMetrics().ascent();
    for (int row = top_; row < count(); ++row) {
        const QRect rect = rowRect(row);
        if (rect.top() > area.bottom()) {
            break;
        }
        const bool selected = row == selected_;
        if (selected) {
            painter.fillRect(rect, colours.brush(group, QPalette::Highlight));
        }
        painter.setPen(colours.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(QPoint(rect.left() + 2, rect.top() + ascent), rows_[row]);
    }
    // The focus shows on the selected row, where the keyboard is, or on the top row before there is one.
    if (hasFocus()) {
        const int row = selected_ >= 0 ? selected_ : top_;
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.rect = rowRect(row);
        focus.backgroundColor = colours.color(group, row == selected_ ? QPalette::Highlight : QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    // The border: one logical pixel along each side, filled rather than stroked as the style's frame is. At a
    // fractional scale a stroked line lies across the widget's edge, and a side of it can fall wholly outside
    // the widget and not be drawn; a filled pixel always covers at least one device pixel of its own.
    if (frameShape() != QFrame::NoFrame) {
        painter.setClipping(false);
        const QColor line = colours.color(group, QPalette::Mid);
        const QRect r = rect();
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), line);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), line);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), line);
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), line);
    }
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SelectByUser(RowAt(event->position().toPoint().y()));
    }
}

// Dragging with the button down moves the selection along, scrolling a row at a time past either edge.
void ListBox::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) == 0 || count() == 0) {
        return;
    }
    const int y = event->position().toPoint().y();
    const QRect area = RowArea();
    if (y < area.top()) {
        SelectByUser(std::max(0, top_ - 1));
    } else if (y > area.bottom()) {
        SelectByUser(std::min(count() - 1, top_ + VisibleRows()));
    } else {
        SelectByUser(RowAt(y));
    }
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        activateRow(RowAt(event->position().toPoint().y()));
    }
}

void ListBox::activateRow(int row) {
    if (row >= 0 && row < count()) {
        SelectByUser(row);
        emit rowActivated(row);
    }
}

void ListBox::wheelEvent(QWheelEvent* event) {
    if (bar_ != nullptr && !bar_->isHidden()) {
        QApplication::sendEvent(bar_, event);
    } else {
        event->ignore();
    }
}

void ListBox::keyPressEvent(QKeyEvent* event) {
    const int last = count() - 1;
    const int page = std::max(1, VisibleRows() - 1);
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    int row = -1;
    switch (modifiers == Qt::NoModifier ? event->key() : Qt::Key_unknown) {
        case Qt::Key_Up:
            row = std::max(0, selected_ - 1);
            break;
        case Qt::Key_Down:
            row = std::min(last, selected_ + 1);
            break;
        case Qt::Key_PageUp:
            row = std::max(0, selected_ - page);
            break;
        case Qt::Key_PageDown:
            row = std::min(last, std::max(0, selected_) + page);
            break;
        case Qt::Key_Home:
            row = 0;
            break;
        case Qt::Key_End:
            row = last;
            break;
        default: {
            const QString text = event->text();
            const bool typed = (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier && !text.isEmpty() &&
                               text.front().isPrint() && !text.front().isSpace();
            if (typed && count() > 0) {
                Search(text);
                return;
            }
            // Enter, Escape and the rest are the dialog's.
            event->ignore();
            return;
        }
    }
    SelectByUser(row);
}

void ListBox::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    update();
    emit focusEntered();
}

void ListBox::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    update();
}

void ListBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (bar_ != nullptr) {
        const QRect inside = contentsRect();
        bar_->setGeometry(inside.right() - bar_->width() + 1, inside.top(), bar_->width(), inside.height());
    }
    UpdateScrollBar();
}

void ListBox::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        rowHeight_ = fontMetrics().height();
        UpdateScrollBar();
    } else if (event->type() == QEvent::StyleChange && bar_ != nullptr) {
        bar_->setStyle(ScrollBarStyleFor(style()));
    }
}
