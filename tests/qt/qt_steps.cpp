/*
 * Plays the user through modal dialogs on timers parented to `steps`, so each test's cleanup
 * removes any left over. WhenShown polls the active modal window until the named one is active,
 * runs its step once, and on failure calls CloseEverything, which closes the top modal window on
 * each tick until none is left.
 */
#include "qt_steps.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include "backends/qt/list_box.h"

QObject* steps = nullptr;

void CloseEverything() {
    auto* timer = new QTimer(steps);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (QWidget* top = QApplication::activeModalWidget()) {
            top->close();
        } else {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(0);
}

void WhenShown(const QString& name, const std::function<void(QWidget&)>& step) {
    auto* timer = new QTimer(steps);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* top = QApplication::activeModalWidget();
        if (top == nullptr || top->objectName() != name || !top->isActiveWindow()) {
            return;
        }
        // Stopped before the step runs, because a step that opens a window nests an event loop in
        // which this timer would fire again.
        timer->stop();
        timer->deleteLater();
        step(*top);
        if (QTest::currentTestFailed()) {
            CloseEverything();
        }
    });
    timer->start(1);
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWindow* window = QGuiApplication::focusWindow();
    QVERIFY2(window != nullptr, "no window has the keyboard");
    QTest::keyClick(window, key, modifiers);
}

QStringList Rows(QWidget& dialog, const char* list) {
    QStringList rows;
    const ListBox& widget = Child<ListBox>(dialog, list);
    for (int i = 0; i < widget.count(); ++i) {
        rows << widget.rowText(i);
    }
    return rows;
}
