/*
 * Reads the command line twice, answers help, version or a refused call in the terminal, and
 * otherwise runs the main dialog until it closes.
 */
#include <QApplication>

#include <cstdio>

#include "ui/cipher_dlg.h"
#include "ui/program.h"

namespace {

int Print(std::FILE* stream, const QString& text, int code)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace zarvelo;
    QStringList words;
    for (int i = 1; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    // Needs no QApplication, so help and version work without a display; a refusal waits, since
    // the word may be Qt's own option.
    const StartCall early = ParseStartCall(words);
    if (early.action == StartCall::Action::Help) return Print(stdout, HelpText(), 0);
    if (early.action == StartCall::Action::Version) return Print(stdout, VersionText(), 0);

    QApplication app(argc, argv);
    SetUpApplication(app);
    // QApplication has removed its own options by now, so a refusal counts.
    const StartCall call = ParseStartCall(QApplication::arguments().mid(1));
    if (call.action == StartCall::Action::Refused)
        return Print(stderr, QStringLiteral("zarvelo: %1\nzarvelo --help zeigt die Hilfe.\n").arg(call.message), 2);

    CCipherDlg dlg;
    if (!call.file.isEmpty()) dlg.SetSourceFromCommandLine(call.file);
    dlg.exec();
    // The program sets no exit code of its own.
    return 0;
}
