#pragma once

// Events that the program sends on the desktop's accessibility bus itself, where Qt's bridge cannot send them
// right (see atspi_events.cpp).

#include <QAccessible>

// Tells clients of the accessibility bus that the row `row` of the list `list` went from index `index`, as
// Qt's bridge would tell it if it knew the index. Sends nothing when the program is not on the bus; answers
// whether it sent.
bool TellBusOfRemoval(QAccessible::Id list, int index, QAccessible::Id row);
