#pragma once

#include "run/MainForm.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSessionManager;
class QStackedWidget;
class QToolButton;
class TDM;
namespace platform {
class FileSystem;
class StopWatcher;
enum class StopSignal;
} // namespace platform

// The main window in Qt: builds the controls from the form's table and
// forwards their events to the form, which holds the window's behaviour.
class TfrmPrincipal : public QWidget, public FormWidgets {
    Q_OBJECT

public:
    // Creating the window runs FormCreate with the program's arguments.
    TfrmPrincipal(TDM& dm, platform::FileSystem& files, std::vector<std::string> arguments,
                  QWidget* parent = nullptr);
    ~TfrmPrincipal() override;

    TfrmPrincipalForm& form() { return form_; }
    // True when start-up refused to go on (the launch token did not match).
    bool terminateRequested() const { return form_.terminateRequested(); }
    // The program's exit status once the event loop has returned `loopStatus`:
    // 130 after Ctrl-C (SIGINT), 143 after SIGTERM, as a shell reports a
    // program that such a signal ended.
    int exitStatus(int loopStatus) const;

    void BitBtn1Click(QObject* sender);
    void SpeedButton1Click(QObject* sender);

    // FormWidgets
    void setApplicationTitle(const std::string& title) override;
    void setCaption(const std::string& caption) override;
    void showBanner(const std::string& bytes, const std::string& path) override;
    void setText(Control control, const std::string& text) override;
    std::string text(Control control) const override;
    void enable(Control control, bool enabled) override;
    std::optional<Control> focusedControl() const override;
    void focus(Control control) override;
    void showPage(const std::string& caption) override;
    void clearLog() override;
    void appendLog(const std::string& line) override;
    void setProgressMaximum(int maximum) override;
    void advanceProgress() override;
    void message(const std::string& text) override;
    void errorReport(const std::string& text) override;
    bool confirm(const std::string& text) override;
    std::optional<FileChoice> openFile(const OpenFileRequest& request) override;
    void processEvents() override;
    void closeWindow() override;
    void endProgram() override;

    // The controls are null until buildLayout() has run. Their Qt parents own and delete them, so
    // they must not be deleted through these pointers.
    QLabel* Image1 = nullptr;
    QStackedWidget* Notebook1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLineEdit* EdMaquina = nullptr;
    QLineEdit* EdBancoDados = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QPlainTextEdit* EdDisplay = nullptr;
    QProgressBar* ProgressBarLinhas = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    QWidget* buildPrincipalPage();
    QWidget* buildProgressoPage();
    QLineEdit* edit(Control control) const;
    void onCommitDataRequest(QSessionManager& manager);
    void onStopSignal(platform::StopSignal signal);
    QWidget* widget(Control control) const;

    TfrmPrincipalForm form_;
    bool centred_ = false;
    std::optional<platform::StopSignal> stoppedBy_;
    // Last, so that it ends first: its thread cancels a database call that
    // a stop or the server's silence must end, while this thread is blocked
    // in it, and hands the stop signals to this thread.
    std::unique_ptr<platform::StopWatcher> watcher_;
};
