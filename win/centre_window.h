#pragma once

#include <windows.h>

namespace zarvelo {

// Centres `window` over `over`, or over the work area of its screen when
// `over` is null, as the original's dialogs were placed, and keeps it on
// that screen.
void CentreWindow(HWND window, HWND over);

}  // namespace zarvelo
