#pragma once

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zarvelo {

class BackgroundRun;
class FileLayer;
class ProgressWindow;

// The modal boxes and the file dialog of the program, all through here.
// Tests answer them: when a function is set, it is called in place of the
// box or dialog.
struct WinSeams {
    static inline std::function<void(const std::wstring& text, const std::wstring& caption)> message;
    static inline std::function<std::optional<std::wstring>(const std::wstring& folder)> chooseFile;
};

// The main dialog, template IDD_MAIN_DIALOG, built and run by the dialog
// manager. It reads its fields once into a run request, hands that to core's
// run on a worker thread and shows what the run reports; the run itself is
// core's. While it goes, the window is painted and answers, but takes no
// input but Escape, which cancels the run.
class CCipherDlg {
public:
    explicit CCipherDlg(HINSTANCE instance);
    ~CCipherDlg();
    CCipherDlg(const CCipherDlg&) = delete;
    CCipherDlg& operator=(const CCipherDlg&) = delete;

    // The program's window: returns when the dialog is closed.
    INT_PTR DoModal();
    // The same window, modeless, for tests that drive it from their own loop.
    HWND Create();
    HWND hwnd() const { return m_hWnd; }

    // The file the program was started with ("Open with"), made a full path.
    void SetSourceFromCommandLine(const std::wstring& file);
    // How long a transform goes before its progress window appears; tests shorten it.
    void SetProgressDelay(std::chrono::milliseconds delay) { m_progressDelay = delay; }
    // The file layer the runs go through; tests put one in front of the platform's.
    void SetFileLayer(FileLayer* files) { m_files = files; }

    // A run is under way, from "Ausführen" until its outcome is shown.
    bool IsRunning() const { return m_run != nullptr; }
    // The progress window while it shows, else null.
    HWND ProgressHwnd() const;

    void SetStatus(const std::string& text);
    // A modal box with one OK button and no icon; returns when it is closed.
    void ShowMessage(const std::string& text, const std::string& caption);
    bool IsChecked(int buttonId) const;

    void OnRun();
    void OnInfo();
    void OnQuit();
    void OnBrowseSource();
    void OnBrowseTarget();
    void OnEditChange();
    // Identifiers 0x0010 to 0x001F open the About box, whatever the low bits.
    bool OnSysCommand(WPARAM id);

private:
    static INT_PTR CALLBACK DlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ControlInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR self);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    bool OnCommand(int id, int code);
    bool OnPaint();
    void OnDropFiles(HDROP drop);
    void OnWorkBegins();
    void OnProgress();
    void OnRunEnded();
    void ShowProgress();
    void ShowProgressText();
    void CloseProgress();
    void ShowAboutBox();
    void Browse(int field, int other);
    void SetFieldText(int field, const std::wstring& text);
    std::wstring FieldText(int field) const;

    HINSTANCE m_hInstance;
    HWND m_hWnd = nullptr;
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    std::wstring m_startSource;
    std::unique_ptr<BackgroundRun> m_run;
    std::unique_ptr<ProgressWindow> m_progress;
    bool m_waiting = false;  // the wait cursor is up
    std::chrono::milliseconds m_progressDelay{500};
    std::chrono::steady_clock::time_point m_workBegan;
    std::uint64_t m_done = 0;
    std::uint64_t m_total = 0;
    FileLayer* m_files = nullptr;
};

}  // namespace zarvelo
