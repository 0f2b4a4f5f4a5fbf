// The files in res/ against each other: the templates' shape, the icon's two
// forms, and the desktop entry and metainfo against the version block and
// the release.

#include <QFile>
#include <QImage>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTextStream>
#include <QXmlStreamReader>

#include <set>

#include "res/dialogs.h"
#include "res/strings.h"
#include "tests/ui/template_rows.h"
#include "res/zarvelo.xpm"

using namespace zarvelo;

namespace {

const QString kRes = QStringLiteral(ZARVELO_RES_DIR "/");
// What the build configures from the files in res/.
const QString kConfiguredRes = QStringLiteral(ZARVELO_RES_BUILD_DIR "/");

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The keys of a desktop entry's main group.
QMap<QString, QString> ReadDesktopEntry(const QString& path)
{
    QMap<QString, QString> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    QTextStream in(&f);
    bool inMain = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith('[')) {
            inMain = line == QStringLiteral("[Desktop Entry]");
        } else if (inMain && line.contains('=') && !line.startsWith('#')) {
            const qsizetype eq = line.indexOf('=');
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
        }
    }
    return keys;
}

}  // namespace

class ResourcesTest : public QObject {
    Q_OBJECT

public:
    // Anything Qt would keep goes to a test folder (~/.qttest), not into the
    // user's ~/.config.
    static void initMain() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    void templatesAreWellFormed_data()
    {
        AddTemplateRows();
    }
    void templatesAreWellFormed()
    {
        QFETCH(int, templateId);
        const DialogTemplate* t = FindDialogTemplate(templateId);
        QVERIFY(t);
        QCOMPARE(t->id, templateId);
        std::set<int> ids;
        for (const DialogControl& c : t->controls) {
            QVERIFY2(c.Has(style::WS_CHILD | style::WS_VISIBLE), c.text.data());
            QVERIFY2(c.x >= 0 && c.y >= 0 && c.x + c.cx <= t->cx && c.y + c.cy <= t->cy, c.text.data());
            if (c.id == IDC_STATIC) {
                QVERIFY(c.name.empty());
                continue;
            }
            QVERIFY2(ids.insert(c.id).second, c.name.data());
            QVERIFY(!c.name.empty());
            // Push buttons and edit fields are tab stops, and of the radio
            // buttons the algorithm group's first, for the group.
            QCOMPARE(c.Has(style::WS_TABSTOP), c.Kind() == ControlKind::PushButton ||
                                                   c.Kind() == ControlKind::Edit || c.id == IDC_BLOWFISH);
        }
        QVERIFY(!FindDialogTemplate(101));
    }

    void stringTable()
    {
        QCOMPARE(Text(FindStringResource(IDS_ABOUTBOX)), QStringLiteral("Inf&o über Morvandel..."));
        QVERIFY(FindStringResource(IDD_ABOUTBOX).empty());
    }

    // The compiled-in icon and the installed one are the same picture, in
    // 16 colours at most.
    void iconFormsAgree()
    {
        const QImage xpm = QImage(zarvelo_xpm).convertToFormat(QImage::Format_ARGB32);
        const QImage png(kRes + QStringLiteral("de.zarvelo.Zarvelo.png"));
        QCOMPARE(xpm.size(), QSize(32, 32));
        QCOMPARE(png.size(), QSize(32, 32));
        QVERIFY(png.colorCount() > 0 && png.colorCount() <= 16);
        QCOMPARE(png.convertToFormat(QImage::Format_ARGB32), xpm);
        QSet<QRgb> colours;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) colours.insert(xpm.pixel(x, y));
        QVERIFY(colours.size() > 4 && colours.size() <= 16);
        QVERIFY(colours.contains(qRgba(0, 0, 0, 0)));

        // The larger sizes of the theme are the same picture, pixel for pixel enlarged.
        for (const int size : {64, 128, 256}) {
            const QString name = QStringLiteral("icons/%1x%1/de.zarvelo.Zarvelo.png").arg(size);
            const QImage big(kRes + name);
            QCOMPARE(big.size(), QSize(size, size));
            QCOMPARE(big.convertToFormat(QImage::Format_ARGB32), xpm.scaled(size, size));
        }
    }

    void desktopEntryFollowsTheVersionBlock()
    {
        const QMap<QString, QString> e = ReadDesktopEntry(kRes + QStringLiteral("de.zarvelo.Zarvelo.desktop"));
        QCOMPARE(e.value("Type"), QStringLiteral("Application"));
        QCOMPARE(e.value("Name"), Text(kVersionBlock.Find("InternalName")));
        // The version block's description stays as it was; the desktop says what the program does.
        QCOMPARE(e.value("Comment"), QStringLiteral("Encrypt and decrypt files with legacy ciphers"));
        QCOMPARE(e.value("Comment[de]"), QStringLiteral("Dateien mit alten Chiffren ver- und entschlüsseln"));
        QVERIFY(!e.value("Name[de]").isEmpty());
        QCOMPARE(e.value("Exec"), QStringLiteral("zarvelo %f"));
        QCOMPARE(e.value("Icon"), QStringLiteral("de.zarvelo.Zarvelo"));
    }

    void metainfoFollowsTheVersionBlockAndTheRelease()
    {
        QFile f(kConfiguredRes + QStringLiteral("de.zarvelo.Zarvelo.metainfo.xml"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        QMap<QString, QString> plain;  // first element of each name without xml:lang
        QStringList binaries, releases;
        const QSet<QString> leaves = {"id",   "launchable",     "name",  "summary", "developer_name",
                                      "binary", "project_license"};
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            const QString name = xml.name().toString();
            if (name == "release") releases << xml.attributes().value("version").toString();
            if (!leaves.contains(name)) continue;
            const bool translated = xml.attributes().hasAttribute("xml:lang");
            const QString text = xml.readElementText();
            if (name == "binary") binaries << text;
            if (!translated && !plain.contains(name)) plain.insert(name, text);
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(plain.value("id"), QStringLiteral("de.zarvelo.Zarvelo"));
        QCOMPARE(plain.value("launchable"), QStringLiteral("de.zarvelo.Zarvelo.desktop"));
        QCOMPARE(plain.value("name"), Text(kVersionBlock.Find("InternalName")));
        QCOMPARE(plain.value("summary"), QStringLiteral("Encrypt and decrypt files with legacy ciphers"));
        QCOMPARE(plain.value("project_license"), QStringLiteral("MIT"));
        QCOMPARE(plain.value("developer_name"), Text(kVersionBlock.Find("CompanyName")));
        QCOMPARE(releases, QStringList{QStringLiteral(ZARVELO_VERSION)});
        // zarvelo-cli comes in a package of its own.
        QCOMPARE(binaries, QStringList{"zarvelo"});
    }
};

QTEST_GUILESS_MAIN(ResourcesTest)
#include "resources_test.moc"
