#pragma once

#include <QElapsedTimer>
#include <QIcon>

#include <chrono>
#include <memory>

#include "ui/run_host.h"
#include "ui/template_dialog.h"

class QLabel;
class QLineEdit;
class QProgressDialog;

namespace zarvelo {

// The main dialog, template IDD_MAIN_DIALOG. It gathers the inputs of a run,
// hands itself to ExecuteRun as the run's window and shows what the run
// reports; the run itself is core's.
class CCipherDlg : public TemplateDialog, public RunHost {
    Q_OBJECT

public:
    explicit CCipherDlg(QWidget* parent = nullptr);
    ~CCipherDlg() override;

    // The file the program was started with ("Open with"), as a full path.
    void SetSourceFromCommandLine(const QString& file);

    // How long a run goes before its progress window appears; tests shorten it.
    void SetProgressDelay(std::chrono::milliseconds delay) { m_progressDelay = delay; }

    // RunHost
    std::string ReadText(Field field) override;
    void SetStatus(const std::string& text) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void BeginWait() override;
    void EndWait() override;
    bool IsChecked(int buttonId) override;
    ProgressFn Progress() override;

public slots:
    void OnRun();
    void OnInfo();
    void OnQuit();
    void OnBrowseSource();
    void OnBrowseTarget();
    void OnEditChange();
    // Identifiers 0x0010 to 0x001F open the About box, whatever the low bits.
    void OnSysCommand(unsigned id);

protected:
    // Files dropped onto the source or target field; the user's keys while a
    // run has not yet shown its progress window.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QLineEdit* m_editKey;
    QLineEdit* m_editSource;
    QLineEdit* m_editTarget;
    QLabel* m_status;
    QIcon m_hIcon;

private:
    void ShowAboutBox();
    void Browse(QLineEdit* field, const QLineEdit* other);
    void SetFieldText(QLineEdit* field, const QString& text);
    bool ReportProgress(std::uint64_t done, std::uint64_t total);
    void CloseProgress();

    bool m_running = false;
    bool m_cancelRequested = false;
    std::chrono::milliseconds m_progressDelay{500};
    QElapsedTimer m_runClock;
    std::unique_ptr<QProgressDialog> m_progress;
};

}  // namespace zarvelo
