// The dialogs' list control on its own: keyboard, mouse, scrolling and notifications, on the offscreen
// platform and (through run-on-x) on X.

#include "backends/qt/accessibility.h"
#include "backends/qt/list_box.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QThreadPool>
#include <QtTest>
#include <algorithm>
#include <limits>
#include <memory>

namespace {

// No limit of its own for a window to come up: a busy X server may take any time, and the test's timeout
// ends a run that loses its way.
constexpr int kWindowWait = std::numeric_limits<int>::max();

// A list of rows "Row 00" to "Row 29" with a few that share a start for type-ahead, in a shown window, far
// taller than it is.
struct ShownList {
    QWidget window;
    ListBox* list = nullptr;
    std::unique_ptr<QSignalSpy> changes;

    explicit ShownList(bool scrollBar = true, int rows = 30) {
        list = new ListBox(scrollBar, &window);
        list->setFrameShape(QFrame::StyledPanel);
        list->setFocusPolicy(Qt::StrongFocus);
        list->setGeometry(10, 10, 120, 10 * list->rowHeight() + 2 * list->frameWidth() + 5);
        list->fitWholeRows();
        for (int i = 0; i < rows; ++i) {
            list->insertRow(list->count(), QStringLiteral("Row %1").arg(i, 2, 10, QLatin1Char('0')));
        }
        list->insertRow(5, QStringLiteral("Rugal"));
        list->insertRow(6, QStringLiteral("rush"));
        window.resize(200, 200);
        window.show();
        window.activateWindow();  // an X server with no window manager gives a new window no keyboard
        if (!QTest::qWaitForWindowExposed(&window, kWindowWait)) {
            qFatal("window not shown");
        }
        changes = std::make_unique<QSignalSpy>(list, &ListBox::selectionChanged);
    }
    QPoint RowCentre(int row) const { return list->rowRect(row).center(); }
};

// Stands in for the platform's accessibility bridge, as a screen reader's listening makes it active: every
// event the program sends is kept as its type and the name of what it is about, at the moment it is sent.
class HeardEvents {
  public:
    HeardEvents() {
        heard_.clear();
        previous_ = QAccessible::installUpdateHandler(&Hear);
        Platform()->setActive(true);
    }
    ~HeardEvents() {
        Platform()->setActive(false);
        QAccessible::installUpdateHandler(previous_);
    }
    // The events about rows coming and going, once the list has told what it has to tell.
    QList<QPair<QAccessible::Event, QString>> RowEvents(ListBox* list) const {
        QCoreApplication::sendPostedEvents(list, QEvent::MetaCall);
        QList<QPair<QAccessible::Event, QString>> rows;
        for (const auto& event : heard_) {
            if (event.first == QAccessible::ObjectCreated || event.first == QAccessible::ObjectDestroyed ||
                event.first == QAccessible::ObjectReorder) {
                rows.append(event);
            }
        }
        heard_.clear();
        return rows;
    }
    int Count(QAccessible::Event type) const {
        return static_cast<int>(std::count_if(heard_.begin(), heard_.end(),
                                              [type](const auto& event) { return event.first == type; }));
    }

  private:
    // The platform's side of accessibility, which a screen reader's coming makes active.
    static QPlatformAccessibility* Platform() {
        return QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    static void Hear(QAccessibleEvent* event) {
        QAccessibleInterface* iface = event->accessibleInterface();
        heard_.append({event->type(), iface != nullptr ? iface->text(QAccessible::Name) : QString()});
    }
    static inline QList<QPair<QAccessible::Event, QString>> heard_;
    QAccessible::UpdateHandler previous_;
};

// The threads of this process that `run` starts (and that are still there when it returns).
template <typename Run>
QStringList ThreadsStartedBy(Run run) {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const QStringList before = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    run();
    QStringList started = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    started.removeIf([&](const QString& thread) { return before.contains(thread); });
    return started;
}

// What a list's vertical bar shows, as the bar gives it to its style.
QStyleOptionSlider OptionOf(const QScrollBar* bar) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.subControls = QStyle::SC_All;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    return option;
}

// Where the handle of a list's vertical bar is, as its style places it.
QRect HandleOf(const QScrollBar* bar) {
    const QStyleOptionSlider option = OptionOf(bar);
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

// A list tall enough for its bar to be drawn in several bands, as the editor's catalogue is.
void MakeTall(ShownList& shown) {
    shown.list->resize(shown.list->width(), 25 * shown.list->rowHeight() + 2 * shown.list->frameWidth());
    shown.window.resize(200, shown.list->geometry().bottom() + 10);
}

}  // namespace

class ListBoxTest : public QObject {
    Q_OBJECT

