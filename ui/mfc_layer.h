#pragma once

// A small stand-in for the class library and dialog manager that the dialogs
// were first written against: dialogs built from the templates in res/,
// command routing by control identifier and notification, a system menu,
// modal loops, message boxes and file dialogs. It holds only what the two
// dialogs need.

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "res/dialogs.h"
#include "ui/dialog_units.h"

class QButtonGroup;
class QLineEdit;
class QMenu;

namespace zarvelo {

// Results, notifications, menu flags and system commands, with the numbers
// that the dialogs' code was written with.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int BN_CLICKED = 0x0000;
inline constexpr int EN_CHANGE = 0x0300;
inline constexpr unsigned BST_UNCHECKED = 0;
inline constexpr unsigned BST_CHECKED = 1;
inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_SEPARATOR = 0x0800;
inline constexpr unsigned SC_CLOSE = 0xF060;
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x0002;
inline constexpr unsigned OFN_HIDEREADONLY = 0x0004;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;

class CDialog;

// A string resource as UTF-16 text; empty when the table lacks it.
QString LoadResourceString(int id);

// The application object. Exactly one exists while the program runs; its
// InitInstance runs the program.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Returns whether to go on into a message loop of the application's own.
    virtual bool InitInstance() = 0;

    CDialog* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();
CDialog* AfxGetMainWnd();

// The program's entry: the window system's application, the version block's
// identity, then InitInstance of the one application object. Returns the
// process's exit code.
int AfxWinMain(int argc, char** argv);

// Ends every running dialog's modal loop with -1, once the current handler
// has returned; with the main dialog's loop the program ends. The code is the
// quit message's, not the process's: the program sets no exit code.
void AfxPostQuitMessage(int exitCode);

// An edit control bound to a dialog's field by DDX_Control.
class CEdit {
public:
    void Attach(QLineEdit* edit) { m_edit = edit; }
    QLineEdit* Widget() const { return m_edit; }
    QString GetWindowText() const;
    void SetWindowText(const QString& text);

private:
    QLineEdit* m_edit = nullptr;
};

// A window's system menu; choosing an item sends its identifier to the
// window's OnSysCommand.
class CMenu {
public:
    CMenu(QWidget* owner, std::function<void(unsigned)> onCommand);
    void AppendMenu(unsigned flags, unsigned id = 0, const QString& text = {});
    void TrackPopupMenu(const QPoint& globalPos);

private:
    QMenu* m_menu;
    std::function<void(unsigned)> m_onCommand;
};

class CDataExchange {
public:
    explicit CDataExchange(CDialog& dialog) : m_dialog(dialog) {}
    CDialog& m_dialog;
};

// Binds `control` to the dialog's edit field `id`.
void DDX_Control(CDataExchange* pDX, int id, CEdit& control);

// One row of a dialog's message map: the handler of a notification from a control.
template <class Dialog>
struct CommandEntry {
    int id;
    int code;
    void (Dialog::*handler)();
};

template <class Dialog>
bool DispatchCommand(Dialog& dialog, std::span<const CommandEntry<Dialog>> map, int id, int code)
{
    for (const CommandEntry<Dialog>& entry : map) {
        if (entry.id == id && entry.code == code) {
            (dialog.*entry.handler)();
            return true;
        }
    }
    return false;
}

// A dialog built from a template in res/. The window and its controls come
// into being in DoModal (or Create), as on the original platform, so that
// OnInitDialog sees them all.
class CDialog : public QDialog {
public:
    explicit CDialog(int templateId, QWidget* parent = nullptr);
    ~CDialog() override;

    // Builds the dialog, runs OnInitDialog and the modal loop; returns the
    // value given to EndDialog, or -1 when the template is missing.
    int DoModal();
    // The same without a modal loop: the dialog is shown and returns at once.
    bool Create();
    void EndDialog(int result);

    QWidget* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const QString& text);
    unsigned IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, unsigned check);
    // None for a window without WS_SYSMENU.
    CMenu* GetSystemMenu(bool revert);
    void BeginWaitCursor();
    void EndWaitCursor();
    // A modal box owned by this dialog, with the caption as its title, the
    // text, no icon and one OK button.
    int MessageBox(const QString& text, const QString& caption, unsigned type = MB_OK);

    // Valid once the dialog is built.
    const DialogUnits& Units() const { return *m_units; }

    // A system command; the default handles SC_CLOSE and ignores the rest.
    virtual void OnSysCommand(unsigned id, std::intptr_t lParam);

    // Escape and the close button end the dialog through IDCANCEL.
    void reject() override;

    // Tests answer message boxes here: when set, it is called with the box
    // in place of its modal loop.
    static inline std::function<void(QMessageBox&)> s_messageBoxHook;

protected:
    // Returns true to give the focus to the first control with WS_TABSTOP.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK();
    virtual void OnCancel();
    // A notification from a control; the default handles IDOK and IDCANCEL.
    // Returns whether a handler took it.
    virtual bool OnCommand(int id, int code);

    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool Build();
    void InitDialog();
    QWidget* CreateControl(const DialogControl& control, QButtonGroup*& group);

    int m_templateId;
    const DialogTemplate* m_template = nullptr;
    std::optional<DialogUnits> m_units;
    std::map<int, QWidget*> m_items;
    std::unique_ptr<CMenu> m_sysMenu;
    int m_waitDepth = 0;
};

// The file dialog: open or save form, the full path of the chosen file.
class CFileDialog {
public:
    // With no parent the dialog belongs to the main window, which stays
    // disabled while it is open.
    CFileDialog(bool openFileDialog, unsigned flags, QWidget* parent = nullptr);
    // IDOK when a file was chosen, IDCANCEL otherwise.
    int DoModal();
    QString GetPathName() const;

    // Tests drive the file dialog here: when set, it is called with the
    // dialog in place of its modal loop and returns the dialog's result.
    static inline std::function<int(QFileDialog&)> s_modalHook;

private:
    QFileDialog m_dialog;
};

}  // namespace zarvelo
