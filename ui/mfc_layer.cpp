#include "ui/mfc_layer.h"

#include <QApplication>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <vector>

#include "res/strings.h"

namespace zarvelo {

namespace {

CWinApp* g_app = nullptr;
// The dialogs that exist, so that the quit message can end their loops.
std::vector<CDialog*> g_dialogs;

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The owner of a window created without a parent: the topmost modal window,
// else the active one, else the main window.
QWidget* DefaultOwner(const QWidget* self)
{
    for (QWidget* candidate : {QApplication::activeModalWidget(), QApplication::activeWindow(),
                               static_cast<QWidget*>(AfxGetMainWnd())}) {
        if (candidate && candidate != self && candidate->isVisible()) return candidate;
    }
    return nullptr;
}

}  // namespace

QString LoadResourceString(int id) { return FromUtf8(FindStringResource(id)); }

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp()
{
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

CDialog* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

int AfxWinMain(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarvelo"));
    QApplication::setApplicationVersion(FromUtf8(kVersionBlock.Find("ProductVersion")));
    QApplication::setOrganizationName(FromUtf8(kVersionBlock.Find("CompanyName")));
    QGuiApplication::setDesktopFileName(QStringLiteral("de.zarvelo.Zarvelo"));
    if (CWinApp* app = AfxGetApp()) app->InitInstance();
    // The program sets no exit code of its own.
    return 0;
}

void AfxPostQuitMessage(int)
{
    QMetaObject::invokeMethod(
        qApp,
        [] {
            const std::vector<CDialog*> running = g_dialogs;
            for (CDialog* dialog : running)
                if (std::find(g_dialogs.begin(), g_dialogs.end(), dialog) != g_dialogs.end() && dialog->isVisible())
                    dialog->EndDialog(-1);
        },
        Qt::QueuedConnection);
}

QString CEdit::GetWindowText() const { return m_edit->text(); }

void CEdit::SetWindowText(const QString& text) { m_edit->setText(text); }

CMenu::CMenu(QWidget* owner, std::function<void(unsigned)> onCommand)
    : m_menu(new QMenu(owner)), m_onCommand(std::move(onCommand))
{
}

void CMenu::AppendMenu(unsigned flags, unsigned id, const QString& text)
{
    if (flags & MF_SEPARATOR) {
        m_menu->addSeparator();
        return;
    }
    QAction* action = m_menu->addAction(text);
    action->setData(id);
    QObject::connect(action, &QAction::triggered, m_menu, [this, id] { m_onCommand(id); });
}

void CMenu::TrackPopupMenu(const QPoint& globalPos) { m_menu->exec(globalPos); }

void DDX_Control(CDataExchange* pDX, int id, CEdit& control)
{
    auto* edit = qobject_cast<QLineEdit*>(pDX->m_dialog.GetDlgItem(id));
    Q_ASSERT_X(edit, "DDX_Control", "the template has no edit field with this identifier");
    control.Attach(edit);
}

CDialog::CDialog(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId)
{
    g_dialogs.push_back(this);
}

CDialog::~CDialog()
{
    while (m_waitDepth > 0) EndWaitCursor();
    std::erase(g_dialogs, this);
}

int CDialog::DoModal()
{
    if (!parentWidget()) {
        if (QWidget* owner = DefaultOwner(this)) setParent(owner, windowFlags());
    }
    if (!Build()) return -1;
    InitDialog();
    return exec();
}

bool CDialog::Create()
{
    if (!Build()) return false;
    InitDialog();
    show();
    return true;
}

void CDialog::EndDialog(int result) { done(result); }

void CDialog::InitDialog()
{
    if (!OnInitDialog()) return;
    for (const DialogControl& c : m_template->controls) {
        if (c.Has(style::WS_TABSTOP) && c.id != IDC_STATIC) {
            GetDlgItem(c.id)->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool CDialog::OnInitDialog()
{
    CDataExchange dx(*this);
    DoDataExchange(&dx);
    return true;
}

bool CDialog::Build()
{
    if (m_template) return true;
    const DialogTemplate* t = FindDialogTemplate(m_templateId);
    if (!t) return false;
    m_template = t;

    const QFont font = DialogFont(t->fontFace, t->pointSize);
    setFont(font);
    m_units.emplace(font);
    setWindowTitle(FromUtf8(t->caption));

    // A window with its own task-bar button is a main window to the desktop.
    Qt::WindowFlags flags = (t->exStyle & style::WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (t->Has(style::WS_CAPTION)) flags |= Qt::WindowTitleHint;
    if (t->Has(style::WS_SYSMENU)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    // A modal frame cannot be resized.
    setFixedSize(m_units->Size(t->cx, t->cy));

    if (t->Has(style::WS_SYSMENU)) {
        m_sysMenu = std::make_unique<CMenu>(this, [this](unsigned id) { OnSysCommand(id, 0); });
        m_sysMenu->AppendMenu(MF_STRING, SC_CLOSE, QStringLiteral("&Schließen\tAlt+F4"));
    }

    // A radio group runs from one control with WS_GROUP to the next.
    QButtonGroup* group = nullptr;
    for (const DialogControl& c : t->controls) {
        if (c.Has(style::WS_GROUP)) group = nullptr;
        QWidget* w = CreateControl(c, group);
        w->setGeometry(m_units->Rect(c.x, c.y, c.cx, c.cy));
        w->setVisible(c.Has(style::WS_VISIBLE));
        if (!c.name.empty()) w->setObjectName(FromUtf8(c.name));
        if (c.id != IDC_STATIC) m_items[c.id] = w;
    }
    return true;
}

QWidget* CDialog::CreateControl(const DialogControl& c, QButtonGroup*& group)
{
    const QString text = FromUtf8(c.text);
    const int id = c.id;
    // Controls without WS_TABSTOP still take the focus when clicked.
    const Qt::FocusPolicy focus = c.Has(style::WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;

    switch (c.Kind()) {
    case ControlKind::PushButton: {
        auto* b = new QPushButton(text, this);
        // There is no default push button: Enter outside a push button is IDOK.
        b->setAutoDefault(false);
        b->setFocusPolicy(focus);
        if (id != IDC_STATIC) connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id, BN_CLICKED); });
        return b;
    }
    case ControlKind::RadioButton: {
        auto* b = new QRadioButton(text, this);
        if (!group) {
            group = new QButtonGroup(this);
            group->setExclusive(true);
        }
        group->addButton(b, id);
        b->setFocusPolicy(focus);
        if (id != IDC_STATIC) connect(b, &QRadioButton::clicked, this, [this, id] { OnCommand(id, BN_CLICKED); });
        return b;
    }
    case ControlKind::GroupBox: {
        auto* g = new QGroupBox(text, this);
        g->setFocusPolicy(Qt::NoFocus);
        return g;
    }
    case ControlKind::Edit: {
        auto* e = new QLineEdit(text, this);
        e->setFrame(c.Has(style::WS_BORDER));
        if (c.Has(style::ES_PASSWORD)) e->setEchoMode(QLineEdit::Password);
        e->setFocusPolicy(focus);
        if (id != IDC_STATIC)
            connect(e, &QLineEdit::textChanged, this, [this, id] { OnCommand(id, EN_CHANGE); });
        return e;
    }
    case ControlKind::Static: break;
    }
    // SS_LEFT: left-aligned from the top, wrapped at word boundaries.
    auto* l = new QLabel(text, this);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

QWidget* CDialog::GetDlgItem(int id) const
{
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

void CDialog::SetDlgItemText(int id, const QString& text)
{
    // Labels, fields and buttons all keep their text in the "text" property.
    if (QWidget* w = GetDlgItem(id)) w->setProperty("text", text);
}

unsigned CDialog::IsDlgButtonChecked(int id) const
{
    auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CDialog::CheckDlgButton(int id, unsigned check)
{
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) button->setChecked(check == BST_CHECKED);
}

CMenu* CDialog::GetSystemMenu(bool) { return m_sysMenu.get(); }

void CDialog::BeginWaitCursor()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++m_waitDepth;
}

void CDialog::EndWaitCursor()
{
    if (m_waitDepth == 0) return;
    --m_waitDepth;
    QApplication::restoreOverrideCursor();
}

int CDialog::MessageBox(const QString& text, const QString& caption, unsigned)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, this);
    // The box shows the arrow even while its owner waits, as a box of its own
    // window class would; the wait cursor comes back when it closes.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting) QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    if (s_messageBoxHook)
        s_messageBoxHook(box);
    else
        box.exec();
    if (waiting) QApplication::restoreOverrideCursor();
    return IDOK;
}

void CDialog::OnSysCommand(unsigned id, std::intptr_t)
{
    if ((id & 0xFFF0) == SC_CLOSE) close();
}

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnCommand(int id, int code)
{
    if (code != BN_CLICKED) return false;
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

void CDialog::reject() { OnCommand(IDCANCEL, BN_CLICKED); }

void CDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    // A push button with the focus is pressed; anywhere else Enter means IDOK,
    // since there is no default push button.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
        button->click();
    else
        OnCommand(IDOK, BN_CLICKED);
}

void CDialog::contextMenuEvent(QContextMenuEvent* event)
{
    // The desktop draws the window's frame, so the system menu opens from the
    // dialog's own area instead.
    if (m_sysMenu) m_sysMenu->TrackPopupMenu(event->globalPos());
}

CFileDialog::CFileDialog(bool openFileDialog, unsigned flags, QWidget* parent)
    : m_dialog(parent ? parent : DefaultOwner(nullptr))
{
    m_dialog.setAcceptMode(openFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Without OFN_FILEMUSTEXIST a name that does not exist yet may be typed.
    m_dialog.setFileMode((flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    m_dialog.setOption(QFileDialog::DontConfirmOverwrite, !(flags & OFN_OVERWRITEPROMPT));
    // The desktops' own open dialogs accept existing files only.
    m_dialog.setOption(QFileDialog::DontUseNativeDialog, true);
}

int CFileDialog::DoModal()
{
    const int result = s_modalHook ? s_modalHook(m_dialog) : m_dialog.exec();
    return result == QDialog::Accepted ? IDOK : IDCANCEL;
}

QString CFileDialog::GetPathName() const { return m_dialog.selectedFiles().value(0); }

}  // namespace zarvelo
