#include "ui/about_dlg.h"

namespace zarvelo {

namespace {
constexpr CommandEntry<CAboutDlg> kAboutMessageMap[] = {
    {IDC_ABOUT_OK, BN_CLICKED, &CAboutDlg::OnAboutOk},
};
}  // namespace

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

void CAboutDlg::OnAboutOk() { EndDialog(0); }

bool CAboutDlg::OnCommand(int id, int code)
{
    return DispatchCommand<CAboutDlg>(*this, kAboutMessageMap, id, code) || CDialog::OnCommand(id, code);
}

}  // namespace zarvelo
