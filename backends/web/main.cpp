// orvane in the browser: the same program as on the desktop, over the page's dialogs. A page has no command
// line, so the file dialog starts empty.

#include "backends/web/web_dialogs.h"
#include "ui/orvane.h"

int main() {
    WebDialogLayer layer;
    return OrvaneMain(layer, "");
}
