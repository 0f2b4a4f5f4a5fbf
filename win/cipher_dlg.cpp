#include "win/cipher_dlg.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <vector>

#include "core/key/secure_wipe.h"
#include "core/run/messages.h"
#include "dialog/dialog_request.h"
#include "res/dialogs.h"
#include "res/resource.h"
#include "res/strings.h"
#include "win/about_dlg.h"
#include "win/background_run.h"
#include "win/centre_window.h"
#include "win/dialog_template.h"
#include "win/progress_window.h"
#include "core/files/wide_text.h"

namespace zarvelo {

namespace {

constexpr UINT_PTR kTimerShowProgress = 1;
// The figures of the progress window are redrawn on this beat, not at every
// chunk, and also while the run is stalled: the time left grows then.
constexpr UINT_PTR kTimerProgressText = 2;
constexpr UINT kProgressTextEvery = 250;  // ms: the figures move, and it costs nothing

// What a user does to a control: keys, the mouse, input methods. Moving the
// mouse is not among them, so that the cursor still shows the wait.
bool IsUserInput(UINT message)
{
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return true;
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) return message != WM_MOUSEMOVE;
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_CHAR:
    case WM_CONTEXTMENU:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
    case WM_UNDO: return true;
    default: return false;
    }
}

// The folder of a field's path, if that folder exists: relative paths count
// from the current folder, as the run takes them.
std::optional<std::wstring> FolderOf(const std::wstring& path)
{
    if (path.empty()) return std::nullopt;
    std::vector<wchar_t> full(32768);
    wchar_t* name = nullptr;
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), &name);
    if (n == 0 || n >= full.size()) return std::nullopt;
    std::wstring folder(full.data(), name ? static_cast<std::size_t>(name - full.data()) : n);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return folder;
}

std::wstring CurrentFolder()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    return n > 0 && n < buffer.size() ? std::wstring(buffer.data(), n) : std::wstring();
}

template <typename T>
struct Released {
    T* p = nullptr;
    ~Released()
    {
        if (p) p->Release();
    }
};

// The system's file dialog, the open form, starting in `folder`; a name
// that does not exist yet may be typed. The full path of the chosen file.
std::optional<std::wstring> ChooseFile(HWND owner, const std::wstring& folder)
{
    if (WinSeams::chooseFile) return WinSeams::chooseFile(folder);
    Released<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    dialog.p->SetOptions((options | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR) & ~FOS_FILEMUSTEXIST);
    Released<IShellItem> start;
    if (!folder.empty() && SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(&start.p))))
        dialog.p->SetFolder(start.p);
    if (FAILED(dialog.p->Show(owner))) return std::nullopt;
    Released<IShellItem> chosen;
    if (FAILED(dialog.p->GetResult(&chosen.p))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(chosen.p->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    std::wstring result(path);
    CoTaskMemFree(path);
    return result;
}

}  // namespace

CCipherDlg::CCipherDlg(HINSTANCE instance) : m_hInstance(instance)
{
    // The big and the small icon at the sizes the system draws them, so
    // that neither is scaled from the other.
    m_hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    m_hSmallIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

CCipherDlg::~CCipherDlg()
{
    // A run still going (the program ends) is cancelled and waited for.
    m_run.reset();
    m_progress.reset();
    if (m_hWnd) DestroyWindow(m_hWnd);
    if (m_hIcon) DestroyIcon(m_hIcon);
    if (m_hSmallIcon) DestroyIcon(m_hSmallIcon);
}

INT_PTR CCipherDlg::DoModal()
{
    const InMemoryTemplate layout(kMainDialogTemplate);
    const INT_PTR result =
        DialogBoxIndirectParamW(m_hInstance, layout.Get(), nullptr, DlgProc, reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    return result;
}

HWND CCipherDlg::Create()
{
    const InMemoryTemplate layout(kMainDialogTemplate);
    return CreateDialogIndirectParamW(m_hInstance, layout.Get(), nullptr, DlgProc, reinterpret_cast<LPARAM>(this));
}

HWND CCipherDlg::ProgressHwnd() const { return m_progress ? m_progress->hwnd() : nullptr; }

INT_PTR CALLBACK CCipherDlg::DlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CCipherDlg*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
        self->m_hWnd = hwnd;
        self->OnInitDialog();
        // The focus to the first tab stop, the source field.
        return TRUE;
    }
    auto* self = reinterpret_cast<CCipherDlg*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return FALSE;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
        return FALSE;
    }
    return self->OnMessage(message, wParam, lParam);
}

