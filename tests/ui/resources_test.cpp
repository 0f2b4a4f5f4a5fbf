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
            QVERIFY2(c.Has(style::WsChild | style::WsVisible), c.text.data());
            QVERIFY2(c.x >= 0 && c.y >= 0 && c.x + c.cx <= t->cx && c.y + c.cy <= t->cy, c.text.data());
            if (c.id == IDC_STATIC) {
                QVERIFY(c.name.empty());
                continue;
            }
            QVERIFY2(ids.insert(c.id).second, c.name.data());
            QVERIFY(!c.name.empty());
            // Push buttons and edit fields are tab stops, and of the radio
            // buttons the algorithm group's first, for the group.
            QCOMPARE(c.Has(style::WsTabStop), c.Kind() == ControlKind::PushButton ||
                                                   c.Kind() == ControlKind::Edit || c.id == IDC_BLOWFISH);
        }
        QVERIFY(!FindDialogTemplate(101));
    }

    void stringTable()
    {
        QCOMPARE(Text(FindStringResource(IDS_ABOUTBOX)), QStringLiteral("Inf&o über Morvandel..."));
        QVERIFY(FindStringResource(IDD_ABOUTBOX).empty());
    }

    // The drawing is square, and each size of the icon theme is rendered
    // from it: transparent around the page, and anti-aliased, which the old
    // 16-colour picture enlarged pixel for pixel was not.
    void iconRendersAtEverySize()
    {
        QFile svg(kRes + QStringLiteral("de.zarvelo.Zarvelo.svg"));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&svg);
        while (xml.readNextStartElement() && xml.name() != QStringLiteral("svg")) {}
        QCOMPARE(xml.attributes().value("viewBox").toString(), QStringLiteral("0 0 256 256"));

        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QImage png(kConfiguredRes + QStringLiteral("icons/%1x%1/de.zarvelo.Zarvelo.png").arg(size));
            QCOMPARE(png.size(), QSize(size, size));
            QVERIFY(png.hasAlphaChannel());
            QCOMPARE(qAlpha(png.pixel(size - 1, 0)), 0);
            QSet<QRgb> colours;
            int opaque = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    colours.insert(png.pixel(x, y));
                    opaque += qAlpha(png.pixel(x, y)) == 255;
                }
            QVERIFY2(opaque > size * size / 3, qPrintable(QString::number(size)));
            if (size >= 64) QVERIFY2(colours.size() > 64, qPrintable(QString::number(size)));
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
        // "Open with" offers the dialog for the type of encrypted files.
        QCOMPARE(e.value("MimeType"), QStringLiteral("application/x-zarvelo-encrypted;"));
    }

    // The type's names are those batches write: the algorithms' names as
    // the dialog's buttons spell them, in lower case, after a dot; each
    // with a weight below the default, so that no other type gives way.
    void mimeTypeNamesTheBatchEndings()
    {
        QStringList expected;
        for (const DialogControl& c : kMainDialogTemplate.controls)
            if (c.Kind() == ControlKind::RadioButton && c.id != IDC_ENCRYPT && c.id != IDC_DECRYPT)
                expected << QStringLiteral("*.") + Text(c.text).toLower();
        QCOMPARE(expected.size(), 6);

        QFile f(kRes + QStringLiteral("de.zarvelo.Zarvelo.mime.xml"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        QStringList types, globs;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == QStringLiteral("mime-type")) types << xml.attributes().value("type").toString();
            if (xml.name() != QStringLiteral("glob")) continue;
            globs << xml.attributes().value("pattern").toString();
            const int weight = xml.attributes().value("weight").toInt();
            QVERIFY2(weight > 0 && weight < 50, qPrintable(globs.last()));
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(types, QStringList{QStringLiteral("application/x-zarvelo-encrypted")});
        globs.sort();
        expected.sort();
        QCOMPARE(globs, expected);
    }

    void metainfoFollowsTheVersionBlockAndTheRelease()
    {
        QFile f(kConfiguredRes + QStringLiteral("de.zarvelo.Zarvelo.metainfo.xml"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        QMap<QString, QString> plain;  // first element of each name without xml:lang
        QStringList binaries, releases, mediatypes;
        const QSet<QString> leaves = {"id",     "launchable",      "name",     "summary", "developer_name",
                                      "binary", "project_license", "mediatype"};
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            const QString name = xml.name().toString();
            if (name == "release") releases << xml.attributes().value("version").toString();
            if (!leaves.contains(name)) continue;
            const bool translated = xml.attributes().hasAttribute("xml:lang");
            const QString text = xml.readElementText();
            if (name == "binary") binaries << text;
            if (name == "mediatype") mediatypes << text;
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
        QCOMPARE(mediatypes, QStringList{"application/x-zarvelo-encrypted"});
    }
};

QTEST_GUILESS_MAIN(ResourcesTest)
#include "resources_test.moc"
