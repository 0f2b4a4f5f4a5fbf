#include "ui/cipher_dlg.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QProgressDialog>
#include <QUrl>

#include <algorithm>
#include <optional>

#include "core/secure_wipe.h"
#include "core/texts.h"
#include "res/resource.h"
#include "res/zarvelo.xpm"
#include "ui/about_dlg.h"

namespace zarvelo {

namespace {

constexpr CommandEntry<CCipherDlg> kMainMessageMap[] = {
    {IDC_QUIT, BN_CLICKED, &CCipherDlg::OnQuit},
    {IDC_INFO, BN_CLICKED, &CCipherDlg::OnInfo},
    {IDC_BROWSE_SOURCE, BN_CLICKED, &CCipherDlg::OnBrowseSource},
    {IDC_BROWSE_TARGET, BN_CLICKED, &CCipherDlg::OnBrowseTarget},
    {IDC_RUN, BN_CLICKED, &CCipherDlg::OnRun},
    {IDC_SOURCE, EN_CHANGE, &CCipherDlg::OnEditChange},
    {IDC_KEY, EN_CHANGE, &CCipherDlg::OnEditChange},
    {IDC_TARGET, EN_CHANGE, &CCipherDlg::OnEditChange},
};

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

}  // namespace

CCipherDlg::CCipherDlg(QWidget* pParent) : CDialog(IDD_MAIN_DIALOG, pParent), m_hIcon(QPixmap(zarvelo_xpm)) {}

CCipherDlg::~CCipherDlg() = default;

void CCipherDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_KEY, m_editKey);
    DDX_Control(pDX, IDC_SOURCE, m_editSource);
    DDX_Control(pDX, IDC_TARGET, m_editTarget);
}

bool CCipherDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(false)) {
        const QString strAboutMenu = LoadResourceString(IDS_ABOUTBOX);
        if (!strAboutMenu.isEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    // One icon serves as the big and the small one.
    setWindowIcon(m_hIcon);

    CheckDlgButton(IDC_ENCRYPT, BST_CHECKED);
    CheckDlgButton(IDC_IDEA, BST_CHECKED);

    m_editSource.Widget()->installEventFilter(this);
    m_editTarget.Widget()->installEventFilter(this);
    return true;
}

bool CCipherDlg::OnCommand(int id, int code)
{
    return DispatchCommand<CCipherDlg>(*this, kMainMessageMap, id, code) || CDialog::OnCommand(id, code);
}

void CCipherDlg::OnSysCommand(unsigned id, std::intptr_t lParam)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX)
        ShowAboutBox();
    else
        CDialog::OnSysCommand(id, lParam);
}

void CCipherDlg::ShowAboutBox()
{
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}

void CCipherDlg::OnInfo() { ShowAboutBox(); }

void CCipherDlg::OnQuit() { AfxPostQuitMessage(0); }

void CCipherDlg::OnBrowseSource() { Browse(m_editSource); }

void CCipherDlg::OnBrowseTarget() { Browse(m_editTarget); }

void CCipherDlg::Browse(CEdit& field)
{
    // The open form for the target too; a name that does not exist yet may be typed.
    CFileDialog dlg(true, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    if (dlg.DoModal() == IDOK) field.SetWindowText(dlg.GetPathName());
}

void CCipherDlg::OnEditChange() { SetDlgItemText(IDC_STATUS, QString()); }

void CCipherDlg::OnRun()
{
    // A run is synchronous, but its progress window lets events through; a
    // click that slips past the window's modality must not start a second run.
    if (m_running) return;
    m_running = true;
    ExecuteRun(*this);
    m_running = false;
}

bool CCipherDlg::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || (edit != m_editSource.Widget() && edit != m_editTarget.Widget()))
        return CDialog::eventFilter(watched, event);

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
            edit->setText(*path);
            return true;
        }
        break;
    }
    default: break;
    }
    return CDialog::eventFilter(watched, event);
}

std::string CCipherDlg::ReadText(Field field)
{
    const CEdit& edit = field == Field::Source ? m_editSource : field == Field::Target ? m_editTarget : m_editKey;
    QByteArray utf8 = edit.GetWindowText().toUtf8();
    std::string text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    SecureWipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return text;
}

void CCipherDlg::SetStatus(const std::string& text)
{
    CloseProgress();
    SetDlgItemText(IDC_STATUS, QString::fromStdString(text));
    // The run handles no events until it ends; paint the line now so that
    // "Bitte haben Sie Geduld..." is seen while it works.
    GetDlgItem(IDC_STATUS)->repaint();
}

void CCipherDlg::ShowMessage(const std::string& text, const std::string& caption)
{
    CloseProgress();
    MessageBox(QString::fromStdString(text), QString::fromStdString(caption), MB_OK);
}

void CCipherDlg::BeginWait() { BeginWaitCursor(); }

void CCipherDlg::EndWait()
{
    CloseProgress();
    EndWaitCursor();
}

bool CCipherDlg::IsChecked(int buttonId) { return IsDlgButtonChecked(buttonId) == BST_CHECKED; }

ProgressFn CCipherDlg::Progress()
{
    m_runClock.start();
    return [this](std::uint64_t done, std::uint64_t total) { return ReportProgress(done, total); };
}

bool CCipherDlg::ReportProgress(std::uint64_t done, std::uint64_t total)
{
    if (!m_progress) {
        if (m_runClock.elapsed() < s_progressDelay.count()) return true;
        m_progress = std::make_unique<QProgressDialog>(QString::fromUtf8(texts::kStatusWorking),
                                                       QStringLiteral("Abbrechen"), 0, kProgressSteps, this);
        m_progress->setWindowTitle(windowTitle());
        m_progress->setWindowModality(Qt::ApplicationModal);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setMinimumDuration(0);
        m_progress->show();
        // The cancel button must look clickable under the run's wait cursor.
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    }
    if (total > 0)
        m_progress->setValue(static_cast<int>(std::min(done, total) * kProgressSteps / total));
    else
        m_progress->setRange(0, 0);
    // Keeps the window painted and lets its cancel button be pressed; the
    // modality keeps every other window of the program from input.
    QCoreApplication::processEvents();
    return !m_progress->wasCanceled();
}

void CCipherDlg::CloseProgress()
{
    // The transform has returned once the run reports anything.
    if (!m_progress) return;
    m_progress.reset();
    QApplication::restoreOverrideCursor();
}

}  // namespace zarvelo