// While a run goes, the dialog's controls take no input; an Escape cancels
// the run, as it does in the progress window.
LRESULT CALLBACK CCipherDlg::ControlInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR self)
{
    auto* dlg = reinterpret_cast<CCipherDlg*>(self);
    if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, ControlInput, 0);
    if (dlg->IsRunning() && IsUserInput(message)) {
        if (message == WM_KEYDOWN && wParam == VK_ESCAPE) dlg->m_run->Cancel();
        return 0;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

void CCipherDlg::OnInitDialog()
{
    const std::string_view aboutItem = FindStringResource(IDS_ABOUTBOX);
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE); menu && !aboutItem.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, WideFromUtf8(aboutItem).c_str());
    }
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    CheckDlgButton(m_hWnd, IDC_ENCRYPT, BST_CHECKED);
    CheckDlgButton(m_hWnd, IDC_IDEA, BST_CHECKED);

    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SetWindowSubclass(child, ControlInput, 0, reinterpret_cast<DWORD_PTR>(this));
    // The "..." buttons say nothing by themselves: the name a screen reader
    // says, and the tooltip.
    if (HWND tips = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, m_hInstance, nullptr)) {
        for (auto [id, name] : {std::pair{IDC_BROWSE_SOURCE, L"Quelldatei wählen"},
                                std::pair{IDC_BROWSE_TARGET, L"Zieldatei wählen"}}) {
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = m_hWnd;
            tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(m_hWnd, id));
            tool.lpszText = const_cast<wchar_t*>(name);
            SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
    DragAcceptFiles(m_hWnd, TRUE);
    CentreWindow(m_hWnd, nullptr);
    if (!m_startSource.empty()) SetFieldText(IDC_SOURCE, m_startSource);
}

void CCipherDlg::SetSourceFromCommandLine(const std::wstring& file)
{
    std::vector<wchar_t> full(32768);
    const DWORD n = GetFullPathNameW(file.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    m_startSource = n > 0 && n < full.size() ? std::wstring(full.data(), n) : file;
    if (m_hWnd) SetFieldText(IDC_SOURCE, m_startSource);
}

INT_PTR CCipherDlg::OnMessage(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_SYSCOMMAND: return OnSysCommand(wParam);
    case WM_PAINT: return OnPaint();
    // One of the few messages whose answer is the procedure's result.
    case WM_QUERYDRAGICON: return reinterpret_cast<INT_PTR>(m_hIcon);
    case WM_COMMAND: return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_SETCURSOR:
        if (!m_waiting) return FALSE;
        // The progress window's cancel button must look clickable.
        SetCursor(LoadCursorW(nullptr, m_progress ? IDC_APPSTARTING : IDC_WAIT));
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_DROPFILES: OnDropFiles(reinterpret_cast<HDROP>(wParam)); return TRUE;
    case WM_TIMER:
        if (wParam == kTimerShowProgress) ShowProgress();
        if (wParam == kTimerProgressText) ShowProgressText();
        return TRUE;
    case WM_CLOSE:
        // Closing ends the program, but not in the middle of a run.
        if (m_run) return TRUE;
        return FALSE;
    case WM_DESTROY:
        m_run.reset();
        m_progress.reset();
        return FALSE;
    case kMsgWorkBegins: OnWorkBegins(); return TRUE;
    case kMsgProgress: OnProgress(); return TRUE;
    case kMsgRunEnded: OnRunEnded(); return TRUE;
    default: return FALSE;
    }
}

bool CCipherDlg::OnCommand(int id, int code)
{
    if (m_run) {
        // Escape cancels; nothing else starts while the run goes.
        if (id == IDCANCEL) m_run->Cancel();
        return true;
    }
    switch (id) {
    // Enter outside a push button, Escape and the close box end the dialog
    // and the program, as the original's did.
    case IDOK:
    case IDCANCEL: EndDialog(m_hWnd, id); return true;
    case IDC_QUIT: OnQuit(); return true;
    case IDC_INFO: OnInfo(); return true;
    case IDC_BROWSE_SOURCE: OnBrowseSource(); return true;
    case IDC_BROWSE_TARGET: OnBrowseTarget(); return true;
    case IDC_RUN: OnRun(); return true;
    case IDC_SOURCE:
    case IDC_TARGET:
    case IDC_KEY:
        if (code == EN_CHANGE) OnEditChange();
        return true;
    default: return false;
    }
}

bool CCipherDlg::OnSysCommand(WPARAM id)
{
    if ((id & 0xFFF0) != IDM_ABOUTBOX) return false;
    ShowAboutBox();
    return true;
}

bool CCipherDlg::OnPaint()
{
    if (!IsIconic(m_hWnd)) return false;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
    return true;
}

void CCipherDlg::ShowAboutBox() { CAboutDlg(m_hInstance, m_hWnd).DoModal(); }

void CCipherDlg::OnInfo() { ShowAboutBox(); }

// The program ends with the dialog.
void CCipherDlg::OnQuit() { EndDialog(m_hWnd, 0); }

void CCipherDlg::OnBrowseSource() { Browse(IDC_SOURCE, IDC_TARGET); }

void CCipherDlg::OnBrowseTarget() { Browse(IDC_TARGET, IDC_SOURCE); }

