#include "ui/cipher_dlg.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include <algorithm>
#include <optional>

#include "core/key/secure_wipe.h"
#include "dialog/dialog_request.h"
#include "core/run/messages.h"
#include "res/resource.h"
#include "res/strings.h"
#include "ui/about_dlg.h"
#include "ui/background_run.h"
#include "ui/modal.h"
#include "ui/program_icon.h"

namespace zarvelo {

namespace {

// The progress bar's resolution; sizes of files do not fit its int range.
constexpr int kProgressSteps = 1000;

// Often enough for the figures to move, seldom enough to cost nothing.
constexpr auto kProgressTextEvery = std::chrono::milliseconds(250);

// The local file of a drop from a file manager; the first, if several.
std::optional<QString> DroppedFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return std::nullopt;
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile()) return std::nullopt;
    return url.toLocalFile();
}

// A drop only names the file: never accept a move, or the file manager
// would delete what it thinks we took.
bool AcceptAsReference(QDropEvent* event)
{
    for (Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    return false;
}

// What a user does to a window: keys, the mouse, mnemonics, input methods
// and drops.
bool IsUserInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return event->isInputEvent();
    }
}

// A field's text as the run takes it: UTF-8, as the desktop gives it.
std::string Utf8(const QLineEdit* field)
{
    QByteArray utf8 = field->text().toUtf8();
    std::string text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    SecureWipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return text;
}

// The folder of a field's path, if that folder exists.
std::optional<QString> FolderOf(const QString& path)
{
    if (path.isEmpty()) return std::nullopt;
    const QDir folder = QFileInfo(path).absoluteDir();
    if (!folder.exists()) return std::nullopt;
    return folder.absolutePath();
}

}  // namespace

CCipherDlg::CCipherDlg(QWidget* parent)
    : TemplateDialog(kMainDialogTemplate, parent),
      m_editKey(Control<QLineEdit>(IDC_KEY)),
      m_editSource(Control<QLineEdit>(IDC_SOURCE)),
      m_editTarget(Control<QLineEdit>(IDC_TARGET)),
      m_status(Control<QLabel>(IDC_STATUS)),
      m_hIcon(ProgramIcon())
{
    const QString aboutItem = QString::fromUtf8(FindStringResource(IDS_ABOUTBOX).data());
    if (QMenu* menu = SystemMenu(); menu && !aboutItem.isEmpty()) {
        menu->addSeparator();
        menu->addAction(aboutItem, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    }
    // One icon serves as the big and the small one.
    setWindowIcon(m_hIcon);

    connect(Control<QPushButton>(IDC_QUIT), &QPushButton::clicked, this, &CCipherDlg::OnQuit);
    connect(Control<QPushButton>(IDC_INFO), &QPushButton::clicked, this, &CCipherDlg::OnInfo);
    connect(Control<QPushButton>(IDC_BROWSE_SOURCE), &QPushButton::clicked, this, &CCipherDlg::OnBrowseSource);
    connect(Control<QPushButton>(IDC_BROWSE_TARGET), &QPushButton::clicked, this, &CCipherDlg::OnBrowseTarget);
    connect(Control<QPushButton>(IDC_RUN), &QPushButton::clicked, this, &CCipherDlg::OnRun);
    for (QLineEdit* field : {m_editSource, m_editKey, m_editTarget})
        connect(field, &QLineEdit::textChanged, this, &CCipherDlg::OnEditChange);

    // The "..." buttons say nothing by themselves to a screen reader.
    for (auto [id, name] : {std::pair{IDC_BROWSE_SOURCE, "Quelldatei wählen"}, {IDC_BROWSE_TARGET, "Zieldatei wählen"}}) {
        Control<QPushButton>(id)->setAccessibleName(QString::fromUtf8(name));
        Control<QPushButton>(id)->setToolTip(QString::fromUtf8(name));
    }

    Control<QRadioButton>(IDC_ENCRYPT)->setChecked(true);
    Control<QRadioButton>(IDC_IDEA)->setChecked(true);

    // Drops on the two path fields, and while a run goes, all input.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    installEventFilter(this);
    m_editSource->setFocus(Qt::OtherFocusReason);

    m_progressTimer.setSingleShot(true);
    connect(&m_progressTimer, &QTimer::timeout, this, &CCipherDlg::ShowProgress);
    m_progressTextTimer.setInterval(kProgressTextEvery);
    connect(&m_progressTextTimer, &QTimer::timeout, this, &CCipherDlg::ShowProgressText);
}

CCipherDlg::~CCipherDlg()
{
    // A run still going (the program ends) is cancelled and waited for.
    m_run.reset();
    CloseProgress();
    if (m_waiting) QApplication::restoreOverrideCursor();
}

void CCipherDlg::SetSourceFromCommandLine(const QString& file)
{
    SetFieldText(m_editSource, QFileInfo(file).absoluteFilePath());
}

void CCipherDlg::OnSysCommand(unsigned id)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX) ShowAboutBox();
}

void CCipherDlg::ShowAboutBox()
{
    CAboutDlg dlgAbout(this);
    dlgAbout.exec();
}

void CCipherDlg::OnInfo() { ShowAboutBox(); }

// The program ends with the dialog.
void CCipherDlg::OnQuit() { done(0); }

void CCipherDlg::OnBrowseSource() { Browse(m_editSource, m_editTarget); }

void CCipherDlg::OnBrowseTarget() { Browse(m_editTarget, m_editSource); }

void CCipherDlg::Browse(QLineEdit* field, const QLineEdit* other)
{
    const QString folder = FolderOf(field->text()).value_or(FolderOf(other->text()).value_or(QDir::currentPath()));
    // The open form for the target too; a name that does not exist yet may be typed.
    if (std::optional<QString> chosen = ChooseFile(this, folder)) SetFieldText(field, *chosen);
}

