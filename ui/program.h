#pragma once

#include <QString>
#include <QStringList>

class QApplication;

namespace zarvelo {

// What a call of `zarvelo` asks for. Help and version are answered before
// there is a window system, so that they work without a display.
struct StartCall {
    enum class Action { Dialog, Help, Version, Refused };
    Action action = Action::Dialog;
    QString file;     // the source to start with ("Open with"); may be empty
    QString message;  // why the call was refused
};

// `words` are the arguments after the program's name, without Qt's own
// options (WithoutQtOptions).
StartCall ParseStartCall(const QStringList& words);

// The words without Qt's own options (-platform NAME, -style=NAME, -reverse,
// and X11's -display NAME, ...), as QApplication and its X11 plugin take them
// out, so that a call is judged before there is a window system: without a
// display, a wrong call is still answered as such.
QStringList WithoutQtOptions(const QStringList& words);

// Says in German, on standard error, why the window system could not be
// opened, and ends the program with 1. Qt's own texts (English) follow as
// details where a display was named but could not be reached.
[[noreturn]] void NoWindowSystem(const QStringList& qtMessages);

QString HelpText();
QString VersionText();

// Names, the desktop entry, and Qt's own German texts: the program's texts
// are German whatever the locale, so the file dialog and the fields' menu
// are too.
void SetUpApplication(QApplication& app);

}  // namespace zarvelo
