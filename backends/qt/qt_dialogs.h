#pragma once

// The dialog layer on Qt Widgets: each template becomes a QDialog of fixed size, laid out in dialog units.

#include <QString>

#include "ui/dialog_layer.h"

class QtDialogLayer final : public DialogLayer {
  public:
    int RunModal(int templateId, DialogProc proc) override;
};

// Object names for finding the windows: a dialog is named after its template ("IDD_100"), every control
// after its identifier ("IDC_OPEN"), a message box kMessageBoxName, and the open-file dialog (where it is
// Qt's own) kFileChooserName.
QString DialogObjectName(int templateId);
inline constexpr char kMessageBoxName[] = "MessageBox";
inline constexpr char kFileChooserName[] = "FileChooser";
