// The main dialog and the About box, driven through their widgets on the
// offscreen platform (and for the place on the screen under a window manager
// as well). Message boxes and file dialogs are answered through ModalSeam;
// the About box, the system menu and the progress window are real modal
// windows, closed by ModalWatch.

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScrollBar>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "core/files/chunk_pipeline.h"
#include "core/files/file_layer.h"
#include "core/run/messages.h"
#include "core/run/progress_text.h"
#include "core/run/run.h"
#include "dialog/start_call.h"
#include "res/dialogs.h"
#include "res/resource.h"
#include "tests/gated_files.h"
#include "tests/ui/template_rows.h"
#include "ui/about_dlg.h"
#include "ui/cipher_dlg.h"
#include "ui/modal.h"
#include "ui/program.h"

using namespace zarvelo;

namespace {

// How long a test waits for what the window system or a run does: a slow,
// loaded machine takes long, never this long.
constexpr int kPatienceMs = 60000;

struct ShownBox {
    QString text;
    QString caption;
    int labels;        // the text is all there is: no icon
    bool textAtMargin; // and no room left for one
    bool okButton;     // one button, OK, without an icon
    bool ownedByDialog;
    bool waiting;      // inside the run's BeginWait and EndWait
    bool arrowOnBox;
    bool progressOpen;
    int lines;         // the text's lines, all of them shown; -1 where some are cut
};

// The lines a box's label shows its text in; -1 where it cuts some.
int ShownLines(const QLabel* label)
{
    if (!label || label->heightForWidth(label->width()) > label->height()) return -1;
    return label->height() / label->fontMetrics().lineSpacing();
}

// A property of a window as xprop prints it ("NAME(TYPE) = ..."), or empty.
QString XProp(const QWidget& w, const char* property)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w.winId()), QString::fromLatin1(property)});
    if (!xprop.waitForFinished(kPatienceMs) || xprop.exitCode() != 0) return {};
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

// What is wrong with the frame a top-level window asks for and gets: its
// size fixed in WM_NORMAL_HINTS, the Motif hints without minimise and
// maximise but with close, and of the actions openbox allows, close but
// neither maximise nor resize. Empty when all is well.
QStringList FrameFaults(const QWidget& w, const char* name)
{
    const QString who = QString::fromLatin1(name) + QStringLiteral(": ");
    // Set once openbox manages the window.
    QString allowed;
    if (!QTest::qWaitFor([&] { return (allowed = XProp(w, "_NET_WM_ALLOWED_ACTIONS")).contains("_NET_WM_ACTION_"); },
                         kPatienceMs))
        return {who + QStringLiteral("never managed: ") + allowed};
    QStringList faults;
    if (!allowed.contains(QStringLiteral("_NET_WM_ACTION_CLOSE"))) faults << who + allowed;
    for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        if (allowed.contains(QString::fromLatin1(action))) faults << who + QStringLiteral("allows ") + action;

    const QString hints = XProp(w, "WM_NORMAL_HINTS");
    const QString size = QStringLiteral("%1 by %2").arg(w.width()).arg(w.height());
    for (const char* bound : {"minimum", "maximum"})
        if (!hints.contains(QStringLiteral("program specified %1 size: %2").arg(QString::fromLatin1(bound), size)))
            faults << who + QStringLiteral("%1 size not %2: %3").arg(QString::fromLatin1(bound), size, hints);

    // flags, functions, decorations, ...: MWM_HINTS_FUNCTIONS 1, MWM_FUNC_MINIMIZE
    // 8, MWM_FUNC_MAXIMIZE 16, MWM_FUNC_CLOSE 32; MWM_DECOR_MINIMIZE 32 and
    // MWM_DECOR_MAXIMIZE 64.
    const QString motif = XProp(w, "_MOTIF_WM_HINTS");
    const QStringList v = motif.section('=', 1).split(',');
    bool ok = v.size() >= 3;
    const uint flags = ok ? v[0].trimmed().toUInt(&ok, 16) : 0;
    const uint functions = ok ? v[1].trimmed().toUInt(&ok, 16) : 0;
    const uint decorations = ok ? v[2].trimmed().toUInt(&ok, 16) : 0;
    if (!ok || !(flags & 1) || (functions & (8 | 16)) || !(functions & 32) || (decorations & (32 | 64)))
        faults << who + QStringLiteral("Motif hints ask for more than close: ") + motif;
    return faults;
}

// The window's title bar as the window manager drew it, once two looks in
// a row agree; null if they never do. The window manager draws it in the
// colours of the window's state, which `active` tells.
QImage TitleBar(QWidget& w, bool* active)
{
    w.show();
    QImage last;
    bool lastActive = false;
    const bool settled = QTest::qWaitFor(
        [&] {
            // Left, right, top, bottom, as the window manager announces them.
            const QStringList e = XProp(w, "_NET_FRAME_EXTENTS").section('=', 1).split(',');
            if (e.size() != 4 || e[2].toInt() <= e[0].toInt()) return false;
            const QRect g = w.geometry();
            const int left = e[0].toInt(), top = e[2].toInt();
            const QImage now =
                w.screen()->grabWindow(0, g.x() - left, g.y() - top, g.width() + left + e[1].toInt(), top).toImage();
            const bool same = !last.isNull() && now == last && w.isActiveWindow() == lastActive;
            last = now;
            lastActive = w.isActiveWindow();
            return same;
        },
        kPatienceMs);
    *active = lastActive;
    return settled ? last : QImage();
}

// The caption's pixels in the title bar of a wide window: the columns that
// differ from the empty bar beside the icon, short of the buttons at the
// right. Null if there are none.
QImage CaptionPixels(const QImage& title)
{
    constexpr int kEmpty = 40, kButtons = 120;
    if (title.width() < kEmpty + kButtons) return {};
    auto column = [&title](int x) {
        QList<QRgb> c;
        for (int y = 0; y < title.height(); ++y) c << title.pixel(x, y);
        return c;
    };
    const QList<QRgb> empty = column(kEmpty);
    int first = -1, last = -1;
    for (int x = kEmpty; x < title.width() - kButtons; ++x) {
        if (column(x) == empty) continue;
        if (first < 0) first = x;
        last = x;
    }
    return first < 0 ? QImage() : title.copy(first, 0, last - first + 1, title.height());
}

// Whether `part`, as high as `whole`, stands somewhere in it.
bool Contains(const QImage& whole, const QImage& part)
{
    if (whole.isNull() || part.isNull() || whole.height() != part.height()) return false;
    const QImage w = whole.convertToFormat(QImage::Format_RGB32), p = part.convertToFormat(QImage::Format_RGB32);
    for (int x = 0; x + p.width() <= w.width(); ++x)
        if (w.copy(x, 0, p.width(), p.height()) == p) return true;
    return false;
}

// Saves a picture for the failure's message; its path.
QString Kept(const QImage& image, const char* name)
{
    const QString path = QDir::temp().filePath(QStringLiteral("zarvelo-%1-%2.png").arg(QString::fromLatin1(name)).arg(QCoreApplication::applicationPid()));
    return image.save(path) ? path : QStringLiteral("none");
}

// The width the entries of a view's column take, as its delegate lays them out.
int EntriesWidth(const QTreeView& view, int column)
{
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.decorationSize = view.iconSize();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    int widest = 0;
    for (int row = 0; row < view.model()->rowCount(view.rootIndex()); ++row) {
        const QModelIndex index = view.model()->index(row, column, view.rootIndex());
        widest = std::max(widest, view.itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return widest;
}

// The one button of a box: "OK", without the style's icon.
bool OnlyAnOkButton(const QDialog& box)
{
    const QList<QAbstractButton*> buttons = box.findChild<QDialogButtonBox*>()->buttons();
    return buttons.size() == 1 && buttons[0]->text() == QStringLiteral("OK") && buttons[0]->icon().isNull();
}

const QString kSuccess = QStringLiteral("Ausführung war erfolgreich!!!");
const QString kFailure = QStringLiteral("Ausführung war NICHT erfolgreich!!!");

// Acts on the next window that `find` returns (by default the next modal
// one) as soon as it is shown: at the next pass of the event loop after its
// show event, or at the latest at the next poll. The action should close it;
// a window still open half a minute later is closed here and counted as
// hung, so that a broken close cannot hang the test.
class ModalWatch : public QObject {
public:
    // The watch has to exist before the call that opens the window, because that call does not
    // return until the window is closed. The event filter and the 5 ms timer both lead to Check,
    // which acts once.
    explicit ModalWatch(std::function<void(QWidget*)> act,
                        std::function<QWidget*()> find = [] { return QApplication::activeModalWidget(); })
        : act_(std::move(act)), find_(std::move(find)), hung_(std::make_shared<bool>(false))
    {
        // A window shown while a run goes is seen at once, however quickly
        // the run goes on.
        qApp->installEventFilter(this);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Check(); });
        timer_.start(5);
    }
    // The filter sits on the application, which outlives the watch.
    ~ModalWatch() override { qApp->removeEventFilter(this); }
    int Seen() const { return seen_; }
    bool Hung() const { return *hung_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The check waits for the next pass of the event loop, when the show event has been
        // handled. With the timer as context, a pending check is dropped if the watch is destroyed
        // first.
        if (event->type() == QEvent::Show && !seen_ && watched->isWidgetType())
            QTimer::singleShot(0, &timer_, [this] { Check(); });
        // The filter only observes; true would keep the show event from the window.
        return false;
    }

private:
    void Check()
    {
        if (seen_) return;
        QWidget* w = find_();
        if (!w || !w->isVisible()) return;
        timer_.stop();
        // Counted before the action runs, because actions click, type and wait, which can run the
        // event loop and bring Check back in; it then returns at its first line.
        ++seen_;
        act_(w);
        // The window is the context, so the shot is dropped if the window is deleted. The flag is
        // shared because the watch may be gone by the time the shot fires.
        QTimer::singleShot(30000, w, [w, hung = hung_] {
            if (w->isVisible()) {
                *hung = true;
                w->close();
            }
        });
    }

    std::function<void(QWidget*)> act_;
    std::function<QWidget*()> find_;
    std::shared_ptr<bool> hung_;
    QTimer timer_;
    int seen_ = 0;
};

