#include <QApplication>

#include <cstdio>
#include <string>

#include "dialog/start_call.h"
#include "ui/cipher_dlg.h"
#include "ui/program.h"

namespace {

int Print(std::FILE* stream, const std::string& text, int code)
{
    std::fputs(QString::fromStdString(text).toLocal8Bit().constData(), stream);
    return code;
}

// What Qt says while it looks for a window system. Without one it ends the
// program with qFatal and its English text (abort, exit 134); that message
// ends the program here instead, in German and with 1. The others are
// passed on once the window system is there.
// The context's texts are Qt's static strings, kept as pointers.
struct StartMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};
QList<StartMessage> g_startMessages;

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        QStringList said;
        for (const StartMessage& m : g_startMessages) said << m.text;
        if (said.isEmpty()) said << text.section('\n', 0, 0);
        zarvelo::NoWindowSystem(said);
    }
    g_startMessages.append({type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace zarvelo;
    QStringList words;
    for (int i = 1; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    // Judged before there is a window system, so that help, version and a
    // wrong call are answered without a display.
    const StartCall call = ParseStartCall(WithoutQtOptions(words));
    if (call.action == StartCall::Action::Help) return Print(stdout, HelpText(), 0);
    if (call.action == StartCall::Action::Version) return Print(stdout, VersionText(), 0);
    if (call.action == StartCall::Action::Refused)
        return Print(stderr, "zarvelo: " + call.message + "\nzarvelo --help zeigt die Hilfe.\n", 2);

    const QtMessageHandler previous = qInstallMessageHandler(OnStartMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    for (const StartMessage& m : g_startMessages)
        qt_message_output(m.type, QMessageLogContext(m.file, m.line, m.function, m.category), m.text);
    g_startMessages.clear();
    SetUpApplication(app);

    CCipherDlg dlg;
    if (!call.file.empty()) dlg.SetSourceFromCommandLine(QString::fromStdString(call.file));
    dlg.exec();
    // The program sets no exit code of its own.
    return 0;
}