void CCipherDlg::Browse(int field, int other)
{
    const std::wstring folder =
        FolderOf(FieldText(field)).value_or(FolderOf(FieldText(other)).value_or(CurrentFolder()));
    if (std::optional<std::wstring> chosen = ChooseFile(m_hWnd, folder)) SetFieldText(field, *chosen);
}

// A file dropped onto the target field is the target; anywhere else on the
// dialog, the source.
void CCipherDlg::OnDropFiles(HDROP drop)
{
    POINT at{};
    DragQueryPoint(drop, &at);
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring path(length, L'\0');
    if (length > 0) DragQueryFileW(drop, 0, path.data(), length + 1);
    DragFinish(drop);
    if (m_run || path.empty()) return;
    const HWND under = ChildWindowFromPointEx(m_hWnd, at, CWP_SKIPINVISIBLE);
    SetFieldText(under == GetDlgItem(m_hWnd, IDC_TARGET) ? IDC_TARGET : IDC_SOURCE, path);
}

void CCipherDlg::SetFieldText(int field, const std::wstring& text)
{
    SetDlgItemTextW(m_hWnd, field, text.c_str());
    // No EN_CHANGE for a text set to what it was; the status goes all the same.
    OnEditChange();
}

std::wstring CCipherDlg::FieldText(int field) const
{
    const HWND edit = GetDlgItem(m_hWnd, field);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    return text;
}

void CCipherDlg::OnEditChange() { SetDlgItemTextW(m_hWnd, IDC_STATUS, L""); }

void CCipherDlg::OnRun()
{
    if (m_run) return;
    SetStatus(messages::kStatusWorking);
    // The fields, read once; the run takes them from here.
    RunRequest request = DialogRequest(Utf8FromWide(FieldText(IDC_SOURCE)), Utf8FromWide(FieldText(IDC_TARGET)),
                                       [this](int id) { return IsChecked(id); });
    std::wstring wideKey = FieldText(IDC_KEY);
    std::string key = Utf8FromWide(wideKey);
    SecureWipe(wideKey.data(), wideKey.size() * sizeof(wchar_t));
    KeyInput typed = TypedKey(key);
    SecureWipe(key);

    m_done = m_total = 0;
    m_run = std::make_unique<BackgroundRun>(std::move(request), std::move(typed), m_files, m_hWnd);
    m_run->Start();
}

// The refusals are behind: from here the run shows that it works, as the
// original did with its wait cursor, and a long one its progress.
void CCipherDlg::OnWorkBegins()
{
    m_waiting = true;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    m_workBegan = std::chrono::steady_clock::now();
    SetTimer(m_hWnd, kTimerShowProgress, static_cast<UINT>(m_progressDelay.count()), nullptr);
}

void CCipherDlg::OnProgress()
{
    if (!m_run) return;
    const BackgroundRun::Figures figures = m_run->Progress();
    m_done = figures.done;
    m_total = figures.total;
    if (m_progress) m_progress->SetFigures(m_done, m_total);
}

void CCipherDlg::ShowProgress()
{
    KillTimer(m_hWnd, kTimerShowProgress);
    if (!m_run || m_progress) return;
    m_progress = std::make_unique<ProgressWindow>(m_hInstance, m_hWnd, [this] {
        if (m_run) m_run->Cancel();
    });
    m_progress->SetFigures(m_done, m_total);
    ShowProgressText();
    SetTimer(m_hWnd, kTimerProgressText, kProgressTextEvery, nullptr);
}

void CCipherDlg::ShowProgressText()
{
    if (m_progress)
        m_progress->SetText(ProgressWindowText(m_done, m_total, std::chrono::steady_clock::now() - m_workBegan));
}

void CCipherDlg::CloseProgress()
{
    KillTimer(m_hWnd, kTimerShowProgress);
    KillTimer(m_hWnd, kTimerProgressText);
    m_progress.reset();
}

// The outcome as the original showed it: the status, then the box, and the
// wait cursor goes only once the box is closed.
void CCipherDlg::OnRunEnded()
{
    if (!m_run) return;
    const RunOutcome outcome = m_run->Finish();
    CloseProgress();
    SetStatus(outcome.status);
    if (outcome.showMessage) ShowMessage(OutcomeBoxText(outcome, m_run->request()), outcome.caption);
    m_waiting = false;
    m_run.reset();
    // The cursor as the window under it wants it now.
    POINT at;
    if (GetCursorPos(&at)) SetCursorPos(at.x, at.y);
}

void CCipherDlg::SetStatus(const std::string& text) { SetDlgItemTextW(m_hWnd, IDC_STATUS, WideFromUtf8(text).c_str()); }

void CCipherDlg::ShowMessage(const std::string& text, const std::string& caption)
{
    if (WinSeams::message) return WinSeams::message(WideFromUtf8(text), WideFromUtf8(caption));
    MessageBoxW(m_hWnd, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), MB_OK);
}

bool CCipherDlg::IsChecked(int buttonId) const { return IsDlgButtonChecked(m_hWnd, buttonId) == BST_CHECKED; }

}  // namespace zarvelo
