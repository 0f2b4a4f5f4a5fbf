#include "win/about_dlg.h"

#include "res/dialogs.h"
#include "win/dialog_template.h"
#include "win/centre_window.h"

namespace zarvelo {

INT_PTR CAboutDlg::DoModal()
{
    const InMemoryTemplate layout(kAboutBoxTemplate);
    return DialogBoxIndirectParamW(m_instance, layout.Get(), m_owner, DlgProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CAboutDlg::DlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        CentreWindow(hwnd, GetWindow(hwnd, GW_OWNER));
        return TRUE;  // the focus to the first tab stop, "&OK", the only one
    case WM_COMMAND:
        // "&OK" ends the box with 0; Escape and the close box with IDCANCEL.
        if (LOWORD(wParam) == IDC_ABOUT_OK && HIWORD(wParam) == BN_CLICKED) EndDialog(hwnd, 0);
        if (LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, IDCANCEL);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace zarvelo
