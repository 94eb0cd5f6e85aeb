#include "backends/web/web_dialogs.h"

#include <emscripten.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/accessible_texts.h"
#include "ui/dialog_ids.h"
#include "ui/file_names.h"
#include "ui/orvane.h"
#include "ui/row_notes.h"

// The page's side of each operation is in site/page.js, as OrvanePage; these only pass the arguments on.
// Texts cross as UTF-8, the encoding of names on this backend as on Linux.

// clang-format off
EM_JS(void, PageOpenDialog, (int key, int ownerKey, int templateId, const char* name, const char* caption,
                             int cx, int cy), {
    OrvanePage.openDialog(key, ownerKey, templateId, UTF8ToString(name), UTF8ToString(caption), cx, cy);
});
EM_JS(void, PageAddControl, (int key, int id, const char* name, int kind, unsigned style, const char* text,
                             int x, int y, int cx, int cy, const char* accessibleName, int labelledBy), {
    OrvanePage.addControl(key, id, UTF8ToString(name), kind, style, UTF8ToString(text), x, y, cx, cy,
                          UTF8ToString(accessibleName), labelledBy);
});
EM_JS(void, PageShowDialog, (int key, int focusFirst), { OrvanePage.showDialog(key, focusFirst !== 0); });
EM_JS(void, PageCloseDialog, (int key), { OrvanePage.closeDialog(key); });
EM_ASYNC_JS(int, PageNextEvent, (int key), { return await OrvanePage.nextEvent(key); });
EM_ASYNC_JS(void, PageRefreshFiles, (), { await OrvanePage.files.refresh(); });
EM_ASYNC_JS(char*, PageWriteBack, (int retryRefused), {
    const note = await OrvanePage.files.writeBack(retryRefused !== 0);
    const size = lengthBytesUTF8(note) + 1;
    const buffer = _malloc(size);
    stringToUTF8(note, buffer, size);
    return buffer;
});
EM_JS(void, PageSetText, (int key, int id, const char* text), {
    OrvanePage.setText(key, id, UTF8ToString(text));
});
EM_JS(void, PageGetText, (int key, int id, char* buffer, int capacity), {
    stringToUTF8(OrvanePage.getText(key, id), buffer, capacity);
});
EM_JS(void, PageDescribe, (int key, int id, const char* description), {
    OrvanePage.describe(key, id, UTF8ToString(description));
});
EM_JS(void, PageInsertRow, (int key, int id, int row, const char* text), {
    OrvanePage.insertRow(key, id, row, UTF8ToString(text));
});
EM_JS(void, PageRowNote, (int key, int id, int row, const char* note), {
    OrvanePage.rowNote(key, id, row, UTF8ToString(note));
});
EM_JS(void, PageResetList, (int key, int id), { OrvanePage.resetList(key, id); });
EM_JS(int, PageSelection, (int key, int id), { return OrvanePage.selection(key, id); });
EM_JS(void, PageSelect, (int key, int id, int row), { OrvanePage.select(key, id, row); });
EM_JS(void, PageEnable, (int key, int id, int enabled), { OrvanePage.enable(key, id, enabled !== 0); });
EM_JS(void, PageAnnounce, (int key, int id, const char* text), {
    OrvanePage.announce(key, id, UTF8ToString(text));
});
EM_JS(void, PageFocusDefault, (int key), { OrvanePage.focusDefault(key); });
EM_ASYNC_JS(void, PageShowMessage, (int key, const char* text, const char* caption), {
    await OrvanePage.showMessage(key, UTF8ToString(text), UTF8ToString(caption));
});
EM_ASYNC_JS(int, PageAskYesNo, (int key, const char* text, const char* caption), {
    return (await OrvanePage.askYesNo(key, UTF8ToString(text), UTF8ToString(caption))) ? 1 : 0;
});
EM_ASYNC_JS(void, PageChooseFile, (char* buffer, int capacity), {
    stringToUTF8(await OrvanePage.files.choose(), buffer, capacity);
});
// clang-format on

