#pragma once

#include "run/PublishingView.h"
#include "win32/Banner.h"
#include "win32/Controls.h"

#include <windows.h>

#include <string>
#include <vector>

class TDM;
namespace platform {
class FileSystem;
}
namespace win32ui {
class Application;
}

// The main window: the database fields, the log and progress of a run, and
// the buttons that start one and cancel it.
class TfrmPrincipal : public PublishingView {
public:
    // Creating the window runs FormCreate with the program's arguments; the
    // window is shown by show().
    TfrmPrincipal(win32ui::Application& application, TDM& dm, platform::FileSystem& files,
                  std::vector<std::string> arguments);
    TfrmPrincipal(const TfrmPrincipal&) = delete;
    TfrmPrincipal& operator=(const TfrmPrincipal&) = delete;
    ~TfrmPrincipal() override;

    HWND handle() const { return hwnd_; }
    // Centred on the screen, with the focus on "Atualizar".
    void show();

    void FormCreate();
    void BitBtn1Click();
    void SpeedButton1Click();
    void BitBtn2Click();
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

    bool PodeFechar = true;
    std::string PastaDestino;

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void onCommand(int id, int code);
    void onDrawItem(const DRAWITEMSTRUCT& item) const;
    void onActivate(bool active);
    // Every way of closing: FormCloseQuery, then the end of the program.
    void close();
    void createControls();
    void createPrincipalPage();
    void createProgressoPage();
    HWND boxOwner() const;
    void reportError(const std::string& failure);
    // Runs a handler; a failure that escapes it goes to the error report.
    template <class Handler> void guarded(Handler&& handler);

    win32ui::Application& application_;
    TDM& dm_;
    platform::FileSystem& files_;
    std::vector<std::string> arguments_;
    std::string executableFolder_;

    HWND hwnd_ = nullptr;
    HWND lastFocus_ = nullptr;
    win32ui::Font font_;
    win32ui::Font label1Font_;
    win32ui::Font label2Font_;
    win32ui::Font label4Font_;
    win32ui::Banner banner_;

    win32ui::OwnerDrawn Image1;
    win32ui::Container Notebook1;
    win32ui::Container pagePrincipal_;
    win32ui::Container pageProgresso_;
    win32ui::OwnerDrawn Bevel1;
    win32ui::Label Label1;
    win32ui::Button BitBtn1;
    win32ui::Button BitBtn2;
    win32ui::Label Label2;
    win32ui::Label Label3;
    win32ui::Label Label4;
    win32ui::Control Bevel2;
    win32ui::Edit EdMaquina;
    win32ui::Edit EdBancoDados;
    win32ui::OwnerDrawn SpeedButton1;
    win32ui::Memo EdDisplay;
    win32ui::ProgressBar ProgressBarLinhas;

    std::string openDialogFileName_;
    int openDialogFilterIndex_ = 1;
};
