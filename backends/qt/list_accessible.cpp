// The list boxes as assistive technology sees them: each a list of rows and a one-column table, its rows
// with their notes, and one event for each change of the rows or of the selection.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <vector>

#include "backends/qt/accessible_parts.h"
#include "backends/qt/atspi_events.h"
#include "backends/qt/list_box.h"
#include "ui/row_notes.h"

// Defined below, with the list's interface that calls it.
static void AnnounceRowChange(ListBox* list, const QStringList& before);

namespace {

QAccessibleInterface* ListInterface(ListBox* list) {
    return QAccessible::queryAccessibleInterface(list);
}

// The property of a noted list (see ui/row_notes.h) that holds the object name of the list noting it, its
// sibling; found by name, it is never one that has gone.
constexpr char kNotedBy[] = "orvaneNotedBy";

// What a row of `list` with `text` says beyond its name: the slots of the noting list that hold the same
// text, read as they are now.
QString RowNote(const ListBox* list, const QString& text) {
    const QString notingName = list->property(kNotedBy).toString();
    const ListBox* noting =
        notingName.isEmpty() || list->parentWidget() == nullptr
            ? nullptr
            : list->parentWidget()->findChild<ListBox*>(notingName, Qt::FindDirectChildrenOnly);
    if (noting == nullptr) {
        return QString();
    }
    std::vector<int> slotNumbers;
    for (int row = 0; row < noting->count(); ++row) {
        if (noting->rowText(row) == text) {
            slotNumbers.push_back(row + 1);
        }
    }
    return QString::fromStdString(EquippedNote(slotNumbers));
}

// A row of a list, as a list item and as the one cell of its table row. It reads the list as it is now; a
// row that has gone reports itself invalid. A row that has just gone can also be made from the text it had,
// for the one event that tells of its going.
class RowAccessible final : public QAccessibleInterface,
                            public QAccessibleActionInterface,
                            public QAccessibleTableCellInterface {
  public:
    RowAccessible(ListBox* list, int row) : list_(list), row_(row) {}
    RowAccessible(ListBox* list, int row, const QString& goneText)
        : list_(list), row_(row), gone_(true), goneText_(goneText) {}

    bool isValid() const override { return !list_.isNull() && !going_ && (gone_ || row_ < list_->count()); }
    // While its going is told through Qt's event, a row that went is no longer valid (see AnnounceRemoved).
    void SetGoing(bool going) { going_ = going; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_->window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return ListInterface(list_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid() && !going_) {
            return QString();
        }
        switch (kind) {
            case QAccessible::Name:
                return gone_ ? goneText_ : list_->rowText(row_);
            case QAccessible::Description:
                // A reader speaks the description after the name at every key, so a row has one only where
                // it adds to the name; the list's name, which rows once carried, is spoken already as the
                // focus enters the list.
                return gone_ ? QString() : RowNote(list_, list_->rowText(row_));
            default:
                return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QRect rect() const override {
        if (gone_) {
            return QRect();
        }
        const QRect row = list_->rowRect(row_);
        return QRect(list_->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (gone_) {
            state.invisible = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        state.focused = state.selected && list_->hasFocus();
        state.invisible = !list_->contentsRect().contains(list_->rowRect(row_));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) {
            return static_cast<QAccessibleActionInterface*>(this);
        }
        if (type == QAccessible::TableCellInterface) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
        return nullptr;
    }

    // Actions: Press is a double-click (in the catalogue, for instance, it tells the dialog as a double-click
    // does), SetFocus gives the list the keyboard on this row, and Toggle, a stock list row's action, selects
    // it: a list box keeps one row selected once there is one, so there is nothing to toggle it off to.
    QStringList actionNames() const override {
        if (gone_) {
            return {};
        }
        return {pressAction(), setFocusAction(), toggleAction()};
    }
    void doAction(const QString& action) override {
        if (!isValid() || gone_) {
            return;
        }
        if (action == pressAction()) {
            list_->activateRow(row_);
        } else if (action == setFocusAction()) {
            list_->setFocus(Qt::OtherFocusReason);
            list_->selectRow(row_);
        } else if (action == toggleAction()) {
            list_->selectRow(row_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The cell of a one-column table.
    bool isSelected() const override { return !gone_ && list_->selectedRow() == row_; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return ListInterface(list_); }

  private:
    QPointer<ListBox> list_;
    int row_;
    bool gone_ = false;
    bool going_ = false;
    QString goneText_;
};

// A list box as a stock list view shows itself: a list whose rows are its children, and a one-column table
// through which a reader counts, selects and finds rows. Row interfaces are made when first asked for, so
// that a list nobody reads costs nothing, and made anew after the rows change.
class ListBoxAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    // Everything assistive technology is told of the list starts here, from what the list says of itself.
    // The interface exists once anything has asked about the list (Qt makes it as the list shows, when
    // assistive technology is active); before that there is nobody to tell.
    explicit ListBoxAccessible(ListBox* list) : QAccessibleWidget(list, QAccessible::List) {
        QObject::connect(list, &ListBox::rowsChanging, list, [list] {
            if (auto* iface = Of(list)) {
                iface->RowsChanging();
            }
        });
        QObject::connect(list, &ListBox::selectionMoved, list, [list](int previous, int row) {
            if (auto* iface = Of(list)) {
                iface->SelectionMoved(previous, row);
            }
        });
        // Queued: Qt tells of the list's own focus once its focus-in event is over, and the row comes after.
        QObject::connect(
            list, &ListBox::focusEntered, list,
            [list] {
                if (auto* iface = Of(list)) {
                    iface->FocusEntered();
                }
            },
            Qt::QueuedConnection);
    }
    ~ListBoxAccessible() override {
        Forget();
        for (const QAccessible::Id id : gone_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Description && text.contains(QLatin1String("%1"))) {
            text = text.arg(List()->count());
        }
        return text;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return countWhileAdding_ >= 0 ? countWhileAdding_ : List()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        if (rows_.size() < static_cast<std::size_t>(childCount())) {
            rows_.resize(static_cast<std::size_t>(childCount()), 0);
        }
        QAccessible::Id& id = rows_[static_cast<std::size_t>(index)];
        if (id == 0) {
            id = QAccessible::registerAccessibleInterface(new RowAccessible(List(), index));
        }
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* row) const override {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i] != 0 && QAccessible::accessibleInterface(rows_[i]) == row) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = List()->mapFromGlobal(QPoint(x, y));
        for (int row = List()->topRow(); row < childCount(); ++row) {
            if (List()->rowRect(row).contains(at)) {
                return child(row);
            }
        }
        return nullptr;
    }

    // The table: one column, a row per list row, at most one of them selected. Selecting a row through it
    // is the user's choice made through their reader, so the dialog hears of it as of a click; a list box
    // has no way back to no selection, so unselecting is refused.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        return column == 0 ? child(row) : nullptr;
    }
    int selectedCellCount() const override { return selectedRowCount(); }
    QList<QAccessibleInterface*> selectedCells() const override {
        if (List()->selectedRow() < 0) {
            return {};
        }
        return {child(List()->selectedRow())};
    }
    QString columnDescription(int) const override { return QString(); }
    QString rowDescription(int) const override { return QString(); }
    int columnCount() const override { return 1; }
    int rowCount() const override { return List()->count(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return List()->selectedRow() >= 0 ? 1 : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        if (List()->selectedRow() < 0) {
            return {};
        }
        return {List()->selectedRow()};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return row >= 0 && List()->selectedRow() == row; }
    bool selectRow(int row) override {
        if (row < 0 || row >= List()->count()) {
            return false;
        }
        List()->selectRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    void Forget() {
        for (const QAccessible::Id id : rows_) {
            if (id != 0) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
        rows_.clear();
    }

    // Tells of row `row`, which has just come. Qt's bridge gives the new child's index as its parent's child
    // count at the time of the event, which after the row came is one too many even for a row at the end
    // (a client that keeps the list's children would put it past the end); so, for the event alone, the list
    // counts the rows before the new one, and the index told is the row's.
    void AnnounceAdded(int row) {
        QAccessibleInterface* added = child(row);
        if (added == nullptr) {
            return;
        }
        countWhileAdding_ = row;
        QAccessibleEvent event(added, QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&event);
        countWhileAdding_ = -1;
    }

    // Tells of a row that has gone, which had `text`. Its interface outlives the event: a client asks for the
    // row's name and state once the event reaches it, which may be well after; it reports itself invisible
    // and goes a while later, or with the list.
    //
    // Qt's AT-SPI bridge gives every removal the index -1, as it cannot know where the row was; a client
    // that keeps the list's rows cannot tell which went. So the list tells the bus itself, with the row's
    // index (TellBusOfRemoval), and the bridge is kept from adding its own: it drops the event of a row
    // that is no longer valid, so the row is invalid for the moment of Qt's event, which in-process
    // listeners still hear with the row's name.
    void AnnounceRemoved(int row, const QString& text) {
        auto* gone = new RowAccessible(List(), row, text);
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(gone);
        gone_.push_back(id);
        QAccessibleEvent event(gone, QAccessible::ObjectDestroyed);
        gone->SetGoing(true);
        QAccessible::updateAccessibility(&event);
        gone->SetGoing(false);
        TellBusOfRemoval(QAccessible::uniqueId(this), row, id);
        QTimer::singleShot(kGoneRowLifetime, List(), [list = List(), id] {
            if (auto* iface = dynamic_cast<ListBoxAccessible*>(ListInterface(list))) {
                iface->DropGone(id);
            }
        });
    }

    static ListBoxAccessible* Of(ListBox* list) {
        return dynamic_cast<ListBoxAccessible*>(ListInterface(list));
    }

  private:
    // A change of rows is told once the dialog's procedure is done with the list: a fill of 256 rows, or a
    // list emptied and filled again, is one event rather than one a row (with each of which a listener would
    // read the whole list again). Rows filled in before the list is shown are told by its window's showing,
    // as a stock list's are. The row interfaces made for the old rows go at once.
    void RowsChanging() {
        if (!QAccessible::isActive()) {
            return;
        }
        Forget();
        if (!announcing_ && List()->isVisible()) {
            announcing_ = true;
            announced_ = List()->rows();  // shared, not copied, until the rows change
            QMetaObject::invokeMethod(
                List(),
                [list = List()] {
                    if (auto* iface = Of(list)) {
                        iface->AnnouncePending();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    void AnnouncePending() {
        announcing_ = false;
        AnnounceRowChange(List(), announced_);
        announced_.clear();
    }

    // A list that the keyboard comes to with a row selected, as the History window opens on its newest save,
    // says which row has the focus, as a stock list view does; a reader speaks it after the list's name.
    void FocusEntered() {
        const int row = List()->selectedRow();
        if (!QAccessible::isActive() || row < 0 || !List()->hasFocus()) {
            return;
        }
        QAccessibleEvent focus(List(), QAccessible::Focus);
        focus.setChild(row);
        QAccessible::updateAccessibility(&focus);
    }

    // The row that lost the selection says so too, or a listener would keep it selected.
    void SelectionMoved(int previous, int row) {
        if (!QAccessible::isActive()) {
            return;
        }
        if (previous >= 0) {
            QAccessibleEvent removed(List(), QAccessible::SelectionRemove);
            removed.setChild(previous);
            QAccessible::updateAccessibility(&removed);
        }
        QAccessibleEvent selection(List(), QAccessible::Selection);
        selection.setChild(row);
        QAccessible::updateAccessibility(&selection);
        if (List()->hasFocus()) {
            QAccessibleEvent focus(List(), QAccessible::Focus);
            focus.setChild(row);
            QAccessible::updateAccessibility(&focus);
        }
    }

    // Long beyond what a client takes to ask, short enough that a long session keeps few.
    static constexpr std::chrono::milliseconds kGoneRowLifetime{10000};

    ListBox* List() const { return static_cast<ListBox*>(widget()); }

    void DropGone(QAccessible::Id id) {
        const auto it = std::find(gone_.begin(), gone_.end(), id);
        if (it != gone_.end()) {
            gone_.erase(it);
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    mutable std::vector<QAccessible::Id> rows_;  // made when first asked for
    std::vector<QAccessible::Id> gone_;          // rows that went, kept a while for late questions
    int countWhileAdding_ = -1;                  // see AnnounceAdded
    // The rows as assistive technology was last told of them, while a change is waiting to be told.
    QStringList announced_;
    bool announcing_ = false;
};

}  // namespace

QAccessibleInterface* MakeListAccessible(ListBox* list) {
    return new ListBoxAccessible(list);
}

void NoteRowsBy(QWidget* noted, const QWidget* noting) {
    noted->setProperty(kNotedBy, noting->objectName());
}

// One event, whatever the change: the row that came (the first of them, when many did), or else the row
// that went. A reader is told which list changed and where; it reads the rows from the list itself, which
// manages its descendants. When the list's description counts its rows, that is told too.
static void AnnounceRowChange(ListBox* list, const QStringList& before) {
    if (!QAccessible::isActive()) {
        return;
    }
    const int shorter = std::min<int>(before.size(), list->count());
    int same = 0;
    while (same < shorter && before[same] == list->rowText(same)) {
        ++same;
    }
    int sameAtEnd = 0;
    while (same + sameAtEnd < shorter &&
           before[before.size() - 1 - sameAtEnd] == list->rowText(list->count() - 1 - sameAtEnd)) {
        ++sameAtEnd;
    }
    const bool added = list->count() > same + sameAtEnd;
    const bool removed = before.size() > same + sameAtEnd;
    if (!added && !removed) {
        return;
    }
    auto* iface = dynamic_cast<ListBoxAccessible*>(ListInterface(list));
    if (iface == nullptr) {
        return;
    }
    if (added) {
        iface->AnnounceAdded(same);
    } else {
        iface->AnnounceRemoved(same, before[same]);
    }
    if (list->accessibleDescription().contains(QLatin1String("%1")) && before.size() != list->count()) {
        QAccessibleEvent event(list, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}
