/*
 * Computes the centred top-left corner in screen coordinates, clamps it to the monitor's work area
 * and moves the window there, its size and z-order unchanged.
 */
#include "win/centre_window.h"

#include <algorithm>

namespace zarvelo {

void CentreWindow(HWND window, HWND over)
{
    RECT own;
    GetWindowRect(window, &own);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(over ? over : window, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT around = monitor.rcWork;
    if (over) GetWindowRect(over, &around);
    const LONG w = own.right - own.left;
    const LONG h = own.bottom - own.top;
    LONG x = around.left + (around.right - around.left - w) / 2;
    LONG y = around.top + (around.bottom - around.top - h) / 2;
    // The inner max keeps clamp's bounds in order for an oversized window: work area 0 to 1000 and
    // w 1200 give max(0, -200) = 0, so x is 0.
    x = std::clamp(x, monitor.rcWork.left, std::max(monitor.rcWork.left, monitor.rcWork.right - w));
    y = std::clamp(y, monitor.rcWork.top, std::max(monitor.rcWork.top, monitor.rcWork.bottom - h));
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace zarvelo
