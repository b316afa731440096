#pragma once

#include "platform/System.h"
#include "run/MainForm.h"
#include "win32/Banner.h"
#include "win32/Controls.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

class TDM;
namespace platform {
class FileSystem;
}
namespace win32ui {
class Application;
}

// The main window in Win32: creates the controls from the form's table and
// forwards their events to the form, which holds the window's behaviour.
class TfrmPrincipal : public FormWidgets {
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

    TfrmPrincipalForm& form() { return form_; }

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

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void onCommand(int id, int code);
    void onDrawItem(const DRAWITEMSTRUCT& item) const;
    void onActivate(bool active);
    void BitBtn2Click();
    void createControls();
    void createPrincipalPage();
    void createProgressoPage();
    HWND boxOwner() const;
    const win32ui::Edit& edit(Control control) const;
    HWND controlWindow(Control control) const;
    // Runs a handler; a failure that escapes it goes to the error report.
    template <class Handler> void guarded(Handler&& handler);

    win32ui::Application& application_;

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

    // Last, so that the controls exist when it runs FormCreate.
    TfrmPrincipalForm form_;
    // Its thread cancels a database call that the server leaves unanswered
    // past the time-out, while this thread is blocked in it.
    platform::StopWatcher watcher_;
};
