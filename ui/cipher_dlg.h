#pragma once

#include <QElapsedTimer>
#include <QIcon>

#include <chrono>
#include <memory>

#include "core/run.h"
#include "ui/mfc_layer.h"

class QProgressDialog;

namespace zarvelo {

// The main dialog, template IDD_MAIN_DIALOG. It gathers the inputs of a run,
// hands itself to ExecuteRun as the run's window and shows what the run
// reports; the run itself is core's.
class CCipherDlg : public CDialog, public RunHost {
public:
    explicit CCipherDlg(QWidget* pParent = nullptr);
    ~CCipherDlg() override;

    // Message handlers.
    void OnRun();
    void OnInfo();
    void OnQuit();
    void OnBrowseSource();
    void OnBrowseTarget();
    void OnEditChange();
    // Identifiers 0x0010 to 0x001F open the About box, whatever the low bits.
    void OnSysCommand(unsigned id, std::intptr_t lParam) override;

    // RunHost
    std::string ReadText(Field field) override;
    void SetStatus(const std::string& text) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void BeginWait() override;
    void EndWait() override;
    bool IsChecked(int buttonId) override;
    ProgressFn Progress() override;

    // How long a run goes before its progress window appears; tests shorten it.
    static inline std::chrono::milliseconds s_progressDelay{500};

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    // Files dropped onto the source or target field.
    bool eventFilter(QObject* watched, QEvent* event) override;

    CEdit m_editKey;
    CEdit m_editSource;
    CEdit m_editTarget;
    QIcon m_hIcon;

private:
    void ShowAboutBox();
    void Browse(CEdit& field);
    bool ReportProgress(std::uint64_t done, std::uint64_t total);
    void CloseProgress();

    bool m_running = false;
    QElapsedTimer m_runClock;
    std::unique_ptr<QProgressDialog> m_progress;
};

}  // namespace zarvelo
