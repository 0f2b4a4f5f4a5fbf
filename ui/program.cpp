/*
 * Turns the command-line words into a StartCall, holds the help and version texts, and gives the
 * application its identity and German Qt texts. ParseStartCall works on the words alone, whereas
 * SetUpApplication needs the application object to own the translator. The first word that does
 * not fit turns the call into Refused, which later words can change only to Help or Version.
 */
#include "ui/program.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace zarvelo {

StartCall ParseStartCall(const QStringList& words)
{
    StartCall call;
    bool options = true;
    for (const QString& word : words) {
        if (options && word == QLatin1String("--")) {
            // From here on each word counts as a file, even one spelled --help.
            options = false;
        } else if (options && (word == QLatin1String("-h") || word == QLatin1String("--help"))) {
            return {StartCall::Action::Help, {}, {}};
        } else if (options && word == QLatin1String("--version")) {
            return {StartCall::Action::Version, {}, {}};
        } else if (options && word.size() > 1 && word.startsWith('-')) {
            // Keeps the first refusal: for "-x -y" the message names -x.
            if (call.action == StartCall::Action::Dialog)
                call = {StartCall::Action::Refused, {}, QStringLiteral("Unbekannte Option „%1“.").arg(word)};
        } else if (!call.file.isEmpty() && call.action == StartCall::Action::Dialog) {
            call = {StartCall::Action::Refused, {}, QStringLiteral("Zu viele Angaben: erwartet ist höchstens eine DATEI.")};
        } else if (call.action == StartCall::Action::Dialog) {
            // A lone "-" lands here too, since the option branch asks for more than one character;
            // an empty word leaves the call without a file.
            call.file = word;
        }
    }
    return call;
}

QString HelpText()
{
    return QStringLiteral(
        "Aufruf: zarvelo [DATEI]\n"
        "Öffnet den Dialog, der eine Datei in eine andere verschlüsselt oder sie zurück\n"
        "entschlüsselt, mit Blowfish, DES, GOST, IDEA, Loki91 oder RC4. Eine DATEI steht\n"
        "dann schon als Quelldatei im Dialog.\n"
        "\n"
        "Optionen:\n"
        "  -h, --help     Zeigt diese Hilfe und endet\n"
        "      --version  Zeigt die Version und endet\n"
        "\n"
        "Ohne Fenster arbeitet zarvelo-cli (zarvelo-cli --help zeigt dessen Hilfe).\n");
}

QString VersionText() { return QStringLiteral("zarvelo " ZARVELO_VERSION "\n"); }

void SetUpApplication(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("zarvelo"));
    QApplication::setApplicationVersion(QStringLiteral(ZARVELO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("de.zarvelo.Zarvelo"));
    // Without the translation package Qt's English texts remain, which is
    // all that can be done then.
    auto* qtTexts = new QTranslator(&app);
    // Installing does not pass ownership; as a child of app the translator is freed with it,
    // loaded or not.
    if (qtTexts->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTexts);
}

}  // namespace zarvelo
