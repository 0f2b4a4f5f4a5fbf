#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace zarvelo {

// The window a long run shows: the status text with its figures, a bar and
// "Abbrechen". It stands in for its owner, which it keeps disabled while it
// is there; Escape, Enter on the button, the button and the close box call
// `cancel`.
class ProgressWindow {
public:
    ProgressWindow(HINSTANCE instance, HWND owner, std::function<void()> cancel);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    void SetText(const std::string& utf8);
    // With no total, the bar only says that the run goes.
    void SetFigures(std::uint64_t done, std::uint64_t total);
    HWND hwnd() const { return m_hWnd; }

private:
    static INT_PTR CALLBACK DlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();

    HWND m_owner;
    HWND m_hWnd = nullptr;
    HWND m_bar = nullptr;
    bool m_marquee = false;
    std::function<void()> m_cancel;
    std::wstring m_text;
};

}  // namespace zarvelo
