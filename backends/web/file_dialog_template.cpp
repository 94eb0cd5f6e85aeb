// Prints the file dialog's template as JSON, in the order and shape of the arguments that web_dialogs.cpp
// passes to the page's openDialog and addControl. The build runs it once and puts the result into the page,
// so that the page builds the file dialog from the same table before the program has loaded, and the
// program then takes that dialog over (see site/page.js).

#include <cstdio>
#include <string>

#include "backends/web/web_dialogs.h"
#include "resources/accessible_texts.h"
#include "resources/dialog_templates.h"
#include "ui/dialog_ids.h"

namespace {

std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const char* at = text; *at != '\0'; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main() {
    const DialogTemplate* file = FindDialogTemplate(IDD_FILE);
    if (file == nullptr) {
        return 1;
    }
    std::printf("{\"key\":%d,\"dialog\":[%d,%s,%s,%d,%d],\"controls\":[", kFirstDialogKey, file->id,
                Quoted(PageDialogName(file->id)).c_str(), Quoted(file->caption).c_str(), file->cx, file->cy);
    for (int i = 0; i < file->controlCount; ++i) {
        const ControlTemplate& c = file->controls[i];
        const AccessibleText* accessible = FindAccessibleText(c.id);
        const char* accessibleName =
            accessible != nullptr && accessible->name != nullptr ? accessible->name : "";
        std::printf("%s[%d,%s,%d,%u,%s,%d,%d,%d,%d,%s,%d]", i == 0 ? "" : ",", c.id, Quoted(c.name).c_str(),
                    static_cast<int>(c.kind), c.style, Quoted(c.text).c_str(), c.x, c.y, c.cx, c.cy,
                    Quoted(accessibleName).c_str(), accessible != nullptr ? accessible->labelledBy : 0);
    }
    std::printf("]}\n");
    return 0;
}
