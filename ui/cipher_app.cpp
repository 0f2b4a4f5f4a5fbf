/*
 * Runs the main dialog modally; m_pMainWnd points at it only meanwhile.
 */
#include "ui/cipher_app.h"

#include "ui/cipher_dlg.h"

namespace zarvelo {

bool CCipherApp::InitInstance()
{
    CCipherDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}

}  // namespace zarvelo
