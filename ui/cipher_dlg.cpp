#include "ui/cipher_dlg.h"

#include <QAccessible>
#include <QApplication>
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

#include "core/messages.h"
#include "core/secure_wipe.h"
#include "res/resource.h"
#include "res/strings.h"
#include "ui/about_dlg.h"
#include "ui/modal.h"
#include "ui/program_icon.h"

namespace zarvelo {

namespace {

// The progress bar's resolution; sizes of files do not fit its int range.
constexpr int kProgressSteps = 1000;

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

    m_editSource->installEventFilter(this);
    m_editTarget->installEventFilter(this);
    m_editSource->setFocus(Qt::OtherFocusReason);
}

CCipherDlg::~CCipherDlg()
{
    CloseProgress();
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
    // A run is synchronous, but it lets events through to keep the window
    // painted; a click that slips past must not start a second run.
    if (m_running) return;
    m_running = true;
    qApp->installEventFilter(this);
    ExecuteRun(*this);
    qApp->removeEventFilter(this);
    m_running = false;
}

bool CCipherDlg::eventFilter(QObject* watched, QEvent* event)
{
    // While a transform runs without its progress window, the dialog takes
    // no input; an Escape cancels the run, as it will once the window is up.
    if (m_running && m_runClock.isValid() && !m_progress && event->isInputEvent()) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            m_cancelRequested = true;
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

std::string CCipherDlg::ReadText(Field field)
{
    const QLineEdit* edit = field == Field::Source ? m_editSource : field == Field::Target ? m_editTarget : m_editKey;
    QByteArray utf8 = edit->text().toUtf8();
    std::string text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    SecureWipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return text;
}

void CCipherDlg::SetStatus(const std::string& text)
{
    CloseProgress();
    m_status->setText(QString::fromStdString(text));
    // A screen reader says the new status without the focus going there.
    QAccessibleEvent announce(m_status, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
    // The run handles no events until it ends; paint the line now so that
    // "Bitte haben Sie Geduld..." is seen while it works.
    m_status->repaint();
}

void CCipherDlg::ShowMessage(const std::string& text, const std::string& caption)
{
    CloseProgress();
    ShowMessageBox(this, QString::fromStdString(text), QString::fromStdString(caption));
}

void CCipherDlg::BeginWait() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void CCipherDlg::EndWait()
{
    CloseProgress();
    QApplication::restoreOverrideCursor();
}

bool CCipherDlg::IsChecked(int buttonId)
{
    const auto* button = Control<QRadioButton>(buttonId);
    return button && button->isChecked();
}

ProgressFn CCipherDlg::Progress()
{
    m_cancelRequested = false;
    m_runClock.start();
    return [this](std::uint64_t done, std::uint64_t total) { return ReportProgress(done, total); };
}

bool CCipherDlg::ReportProgress(std::uint64_t done, std::uint64_t total)
{
    if (!m_progress) {
        // Keeps the window painted and hears an Escape; the filter keeps
        // every other input from the dialog.
        QCoreApplication::processEvents();
        if (m_cancelRequested) return false;
        if (m_runClock.elapsed() < m_progressDelay.count()) return true;
        m_progress = std::make_unique<QProgressDialog>(QString::fromUtf8(messages::kStatusWorking),
                                                       QStringLiteral("Abbrechen"), 0, kProgressSteps, this);
        m_progress->setWindowTitle(windowTitle());
        m_progress->setWindowModality(Qt::ApplicationModal);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setMinimumDuration(0);
        UseFixedFrame(*m_progress);
        m_progress->show();
        // The cancel button must look clickable under the run's wait cursor.
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    }
    if (total > 0)
        m_progress->setValue(static_cast<int>(std::min(done, total) * kProgressSteps / total));
    else
        m_progress->setRange(0, 0);
    // Lets the cancel button be pressed; the modality keeps every other
    // window of the program from input.
    QCoreApplication::processEvents();
    return !m_progress->wasCanceled();
}

void CCipherDlg::CloseProgress()
{
    // The transform has returned once the run reports anything.
    m_runClock.invalidate();
    if (!m_progress) return;
    m_progress.reset();
    QApplication::restoreOverrideCursor();
}

}  // namespace zarvelo
