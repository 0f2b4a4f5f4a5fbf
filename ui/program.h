#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QApplication;

namespace zarvelo {

// The words without Qt's own options (-platform NAME, -style=NAME, -reverse,
// and X11's -display NAME, ...), as QApplication and its X11 plugin take them
// out, so that a call is judged (ParseStartCall) before there is a window
// system: without a display, a wrong call is still answered as such.
std::vector<std::string> WithoutQtOptions(const QStringList& words);

// Says in German, on standard error, why the window system could not be
// opened, and ends the program with 1. Qt's own texts (English) follow as
// details where a display was named but could not be reached.
[[noreturn]] void NoWindowSystem(const QStringList& qtMessages);

// Names, the desktop entry, and Qt's own German texts: the program's texts
// are German whatever the locale, so the file dialog and the fields' menu
// are too.
void SetUpApplication(QApplication& app);

}  // namespace zarvelo