// Rounds to the nearest whole number, halves upwards, for the non-negative values used here:
// MulDiv(5, 6, 4) is (30 + 2) / 4 = 8 for 7.5.
int MulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }

// The rectangle of a template control in pixels, as the platform's dialog
// manager maps it from the font's base units.
QRect Expected(const DialogControl& c, const QFont& font)
{
    const QFontMetrics fm(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average width of the 52 letters, rounded: a total of 338 pixels gives 13, then (13 + 1)
    // / 2 = 7 for 6.5.
    const int bx = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
    const int by = fm.height();
    const int left = MulDiv(c.x, bx, 4), top = MulDiv(c.y, by, 8);
    // Width and height are differences of rounded edges, not rounded sizes, so controls that touch
    // in the template touch in pixels. With bx = 6, x = 1 and cx = 1 the edges are 2 and 3 and the
    // width is 1, while rounding cx alone would give 2.
    return {left, top, MulDiv(c.x + c.cx, bx, 4) - left, MulDiv(c.y + c.cy, by, 8) - top};
}

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Types a text key by key, umlauts and all.
void Type(QWidget* w, const QString& text)
{
    // Each character travels as the event's text without a real key code, so a field takes ü or
    // the euro sign whatever keyboard layout is in use.
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// The bytes differ from run to run, so a caller keeps the array to compare against.
QByteArray RandomBytes(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) b[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return b;
}

// False for a file that cannot be opened as well as for a short write; the file is closed on
// return, before a run opens it.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array. The callers expect content, so a
// missing file still fails their checks.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class DialogTest : public QObject {
    Q_OBJECT

public:
    // Before the application exists: what Qt keeps of the file dialogs goes
    // to a test folder (~/.qttest), not into the user's ~/.config.
    static void initMain() { QStandardPaths::setTestModeEnabled(true); }

private:
    std::unique_ptr<CCipherDlg> dlg_;
    std::unique_ptr<test::GatedFiles> gate_;
    std::unique_ptr<QTemporaryDir> dir_;
    QList<ShownBox> boxes_;
    // Plays the user in a file dialog and returns the dialog's result. While it is empty, as after
    // init(), file dialogs are rejected.
    std::function<int(QFileDialog&)> chooseFile_;

    template <class W>
    W* Item(const char* name)
    {
        W* w = dlg_->findChild<W*>(QString::fromLatin1(name));
        if (!w) qWarning("no control %s", name);
        return w;
    }
    QString Status() { return Item<QLabel>("IDC_STATUS")->text(); }
    QString Path(const char* name) const { return dir_->filePath(QString::fromUtf8(name)); }
    void Fill(const QString& source, const QString& target, const QString& key)
    {
        Item<QLineEdit>("IDC_SOURCE")->setText(source);
        Item<QLineEdit>("IDC_TARGET")->setText(target);
        Item<QLineEdit>("IDC_KEY")->clear();
        Type(Item<QLineEdit>("IDC_KEY"), key);
    }
    // A click on "Ausführen" starts the run; the run goes on its own thread.
    void StartRun()
    {
        QTest::mouseClick(Item<QPushButton>("IDC_RUN"), Qt::LeftButton);
        QVERIFY(dlg_->IsRunning());
    }
    // Waits until the run's outcome has been shown.
    void FinishRun() { QTRY_VERIFY_WITH_TIMEOUT(!dlg_->IsRunning(), kPatienceMs); }
    void ClickRun()
    {
        StartRun();
        FinishRun();
    }

private slots:
    // Runs once, before the first init(), since the application object is shared by all tests.
    void initTestCase() { SetUpApplication(*qApp); }

    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        boxes_.clear();
        chooseFile_ = nullptr;
        ModalSeam::answer = [this](QDialog& d) {
            if (auto* files = qobject_cast<QFileDialog*>(&d)) return chooseFile_ ? chooseFile_(*files) : int(QDialog::Rejected);
            d.layout()->activate();
            auto* text = d.findChild<QLabel*>(QStringLiteral("text"));
            boxes_.append({text ? text->text() : QString(), d.windowTitle(),
                           static_cast<int>(d.findChildren<QLabel*>().size()),
                           text && text->x() == d.layout()->contentsMargins().left(),
                           OnlyAnOkButton(d),
                           d.parentWidget() == dlg_.get(),
                           QApplication::overrideCursor() != nullptr,
                           !QApplication::overrideCursor() ||
                               QApplication::overrideCursor()->shape() == Qt::ArrowCursor,
                           dlg_ && dlg_->findChild<QProgressDialog*>(),
                           ShownLines(text)});
            return int(QDialog::Accepted);
        };
        gate_ = std::make_unique<test::GatedFiles>();
        dlg_ = std::make_unique<CCipherDlg>();
        dlg_->SetFileLayer(gate_.get());
        dlg_->show();
        dlg_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg_.get(), kPatienceMs));
    }

    void cleanup()
    {
        // A run a failed test left held is let go before the dialog waits for it.
        gate_->Open();
        dlg_.reset();
        gate_.reset();
        ModalSeam::answer = nullptr;
        QVERIFY(!QApplication::overrideCursor());
    }

    // Holds the shown dialog against kMainDialogTemplate. The expected rectangles come from
    // Expected in this file and not from the dialog's own units, so a mistake in the dialog's
    // mapping shows.
    void templateControlsAndInitialState()
    {
        const DialogTemplate& t = kMainDialogTemplate;
        const QFont font = dlg_->font();
        // The family is compared with the desktop's font only where MS Sans Serif is not
        // installed; the size of 8 points is required either way.
        if (!QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"), Qt::CaseInsensitive))
            QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        QCOMPARE(font.pointSize(), 8);

        // The dialog's area is treated as one control at 0,0, so that it is rounded by the same
        // rule as the controls in it.
        const DialogControl whole{WindowClass::Static, 0, "", "", 0, 0, t.cx, t.cy, 0};
        QCOMPARE(dlg_->size(), Expected(whole, font).size());
        // Equal minimum and maximum sizes make the window one that cannot be resized.
        QCOMPARE(dlg_->minimumSize(), dlg_->maximumSize());
        QCOMPARE(dlg_->windowTitle(), QStringLiteral("Zarvelo"));
        QVERIFY(!(dlg_->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(dlg_->windowFlags() & Qt::WindowCloseButtonHint);

        // Every control of the template, in template order, of its kind, text and place.
        const QList<QWidget*> children = dlg_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // A menu is a direct child of the dialog too but no control of the template, so it must
        // not count or shift the indexes.
        QList<QWidget*> controls;
        for (QWidget* w : children)
            if (!qobject_cast<QMenu*>(w)) controls.append(w);
        QCOMPARE(controls.size(), static_cast<qsizetype>(t.controls.size()));
        // The children come in the order they were created, so comparing by index checks the order
        // along with the content.
        for (std::size_t i = 0; i < t.controls.size(); ++i) {
            const DialogControl& c = t.controls[i];
            QWidget* w = controls[static_cast<qsizetype>(i)];
            QCOMPARE(w->objectName(), Text(c.name));
            // A group box's rectangle is its frame; the title sits on the frame's top line.
            if (c.Kind() != ControlKind::GroupBox) QCOMPARE(w->geometry(), Expected(c, font));
            QVERIFY(w->isVisible());
            // IDC_STATIC is no id to find a control by; any other id must lead to the very widget
            // at this place.
            if (c.id != IDC_STATIC) QCOMPARE(dlg_->Control<QWidget>(c.id), w);
            switch (c.Kind()) {
            case ControlKind::Edit: QCOMPARE(qobject_cast<QLineEdit*>(w)->text(), Text(c.text)); break;
            case ControlKind::PushButton: QCOMPARE(qobject_cast<QPushButton*>(w)->text(), Text(c.text)); break;
            case ControlKind::RadioButton: QCOMPARE(qobject_cast<QRadioButton*>(w)->text(), Text(c.text)); break;
            case ControlKind::GroupBox: QCOMPARE(qobject_cast<QGroupBox*>(w)->title(), Text(c.text)); break;
            case ControlKind::Static: QCOMPARE(qobject_cast<QLabel*>(w)->text(), Text(c.text)); break;
            }
        }
        QCOMPARE(Item<QLabel>("IDC_STATUS")->geometry().top(), Item<QRadioButton>("IDC_ENCRYPT")->geometry().top());

        // Initial state.
        QVERIFY(Item<QRadioButton>("IDC_ENCRYPT")->isChecked());
        QVERIFY(!Item<QRadioButton>("IDC_DECRYPT")->isChecked());
        for (const char* name : {"IDC_BLOWFISH", "IDC_DES", "IDC_GOST", "IDC_LOKI91", "IDC_RC4"})
            QVERIFY2(!Item<QRadioButton>(name)->isChecked(), name);
        QVERIFY(Item<QRadioButton>("IDC_IDEA")->isChecked());
        for (const char* name : {"IDC_SOURCE", "IDC_TARGET", "IDC_KEY"})
            QVERIFY(Item<QLineEdit>(name)->text().isEmpty());
        QVERIFY(Status().isEmpty());
        QCOMPARE(Item<QLineEdit>("IDC_KEY")->echoMode(), QLineEdit::Password);
        QCOMPARE(QApplication::focusWidget(), Item<QLineEdit>("IDC_SOURCE"));
        // A default button would take an Enter typed in a field, which is to end the dialog
        // instead, as enterAndEscapeEndTheDialog checks.
        for (QPushButton* b : dlg_->findChildren<QPushButton*>()) QVERIFY(!b->isDefault() && !b->autoDefault());

        // The window icon: 32 x 32.
        QVERIFY(dlg_->windowIcon().availableSizes().contains(QSize(32, 32)));

        // Tab order: the algorithm group is one tab stop, its checked button;
        // the direction buttons are none, they have their mnemonics.
        const QStringList order = {"IDC_TARGET", "IDC_KEY",  "IDC_BROWSE_SOURCE", "IDC_BROWSE_TARGET", "IDC_IDEA",
                                   "IDC_RUN",    "IDC_QUIT", "IDC_INFO",          "IDC_SOURCE"};
        // Starts from the source field, which has the focus, and gets back to it with the ninth
        // Tab, so the list covers the whole circle.
        for (const QString& next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next);
        }

        // The mnemonics of the direction buttons (a mnemonic's click comes a moment later).
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(Item<QRadioButton>("IDC_DECRYPT")->isChecked(), kPatienceMs);
        // Alt+E has just moved the choice to decrypt, so going back with Alt+V is a visible change
        // too and not the initial state.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(Item<QRadioButton>("IDC_ENCRYPT")->isChecked(), kPatienceMs);
    }

    void textsFitTheirControls_data()
    {
        AddTemplateRows();
    }
    // Each text within its control in the dialog font, so that neither the
    // notice and credits we wrote nor a desktop font's widths cut a text off.
    void textsFitTheirControls()
    {
        QFETCH(int, templateId);
        // The About box is built only for its own row and measured without being shown; the other
        // row uses the dialog from init(). Both are handled through their common base class.
        std::unique_ptr<CAboutDlg> about;
        TemplateDialog* d = dlg_.get();
        if (templateId == IDD_ABOUTBOX) {
            about = std::make_unique<CAboutDlg>();
            d = about.get();
        }
        for (QWidget* w : d->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QFontMetrics fm(w->font());
            if (auto* l = qobject_cast<QLabel*>(w)) {
                // The width is the label's own while the height of 10000 is room enough, so the
                // result is the height the wrapped text really needs.
                const QRect need = fm.boundingRect(QRect(0, 0, w->width(), 10000), Qt::TextWordWrap, l->text());
                QVERIFY2(need.height() <= w->height(), qPrintable(l->text()));
            } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
                QStyleOptionButton opt;
                opt.initFrom(r);
                // The text starts after the round indicator and a gap, so both are added to its
                // width. The '&' is taken out because it only marks the mnemonic and is not drawn.
                const int indicator = r->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &opt, r) +
                                      r->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &opt, r);
                QVERIFY2(indicator + fm.horizontalAdvance(r->text().remove('&')) <= r->width(),
                         qPrintable(r->text()));
            } else if (auto* b = qobject_cast<QPushButton*>(w)) {
                QVERIFY2(fm.horizontalAdvance(b->text().remove('&')) < b->width(), qPrintable(b->text()));
            }
        }
    }

    void radioGroupsAreExclusiveAndIndependent()
    {
        const char* directions[] = {"IDC_ENCRYPT", "IDC_DECRYPT"};
        const char* algorithms[] = {"IDC_BLOWFISH", "IDC_DES", "IDC_GOST", "IDC_IDEA", "IDC_LOKI91", "IDC_RC4"};
        // Collects every checked button of a group, so comparing with a list of one name fails
        // both when a second button is on and when none is.
        auto checked = [this](auto& names) {
            QStringList on;
            for (const char* n : names)
                if (Item<QRadioButton>(n)->isChecked()) on << QString::fromLatin1(n);
            return on;
        };
        // Goes through all twelve pairs. The direction is looked at again after the algorithm's
        // click, which is where buttons wrongly put into one group would switch each other off.
        for (const char* a : algorithms) {
            for (const char* d : directions) {
                QTest::mouseClick(Item<QRadioButton>(d), Qt::LeftButton);
                QCOMPARE(checked(directions), QStringList{QString::fromLatin1(d)});
                QTest::mouseClick(Item<QRadioButton>(a), Qt::LeftButton);
                QCOMPARE(checked(algorithms), QStringList{QString::fromLatin1(a)});
                QCOMPARE(checked(directions), QStringList{QString::fromLatin1(d)});
                // Clicking the checked button again keeps it checked.
                QTest::mouseClick(Item<QRadioButton>(a), Qt::LeftButton);
                QCOMPARE(checked(algorithms), QStringList{QString::fromLatin1(a)});
            }
        }
        // The loops end on the last entries, RC4 and decrypt; the lookup by id must agree with the
        // widgets.
        QVERIFY(dlg_->IsChecked(IDC_RC4) && !dlg_->IsChecked(IDC_IDEA) && !dlg_->IsChecked(IDC_ENCRYPT));
    }

    void editsClearTheStatus()
    {
        // The X changes an empty field and Backspace empties it again. The status is set anew in
        // between, so each of the two changes has to clear it.
        for (const char* name : {"IDC_SOURCE", "IDC_TARGET", "IDC_KEY"}) {
            dlg_->SetStatus(kSuccess.toStdString());
            QTest::mouseClick(Item<QRadioButton>("IDC_DES"), Qt::LeftButton);
            QCOMPARE(Status(), kSuccess);  // only the fields clear it
            QTest::keyClick(Item<QLineEdit>(name), Qt::Key_X);
            QVERIFY2(Status().isEmpty(), name);
            dlg_->SetStatus(kSuccess.toStdString());
            QTest::keyClick(Item<QLineEdit>(name), Qt::Key_Backspace);
            QVERIFY2(Status().isEmpty(), name);
        }
    }

    void roundTripThroughTheButton_data()
    {
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<qsizetype>("size");
        for (const char* a : {"IDC_BLOWFISH", "IDC_DES", "IDC_GOST", "IDC_IDEA", "IDC_LOKI91", "IDC_RC4"}) {
            QTest::newRow(a) << QString::fromLatin1(a) << qsizetype(1237);
        }
        QTest::newRow("IDC_IDEA, several chunks") << QStringLiteral("IDC_IDEA") << qsizetype(2 * detail::kChunk) + 5;
    }
    void roundTripThroughTheButton()
    {
        QFETCH(QString, algorithm);
        QFETCH(qsizetype, size);
        const QByteArray plain = RandomBytes(size);
        const QString source = Path("Klartext äöü.bin"), sealed = Path("verschlüsselt.bin"), opened = Path("zurück.bin");
        QVERIFY(WriteFile(source, plain));
        const QString key = QStringLiteral("Schlüssel mit € und ß");

        QTest::mouseClick(Item<QRadioButton>(algorithm.toLatin1().constData()), Qt::LeftButton);
        Fill(source, sealed, key);
        ClickRun();
        QCOMPARE(Status(), kSuccess);
        QVERIFY(boxes_.isEmpty());
        const QByteArray encrypted = ReadFile(sealed);
        QVERIFY(encrypted.size() >= plain.size());
        QVERIFY(encrypted != plain);

        // The key reached the transform as its Windows-1252 bytes: core opens
        // the file with them, without the dialog.
        const Algorithm chosen = algorithm == "IDC_BLOWFISH" ? Algorithm::Blowfish
                                 : algorithm == "IDC_DES"    ? Algorithm::DES
                                 : algorithm == "IDC_GOST"   ? Algorithm::GOST
                                 : algorithm == "IDC_LOKI91" ? Algorithm::Loki91
                                 : algorithm == "IDC_RC4"    ? Algorithm::RC4
                                                             : Algorithm::IDEA;
        QVERIFY(RunAlgorithm(chosen, Direction::Decrypt, "Schl\xFCssel mit \x80 und \xDF",
                             FileRef::Path(QFile::encodeName(sealed).toStdString()),
                             FileRef::Path(QFile::encodeName(Path("direkt.bin")).toStdString()))
                    .Done());
        QVERIFY(ReadFile(Path("direkt.bin")) == plain);

        QTest::mouseClick(Item<QRadioButton>("IDC_DECRYPT"), Qt::LeftButton);
        Fill(sealed, opened, key);
        QVERIFY(Status().isEmpty());
        ClickRun();
        QCOMPARE(Status(), kSuccess);
        QVERIFY(boxes_.isEmpty());
        QVERIFY(ReadFile(opened) == plain);
    }

    // The system's message, and below it, where a file failed, its path and
    // the system's reason (`detail`, with the paths in the test's folder).
    void failureBoxes_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("decrypt");
        QTest::addColumn<bool>("refuseWriting");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("waiting");
        QTest::newRow("same file") << "Quelle.BIN" << "quelle.bin" << "k" << false << false
                                   << "Quelldatei und Zieldatei sind ein und dieselbe Datei." << "" << "Fehler" << false;
        QTest::newRow("empty fields") << "" << "" << "" << false << false
                                      << "Quelldatei und Zieldatei sind ein und dieselbe Datei." << "" << "Fehler"
                                      << false;
        QTest::newRow("empty key") << "a.bin" << "b.bin" << "" << false << false
                                   << "Bitte geben Sie einen Schlüssel ein!" << "" << "Fehler" << false;
        QTest::newRow("key beyond Windows-1252")
            << "a.bin" << "b.bin" << "Ωmega" << false << false
            << "Der Schlüssel enthält Zeichen außerhalb von Windows-1252!" << "" << "Fehler" << false;
        QTest::newRow("no source, encrypt") << "fehlt.bin" << "b.bin" << "k" << false << false
                                            << "Konnte Quelldatei nicht öffnen!"
                                            << "fehlt.bin: Datei oder Verzeichnis nicht gefunden"
                                            << "Fehler beim Verschlüsseln" << true;
        QTest::newRow("no source, decrypt") << "fehlt.bin" << "b.bin" << "k" << true << false
                                            << "Konnte Quelldatei nicht öffnen!"
                                            << "fehlt.bin: Datei oder Verzeichnis nicht gefunden"
                                            << "Fehler beim Entschlüsseln" << true;
        QTest::newRow("no such folder") << "a.bin" << "kein Ordner/b.bin" << "k" << false << false
                                        << "Konnte Zieldatei nicht öffnen!"
                                        << "kein Ordner/b.bin: Datei oder Verzeichnis nicht gefunden"
                                        << "Fehler beim Verschlüsseln" << true;
        QTest::newRow("folder as target") << "a.bin" << "Ordner" << "k" << false << false
                                          << "Konnte Zieldatei nicht öffnen!" << "Ordner: Ist ein Verzeichnis"
                                          << "Fehler beim Verschlüsseln" << true;
        QTest::newRow("no permission") << "a.bin" << "b.bin" << "k" << false << true
                                       << "Konnte Zieldatei nicht öffnen!" << "b.bin: Keine Berechtigung"
                                       << "Fehler beim Verschlüsseln" << true;
    }
    void failureBoxes()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, key);
        QFETCH(bool, decrypt);
        QFETCH(bool, refuseWriting);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        QFETCH(QString, caption);
        QFETCH(bool, waiting);
        QVERIFY(WriteFile(Path("a.bin"), "Inhalt"));
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("Ordner")));
        // Root may write anywhere: the refusal comes from the file layer, as
        // the system gives it to a user without the right.
        gate_->refuseWriting = refuseWriting;
        auto inDir = [this](const QString& name) { return name.isEmpty() ? name : dir_->filePath(name); };
        if (decrypt) QTest::mouseClick(Item<QRadioButton>("IDC_DECRYPT"), Qt::LeftButton);
        Fill(inDir(source), inDir(target), key);
        ClickRun();

        QCOMPARE(Status(), kFailure);
        QCOMPARE(boxes_.size(), 1);
        const ShownBox& box = boxes_[0];
        QCOMPARE(box.text, detail.isEmpty() ? message : message + QStringLiteral("\n") + inDir(detail));
        QCOMPARE(box.caption, caption);
        QCOMPARE(box.labels, 1);
        QVERIFY(box.textAtMargin);
        QVERIFY(box.okButton);
        // Each of the system's messages is one line, and so is the detail.
        QCOMPARE(box.lines, detail.isEmpty() ? 1 : 2);
        QVERIFY(box.ownedByDialog);
        QCOMPARE(box.waiting, waiting);
        QVERIFY(box.arrowOnBox);
        QVERIFY(!QFile::exists(Path("b.bin")));
        QVERIFY(QFileInfo(Path("Ordner")).isDir());
    }

    // A box with no text (a refused key, no algorithm) still has its button;
    // a line longer than the screen allows (a path) wraps, shown whole.
    void messageBoxesWithoutTextAndWithLongLines()
    {
        const QString path = QStringLiteral("/home/nutzer/") + QStringLiteral("sehr langer Ordnername/").repeated(12);
        dlg_->ShowMessage("", "Fehler beim Entschlüsseln");
        dlg_->ShowMessage("Konnte Zieldatei nicht öffnen!\n" + path.toStdString(), "Fehler beim Verschlüsseln");
        QCOMPARE(boxes_.size(), 2);
        for (const ShownBox& box : boxes_) {
            QCOMPARE(box.labels, 1);
            QVERIFY(box.textAtMargin);
            QVERIFY(box.okButton);
        }
        QCOMPARE(boxes_[0].lines, 0);
        QVERIFY2(boxes_[1].lines > 2, qPrintable(QString::number(boxes_[1].lines)));
    }

    // Every box the program shows under a window manager that draws an icon
    // and three buttons beside the title, as openbox does: the caption whole,
    // as the same window manager draws it on a wide window, and the text in
    // at most two lines (the system's texts in one).
    void messageBoxesUnderWindowManager()
    {
        if (!qEnvironmentVariableIsSet("ZARVELO_UNDER_WINDOW_MANAGER")) QSKIP("needs a window manager");
        std::vector<std::pair<const char*, const char*>> pairs;
        for (const char* text : {messages::kSameFile, messages::kEmptyKey, messages::kKeyNotWindows1252})
            pairs.emplace_back(text, messages::kCaptionError);
        for (const char* caption : {messages::kCaptionEncrypt, messages::kCaptionDecrypt})
            for (const char* text : {"", messages::kSourceNotOpened, messages::kTargetNotOpened,
                                     messages::kSourceNotRead, messages::kTargetNotWritten, messages::kNotAContainer})
                pairs.emplace_back(text, caption);
        // A failed file's path and reason below the message, as a run shows them.
        const std::string detailed = std::string(messages::kTargetNotOpened) +
                                     "\n/home/nutzer/Dokumente/Belege 2026/rechnung-november.pdf.idea: Keine Berechtigung";
        pairs.emplace_back(detailed.c_str(), messages::kCaptionEncrypt);

        // Nothing in front of the boxes' title bars: a window shown without the
        // focus goes below the focused one.
        dlg_->hide();
        for (const auto& [text, caption] : pairs) {
            const QString what = QStringLiteral("„%1“ / „%2“").arg(QString::fromUtf8(text), QString::fromUtf8(caption));
            // The caption as drawn with room to spare.
            QDialog wide(dlg_.get());
            wide.setWindowTitle(QString::fromUtf8(caption));
            UseFixedFrame(wide);
            wide.setFixedSize(900, 40);
            bool wideActive = false;
            QImage drawn;
            QVERIFY(QTest::qWaitFor([&] { return !(drawn = CaptionPixels(TitleBar(wide, &wideActive))).isNull(); }, kPatienceMs));
            QVERIFY2(!drawn.isNull(), qPrintable(what));
            wide.close();

            bool whole = false;
            int lines = 0;
            QImage title;
            ModalSeam::answer = [&](QDialog& box) {
                // Compared in the same state, once the window manager has settled the focus.
                whole = QTest::qWaitFor(
                    [&] {
                        bool active = false;
                        title = TitleBar(box, &active);
                        return active == wideActive && Contains(title, drawn);
                    },
                    kPatienceMs);
                lines = ShownLines(box.findChild<QLabel*>(QStringLiteral("text")));
                return int(QDialog::Accepted);
            };
            dlg_->ShowMessage(text, caption);
            QVERIFY2(whole, qPrintable(what + QStringLiteral(": the title bar (%1) lacks the caption as drawn (%2)")
                                                  .arg(Kept(title, "title"), Kept(drawn, "caption"))));
            const int expected = *text ? 1 + static_cast<int>(std::count(text, text + std::strlen(text), '\n')) : 0;
            QVERIFY2(lines == expected, qPrintable(what + QStringLiteral(": %1 lines").arg(lines)));
        }
    }

    // The main dialog, the About box, a message box and the progress window
    // each ask the window manager for their size, fixed, and a close button
    // only; openbox grants neither maximise nor resize then. (It offers
    // minimise to every normal and dialog window whatever the window asks.)
    void framesAskForCloseOnlyUnderWindowManager()
    {
        if (!qEnvironmentVariableIsSet("ZARVELO_UNDER_WINDOW_MANAGER")) QSKIP("needs a window manager");
        QStringList faults;
        faults << FrameFaults(*dlg_, "main dialog");

        ModalWatch about([&](QWidget* w) {
            faults << FrameFaults(*w, "About box");
            w->close();
        });
        QTest::mouseClick(Item<QPushButton>("IDC_INFO"), Qt::LeftButton);
        QCOMPARE(about.Seen(), 1);

        ModalSeam::answer = [&](QDialog& box) {
            box.show();
            faults << FrameFaults(box, "message box");
            return int(QDialog::Accepted);
        };
        dlg_->ShowMessage(messages::kTargetNotOpened, messages::kCaptionEncrypt);

        dlg_->SetProgressDelay(std::chrono::milliseconds(0));
        QVERIFY(WriteFile(Path("gross.bin"), RandomBytes(qsizetype(detail::kChunk) * 3 / 2)));
        Fill(Path("gross.bin"), Path("ziel.bin"), QStringLiteral("k"));
        ModalWatch progress([&](QWidget* w) {
            faults << FrameFaults(*w, "progress window");
            QTest::mouseClick(w->findChild<QPushButton*>(), Qt::LeftButton);
        });
        ClickRun();
        QCOMPARE(progress.Seen(), 1);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

    void aboutBoxFromBothEntries()
    {
        // Fills every part of the dialog first, so that the end of the test can show that the
        // About box changed none of it.
        Fill(Path("q"), Path("z"), QStringLiteral("geheim"));
        QTest::mouseClick(Item<QRadioButton>("IDC_LOKI91"), Qt::LeftButton);
        dlg_->SetStatus(kSuccess.toStdString());

        // Checks the box and closes it in one of the four ways.
        int way = 0;
        auto checkAndClose = [&way](QWidget* w) {
            auto* about = dynamic_cast<CAboutDlg*>(w);
            // A failed check returns from this function only, and the box stays open; ModalWatch
            // then closes it after its half minute and reports it as hung.
            QVERIFY(about);
            QCOMPARE(about->windowTitle(), QStringLiteral("Info über Zarvelo"));
            QCOMPARE(about->size(), about->Units().Size(231, 118));
            auto* ok = about->findChild<QPushButton*>(QStringLiteral("IDC_ABOUT_OK"));
            QVERIFY(ok);
            QCOMPARE(ok->text(), QStringLiteral("&OK"));
            QCOMPARE(about->focusWidget(), ok);
            QStringList texts;
            for (QLabel* l : about->findChildren<QLabel*>()) texts << l->text();
            QVERIFY(texts.contains(QStringLiteral(
                "Dieses Programm bietet die Möglichkeit, ihre Dateien sicher zu ver- schlüsseln. Es werden sehr "
                "viele bekannte Chiffrier-Algorithmen angeboten. Wenn Sie näheres über die Algorithmen erfahren "
                "wollen, dann schreiben Sie mir eine eMail.")));
            // The counter runs on across the watches: the loop below uses ways 0 to 3, the system
            // menu way 4, which is a click again, and the system command way 5, which is Return.
            switch (way++ % 4) {
            case 0: QTest::mouseClick(ok, Qt::LeftButton); break;
            case 1: QTest::keyClick(ok, Qt::Key_Return); break;
            case 2: QTest::keyClick(ok, Qt::Key_Escape); break;
            case 3: about->close(); break;
            }
            QVERIFY(!about->isVisible());
        };

        for (int i = 0; i < 4; ++i) {
            ModalWatch watch(checkAndClose);
            QTest::mouseClick(Item<QPushButton>("IDC_INFO"), Qt::LeftButton);
            // The click returns only after the box has been closed, so the count is final here.
            QCOMPARE(watch.Seen(), 1);
            QVERIFY(!watch.Hung());
        }

        // The system menu, opened on the dialog's free area.
        ModalWatch aboutWatch(checkAndClose);
        QStringList items;
        // Both watches have to be in place before the event is sent, because the menu and the box
        // it opens run inside sendEvent. They do not disturb each other: the menu is an active
        // popup, while the other watch looks for a modal widget.
        ModalWatch menuWatch(
            [&items](QWidget* w) {
                auto* menu = qobject_cast<QMenu*>(w);
                QVERIFY(menu);
                const QList<QAction*> actions = menu->actions();
                for (QAction* a : actions) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
                // The About entry is the last one; it is chosen by keyboard, as a user would do
                // it.
                menu->setActiveAction(actions.last());
                QTest::keyClick(menu, Qt::Key_Return);
            },
            [] { return QApplication::activePopupWidget(); });
        const QPoint free = dlg_->Units().Rect(200, 80, 1, 1).topLeft();
        // A child at this point would make the spot no free area of the dialog, so a changed
        // layout fails here and not in the menu checks.
        QVERIFY(!dlg_->childAt(free));
        QContextMenuEvent event(QContextMenuEvent::Mouse, free, dlg_->mapToGlobal(free));
        QApplication::sendEvent(dlg_.get(), &event);
        QCOMPARE(menuWatch.Seen(), 1);
        QCOMPARE(aboutWatch.Seen(), 1);
        QVERIFY(!aboutWatch.Hung() && !menuWatch.Hung());
        QVERIFY(items.size() >= 2);
        // Only the last two entries are fixed, a separator and the About entry; what comes before
        // them may vary.
        QCOMPARE(items.mid(items.size() - 2), (QStringList{"-", "Inf&o über Morvandel..."}));

        // Every system command 0x0010 to 0x001F opens it; 0x0020 does not.
        {
            ModalWatch watch(checkAndClose);
            // The last value of the range: without its low four bits 0x001F is 0x0010, while
            // 0x0020 stays a command of its own.
            dlg_->OnSysCommand(0x001F);
            QCOMPARE(watch.Seen(), 1);
        }
        {
            // The box would be open and closed again before the call returns.
            ModalWatch watch([](QWidget* w) { w->close(); });
            dlg_->OnSysCommand(0x0020);
            QCOMPARE(watch.Seen(), 0);
            QVERIFY(!QApplication::activeModalWidget());
        }

        // The main dialog comes back as it was.
        QVERIFY(dlg_->isVisible());
        QCOMPARE(Item<QLineEdit>("IDC_SOURCE")->text(), Path("q"));
        QCOMPARE(Item<QLineEdit>("IDC_TARGET")->text(), Path("z"));
        QCOMPARE(Item<QLineEdit>("IDC_KEY")->text(), QStringLiteral("geheim"));
        QVERIFY(Item<QRadioButton>("IDC_LOKI91")->isChecked());
        QCOMPARE(Status(), kSuccess);
        QVERIFY(boxes_.isEmpty());
    }

    void enterAndEscapeEndTheDialog_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        // The dialog's result tells the two ways apart: Enter accepts and Escape rejects, though
        // both just close the window.
        QTest::addColumn<int>("result");
        QTest::newRow("Enter in the source field") << "IDC_SOURCE" << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("Enter in the key field") << "IDC_KEY" << int(Qt::Key_Enter) << int(QDialog::Accepted);
        QTest::newRow("Enter on a radio button") << "IDC_GOST" << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("Escape") << "IDC_TARGET" << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void enterAndEscapeEndTheDialog()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, result);
        QWidget* w = dlg_->findChild<QWidget*>(focus);
        // The click gives the control the focus, as for a user. It goes near the top left corner,
        // which a radio button with a short text covers as well.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(QApplication::focusWidget(), w);
        QTest::keyClick(w, Qt::Key(key));
        // The dialog is only hidden and dlg_ still owns it, so its result and status can be read
        // afterwards.
        QVERIFY(!dlg_->isVisible());
        QCOMPARE(dlg_->result(), result);
        // Enter started no run: a run with these empty fields would have refused them.
        QVERIFY(boxes_.isEmpty());
        QVERIFY(Status().isEmpty());
    }

    void enterOnAPushButtonPressesIt()
    {
        ClickRun();
        QCOMPARE(boxes_.size(), 1);  // empty fields: the same file
        QCOMPARE(QApplication::focusWidget(), Item<QPushButton>("IDC_RUN"));
        QTest::keyClick(Item<QPushButton>("IDC_RUN"), Qt::Key_Return);
        FinishRun();
        QCOMPARE(boxes_.size(), 2);
        QVERIFY(dlg_->isVisible());
    }

    void programEndsWithTheDialog_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Beenden") << "quit";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
        QTest::newRow("Enter in a field") << "enter";
    }
    // The dialog's modal loop, which main runs, returns however the dialog
    // ends, and leaves no window behind.
    void programEndsWithTheDialog()
    {
        QFETCH(QString, way);
        // The dialog from init() has to go first, or it would still be visible when the top-level
        // windows are checked at the end.
        dlg_.reset();
        CCipherDlg main;
        // Set up before exec(), which blocks until the dialog ends; the watch then acts from
        // inside that loop.
        ModalWatch watch([&way, &main](QWidget* w) {
            QCOMPARE(w, &main);
            // Keys go to the widget with the focus, so they take the same way up to the dialog as
            // typed ones.
            QWidget* focus = main.focusWidget();
            if (way == "quit")
                QTest::mouseClick(main.findChild<QPushButton*>(QStringLiteral("IDC_QUIT")), Qt::LeftButton);
            else if (way == "escape")
                QTest::keyClick(focus, Qt::Key_Escape);
            else if (way == "close")
                main.close();
            else
                QTest::keyClick(focus, Qt::Key_Return);
        });
        main.exec();
        QCOMPARE(watch.Seen(), 1);
        QVERIFY(!watch.Hung());
        for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
        QVERIFY(boxes_.isEmpty());
    }

    void browseButtonsFillTheField()
    {
        // A file that does not exist, so that the check of the name in the file dialog must let
        // new names through, for the source as for the target.
        const QString chosen = Path("noch nicht da.bin");
        QFileDialog::FileMode mode{};
        QFileDialog::AcceptMode accept{};
        bool native = true;
        auto choose = [&](QFileDialog& d) {
            mode = d.fileMode();
            accept = d.acceptMode();
            native = !d.testOption(QFileDialog::DontUseNativeDialog);
            d.selectFile(chosen);
            // The dialog's own Open button, so that its check of the name runs.
            auto* buttons = d.findChild<QDialogButtonBox*>();
            QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
            // Without a usable Open button the dialog counts as cancelled; the field then keeps
            // its old text and the comparison below fails.
            if (!open || !open->isEnabled()) return int(QDialog::Rejected);
            open->click();
            // Accepted only if the dialog agreed to the name when Open was clicked.
            return d.result();
        };

        for (const char* name : {"IDC_SOURCE", "IDC_TARGET"}) {
            // Each field has its button by name: IDC_SOURCE gives IDC_BROWSE_SOURCE.
            const QByteArray button = QByteArray(name).replace("IDC_", "IDC_BROWSE_");
            Item<QLineEdit>(name)->setText(QStringLiteral("bleibt"));
            dlg_->SetStatus(kFailure.toStdString());

            // A file is selected but the dialog is cancelled, so neither the field nor the status
            // may change.
            chooseFile_ = [&](QFileDialog& d) {
                d.selectFile(chosen);
                return int(QDialog::Rejected);
            };
            QTest::mouseClick(Item<QPushButton>(button.constData()), Qt::LeftButton);
            QCOMPARE(Item<QLineEdit>(name)->text(), QStringLiteral("bleibt"));
            QCOMPARE(Status(), kFailure);

            chooseFile_ = choose;
            QTest::mouseClick(Item<QPushButton>(button.constData()), Qt::LeftButton);
            QCOMPARE(Item<QLineEdit>(name)->text(), chosen);
            QVERIFY(Status().isEmpty());
            QCOMPARE(mode, QFileDialog::AnyFile);
            QCOMPARE(accept, QFileDialog::AcceptOpen);
            QVERIFY(!native);

            // Choosing the file the field already names clears the status too.
            dlg_->SetStatus(kFailure.toStdString());
            // Setting a line edit to the text it already has raises no change signal, so the
            // status cannot be cleared by way of the field here.
            QTest::mouseClick(Item<QPushButton>(button.constData()), Qt::LeftButton);
            QCOMPARE(Item<QLineEdit>(name)->text(), chosen);
            QVERIFY(Status().isEmpty());
        }
        QVERIFY(!QFile::exists(chosen));
    }

    // The field's folder, else the other field's, else the working directory;
    // and the file dialog speaks German.
    void browseStartsInTheFieldsFolder()
    {
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("quelle/tief")));
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("ziel")));
        QString started, cancelText, lookIn;
        // Notes where the file dialog starts and what its texts are, then cancels, so that the
        // fields stay as the case set them.
        chooseFile_ = [&](QFileDialog& d) {
            started = d.directory().absolutePath();
            auto* buttons = d.findChild<QDialogButtonBox*>();
            cancelText = buttons && buttons->button(QDialogButtonBox::Cancel)
                             ? buttons->button(QDialogButtonBox::Cancel)->text() : QString();
            auto* label = d.findChild<QLabel*>(QStringLiteral("lookInLabel"));
            lookIn = label ? label->text() : QString();
            return int(QDialog::Rejected);
        };
        struct Case {
            QString source, target, expected;
        };
        // The folders "quelle/tief" and "ziel" exist and "fehlt" does not, so the second case
        // falls back to the target's folder. A bare file name has no folder of its own and ends at
        // the working directory.
        const Case cases[] = {
            {Path("quelle/tief/datei.bin"), Path("ziel/x.bin"), Path("quelle/tief")},
            {Path("fehlt/datei.bin"), Path("ziel/x.bin"), Path("ziel")},
            {QString(), Path("ziel/neu.bin"), Path("ziel")},
            {QString(), QString(), QDir::currentPath()},
            {QStringLiteral("relativ.bin"), QString(), QDir::currentPath()},
        };
        for (const Case& c : cases) {
            Item<QLineEdit>("IDC_SOURCE")->setText(c.source);
            Item<QLineEdit>("IDC_TARGET")->setText(c.target);
            QTest::mouseClick(Item<QPushButton>("IDC_BROWSE_SOURCE"), Qt::LeftButton);
            QCOMPARE(started, QDir(c.expected).absolutePath());
        }
        // The other way round for the target's button.
        Item<QLineEdit>("IDC_SOURCE")->setText(Path("quelle/tief/datei.bin"));
        Item<QLineEdit>("IDC_TARGET")->clear();
        QTest::mouseClick(Item<QPushButton>("IDC_BROWSE_TARGET"), Qt::LeftButton);
        QCOMPARE(started, QDir(Path("quelle/tief")).absolutePath());

        // Both texts are left from the last file dialog opened above.
        QCOMPARE(cancelText, QStringLiteral("Abbrechen"));
        QCOMPARE(lookIn, QStringLiteral("Suchen in:"));
    }

    // Browsing leaves nothing in the settings Qt programs share: the file is
    // absent after as before, or as another program left it, byte for byte.
    void fileDialogKeepsNoFolders()
    {
        // In QStandardPaths' test mode the settings are the test's own.
        QVERIFY(QStandardPaths::isTestModeEnabled());
        const QString conf = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
        QVERIFY2(conf.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)), qPrintable(conf));
        const QString secret = Path("geheime Akten");
        QVERIFY(QDir().mkpath(secret + QStringLiteral("/2019")));
        QVERIFY(WriteFile(secret + QStringLiteral("/2019/bilanz.idea"), "x"));
        chooseFile_ = [&](QFileDialog& d) {
            d.show();
            d.setDirectory(secret);
            d.setDirectory(secret + QStringLiteral("/2019"));
            d.selectFile(QStringLiteral("bilanz.idea"));
            d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
            return d.result();
        };
        const QByteArray other = "[FileDialog]\nhistory=file:///home/jemand/Bilder\n\n[Anderes]\nwert=1\n";
        for (const bool existed : {false, true}) {
            QFile::remove(conf);
            if (existed) QVERIFY(QDir().mkpath(QFileInfo(conf).path()) && WriteFile(conf, other));
            QTest::mouseClick(Item<QPushButton>("IDC_BROWSE_SOURCE"), Qt::LeftButton);
            QCOMPARE(Item<QLineEdit>("IDC_SOURCE")->text(), secret + QStringLiteral("/2019/bilanz.idea"));
            QCOMPARE(QFile::exists(conf), existed);
            if (existed) QCOMPARE(ReadFile(conf), other);
        }
        // The other program's settings lack a view mode, which Qt reads as
        // the list; the dialogs of the tests that follow start afresh.
        QVERIFY(QFile::remove(conf));
    }

    // The file dialog opens wide enough for its name, size and date columns,
    // their headings and the entries of a folder.
    void fileDialogShowsItsColumnsWhole()
    {
        QVERIFY(WriteFile(Path("Jahresbilanz 2019.pdf.idea"), RandomBytes(123456)));
        QStringList cut;
        chooseFile_ = [&](QFileDialog& d) {
            d.show();
            auto* files = d.findChild<QTreeView*>(QStringLiteral("treeView"));
            const QHeaderView* header = files->header();
            auto faults = [&] {
                QStringList found;
                // The folder is read in the background, and the view laid out once shown.
                if (files->model()->rowCount(files->rootIndex()) == 0) return QStringList{QStringLiteral("folder not read")};
                for (const int column : {0, 1, 3}) {
                    const int left = header->sectionViewportPosition(column), width = header->sectionSize(column);
                    if (left < 0 || left + width > files->viewport()->width())
                        found << QStringLiteral("column %1 at %2 + %3 in %4").arg(column).arg(left).arg(width).arg(files->viewport()->width());
                    if (width < header->sectionSizeHint(column) || width < EntriesWidth(*files, column))
                        found << QStringLiteral("column %1 of %2 for a heading of %3 and entries of %4")
                                     .arg(column).arg(width).arg(header->sectionSizeHint(column)).arg(EntriesWidth(*files, column));
                }
                return found;
            };
            if (!QTest::qWaitFor([&] { return (cut = faults()).isEmpty(); }, kPatienceMs)) cut.prepend(QStringLiteral("still"));
            return int(QDialog::Rejected);
        };
        Item<QLineEdit>("IDC_SOURCE")->setText(Path("x"));
        QTest::mouseClick(Item<QPushButton>("IDC_BROWSE_SOURCE"), Qt::LeftButton);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    // Qt's own texts come in German, whatever the locale.
    void qtSpeaksGerman()
    {
        // The caller owns the menu that createStandardContextMenu returns.
        std::unique_ptr<QMenu> menu(Item<QLineEdit>("IDC_SOURCE")->createStandardContextMenu());
        QStringList items;
        // A menu text may carry its shortcut after a tab, as in "&Rückgängig\tCtrl+Z"; only the
        // part before it is compared.
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) items << a->text().section('\t', 0, 0);
        QVERIFY2(items.contains(QStringLiteral("&Rückgängig")), qPrintable(items.join(", ")));
        QVERIFY2(items.contains(QStringLiteral("Alles auswählen")), qPrintable(items.join(", ")));
    }

    void droppedFileGoesIntoTheField()
    {
        const QString file = Path("gezogen ä.txt");
        QVERIFY(WriteFile(file, "x"));
        for (const char* name : {"IDC_SOURCE", "IDC_TARGET"}) {
            QLineEdit* edit = Item<QLineEdit>(name);
            edit->setText(QStringLiteral("alt"));
            dlg_->SetStatus(kSuccess.toStdString());
            QMimeData mime;
            // Two files are dropped at once; the field takes the first and leaves the second.
            mime.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(Path("zweite"))});
            const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
            // A drag enters before it drops, and entering is where the field says whether it takes
            // the data.
            QDragEnterEvent enter(QPoint(5, 5), offered, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(5, 5), offered, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &drop);
            QVERIFY(drop.isAccepted());
            // Move was offered too, but accepting it would allow the sender to delete the file
            // after the drop; the field only needs the path.
            QCOMPARE(drop.dropAction(), Qt::CopyAction);
            QCOMPARE(edit->text(), file);
            QVERIFY(Status().isEmpty());
            // The same file again: the text stays, the status goes all the same.
            dlg_->SetStatus(kSuccess.toStdString());
            QDragEnterEvent enterAgain(QPoint(5, 5), offered, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &enterAgain);
            QDropEvent again(QPointF(5, 5), offered, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &again);
            QVERIFY(Status().isEmpty());

            QMimeData remote;
            // An address that is no local file has no path to put into the field, so the text from
            // before must stay.
            remote.setUrls({QUrl(QStringLiteral("https://example.org/datei.bin"))});
            QDropEvent refused(QPointF(5, 5), offered, &remote, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &refused);
            QCOMPARE(edit->text(), file);
        }
    }

    void longRunShowsProgressAndCancels()
    {
        dlg_->SetProgressDelay(std::chrono::milliseconds(0));
        const QString source = Path("gross.bin"), target = Path("ziel.bin");
        // More than one chunk; the run is held after the first until the
        // progress window has been seen.
        const qsizetype size = qsizetype(detail::kChunk) * 3 / 2;
        QVERIFY(WriteFile(source, RandomBytes(size)));
        QVERIFY(WriteFile(target, "alter Inhalt"));
        Fill(source, target, QStringLiteral("k"));

        QString label;
        bool cancelButton = false;
        bool waitCursor = false;
        gate_->HoldAfter(detail::kChunk);
        ModalWatch watch([&](QWidget* w) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            QVERIFY(progress);
            label = progress->labelText();
            auto* cancel = progress->findChild<QPushButton*>();
            cancelButton = cancel && cancel->text() == QStringLiteral("Abbrechen");
            waitCursor = QApplication::overrideCursor() != nullptr;
            // A click that reaches the button despite the modality starts no second run.
            Item<QPushButton>("IDC_RUN")->click();
            QTest::mouseClick(cancel, Qt::LeftButton);
            gate_->Open();
        });
        ClickRun();
        QCOMPARE(watch.Seen(), 1);
        QVERIFY2(label.startsWith(QStringLiteral("Bitte haben Sie Geduld...")), qPrintable(label));
        QVERIFY(cancelButton);
        QVERIFY(waitCursor);
        QCOMPARE(Status(), QStringLiteral("Ausführung wurde abgebrochen."));
        QVERIFY(boxes_.isEmpty());
        QCOMPARE(ReadFile(target), QByteArray("alter Inhalt"));
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        QVERIFY(!dlg_->findChild<QProgressDialog*>());

        // Not cancelled, the same run completes and the window goes away.
        gate_->HoldAfter(detail::kChunk);
        ModalWatch shown([this](QWidget* w) {
            QVERIFY(qobject_cast<QProgressDialog*>(w));
            gate_->Open();
        });
        ClickRun();
        QCOMPARE(shown.Seen(), 1);
        QCOMPARE(Status(), kSuccess);
        QVERIFY(ReadFile(target).size() > size);
        QVERIFY(!dlg_->findChild<QProgressDialog*>());
        QVERIFY(!shown.Hung());

        // A source cut short while the window is open fails the run; its box
        // comes once the progress window is gone.
        QVERIFY(QFile::resize(source, qint64(16) * detail::kChunk));
        gate_->HoldAfter(detail::kChunk);
        ModalWatch cut([this, &source](QWidget*) {
            QVERIFY(QFile::resize(source, 1 << 20));
            gate_->Open();
        });
        ClickRun();
        QCOMPARE(cut.Seen(), 1);
        QCOMPARE(Status(), kFailure);
        QCOMPARE(boxes_.size(), 1);
        // The file, without a reason: the system reported none, the file just ended early.
        QCOMPARE(boxes_[0].text, QStringLiteral("Konnte Quelldatei nicht lesen!\n") + source);
        QCOMPARE(boxes_[0].caption, QStringLiteral("Fehler beim Verschlüsseln"));
        QVERIFY(boxes_[0].waiting);
        QVERIFY(!boxes_[0].progressOpen);
        QVERIFY(ReadFile(target).size() > size);
    }

    // The frame's middle on the screen's (or the owner's) middle, once the
    // window manager's frame is known, however late the frame comes; and a
    // place the dialog is moved to afterwards is kept.
    // The progress window says, below the system's text, how much of how much
    // is done and, once the rate tells it, the time left; it grows to show
    // them whole and stays fixed.
    void progressWindowShowsBytesAndTimeLeft()
    {
        dlg_->SetProgressDelay(std::chrono::milliseconds(0));
        const QString source = Path("gross.bin"), target = Path("ziel.bin");
        const qsizetype size = qsizetype(detail::kChunk) * 4;
        QVERIFY(WriteFile(source, RandomBytes(size)));
        Fill(source, target, QStringLiteral("k"));

        const QString head = QStringLiteral("Bitte haben Sie Geduld...\n") +
                             QString::fromStdString(FormatBytesOf(detail::kChunk, std::uint64_t(size)));
        // The figures of one chunk done, then, the run held there for more
        // than a second, the time left.
        const QRegularExpression withTimeLeft(QRegularExpression::escape(head) +
                                              QStringLiteral(", noch ([0-9]+ s|[0-9]+:[0-9]{2} min|[0-9:]+ h)"));
        QString shown, withLeft;
        bool whole = false, fixed = false;
        gate_->HoldAfter(detail::kChunk);
        ModalWatch watch([&](QWidget* w) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            QVERIFY(progress);
            (void)QTest::qWaitFor([&] { return (shown = progress->labelText()).startsWith(head); }, kPatienceMs);
            (void)QTest::qWaitFor([&] { return withTimeLeft.match(withLeft = progress->labelText()).hasMatch(); },
                            kPatienceMs);
            auto* label = progress->findChild<QLabel*>();
            whole = label && label->width() >= label->sizeHint().width() &&
                    label->height() >= label->sizeHint().height();
            fixed = progress->minimumSize() == progress->maximumSize() &&
                    progress->size() == progress->minimumSize();
            gate_->Open();
        });
        ClickRun();
        QCOMPARE(watch.Seen(), 1);
        QVERIFY2(shown.startsWith(head), qPrintable(shown));
        QVERIFY2(withTimeLeft.match(withLeft).hasMatch(), qPrintable(withLeft));
        QVERIFY(whole);
        QVERIFY(fixed);
        QCOMPARE(Status(), kSuccess);
        QVERIFY(!watch.Hung());
    }

    // The frame's middle on the screen's (or the owner's) middle, once the
    // window manager's frame is known, however late the frame comes; and a
    // place the dialog is moved to afterwards is kept.
    void centredOnScreen()
    {
        // Without a window manager there is no frame to wait for, so `framed` is then true at once
        // and the geometry is checked as it stands.
        const bool underWm = qEnvironmentVariableIsSet("ZARVELO_UNDER_WINDOW_MANAGER");
        // One pixel of difference is allowed, because the centre of a rectangle with an even side
        // falls between two pixels.
        auto centred = [](const QWidget* w, const QRect& area) {
            const QPoint off = w->frameGeometry().center() - area.center();
            return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
        };
        // A title bar: the frame is higher above the window than beside it.
        auto framed = [underWm](const QWidget* w) {
            return !underWm ||
                   w->geometry().top() - w->frameGeometry().top() > w->geometry().left() - w->frameGeometry().left();
        };
        // Only for the failure message: both rectangles in numbers, as they were when the wait ran
        // out.
        auto where = [](const QWidget* w, const QRect& area) {
            const QRect f = w->frameGeometry();
            return QStringLiteral("frame %1,%2 %3x%4 on %5,%6 %7x%8")
                .arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height())
                .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
        };
        QTRY_VERIFY_WITH_TIMEOUT(framed(dlg_.get()), kPatienceMs);
        const QRect screen = dlg_->screen()->availableGeometry();
        QTRY_VERIFY2_WITH_TIMEOUT(centred(dlg_.get(), screen), qPrintable(where(dlg_.get(), screen)), kPatienceMs);

        // The About box over its owner, wherever the owner stands.
        const QPoint moved = screen.topLeft() + QPoint(40, 30);
        // Off the middle of the screen, so that a box centred on its owner can be told from one
        // centred on the screen.
        dlg_->move(moved);
        QTRY_COMPARE_WITH_TIMEOUT(dlg_->frameGeometry().topLeft(), moved, kPatienceMs);
        // Set only at the end of the action: a wait that fails returns early from it and leaves
        // this false.
        bool aboutCentred = false;
        ModalWatch watch([&](QWidget* w) {
            QTRY_VERIFY_WITH_TIMEOUT(framed(w), kPatienceMs);
            QTRY_VERIFY2_WITH_TIMEOUT(centred(w, dlg_->frameGeometry()),
                                      qPrintable(where(w, dlg_->frameGeometry())), kPatienceMs);
            aboutCentred = centred(w, dlg_->frameGeometry());
            w->close();
        });
        QTest::mouseClick(Item<QPushButton>("IDC_INFO"), Qt::LeftButton);
        QCOMPARE(watch.Seen(), 1);
        QVERIFY(aboutCentred);
        // Nothing centred the dialog again behind the user's back meanwhile.
        QCOMPARE(dlg_->frameGeometry().topLeft(), moved);
    }

    // Arrow keys move within a radio group in template order, wrapping, and
    // check the button they reach; the other group stays as it is.
    void arrowKeysMoveWithinTheGroup()
    {
        struct Step {
            const char* from;
            Qt::Key key;
            const char* to;
        };
        // The third and fifth steps wrap, from RC4 to Blowfish and back. The direction group has
        // only two buttons, so one step either way reaches the other.
        const Step steps[] = {
            {"IDC_BLOWFISH", Qt::Key_Right, "IDC_DES"}, {"IDC_DES", Qt::Key_Down, "IDC_GOST"},
            {"IDC_RC4", Qt::Key_Right, "IDC_BLOWFISH"}, {"IDC_LOKI91", Qt::Key_Down, "IDC_RC4"},
            {"IDC_BLOWFISH", Qt::Key_Up, "IDC_RC4"},    {"IDC_GOST", Qt::Key_Left, "IDC_DES"},
            {"IDC_ENCRYPT", Qt::Key_Right, "IDC_DECRYPT"}, {"IDC_DECRYPT", Qt::Key_Down, "IDC_ENCRYPT"},
            {"IDC_ENCRYPT", Qt::Key_Up, "IDC_DECRYPT"},
        };
        for (const Step& s : steps) {
            auto* from = Item<QRadioButton>(s.from);
            QTest::mouseClick(from, Qt::LeftButton);
            const bool algorithms = QByteArray(s.from) != "IDC_ENCRYPT" && QByteArray(s.from) != "IDC_DECRYPT";
            const char* otherGroup = algorithms ? (dlg_->IsChecked(IDC_ENCRYPT) ? "IDC_ENCRYPT" : "IDC_DECRYPT")
                                                : (dlg_->IsChecked(IDC_IDEA) ? "IDC_IDEA" : "IDC_LOKI91");
            // The state is noted and not assumed to be checked: in the direction steps DES is the
            // algorithm left on by the steps before, so the button looked at is an unchecked one,
            // and it must stay so.
            const bool otherWasChecked = Item<QRadioButton>(otherGroup)->isChecked();
            QTest::keyClick(from, s.key);
            QVERIFY2(Item<QRadioButton>(s.to)->isChecked(), s.to);
            QVERIFY2(!from->isChecked(), s.from);
            QCOMPARE(QApplication::focusWidget(), Item<QRadioButton>(s.to));
            QCOMPARE(Item<QRadioButton>(otherGroup)->isChecked(), otherWasChecked);
        }
        // The tab stop follows the checked algorithm.
        QTest::mouseClick(Item<QRadioButton>("IDC_GOST"), Qt::LeftButton);

        // The stop just before the algorithms, so that one Tab must land on the checked button.
        Item<QPushButton>("IDC_BROWSE_TARGET")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Item<QRadioButton>("IDC_GOST"));
        // Right moves from GOST to IDEA. Tab then leaves the whole group for the run button, and
        // going backwards comes in at IDEA, the button now checked.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Item<QPushButton>("IDC_RUN"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), Item<QRadioButton>("IDC_IDEA"));
    }

    // While a run works, before its progress window is up, the window stays
    // awake and takes no input: typing, clicks, the buttons' mnemonics, a
    // drop, "Beenden" and the close box change nothing; an Escape cancels
    // the run, and does not close the dialog.
    void inputWhileARunWorks()
    {
        dlg_->SetProgressDelay(std::chrono::hours(1));
        const QString source = Path("gross.bin"), target = Path("ziel.bin");
        QVERIFY(WriteFile(source, RandomBytes(3 * detail::kChunk)));
        Fill(source, target, QStringLiteral("k"));
        gate_->HoldAfter(detail::kChunk);
        StartRun();
        QTRY_VERIFY_WITH_TIMEOUT(gate_->Held(), kPatienceMs);
        QCOMPARE(Status(), QStringLiteral("Bitte haben Sie Geduld..."));
        QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);

        QTest::keyClicks(Item<QLineEdit>("IDC_TARGET"), QStringLiteral("xyz"));
        QTest::mouseClick(Item<QRadioButton>("IDC_RC4"), Qt::LeftButton);
        QTest::keyClick(dlg_.get(), Qt::Key_E, Qt::AltModifier);
        QTest::mouseClick(Item<QPushButton>("IDC_QUIT"), Qt::LeftButton);
        QTest::keyClick(Item<QLineEdit>("IDC_SOURCE"), Qt::Key_Return);
        dlg_->close();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(Path("anderes.bin"))});
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Item<QLineEdit>("IDC_SOURCE"), &drop);
        QCoreApplication::processEvents();
        QCOMPARE(Item<QLineEdit>("IDC_TARGET")->text(), target);
        QCOMPARE(Item<QLineEdit>("IDC_SOURCE")->text(), source);
        QVERIFY(Item<QRadioButton>("IDC_IDEA")->isChecked());
        QVERIFY(Item<QRadioButton>("IDC_ENCRYPT")->isChecked());
        QVERIFY(dlg_->isVisible());
        QVERIFY(dlg_->IsRunning());

        QTest::keyClick(Item<QLineEdit>("IDC_KEY"), Qt::Key_Escape);
        gate_->Open();
        FinishRun();
        QCOMPARE(Status(), QStringLiteral("Ausführung wurde abgebrochen."));
        QVERIFY(boxes_.isEmpty());
        QVERIFY(!QFile::exists(target));
        QVERIFY(dlg_->isVisible());
        QVERIFY(!QApplication::overrideCursor());
        // The next run is not cancelled by what came before.
        ClickRun();
        QCOMPARE(Status(), kSuccess);
    }

    // The window icon comes at every size of the icon theme, so that a
    // title bar, a task bar and a screen at twice the scale each find one.
    void windowIconAtEverySize()
    {
        QList<QSize> sizes;
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) sizes << QSize(size, size);
        QList<QSize> available = dlg_->windowIcon().availableSizes();
        std::sort(available.begin(), available.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        QCOMPARE(available, sizes);
        QCOMPARE(dlg_->windowIcon().pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64));
    }

    void accessibleNames()
    {
        // The fields take their names from the labels before them, colon included; the browse
        // buttons need names of their own that say which file they are for.
        const std::pair<const char*, QString> named[] = {
            {"IDC_SOURCE", QStringLiteral("Quelldatei:")},
            {"IDC_TARGET", QStringLiteral("Zieldatei:")},
            {"IDC_KEY", QStringLiteral("Schlüssel:")},
            {"IDC_BROWSE_SOURCE", QStringLiteral("Quelldatei wählen")},
            {"IDC_BROWSE_TARGET", QStringLiteral("Zieldatei wählen")},
        };
        for (const auto& [name, expected] : named) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Item<QWidget>(name));
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), expected);
        }
        // The buddy is what links a label to its field, for its mnemonic and for the accessible
        // name. A colon at the end marks the labels that belong to a field.
        for (QLabel* label : dlg_->findChildren<QLabel*>()) {
            if (label->text().endsWith(':')) QVERIFY2(label->buddy(), qPrintable(label->text()));
        }

    }

    // A new status is announced to a screen reader. Qt passes the event on
    // only while an assistive-technology bus is there.
    void statusIsAnnounced()
    {
        QAccessible::setActive(true);
        if (!QAccessible::isActive()) QSKIP("no accessibility bridge on this platform (no AT-SPI bus)");
        // The handler is a plain function pointer, so the lambda cannot capture anything; the list
        // is static for its sake and emptied before use.
        static QList<std::pair<QObject*, QAccessible::Event>> events;
        events.clear();
        const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(
            [](QAccessibleEvent* e) { events.append({e->object(), e->type()}); });
        ClickRun();  // empty fields: the same file
        // The previous handler comes back before the check, since a failing QVERIFY would leave
        // the function without restoring it.
        QAccessible::installUpdateHandler(previous);
        QAccessible::setActive(false);
        QVERIFY(events.contains(std::pair<QObject*, QAccessible::Event>{Item<QLabel>("IDC_STATUS"), QAccessible::Alert}));
    }

    // The frame's top edge on the template's line, the title on it, and the
    // buttons inside below the title: read from the pixels drawn.
    void groupBoxTitleOnTheFrameLine()
    {
        auto* box = dlg_->findChild<QGroupBox*>();
        QVERIFY(box);
        const QImage picture = box->grab().toImage();
        const QRgb background = box->palette().color(box->backgroundRole()).rgb();
        // Rows in the picture count from the top of the group box; adding its position gives rows
        // of the dialog, which `expected` is in.
        const QPoint origin = box->pos();
        // The first row drawn in a column right of the title.
        auto firstDrawnRow = [&](int x) {
            // Gives -1 for a column in which nothing is drawn; the search for the title below
            // passes over those.
            for (int y = 0; y < picture.height(); ++y)
                if (picture.pixel(x, y) != background) return y;
            return -1;
        };
        const QRect expected = dlg_->Units().Rect(7, 89, 317, 30);
        // The column in the middle lies right of the title, so the first thing drawn in it is the
        // frame's line.
        const int frameTop = firstDrawnRow(picture.width() / 2) + origin.y();
        QCOMPARE(frameTop, expected.top());
        QCOMPARE(box->geometry().bottom(), expected.bottom());
        // The title reaches above the line.
        int titleTop = picture.height();
        // The title stands in the left quarter; its highest pixel over all these columns is its
        // top, whatever letter reaches up furthest.
        for (int x = 0; x < picture.width() / 4; ++x) {
            const int y = firstDrawnRow(x);
            if (y >= 0) titleTop = std::min(titleTop, y + origin.y());
        }
        QVERIFY2(titleTop < frameTop, qPrintable(QStringLiteral("title %1, line %2").arg(titleTop).arg(frameTop)));
        // The title sits centred on the line, so half its height hangs below: with the line at 150
        // and a font height of 14 it ends at 157, and a button may then start at 156 or lower.
        const int titleBottom = frameTop + box->fontMetrics().height() / 2;
        for (const char* name : {"IDC_BLOWFISH", "IDC_DES", "IDC_GOST", "IDC_IDEA", "IDC_LOKI91", "IDC_RC4"}) {
            const QRect r = Item<QRadioButton>(name)->geometry();
            QVERIFY2(r.top() > titleBottom - 2 && r.bottom() < expected.bottom(), name);
        }
    }

    // "Open with": the file's full path in the source field.
    void startedWithAFile()
    {
        dlg_->SetStatus(kSuccess.toStdString());
        // A relative name is resolved against the working directory, while the absolute one
        // further down goes in unchanged.
        dlg_->SetSourceFromCommandLine(QStringLiteral("unterordner/brief ä.txt"));
        QCOMPARE(Item<QLineEdit>("IDC_SOURCE")->text(), QDir::current().absoluteFilePath(QStringLiteral("unterordner/brief ä.txt")));
        QVERIFY(Status().isEmpty());
        dlg_->SetSourceFromCommandLine(Path("a.bin"));
        QCOMPARE(Item<QLineEdit>("IDC_SOURCE")->text(), Path("a.bin"));
    }

    void startCallParsing_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("file");
        using A = StartCall::Action;
        QTest::newRow("nothing") << QStringList{} << int(A::Dialog) << QString();
        QTest::newRow("a file") << QStringList{"brief.txt"} << int(A::Dialog) << "brief.txt";
        QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << QString();
        QTest::newRow("help after a file") << QStringList{"brief.txt", "-h"} << int(A::Help) << QString();
        QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << QString();
        QTest::newRow("a file named like an option") << QStringList{"--", "--help"} << int(A::Dialog) << "--help";
        QTest::newRow("a file named -") << QStringList{"-"} << int(A::Dialog) << "-";
        QTest::newRow("unknown option") << QStringList{"-x", "brief.txt"} << int(A::Refused) << QString();
        QTest::newRow("two files") << QStringList{"a", "b"} << int(A::Refused) << QString();
        // Qt's own options are Qt's, wherever they stand, so a call is judged
        // the same before and without a window system.
        QTest::newRow("Qt's options") << QStringList{"-platform", "offscreen", "-reverse", "--style=fusion", "brief.txt"}
                                      << int(A::Dialog) << "brief.txt";
        QTest::newRow("X11's options") << QStringList{"-display", ":0", "brief.txt", "-geometry", "10x10", "-nograb"}
                                       << int(A::Dialog) << "brief.txt";
        QTest::newRow("Qt's options after --") << QStringList{"--", "-style", "fusion", "-x"} << int(A::Dialog) << "-x";
        QTest::newRow("unknown option beside Qt's") << QStringList{"-style", "fusion", "--bogus"} << int(A::Refused)
                                                    << QString();
    }
    void startCallParsing()
    {
        QFETCH(QStringList, words);
        QFETCH(int, action);
        QFETCH(QString, file);
        const StartCall call = ParseStartCall(WithoutQtOptions(words));
        QCOMPARE(int(call.action), action);
        QCOMPARE(QString::fromStdString(call.file), file);
        QCOMPARE(call.message.empty(), action != int(StartCall::Action::Refused));
    }
};

// Creates the application and runs the private slots as tests. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
