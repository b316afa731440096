#include "run/MainForm.h"

#include "platform/FileSystem.h"
#include "platform/System.h"
#include "run/Messages.h"
#include "run/PublishingRun.h"
#include "run/Startup.h"
#include "run/UDM.h"
#include "text/CommandLine.h"

#include <exception>
#include <utility>

// programFolder_ is worked out from the member arguments_, not from the parameter, which has been
// moved from by then. This relies on arguments_ being declared before programFolder_ in the class.
TfrmPrincipalForm::TfrmPrincipalForm(FormWidgets& widgets, TDM& dm, platform::FileSystem& files,
                                     std::vector<std::string> arguments)
    : widgets_(widgets), dm_(dm), files_(files), arguments_(std::move(arguments)),
      programFolder_(platform::programFolder(arguments_)) {}

void TfrmPrincipalForm::FormCreate() {
    widgets_.setApplicationTitle(messages::kApplicationTitle);
    PodeFechar = true;
    widgets_.showPage(messages::kPagePrincipal);

    const std::string logo = programFolder_ + messages::kLogoFileName;
    if (files_.fileExists(logo)) {
        // A banner that cannot be read or decoded is reported, but does not stop the start-up.
        try {
            widgets_.showBanner(files_.readWholeFile(logo), logo);
        } catch (const std::exception& failure) {
            reportError(failure.what());
        }
    }

    widgets_.setCaption(text::argumentAt(arguments_, 1));
    const LaunchArguments launch = parseLaunchArguments(arguments_);
    widgets_.setText(Control::EdMaquina, launch.server);
    widgets_.setText(Control::EdBancoDados, launch.databasePath);
    PastaDestino = launch.repositoryFolder;
    // A refused launch returns before the user and password reach dm_. The flag is needed besides
    // endProgram(), since main() has not started its event loop yet and tests the flag instead.
    if (!launch.authorized) {
        widgets_.message(messages::kNotAuthorized);
        terminateRequested_ = true;
        widgets_.endProgram();
        return;
    }
    dm_.Usuario = launch.user;
    dm_.Senha = launch.password;
}

void TfrmPrincipalForm::BitBtn1Click() {
    // A cause left from an earlier run would otherwise be reported in place of this run's own
    // failure.
    failureCause_.clear();
    PublishingRun run(dm_, *this, files_, programFolder_, PastaDestino,
                      widgets_.text(Control::EdMaquina), widgets_.text(Control::EdBancoDados));
    try {
        run.execute();
    } catch (const std::exception& failure) {
        // A failed transaction operation carries only a status code; the
        // server's own text says what went wrong.
        reportError(failureCause_.empty() ? failure.what() : failureCause_);
    }
}

void TfrmPrincipalForm::SpeedButton1Click() {
    const std::string typed = widgets_.text(Control::EdBancoDados);
    // A typed path that exists becomes the dialog's starting file; otherwise the dialog starts
    // from the last file chosen, or from an empty name the first time.
    if (files_.fileExists(typed)) {
        openDialogFileName_ = typed;
    }
    const auto choice =
        widgets_.openFile({form::kOpenDialogTitle, openDialogFilterIndex_, openDialogFileName_});
    if (!choice) {
        return;
    }
    openDialogFileName_ = choice->path;
    openDialogFilterIndex_ = choice->filterIndex;
    widgets_.setText(Control::EdBancoDados, openDialogFileName_);
}

void TfrmPrincipalForm::BitBtn2Click() {
    // closeWindow() returns only after any question is answered, so the button stays disabled
    // meanwhile and cannot ask twice.
    widgets_.enable(Control::BitBtn2, false);
    widgets_.closeWindow();
    widgets_.enable(Control::BitBtn2, true);
}

void TfrmPrincipalForm::enterPressed(Control focused) {
    // Enter on BitBtn1 is ignored during a run, which keeps a second run from starting inside the
    // first; BitBtn2 still responds.
    if (focused == Control::BitBtn1 && !running_) {
        BitBtn1Click();
    } else if (focused == Control::BitBtn2) {
        BitBtn2Click();
    }
}

bool TfrmPrincipalForm::FormCloseQuery() {
    // A Yes is remembered, so later attempts to close during the same run do not ask again; after
    // a No the next attempt does.
    if (!PodeFechar && widgets_.confirm(messages::kConfirmCancel)) {
        PodeFechar = true;
    }
    return PodeFechar;
}

void TfrmPrincipalForm::stopRequested() {
    stopping_ = true;
    terminateRequested_ = true;
    PodeFechar = true;
}

void TfrmPrincipalForm::reportError(const std::string& failure) {
    if (!stopping_) {
        widgets_.errorReport(errorReportText(failure));
    }
}

void TfrmPrincipalForm::runStarted() {
    running_ = true;
    focusBeforeRun_ = widgets_.focusedControl();
    widgets_.enable(Control::BitBtn1, false);
    PodeFechar = false;
}

void TfrmPrincipalForm::runEnded() {
    running_ = false;
    widgets_.enable(Control::BitBtn1, true);
    PodeFechar = true;
    if (focusBeforeRun_) {
        widgets_.focus(*focusBeforeRun_);
    }
}

void TfrmPrincipalForm::listFinished() {
    // Must come before closeWindow(), or FormCloseQuery would ask for confirmation although the
    // list is done.
    PodeFechar = true;
    widgets_.closeWindow();
}

void TfrmPrincipalForm::connected() {
    widgets_.clearLog();
    widgets_.showPage(messages::kPageProgresso);
}

void TfrmPrincipalForm::tablesUnusable() {
    widgets_.showPage(messages::kPagePrincipal);
}

void TfrmPrincipalForm::lineLogged(const std::string& line) {
    widgets_.appendLog(line);
}

void TfrmPrincipalForm::progressMaximum(int maximum) {
    widgets_.setProgressMaximum(maximum);
}

void TfrmPrincipalForm::progressAdvanced() {
    widgets_.advanceProgress();
}

void TfrmPrincipalForm::message(const std::string&, const std::string& text, const std::string&) {
    if (!stopping_) {
        widgets_.message(text);
    }
}

// Kept for BitBtn1Click, which prefers a cause that is not empty to the exception's own text.
void TfrmPrincipalForm::failed(const RunFailure& failure) {
    failureCause_ = failure.cause;
}

void TfrmPrincipalForm::processEvents() {
    widgets_.processEvents();
}