namespace {

// What the page's events carry: the message (1 a command, 2 the close box) times this, plus the control.
constexpr int kEventBase = 1000;
constexpr int kEventClose = 2;

// Case-insensitive, as list controls collate; a row equal to others goes after them.
bool CollatesBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// What the page did to write a save back, for the message that follows it: nothing to say, a download in
// place of a write, or a write that the browser refused.
struct WriteBack {
    std::string downloadedAs;
    std::string failure;
};

// A write the browser refused is tried again only before a message (a save's), so that a refusal is told
// once per save rather than after every command.
WriteBack WriteBackFiles(bool retryRefused) {
    char* note = PageWriteBack(retryRefused ? 1 : 0);
    const std::string text = note;
    std::free(note);
    WriteBack done;
    if (text.starts_with("download:")) {
        done.downloadedAs = text.substr(9);
    } else if (text.starts_with("error:")) {
        done.failure = text.substr(6);
    }
    return done;
}

std::string RefusedText(const WriteBack& done) {
    return "Could not save the file: " + done.failure + ".";
}

std::string DownloadedText(const WriteBack& done) {
    return "This browser cannot write to the file you opened, so the edited file was downloaded as " +
           done.downloadedAs + ".";
}

}  // namespace

int WebDialogLayer::RunModal(int templateId, DialogProc proc) {
    return RunModal(templateId, proc, nullptr);
}

int WebDialogLayer::RunModal(int templateId, DialogProc proc, WebDialog* owner) {
    const DialogTemplate* tmpl = FindDialogTemplate(templateId);
    assert(tmpl != nullptr && "no such template");
    if (tmpl == nullptr) {
        return -1;
    }
    WebDialog dialog(*this, *tmpl, proc, nextKey_++);
    return dialog.Run(owner != nullptr ? owner->key() : 0);
}

WebDialog::WebDialog(WebDialogLayer& layer, const DialogTemplate& tmpl, DialogProc proc, int key)
    : layer_(layer), template_(tmpl), proc_(proc), key_(key), rows_(tmpl.controlCount) {}

int WebDialog::Run(int ownerKey) {
    PageOpenDialog(key_, ownerKey, template_.id, PageDialogName(template_.id), template_.caption,
                   template_.cx, template_.cy);
    for (int i = 0; i < template_.controlCount; ++i) {
        const ControlTemplate& control = template_.controls[i];
        const AccessibleText* accessible = FindAccessibleText(control.id);
        PageAddControl(key_, control.id, control.name, static_cast<int>(control.kind), control.style,
                       control.text, control.x, control.y, control.cx, control.cy,
                       accessible != nullptr && accessible->name != nullptr ? accessible->name : "",
                       accessible != nullptr ? accessible->labelledBy : 0);
        Described(control.id);
    }
    const bool focusFirst = proc_(*this, DialogMessage::Init, 0);
    PageShowDialog(key_, focusFirst ? 1 : 0);
    while (!ended_) {
        const int event = PageNextEvent(key_);
        // The file may have been changed or removed since the last look: the save's own check then sees it.
        PageRefreshFiles();
        proc_(*this, event / kEventBase == kEventClose ? DialogMessage::Close : DialogMessage::Command,
              event % kEventBase);
        // What changed the file without a message after it (the History window's Undo and Apply Again)
        // still reaches the user's file, and the user hears of a download or a refusal.
        const WriteBack done = WriteBackFiles(false);
        if (!done.failure.empty()) {
            PageShowMessage(key_, RefusedText(done).c_str(), "Error.");
        } else if (!done.downloadedAs.empty()) {
            PageShowMessage(key_, DownloadedText(done).c_str(), "Message");
        }
    }
    PageCloseDialog(key_);
    return result_;
}

int WebDialog::RunModal(int templateId, DialogProc proc) {
    return layer_.RunModal(templateId, proc, this);
}

void WebDialog::End(int result) {
    ended_ = true;
    result_ = result;
}

void WebDialog::SetItemText(int controlId, const char* text) {
    PageSetText(key_, controlId, text);
}

void WebDialog::GetItemText(int controlId, char* buffer, int capacity) {
    // The page cuts the text before a character that would not fit, as PrefixWithinBytes does.
    PageGetText(key_, controlId, buffer, capacity);
}

bool WebDialog::ChooseFileToOpen(const char* /*folder*/, char* buffer, int capacity) {
    // A page sees no folders: the browser's picker starts where it likes. The file it gives is copied into
    // the page's memory, and its name there is what the field gets.
    char chosen[kNameCapacity] = {};
    PageChooseFile(chosen, static_cast<int>(sizeof chosen));
    if (chosen[0] == '\0') {
        return false;
    }
    const std::size_t n = PrefixWithinBytes(chosen, static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, chosen, n);
    buffer[n] = '\0';
    PageFocusDefault(key_);
    return true;
}

