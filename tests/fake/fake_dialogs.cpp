/*
 * Stands in for the platform's dialog layer so tests can drive dialog procedures without a window
 * system. FakeDialogLayer::RunModal finds a template and builds a FakeDialog whose controls are
 * copied from it. It disables the owner, sends Init, hands the dialog to the test's user callback,
 * then closes it if nothing ended it. Procedures call back into FakeDialog for text, lists and
 * prompts, which record side effects in the layer's shared vectors and take answers from its
 * chooseFile and answer callbacks. Click, Type and Select play the user's part, with gtest checks
 * that input reaches a live, enabled dialog.
 */
#include "fake/fake_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ui/file_names.h"

FakeDialog::FakeDialog(FakeDialogLayer& layer, const DialogTemplate& tmpl, DialogProc proc, FakeDialog* owner)
    : layer_(layer), template_(tmpl), proc_(proc), owner_(owner) {
    for (int i = 0; i < tmpl.controlCount; ++i) {
        const ControlTemplate& control = tmpl.controls[i];
        // Each control starts with its template text, no rows, no selection and enabled; a
        // repeated id keeps the last entry.
        controls_[control.id] = FakeControl{&control, control.text, {}, kNoSelection, true};
    }
}

int FakeDialogLayer::RunModal(int templateId, DialogProc proc) {
    return RunModal(templateId, proc, nullptr);
}

int FakeDialogLayer::RunModal(int templateId, DialogProc proc, FakeDialog* owner) {
    const DialogTemplate* tmpl = FindDialogTemplate(templateId);
    EXPECT_NE(tmpl, nullptr) << "no template " << templateId;
    if (tmpl == nullptr) {
        return -1;
    }
    shown.push_back(templateId);
    // The dialog lives on this stack frame, so nothing may hold it after return; a nested RunModal
    // from a procedure comes back here with owner set.
    FakeDialog dialog(*this, *tmpl, proc, owner);
    if (owner != nullptr) {
        owner->enabled_ = false;
    }
    if (dialog.Send(DialogMessage::Init)) {
        // The platform's choice: the first control with a tab stop.
        for (int i = 0; i < tmpl->controlCount && dialog.focus_ == 0; ++i) {
            if ((tmpl->controls[i].style & kStyleTabStop) != 0) {
                dialog.focus_ = tmpl->controls[i].id;
            }
        }
    }
    if (!dialog.ended_ && user) {
        user(dialog);
    }
    if (!dialog.ended_) {
        // If closing still does not end the dialog, the expectation below fails and whatever
        // result_ holds is returned.
        dialog.CloseBox();
    }
    EXPECT_TRUE(dialog.ended_) << "dialog " << templateId << " did not end on close";
    if (owner != nullptr) {
        owner->enabled_ = true;
    }
    return dialog.result_;
}

int FakeDialog::RunModal(int templateId, DialogProc proc) {
    return layer_.RunModal(templateId, proc, this);
}

void FakeDialog::End(int result) {
    ended_ = true;
    result_ = result;
}

FakeDialog::FakeControl& FakeDialog::Control(int controlId) {
    auto it = controls_.find(controlId);
    if (it == controls_.end()) {
        ADD_FAILURE() << "dialog " << template_.id << " has no control " << controlId;
        // A missing id gets a shared blank control, reset on every miss so writes through one miss
        // never show up in the next; its tmpl is null.
        static FakeControl none;
        none = {};
        return none;
    }
    return it->second;
}

const FakeDialog::FakeControl& FakeDialog::Control(int controlId) const {
    // The lookup changes nothing in the dialog, so the const overload reuses the non-const one.
    return const_cast<FakeDialog*>(this)->Control(controlId);
}

void FakeDialog::SetItemText(int controlId, const char* text) {
    Control(controlId).text = text;
}

void FakeDialog::GetItemText(int controlId, char* buffer, int capacity) {
    const std::string& text = Control(controlId).text;
    // Capping at capacity - 1 bytes leaves room for the terminator, so capacity must be at least
    // 1.
    const std::size_t n = PrefixWithinBytes(text, static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

bool FakeDialog::ChooseFileToOpen(const char* folder, char* buffer, int capacity) {
    EXPECT_TRUE(enabled_) << "an open-file dialog from a disabled dialog";
    layer_.chooserFolders.emplace_back(folder);
    const std::optional<std::string> chosen = layer_.chooseFile ? layer_.chooseFile(folder) : std::nullopt;
    if (!chosen) {
        return false;
    }
    const std::size_t n = PrefixWithinBytes(*chosen, static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, chosen->data(), n);
    buffer[n] = '\0';
    // Focus moves to the default button; if several carry the style, the last one wins.
    for (int i = 0; i < template_.controlCount; ++i) {
        if ((template_.controls[i].style & kStyleDefaultButton) != 0) {
            focus_ = template_.controls[i].id;
        }
    }
    return true;
}

void FakeDialog::ListAdd(int controlId, const char* text) {
    FakeControl& list = Control(controlId);
    // A missing control counts as a ListBox here, so only Control's own failure reports it.
    EXPECT_EQ(list.tmpl ? list.tmpl->kind : ControlKind::ListBox, ControlKind::ListBox);
    if (list.tmpl != nullptr && (list.tmpl->style & kStyleSorted) != 0) {
        // Case-insensitive, as list controls collate; ties keep the order they came in.
        auto before = [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) <
                       std::tolower(static_cast<unsigned char>(y));
            });
        };
        // upper_bound puts the new row after its case-insensitive equals: with rows {"apple",
        // "Banana"}, adding "banana" lands after "Banana".
        list.rows.insert(std::upper_bound(list.rows.begin(), list.rows.end(), std::string(text), before),
                         text);
    } else {
        list.rows.emplace_back(text);
    }
}

