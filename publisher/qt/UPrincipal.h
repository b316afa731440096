#pragma once

#include "run/PublishingView.h"

#include <QWidget>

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
}

// The main window: the database fields, the log and progress of a run, and
// the buttons that start one and cancel it.
class TfrmPrincipal : public QWidget, public PublishingView {
    Q_OBJECT

public:
    // Creating the window runs FormCreate with the program's arguments.
    TfrmPrincipal(TDM& dm, platform::FileSystem& files, std::vector<std::string> arguments,
                  QWidget* parent = nullptr);

    // True when start-up refused to go on (the launch token did not match).
    bool terminateRequested() const { return terminateRequested_; }

    void FormCreate(QObject* sender);
    void BitBtn1Click(QObject* sender);
    void SpeedButton1Click(QObject* sender);
    void BitBtn2Click(QObject* sender);
    bool FormCloseQuery();

    // PublishingView
    void setUpdateEnabled(bool enabled) override;
    std::string serverText() const override;
    std::string databaseText() const override;
    void clearLog() override;
    void addLogLine(const std::string& line) override;
    void setProgressMaximum(int maximum) override;
    int progressPosition() const override;
    void setProgressPosition(int position) override;
    void showPage(const std::string& caption) override;
    void showMessage(const std::string& text) override;
    void processEvents() override;
    bool podeFechar() const override { return PodeFechar; }
    void setPodeFechar(bool value) override { PodeFechar = value; }
    void closeWindow() override;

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

    bool PodeFechar = true;
    std::string PastaDestino;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    QWidget* buildPrincipalPage();
    QWidget* buildProgressoPage();
    void loadBanner(const std::string& path);
    void reportError(const std::string& failure);
    void onCommitDataRequest(QSessionManager& manager);

    TDM& dm_;
    platform::FileSystem& files_;
    std::vector<std::string> arguments_;
    std::string executableFolder_;
    bool terminateRequested_ = false;
    bool centred_ = false;
    QString openDialogFileName_;
    QString openDialogFilter_;
};
