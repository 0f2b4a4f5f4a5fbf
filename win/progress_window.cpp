#include "win/progress_window.h"

#include <commctrl.h>

#include <algorithm>

#include "core/run/messages.h"
#include "res/dialogs.h"
#include "win/centre_window.h"
#include "win/dialog_template.h"
#include "core/files/wide_text.h"

namespace zarvelo {

namespace {

constexpr int kIdText = 100;
constexpr int kIdBar = 101;
// The bar's resolution; sizes of files do not fit its int range.
constexpr int kProgressSteps = 1000;

using namespace style;

constexpr DialogControl kProgressControls[] = {
    {WindowClass::Static, kIdText, "", messages::kStatusWorking, 7, 7, 186, 18, kChild | SsLeft},
    {WindowClass::Button, IDCANCEL, "IDCANCEL", "Abbrechen", 143, 44, 50, 14, kChild | WsTabStop | BsPushButton},
};

constexpr DialogTemplate kProgressTemplate = {
    0, "Zarvelo", 0, 0, 200, 65, WsPopup | WsCaption | WsSysMenu | DsModalFrame | DsSetFont, 0, "MS Sans Serif", 8,
    kProgressControls,
};

// The window is modeless inside the main dialog's modal loop, which does
// its dialog keys for the main dialog only: the button takes Escape and
// Enter itself.
LRESULT CALLBACK ButtonKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_GETDLGCODE) return DefSubclassProc(hwnd, message, wParam, lParam) | DLGC_WANTALLKEYS;
    if (message == WM_KEYDOWN && (wParam == VK_ESCAPE || wParam == VK_RETURN)) {
        PostMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    if (message == WM_CHAR && (wParam == 0x1B || wParam == L'\r')) return 0;
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace

ProgressWindow::ProgressWindow(HINSTANCE instance, HWND owner, std::function<void()> cancel)
    : m_owner(owner), m_cancel(std::move(cancel))
{
    const InMemoryTemplate layout(kProgressTemplate);
    CreateDialogIndirectParamW(instance, layout.Get(), owner, DlgProc, reinterpret_cast<LPARAM>(this));
    if (!m_hWnd) return;
    EnableWindow(m_owner, FALSE);
    ShowWindow(m_hWnd, SW_SHOW);
    SetFocus(GetDlgItem(m_hWnd, IDCANCEL));
}

ProgressWindow::~ProgressWindow()
{
    if (!m_hWnd) return;
    // The owner first, so that it is activated again and not some other
    // program's window.
    EnableWindow(m_owner, TRUE);
    DestroyWindow(m_hWnd);
}

void ProgressWindow::OnInitDialog()
{
    // The bar is no part of the templates' controls; it goes where the text
    // leaves room, in the template's units.
    RECT r{7, 28, 7 + 186, 28 + 10};
    MapDialogRect(m_hWnd, &r);
    m_bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdBar)),
                            nullptr, nullptr);
    SendMessageW(m_bar, PBM_SETRANGE32, 0, kProgressSteps);
    SetWindowSubclass(GetDlgItem(m_hWnd, IDCANCEL), ButtonKeys, 0, 0);
    SetWindowTextW(m_hWnd, [&] {
        wchar_t title[256] = L"";
        GetWindowTextW(m_owner, title, 256);
        return std::wstring(title);
    }().c_str());
    CentreWindow(m_hWnd, m_owner);
}

void ProgressWindow::SetText(const std::string& utf8)
{
    std::wstring text = WideFromUtf8(utf8);
    if (!m_hWnd || text == m_text) return;
    m_text = std::move(text);
    SetDlgItemTextW(m_hWnd, kIdText, m_text.c_str());
}

void ProgressWindow::SetFigures(std::uint64_t done, std::uint64_t total)
{
    if (!m_bar) return;
    const bool marquee = total == 0;
    if (marquee != m_marquee) {
        const LONG_PTR bits = GetWindowLongPtrW(m_bar, GWL_STYLE);
        SetWindowLongPtrW(m_bar, GWL_STYLE, marquee ? (bits | PBS_MARQUEE) : (bits & ~LONG_PTR{PBS_MARQUEE}));
        SendMessageW(m_bar, PBM_SETMARQUEE, marquee, 0);
        m_marquee = marquee;
    }
    if (!marquee)
        SendMessageW(m_bar, PBM_SETPOS, static_cast<WPARAM>(std::min(done, total) * kProgressSteps / total), 0);
}

INT_PTR CALLBACK ProgressWindow::DlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<ProgressWindow*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
        self->m_hWnd = hwnd;
        self->OnInitDialog();
        return FALSE;  // the focus is set once the window shows
    }
    auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return FALSE;
    switch (message) {
    case WM_COMMAND:
        // The close box arrives as IDCANCEL too.
        if (LOWORD(wParam) == IDCANCEL) {
            EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
            if (self->m_cancel) self->m_cancel();
        }
        return TRUE;
    case WM_DESTROY:
        RemoveWindowSubclass(GetDlgItem(hwnd, IDCANCEL), ButtonKeys, 0);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace zarvelo