  private slots:
    void keysMoveTheSelection_data();
    void keysMoveTheSelection();
    void onlyTheUserSelects();
    void scrollBarComesAndGoesWithHiddenRows();
    void scrollBarIsDrawnAsTheStyleDrawsIt_data();
    void scrollBarIsDrawnAsTheStyleDrawsIt();
    void scrollBarStyleDrawsForOtherCallersAsItself();
    void heightIsWholeRows();
    void assistiveTechnologySeesTheRows();
    void assistiveTechnologyHearsOfEachChangeOnce();
    void assistiveTechnologySelectsAndActivatesRows();
};

void ListBoxTest::keysMoveTheSelection_data() {
    // d, u, h, e, n and p press Down, Up, Home, End, Page Down and Page Up; what follows ' is typed.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("notifications");
    // 32 rows: Row 00..04, Rugal, rush, Row 05..29; ten of them show at a time.
    QTest::newRow("down from nothing picks the first") << "d" << 0 << 1;
    QTest::newRow("up from nothing picks the first") << "u" << 0 << 1;
    QTest::newRow("down, down") << "dd" << 1 << 2;
    QTest::newRow("up at the top stays") << "duu" << 0 << 1;
    QTest::newRow("end") << "e" << 31 << 1;
    QTest::newRow("down at the end stays") << "ed" << 31 << 1;
    QTest::newRow("end then home") << "eh" << 0 << 2;
    QTest::newRow("page down moves a page less one") << "dn" << 9 << 2;
    QTest::newRow("page up stops at the top") << "dnp" << 0 << 3;
    QTest::newRow("a letter goes to the first row with it") << "'r" << 0 << 1;
    QTest::newRow("letters spell a start, any case") << "'RU" << 5 << 2;
    QTest::newRow("the same letter again goes on") << "'rrr" << 2 << 3;
    QTest::newRow("no row starts so: nothing") << "'x" << -1 << 0;
}

void ListBoxTest::keysMoveTheSelection() {
    QFETCH(QString, keys);
    QFETCH(int, selected);
    QFETCH(int, notifications);
    ShownList shown;
    const int split = static_cast<int>(keys.indexOf(QLatin1Char('\'')));
    for (const QChar key : keys.left(split < 0 ? keys.size() : split)) {
        static const QHash<QChar, Qt::Key> named = {
            {QLatin1Char('d'), Qt::Key_Down},     {QLatin1Char('u'), Qt::Key_Up},
            {QLatin1Char('h'), Qt::Key_Home},     {QLatin1Char('e'), Qt::Key_End},
            {QLatin1Char('n'), Qt::Key_PageDown}, {QLatin1Char('p'), Qt::Key_PageUp},
        };
        QTest::keyClick(shown.list, named.value(key));
    }
    if (split >= 0) {
        QTest::keyClicks(shown.list, keys.mid(split + 1));
    }
    QCOMPARE(shown.list->selectedRow(), selected);
    QCOMPARE(shown.changes->count(), notifications);
    if (selected >= 0) {
        // Whatever the keys reached is in view.
        QVERIFY(shown.list->rowRect(selected).bottom() <= shown.list->contentsRect().bottom());
        QVERIFY(shown.list->rowRect(selected).top() >= shown.list->contentsRect().top());
    }

    // Enter and Escape are left to the dialog.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(shown.list, &event);
        QVERIFY(!event.isAccepted());
    }
}