void FakeDialog::ListReset(int controlId) {
    Control(controlId).rows.clear();
    Control(controlId).selection = kNoSelection;
}

int FakeDialog::ListSelection(int controlId) {
    return Control(controlId).selection;
}

void FakeDialog::ListRowText(int controlId, int row, char* buffer, int capacity) {
    const std::vector<std::string>& rows = Control(controlId).rows;
    EXPECT_TRUE(row >= 0 && row < static_cast<int>(rows.size())) << "row " << row;
    // A bad row fails the expectation and copies an empty string.
    const std::string text = row >= 0 && row < static_cast<int>(rows.size()) ? rows[row] : "";
    const std::size_t n = PrefixWithinBytes(text, static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void FakeDialog::ListSelect(int controlId, int row) {
    FakeControl& list = Control(controlId);
    EXPECT_TRUE(row == kNoSelection || (row >= 0 && row < static_cast<int>(list.rows.size())))
        << "row " << row;
    list.selection = row;
}

void FakeDialog::EnableItem(int controlId, bool enabled) {
    Control(controlId).enabled = enabled;
    if (enabled || focus_ != controlId) {
        return;
    }
    // A disabled control gives the keyboard to the next tab stop that takes it.
    focus_ = 0;
    int at = 0;
    // If the id is absent, at ends at controlCount and the modulo below still wraps into range.
    while (at < template_.controlCount && template_.controls[at].id != controlId) {
        ++at;
    }
    for (int step = 1; step < template_.controlCount && focus_ == 0; ++step) {
        // With three controls and index 1 losing focus, this tries index 2 and then 0, never the
        // disabled control itself.
        const ControlTemplate& next = template_.controls[(at + step) % template_.controlCount];
        if ((next.style & kStyleTabStop) != 0 && Control(next.id).enabled) {
            focus_ = next.id;
        }
    }
}

void FakeDialog::ShowMessage(const char* text, const char* caption) {
    layer_.messages.push_back({template_.id, text, caption});
}

bool FakeDialog::AskYesNo(const char* text, const char* caption) {
    layer_.questions.push_back({template_.id, text, caption});
    // Without an answer callback, every question is answered no.
    return layer_.answer ? layer_.answer(layer_.questions.back()) : false;
}

void FakeDialog::Announce(int controlId, const char* text) {
    FakeControl& line = Control(controlId);
    EXPECT_TRUE(line.tmpl != nullptr && (line.tmpl->style & kStyleLiveRegion) != 0)
        << "control " << controlId << " is no status line";
    line.text = text;
    layer_.announced.emplace_back(text);
}

bool FakeDialog::Send(DialogMessage message, int controlId) {
    EXPECT_TRUE(enabled_) << "input to a disabled dialog";
    EXPECT_FALSE(ended_) << "input to an ended dialog";
    return proc_(*this, message, controlId);
}

void FakeDialog::Click(int controlId) {
    // A disabled control sends nothing, as on every platform.
    const auto it = controls_.find(controlId);
    // An unknown id still sends Command, so the procedure sees clicks on ids the template lacks.
    if (it == controls_.end() || it->second.enabled) {
        Send(DialogMessage::Command, controlId);
    }
}

void FakeDialog::Type(int controlId, const std::string& text) {
    Control(controlId).text = text;
}

void FakeDialog::Select(int controlId, int row) {
    FakeControl& list = Control(controlId);
    // ASSERT returns from this function on a bad row, leaving the selection unchanged, unlike
    // ListSelect, which assigns anyway.
    ASSERT_TRUE(row == kNoSelection || (row >= 0 && row < static_cast<int>(list.rows.size())));
    list.selection = row;
}

void FakeDialog::SelectText(int controlId, const std::string& text) {
    const std::vector<std::string>& rows = Control(controlId).rows;
    // The match is exact and case-sensitive; among duplicate rows the first is chosen.
    auto it = std::find(rows.begin(), rows.end(), text);
    ASSERT_NE(it, rows.end()) << "no row " << text;
    Select(controlId, static_cast<int>(it - rows.begin()));
}
