#pragma once

#include "ui/template_dialog.h"

namespace zarvelo {

// The About box, template IDD_ABOUTBOX, centred on its owner. Every caller
// ignores its result, so all ways of closing it are alike.
class CAboutDlg : public TemplateDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* owner = nullptr);

public slots:
    // "&OK": ends the box with 0.
    void OnAboutOk();
};

}  // namespace zarvelo