void ListBoxTest::onlyTheUserSelects() {
    ShownList shown;
    QSignalSpy activated(shown.list, &ListBox::rowActivated);

    QTest::mouseClick(shown.list, Qt::LeftButton, {}, shown.RowCentre(2));
    QTest::mouseClick(shown.list, Qt::LeftButton, {}, shown.RowCentre(2));
    QCOMPARE(shown.list->selectedRow(), 2);
    QCOMPARE(shown.changes->count(), 1);  // the same row again is no change

    // A row put in above the selection moves it down with its row, quietly; clearing leaves none.
    shown.list->insertRow(0, QStringLiteral("Aardvark"));
    QCOMPARE(shown.list->selectedRow(), 3);
    QCOMPARE(shown.list->rowText(3), QStringLiteral("Row 02"));
    shown.list->clear();
    QCOMPARE(shown.list->selectedRow(), -1);
    QCOMPARE(shown.changes->count(), 1);

    // A double click selects and reports its row; one below the last row does nothing.
    shown.list->insertRow(0, QStringLiteral("Only"));
    QTest::mouseDClick(shown.list, Qt::LeftButton, {}, shown.RowCentre(0));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.front().front().toInt(), 0);
    QTest::mouseDClick(shown.list, Qt::LeftButton, {}, shown.RowCentre(1));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(shown.list->selectedRow(), 0);
    QCOMPARE(shown.changes->count(), 2);
}

void ListBoxTest::scrollBarComesAndGoesWithHiddenRows() {
    ShownList shown(true, 8);  // ten rows fit; eight and the two put in fill it exactly
    QCOMPARE(shown.list->count(), 10);
    QVERIFY(shown.list->scrollBar() == nullptr);

    shown.list->insertRow(10, QStringLiteral("Row 10"));
    QScrollBar* bar = shown.list->scrollBar();
    QVERIFY(bar != nullptr && bar->isVisible());
    QCOMPARE(bar->maximum(), 1);
    QVERIFY(shown.list->rowRect(0).right() < bar->geometry().left());  // rows are not drawn under it

    // The wheel scrolls whole rows, as far as the last row and no further.
    QWheelEvent down(QPointF(shown.RowCentre(0)), QPointF(shown.list->mapToGlobal(shown.RowCentre(0))),
                     QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(shown.list, &down);
    QCOMPARE(shown.list->topRow(), 1);

    // A click on the bar scrolls, and gives the keyboard to the list.
    QVERIFY(QTest::qWaitForWindowActive(&shown.window, kWindowWait));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 2));
    QCOMPARE(shown.list->topRow(), 0);
    QCOMPARE(QApplication::focusWidget(), shown.list);

    shown.list->clear();
    QVERIFY(!bar->isVisible());
    QCOMPARE(shown.list->topRow(), 0);

    // A list made without a scroll bar never shows one, yet the keyboard still scrolls it.
    ShownList plain(false);
    QTest::keyClick(plain.list, Qt::Key_End);
    QVERIFY(plain.list->scrollBar() == nullptr);
    QCOMPARE(plain.list->topRow(), plain.list->count() - 10);
}

void ListBoxTest::scrollBarIsDrawnAsTheStyleDrawsIt_data() {
    QTest::addColumn<QString>("state");
    for (const char* state : {"at the top", "halfway", "at the bottom", "handle hovered", "handle held",
                              "arrow held", "disabled"}) {
        QTest::newRow(state) << QString::fromLatin1(state);
    }
}

