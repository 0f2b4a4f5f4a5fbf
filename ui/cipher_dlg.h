#pragma once

#include <QIcon>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/template_dialog.h"

class QLabel;
class QLineEdit;
class QProgressDialog;

namespace zarvelo {

class BackgroundRun;
class FileLayer;

// The main dialog, template IDD_MAIN_DIALOG. It reads its fields once into a
// run request, hands that to core's run on a worker thread and shows what
// the run reports; the run itself is core's. While it goes, the window is
// painted and answers, but takes no input but Escape, which cancels the run.
class CCipherDlg : public TemplateDialog {
    Q_OBJECT

public:
    explicit CCipherDlg(QWidget* parent = nullptr);
    ~CCipherDlg() override;

    // The file the program was started with ("Open with"), as a full path.
    void SetSourceFromCommandLine(const QString& file);

    // How long a transform goes before its progress window appears; tests shorten it.
    void SetProgressDelay(std::chrono::milliseconds delay) { m_progressDelay = delay; }
    // The file layer the runs go through; tests put one in front of the platform's.
    void SetFileLayer(FileLayer* files) { m_files = files; }

    // A run is under way, from "Ausführen" until its outcome is shown.
    bool IsRunning() const { return m_run != nullptr; }

    // The status line; a new status is announced to screen readers.
    void SetStatus(const std::string& text);
    // A modal box with one OK button and no icon; returns when it is closed.
    void ShowMessage(const std::string& text, const std::string& caption);
    // True exactly when the radio button with this identifier is checked.
    bool IsChecked(int buttonId) const;

signals:
    // The run's outcome has been shown; the dialog takes input again.
    void RunFinished();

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
    // Files dropped onto the source or target field; while a run goes, the
    // user's input to every control.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing ends the program, but not in the middle of a run.
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void accept() override;

    QLineEdit* m_editKey;
    QLineEdit* m_editSource;
    QLineEdit* m_editTarget;
    QLabel* m_status;
    QIcon m_hIcon;

private:
    void ShowAboutBox();
    void Browse(QLineEdit* field, const QLineEdit* other);
    void SetFieldText(QLineEdit* field, const QString& text);
    void OnWorkBegins();
    void OnProgress(std::uint64_t done, std::uint64_t total);
    void OnRunEnded();
    void ShowProgress();
    void CloseProgress();
    void ShowProgressText();

    std::unique_ptr<BackgroundRun> m_run;
    bool m_waiting = false;  // the wait cursor is up
    std::chrono::milliseconds m_progressDelay{500};
    QTimer m_progressTimer;
    // The figures of the progress window are redrawn on this beat, not at
    // every chunk, and also while the run is stalled: the time left grows then.
    QTimer m_progressTextTimer;
    std::chrono::steady_clock::time_point m_workBegan;
    std::uint64_t m_done = 0;
    std::uint64_t m_total = 0;
    std::unique_ptr<QProgressDialog> m_progress;
    FileLayer* m_files = nullptr;
};

}  // namespace zarvelo
