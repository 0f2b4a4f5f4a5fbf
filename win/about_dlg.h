#pragma once

#include <windows.h>

namespace zarvelo {

// The About box, template IDD_ABOUTBOX, centred on its owner, which it keeps
// disabled while it is open. Every caller ignores its result, so all ways
// of closing it are alike.
class CAboutDlg {
public:
    CAboutDlg(HINSTANCE instance, HWND owner) : m_instance(instance), m_owner(owner) {}
    INT_PTR DoModal();

private:
    static INT_PTR CALLBACK DlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE m_instance;
    HWND m_owner;
};

}  // namespace zarvelo