// A long list's bar is drawn in bands, so that the raster engine starts no threads for it: on this thread
// alone, and to the pixel as the style draws it in one piece, in every state of the bar.
void ListBoxTest::scrollBarIsDrawnAsTheStyleDrawsIt() {
    QFETCH(QString, state);
    ShownList shown(true, 250);
    MakeTall(shown);
    QScrollBar* bar = shown.list->scrollBar();
    QVERIFY(bar != nullptr);
    if (bar->style() == QApplication::style()) {
        QSKIP("the bands are cut for another style than the application's, which draws the bar itself");
    }
    bar->setValue(state == QLatin1String("at the top")      ? 0
                  : state == QLatin1String("at the bottom") ? bar->maximum()
                                                            : bar->maximum() / 2);
    const QPoint handle = HandleOf(bar).center();
    const QPoint arrow(bar->width() / 2, bar->height() - 3);
    if (state == QLatin1String("handle hovered")) {
        QTest::mouseMove(bar, handle);
    } else if (state == QLatin1String("handle held")) {
        QTest::mousePress(bar, Qt::LeftButton, {}, handle);
        QVERIFY(bar->isSliderDown());
    } else if (state == QLatin1String("arrow held")) {
        QTest::mousePress(bar, Qt::LeftButton, {}, arrow);
    } else if (state == QLatin1String("disabled")) {
        shown.list->setEnabled(false);
    }

    // The window as it is drawn on screen (at a scale of 1, whatever the screen's).
    const auto render = [&](QImage* image) {
        *image = QImage(shown.window.size(), QImage::Format_RGB32);
        shown.window.render(image);
    };
    QThreadPool::globalInstance()->waitForDone();  // the engine's threads, if any are left, end first
    QImage banded;
    QCOMPARE(ThreadsStartedBy([&] { render(&banded); }), QStringList());

    QStyle* const bandedStyle = bar->style();
    bar->setStyle(QApplication::style());
    QImage whole;
    QVERIFY2(
        !ThreadsStartedBy([&] { render(&whole); }).isEmpty(),
        "the style's own drawing of a bar this tall starts the engine's threads, as the check above can see");
    bar->setStyle(bandedStyle);
    QCOMPARE(banded, whole);
    if (state.endsWith(QLatin1String("held"))) {
        QTest::mouseRelease(bar, Qt::LeftButton, {}, state.startsWith(QLatin1Char('h')) ? handle : arrow);
    }
}

// Someone else who draws a bar with the list bar's style, on a painter of their own that clips nothing and is
// half opaque, gets what the application's style draws: the style reaches a little past the bar's edges,
// which only the bar's own painting clips away.
void ListBoxTest::scrollBarStyleDrawsForOtherCallersAsItself() {
    ShownList shown(true, 250);
    MakeTall(shown);
    QScrollBar* bar = shown.list->scrollBar();
    QVERIFY(bar != nullptr);
    bar->setValue(bar->maximum() / 2);
    const auto draw = [bar](const QStyle* style) {
        QImage image(bar->size() + QSize(8, 8), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setOpacity(0.5);
        painter.translate(4, 4);
        const QStyleOptionSlider option = OptionOf(bar);
        style->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, bar);
        return image;
    };
    QCOMPARE(draw(bar->style()), draw(QApplication::style()));
}

void ListBoxTest::heightIsWholeRows() {
    ShownList shown;
    const int frame = shown.list->height() - shown.list->contentsRect().height();
    QCOMPARE(shown.list->height(), 10 * shown.list->rowHeight() + frame);

    // Rows are as high as the font's lines, whatever font the list is given later.
    QFont larger = shown.list->font();
    larger.setPointSize(larger.pointSize() * 2);
    shown.list->setFont(larger);
    QCOMPARE(shown.list->rowHeight(), QFontMetrics(larger).height());

    // A list lower than one row keeps one.
    shown.list->resize(120, 3);
    shown.list->fitWholeRows();
    QCOMPARE(shown.list->contentsRect().height(), shown.list->rowHeight());
}

void ListBoxTest::assistiveTechnologySeesTheRows() {
    ShownList shown(true, 3);  // Row 00, Row 01, Row 02, Rugal, rush
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(shown.list);
    QVERIFY(list != nullptr);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), 5);
    QAccessibleInterface* rugal = list->child(3);
    QCOMPARE(rugal->role(), QAccessible::ListItem);
    QCOMPARE(rugal->text(QAccessible::Name), QStringLiteral("Rugal"));
    QCOMPARE(list->indexOfChild(rugal), 3);
    QCOMPARE(list->childAt(rugal->rect().center().x(), rugal->rect().center().y()), rugal);
    QVERIFY(list->child(5) == nullptr);

    // Rows are read from the list as it is now; the chosen one is marked. (The events that tell a listener
    // of changes need assistive technology running, which no test platform here has.)
    QTest::mouseClick(shown.list, Qt::LeftButton, {}, shown.RowCentre(3));
    QVERIFY(rugal->state().selected);
    QVERIFY(!list->child(0)->state().selected);
    shown.list->insertRow(0, QStringLiteral("Aardvark"));
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Aardvark"));
    QCOMPARE(list->child(4)->text(QAccessible::Name), QStringLiteral("Rugal"));
    QVERIFY(list->child(4)->state().selected);
    shown.list->clear();
    QCOMPARE(list->childCount(), 0);
    QVERIFY(!rugal->isValid());
}

