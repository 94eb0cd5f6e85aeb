#pragma once

// An in-memory stand-in for the dialog layer: controls built from the same templates, a sorted list that
// inserts in collation order, selection state, and a record of every message box. A test plays the user
// through `user`, which is called for every dialog once it is initialised and shown.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "resources/dialog_templates.h"
#include "ui/dialog_layer.h"

class FakeDialog;

struct ShownMessage {
    int ownerTemplate;
    std::string text;
    std::string caption;
};

class FakeDialogLayer : public DialogLayer {
  public:
    int RunModal(int templateId, DialogProc proc) override;
    int RunModal(int templateId, DialogProc proc, FakeDialog* owner);

    // Plays the user in each dialog; when it returns without the dialog having ended, the fake closes it
    // with the close box, as a user giving up would.
    std::function<void(FakeDialog&)> user;
    std::vector<ShownMessage> messages;
    std::vector<ShownMessage> questions;  // every Yes/No question asked, in order
    // Plays the user in a Yes/No question: true for Yes. Unset, every question is answered with its
    // default, No.
    std::function<bool(const ShownMessage& question)> answer;
    std::vector<std::string> announced;  // every status line's text as it was announced, in order
    std::vector<int> shown;              // template of every dialog run, in order
    // Plays the user in the open-file dialog: given the folder it starts in, the name chosen, or nothing
    // for Cancel. Unset, every open-file dialog is cancelled.
    std::function<std::optional<std::string>(const std::string& folder)> chooseFile;
    std::vector<std::string> chooserFolders;  // the folder of every open-file dialog shown, in order
};

class FakeDialog : public Dialog {
  public:
    FakeDialog(FakeDialogLayer& layer, const DialogTemplate& tmpl, DialogProc proc, FakeDialog* owner);

    // Dialog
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

    // What the user does
    bool Send(DialogMessage message, int controlId = 0);  // the procedure's answer
    void Click(int controlId);  // a button, or a list's notification; nothing on a disabled control
    void CloseBox() { Send(DialogMessage::Close); }
    void Type(int controlId, const std::string& text);  // replaces an edit field's text
    void Select(int controlId, int row);
    void SelectText(int controlId,
                    const std::string& text);  // the row with that text; fails the test if none

    // What the user sees
    int templateId() const { return template_.id; }
    FakeDialog* owner() const { return owner_; }
    bool enabled() const { return enabled_; }
    bool ended() const { return ended_; }
    int result() const { return result_; }
    const std::string& Text(int controlId) const { return Control(controlId).text; }
    const std::vector<std::string>& Rows(int controlId) const { return Control(controlId).rows; }
    int Selection(int controlId) const { return Control(controlId).selection; }
    bool ItemEnabled(int controlId) const { return Control(controlId).enabled; }
    int focus() const { return focus_; }  // the control with the keyboard, 0 for none
    void Focus(int controlId) { focus_ = controlId; }

  private:
    struct FakeControl {
        const ControlTemplate* tmpl = nullptr;
        std::string text;
        std::vector<std::string> rows;
        int selection = kNoSelection;
        bool enabled = true;
    };
    FakeControl& Control(int controlId);
    const FakeControl& Control(int controlId) const;

    FakeDialogLayer& layer_;
    const DialogTemplate& template_;
    DialogProc proc_;
    FakeDialog* owner_;
    std::map<int, FakeControl> controls_;
    bool enabled_ = true;
    int focus_ = 0;
    bool ended_ = false;
    int result_ = 0;

    friend class FakeDialogLayer;
};
