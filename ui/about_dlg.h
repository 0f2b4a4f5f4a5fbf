#pragma once

#include "ui/mfc_layer.h"

namespace zarvelo {

// The About box, template IDD_ABOUTBOX. Every caller ignores its result, so
// all ways of closing it are alike.
class CAboutDlg : public CDialog {
public:
    CAboutDlg();

    // "&OK": ends the box with 0.
    void OnAboutOk();

protected:
    bool OnCommand(int id, int code) override;
};

}  // namespace zarvelo
