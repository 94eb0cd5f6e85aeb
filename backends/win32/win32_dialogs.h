#pragma once

// The dialog layer on the Windows dialog manager. Each dialog is built in memory from its template in
// resources/dialog_templates and run with DialogBoxIndirectParamA, so the .exe carries no second copy of
// the templates.

#include "ui/dialog_layer.h"

class Win32DialogLayer : public DialogLayer {
  public:
    int RunModal(int templateId, DialogProc proc) override;
};
