#include "ui/program.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zarvelo {

std::vector<std::string> WithoutQtOptions(const QStringList& words)
{
    // Qt takes both -name and --name, and takes them after "--" too.
    static const QStringList kWithValue = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle",
        "qwindowicon", "session", "style", "stylesheet",
        // X11's, taken out by the xcb plugin.
        "display", "geometry", "title", "icon", "name", "visual",
    };
    static const QStringList kAlone = {"reverse", "widgetcount", "testability", "qdevel", "nograb", "dograb", "sync"};
    static const QStringList kJoined = {"style=", "stylesheet=", "qmljsdebugger="};
    std::vector<std::string> kept;
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString name = words[i];
        if (name.startsWith(QLatin1String("--")))
            name.remove(0, 2);
        else if (name.startsWith('-'))
            name.remove(0, 1);
        else
            name.clear();
        if (name.isEmpty()) {
            kept.push_back(words[i].toStdString());
        } else if (kWithValue.contains(name)) {
            ++i;
        } else if (!kAlone.contains(name) &&
                   std::none_of(kJoined.begin(), kJoined.end(), [&](const QString& j) { return name.startsWith(j); })) {
            kept.push_back(words[i].toStdString());
        }
    }
    return kept;
}

void NoWindowSystem(const QStringList& qtMessages)
{
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    QString text;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (x11.isEmpty() && wayland.isEmpty() && platform.isEmpty()) {
        text = QStringLiteral("zarvelo: Keine grafische Oberfläche gefunden: weder DISPLAY noch WAYLAND_DISPLAY ist "
                              "gesetzt.\n");
    } else {
        QStringList named;
        if (!x11.isEmpty()) named << QStringLiteral("DISPLAY=") + QString::fromLocal8Bit(x11);
        if (!wayland.isEmpty()) named << QStringLiteral("WAYLAND_DISPLAY=") + QString::fromLocal8Bit(wayland);
        if (!platform.isEmpty()) named << QStringLiteral("QT_QPA_PLATFORM=") + QString::fromLocal8Bit(platform);
        text = QStringLiteral("zarvelo: Die grafische Oberfläche (%1) ist nicht erreichbar.\n").arg(named.join(", "));
        for (const QString& m : qtMessages) text += QStringLiteral("  Qt: ") + m + '\n';
    }
    text += QStringLiteral("Ohne Fenster arbeitet zarvelo-cli (zarvelo-cli --help zeigt dessen Hilfe).\n");
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Qt is half set up: nothing of it may run down.
    std::_Exit(1);
}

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
