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

// `words` are the arguments after the program's name. Qt's own options
// (-platform, -style, ...) are taken out by QApplication, so the file and
// any unknown option are judged on what it leaves.
StartCall ParseStartCall(const QStringList& words);

QString HelpText();
QString VersionText();

// Names, the desktop entry, and Qt's own German texts: the program's texts
// are German whatever the locale, so the file dialog and the fields' menu
// are too.
void SetUpApplication(QApplication& app);

}  // namespace zarvelo
