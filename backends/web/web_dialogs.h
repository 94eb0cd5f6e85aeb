#pragma once

// The dialog layer on a web page: each template becomes an HTML form on the page (see site/page.js), and each
// modal loop waits for the page's next event through Asyncify, so that the procedures in ui/ run unchanged.

#include <string>
#include <vector>

#include "resources/dialog_templates.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_layer.h"

class WebDialog;

// The key of the first dialog the program opens, the file dialog, which the page may have built already from
// the same template (see file_dialog_template.cpp).
constexpr int kFirstDialogKey = 1;

// The name the page gives a dialog's element ("file" makes "file-dialog"), which the page's scripts and its
// style look for; other dialogs have none.
inline const char* PageDialogName(int templateId) {
    return templateId == IDD_FILE ? "file" : "";
}

class WebDialogLayer : public DialogLayer {
  public:
    int RunModal(int templateId, DialogProc proc) override;
    int RunModal(int templateId, DialogProc proc, WebDialog* owner);

  private:
    // Names each dialog on the page, so that an event reaches only its own loop.
    int nextKey_ = kFirstDialogKey;
};

class WebDialog : public Dialog {
  public:
    WebDialog(WebDialogLayer& layer, const DialogTemplate& tmpl, DialogProc proc, int key);

    int RunModal(int templateId, DialogProc proc) override;
    void End(int result) override;
    void SetItemText(int controlId, const char* text) override;
    void GetItemText(int controlId, char* buffer, int capacity) override;
    bool ChooseFileToOpen(const char* folder, char* buffer, int capacity) override;
    void ListAdd(int controlId, const char* text) override;
    void ListReset(int controlId) override;
    int ListSelection(int controlId) override;
    void ListRowText(int controlId, int row, char* buffer, int capacity) override;
    void ListSelect(int controlId, int row) override;
    void EnableItem(int controlId, bool enabled) override;
    void ShowMessage(const char* text, const char* caption) override;
    bool AskYesNo(const char* text, const char* caption) override;
    void Announce(int controlId, const char* text) override;

    int key() const { return key_; }

    // Builds the form, sends Init, and answers the page's events until the procedure ends the dialog.
    int Run(int ownerKey);

  private:
    std::vector<std::string>* Rows(int controlId);  // nullptr: this dialog has no such control
    void NoteRows(int controlId);
    void Described(int controlId);  // the control's description, its row count put in

    WebDialogLayer& layer_;
    const DialogTemplate& template_;
    DialogProc proc_;
    int key_;
    bool ended_ = false;
    int result_ = 0;
    // The lists' rows as the procedures gave them, in the page's order: a sorted list's place for a new row
    // is found here, and a row's text read back without a trip through the page.
    std::vector<std::vector<std::string>> rows_;
};