void CCipherDlg::SetFieldText(QLineEdit* field, const QString& text)
{
    field->setText(text);
    // Qt says nothing of a text set to what it was; the status goes all the same.
    OnEditChange();
}

void CCipherDlg::OnEditChange() { m_status->clear(); }

void CCipherDlg::OnRun()
{
    // One run at a time; the click of a button that input reached anyway
    // starts none.
    if (m_run) return;
    SetStatus(messages::kStatusWorking);
    // The fields, read once; the run takes them from here.
    RunRequest request =
        DialogRequest(Utf8(m_editSource), Utf8(m_editTarget), [this](int id) { return IsChecked(id); });
    QByteArray key = m_editKey->text().toUtf8();
    KeyInput typed = TypedKey(std::string_view(key.constData(), static_cast<std::size_t>(key.size())));
    SecureWipe(key.data(), static_cast<std::size_t>(key.size()));

    m_done = m_total = 0;
    m_run = std::make_unique<BackgroundRun>(std::move(request), std::move(typed), m_files);
    connect(m_run.get(), &BackgroundRun::workBegins, this, &CCipherDlg::OnWorkBegins);
    connect(m_run.get(), &BackgroundRun::progress, this, &CCipherDlg::OnProgress);
    connect(m_run.get(), &BackgroundRun::finished, this, &CCipherDlg::OnRunEnded);
    m_run->Start();
}

// The refusals are behind: from here the run shows that it works, as the
// original did with its wait cursor, and a long one its progress.
void CCipherDlg::OnWorkBegins()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    m_waiting = true;
    m_workBegan = std::chrono::steady_clock::now();
    m_progressTimer.start(m_progressDelay);
}

void CCipherDlg::OnProgress(std::uint64_t done, std::uint64_t total)
{
    m_done = done;
    m_total = total;
    if (!m_progress) return;
    if (total > 0)
        m_progress->setValue(static_cast<int>(std::min(done, total) * kProgressSteps / total));
    else
        m_progress->setRange(0, 0);
}

void CCipherDlg::ShowProgress()
{
    if (!m_run || m_progress) return;
    m_progress = std::make_unique<QProgressDialog>(QString::fromUtf8(messages::kStatusWorking),
                                                   QStringLiteral("Abbrechen"), 0, kProgressSteps, this);
    m_progress->setWindowTitle(windowTitle());
    m_progress->setWindowModality(Qt::ApplicationModal);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(0);
    UseFixedFrame(*m_progress);
    connect(m_progress.get(), &QProgressDialog::canceled, this, [this] {
        if (m_run) m_run->Cancel();
    });
    OnProgress(m_done, m_total);
    ShowProgressText();
    m_progressTextTimer.start();
    m_progress->show();
    // The cancel button must look clickable under the run's wait cursor.
    QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
}

void CCipherDlg::ShowProgressText()
{
    if (!m_progress) return;
    const QString text =
        QString::fromStdString(ProgressWindowText(m_done, m_total, std::chrono::steady_clock::now() - m_workBegan));
    if (text == m_progress->labelText()) return;
    m_progress->setLabelText(text);
    GrowFixedFrame(*m_progress);
}

void CCipherDlg::CloseProgress()
{
    m_progressTimer.stop();
    m_progressTextTimer.stop();
    if (!m_progress) return;
    m_progress.reset();
    QApplication::restoreOverrideCursor();
}

// The outcome as the original showed it: the status, then the box, and the
// wait cursor goes only once the box is closed.
void CCipherDlg::OnRunEnded()
{
    const RunOutcome outcome = m_run->outcome();
    CloseProgress();
    SetStatus(outcome.status);
    if (outcome.showMessage) {
        ShowMessage(OutcomeBoxText(outcome, m_run->request()), outcome.caption);
    }
    if (m_waiting) QApplication::restoreOverrideCursor();
    m_waiting = false;
    // Not in its own signal's handler: deleted once the event loop is back.
    m_run.release()->deleteLater();
    emit RunFinished();
}

bool CCipherDlg::eventFilter(QObject* watched, QEvent* event)
{
    // While a run goes, the dialog takes no input; an Escape cancels the
    // run, as it does in the progress window.
    if (m_run && IsUserInput(event)) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            m_run->Cancel();
        return true;
    }
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || (edit != m_editSource && edit != m_editTarget)) return TemplateDialog::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (DroppedFile(drag->mimeData()) && AcceptAsReference(drag)) return true;
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::optional<QString> path = DroppedFile(drop->mimeData());
        if (path && AcceptAsReference(drop)) {
            SetFieldText(edit, *path);
            return true;
        }
        break;
    }
    default: break;
    }
    return TemplateDialog::eventFilter(watched, event);
}

void CCipherDlg::closeEvent(QCloseEvent* event)
{
    if (m_run) {
        event->ignore();
        return;
    }
    TemplateDialog::closeEvent(event);
}

void CCipherDlg::reject()
{
    if (!m_run) TemplateDialog::reject();
}

void CCipherDlg::accept()
{
    if (!m_run) TemplateDialog::accept();
}

void CCipherDlg::SetStatus(const std::string& text)
{
    m_status->setText(QString::fromStdString(text));
    // A screen reader says the new status without the focus going there.
    QAccessibleEvent announce(m_status, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
}

void CCipherDlg::ShowMessage(const std::string& text, const std::string& caption)
{
    ShowMessageBox(this, QString::fromStdString(text), QString::fromStdString(caption));
}

bool CCipherDlg::IsChecked(int buttonId) const
{
    const auto* button = Control<QRadioButton>(buttonId);
    return button && button->isChecked();
}

}  // namespace zarvelo