void ListBoxTest::assistiveTechnologyHearsOfEachChangeOnce() {
    ShownList shown(true, 0);  // Rugal, rush
    HeardEvents heard;
    ListBox* list = shown.list;
    using Heard = QList<QPair<QAccessible::Event, QString>>;
    const auto refill = [list](const QStringList& rows) {
        list->clear();
        for (const QString& row : rows) {
            list->insertRow(list->count(), row);
        }
    };

    // A fill of many rows is one event, not one a row (each of which a reader would answer by reading the
    // whole list again).
    QStringList rows;
    for (int i = 0; i < 256; ++i) {
        rows << QStringLiteral("Skill %1").arg(i, 3, 10, QLatin1Char('0'));
    }
    refill(rows);
    QCOMPARE(heard.RowEvents(list), Heard({{QAccessible::ObjectCreated, QStringLiteral("Skill 000")}}));

    // Emptied and filled again as a command does: the one row that went, the one that came, or the first
    // of those that changed; and nothing when the rows are as they were.
    rows.removeAt(7);
    refill(rows);
    QCOMPARE(heard.RowEvents(list), Heard({{QAccessible::ObjectDestroyed, QStringLiteral("Skill 007")}}));
    rows.append(QStringLiteral("Dash"));
    refill(rows);
    QCOMPARE(heard.RowEvents(list), Heard({{QAccessible::ObjectCreated, QStringLiteral("Dash")}}));
    rows[1] = QStringLiteral("Max");
    refill(rows);
    QCOMPARE(heard.RowEvents(list), Heard({{QAccessible::ObjectCreated, QStringLiteral("Max")}}));
    refill(rows);
    QCOMPARE(heard.RowEvents(list), Heard());
    refill({});
    QCOMPARE(heard.RowEvents(list), Heard({{QAccessible::ObjectDestroyed, QStringLiteral("Skill 000")}}));

    // Rows filled in before the list shows are told by the window's showing.
    list->hide();
    refill(rows);
    QCOMPARE(heard.RowEvents(list), Heard());
    QCOMPARE(QAccessible::queryAccessibleInterface(list)->childCount(), rows.size());
}

void ListBoxTest::assistiveTechnologySelectsAndActivatesRows() {
    ShownList shown(true, 3);  // Row 00, Row 01, Row 02, Rugal, rush
    HeardEvents heard;
    QSignalSpy activated(shown.list, &ListBox::rowActivated);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(shown.list);
    QAccessibleTableInterface* table = list->tableInterface();
    QVERIFY(table != nullptr);
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(table->columnCount(), 1);
    QCOMPARE(table->cellAt(3, 0), list->child(3));
    QCOMPARE(list->child(3)->tableCellInterface()->rowIndex(), 3);

    // Selecting through the table is the user's choice made through their reader: the dialog hears of it as
    // of a click, and the row that had the selection is told it lost it.
    QVERIFY(table->selectRow(1));
    QVERIFY(table->selectRow(3));
    QCOMPARE(shown.list->selectedRow(), 3);
    QCOMPARE(shown.changes->count(), 2);
    QCOMPARE(table->selectedRows(), QList<int>{3});
    QVERIFY(list->child(3)->tableCellInterface()->isSelected());
    QCOMPARE(heard.Count(QAccessible::SelectionRemove), 1);
    QVERIFY(!table->unselectRow(3));
    QVERIFY(!table->selectRow(5));
    QCOMPARE(shown.list->selectedRow(), 3);

    // A row's Press is a double-click on it.
    QAccessibleActionInterface* actions = list->child(1)->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(shown.list->selectedRow(), 1);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).toInt(), 1);
}

int main(int argc, char** argv) {
    // Offscreen unless told otherwise, so that a desktop's display is never used; run-on-x asks for xcb.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    InstallAccessibility();  // as the program does at its start
    ListBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "list_box_test.moc"