std::vector<std::string>* WebDialog::Rows(int controlId) {
    for (int i = 0; i < template_.controlCount; ++i) {
        if (template_.controls[i].id == controlId) {
            return &rows_[i];
        }
    }
    return nullptr;
}

void WebDialog::Described(int controlId) {
    const AccessibleText* accessible = FindAccessibleText(controlId);
    if (accessible == nullptr || accessible->description == nullptr) {
        return;
    }
    std::string description = accessible->description;
    if (const std::size_t at = description.find("%1"); at != std::string::npos) {
        description.replace(at, 2, std::to_string(Rows(controlId)->size()));
    }
    PageDescribe(key_, controlId, description.c_str());
}

// An owned row whose skill is equipped says so after its name, as on the desktop; the notes follow every
// change to either list.
void WebDialog::NoteRows(int controlId) {
    if (controlId != kNotedList && controlId != kNotingList) {
        return;
    }
    const std::vector<std::string>* noted = Rows(kNotedList);
    const std::vector<std::string>* noting = Rows(kNotingList);
    if (noted == nullptr || noting == nullptr) {
        return;
    }
    for (std::size_t row = 0; row < noted->size(); ++row) {
        std::vector<int> slots;
        for (std::size_t slot = 0; slot < noting->size(); ++slot) {
            if ((*noting)[slot] == (*noted)[row]) {
                slots.push_back(static_cast<int>(slot) + 1);
            }
        }
        PageRowNote(key_, kNotedList, static_cast<int>(row), EquippedNote(slots).c_str());
    }
}

void WebDialog::ListAdd(int controlId, const char* text) {
    std::vector<std::string>* rows = Rows(controlId);
    assert(rows != nullptr && "no such list");
    const ControlTemplate* control = FindControlTemplate(template_, controlId);
    auto at = rows->end();
    if (control != nullptr && (control->style & kStyleSorted) != 0) {
        at = std::upper_bound(rows->begin(), rows->end(), std::string(text), CollatesBefore);
    }
    const int row = static_cast<int>(at - rows->begin());
    rows->insert(at, text);
    PageInsertRow(key_, controlId, row, text);
    Described(controlId);
    NoteRows(controlId);
}

void WebDialog::ListReset(int controlId) {
    assert(Rows(controlId) != nullptr && "no such list");
    Rows(controlId)->clear();
    PageResetList(key_, controlId);
    Described(controlId);
    NoteRows(controlId);
}

int WebDialog::ListSelection(int controlId) {
    return PageSelection(key_, controlId);
}

void WebDialog::ListRowText(int controlId, int row, char* buffer, int capacity) {
    assert(Rows(controlId) != nullptr && "no such list");
    const std::vector<std::string>& rows = *Rows(controlId);
    assert(row >= 0 && row < static_cast<int>(rows.size()) && "no such row");
    const std::string text = row >= 0 && row < static_cast<int>(rows.size()) ? rows[row] : std::string();
    const std::size_t n = PrefixWithinBytes(text, static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void WebDialog::ListSelect(int controlId, int row) {
    PageSelect(key_, controlId, row);
}

void WebDialog::EnableItem(int controlId, bool enabled) {
    PageEnable(key_, controlId, enabled ? 1 : 0);
}

// A save reached the page's copy of the file before its message: the copy goes back to the user's file now,
// and the message says what the browser allowed.
void WebDialog::ShowMessage(const char* text, const char* caption) {
    const WriteBack done = WriteBackFiles(true);
    if (!done.failure.empty()) {
        PageShowMessage(key_, RefusedText(done).c_str(), "Error.");
    } else if (!done.downloadedAs.empty()) {
        PageShowMessage(key_, (std::string(text) + " " + DownloadedText(done)).c_str(), caption);
    } else {
        PageShowMessage(key_, text, caption);
    }
}

bool WebDialog::AskYesNo(const char* text, const char* caption) {
    WriteBackFiles(false);
    return PageAskYesNo(key_, text, caption) != 0;
}

void WebDialog::Announce(int controlId, const char* text) {
    PageAnnounce(key_, controlId, text);
}
