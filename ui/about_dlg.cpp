#include "ui/about_dlg.h"

#include <QPushButton>

namespace zarvelo {

CAboutDlg::CAboutDlg(QWidget* owner) : TemplateDialog(kAboutBoxTemplate, owner)
{
    auto* ok = Control<QPushButton>(IDC_ABOUT_OK);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::OnAboutOk);
    // The box's only tab stop, so Enter and Space press it.
    ok->setFocus(Qt::OtherFocusReason);
}

void CAboutDlg::OnAboutOk() { done(0); }

}  // namespace zarvelo
