#pragma once

#include <QIcon>

namespace zarvelo {

// The program's icon at each size the icon theme has (16 to 256 pixels),
// so that the window manager and a screen of any scale find a sharp one.
QIcon ProgramIcon();

}  // namespace zarvelo
