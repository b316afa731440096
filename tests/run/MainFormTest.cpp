/*
 * Drives the main form against a toolkit made of plain fields, so that what a user would see can
 * be checked without a window. A test prepares the temporary folder, calls start() to build the
 * form and run FormCreate, then presses buttons or sends run events and reads the outcome from
 * widgets, dm and the form. Answers to boxes are queued before the call that opens them. Tests
 * that need a database put its credentials and connection string over what start() took from the
 * arguments. The layout test at the end needs none of this and checks the table of controls alone.
 */
#include "run/MainForm.h"
#include "TempFolder.h"
#include "TestDatabase.h"
#include "platform/FileSystem.h"
#include "run/Messages.h"
#include "run/UDM.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::TestDatabase;

// A window toolkit that records what the form does and answers its boxes
// from queues.
class FakeWidgets : public FormWidgets {
public:
    std::string applicationTitle;
    std::string caption;
    std::string banner;
    // Set before start(), since the form shows the banner during FormCreate.
    bool bannerFails = false;
    std::map<Control, std::string> texts;
    // Only the two buttons are tracked from the outset; focus() takes a control without an entry
    // as enabled.
    std::map<Control, bool> enabled{{Control::BitBtn1, true}, {Control::BitBtn2, true}};
    std::optional<Control> focused = Control::BitBtn1;
    std::string page;
    std::vector<std::string> log;
    int maximum = 2;
    int position = 0;
    std::vector<std::string> messages;
    std::vector<std::string> errorReports;
    std::vector<std::string> confirmations;
    // Consumed from the front, one for each confirm(); queue them before the call that asks.
    std::deque<bool> answers;
    std::vector<OpenFileRequest> openFileRequests;
    // An entry holding nothing stands for a cancelled dialog, just as an empty queue does.
    std::deque<std::optional<FileChoice>> fileChoices;
    int closeRequests = 0;
    bool ended = false;
    // Runs while the window is being closed, as the toolkit calls the query.
    std::function<void()> onClose;
    // One entry for each closeWindow(), telling whether BitBtn2 was enabled at that moment.
    std::vector<bool> cancelEnabledWhileClosing;

    void setApplicationTitle(const std::string& title) override { applicationTitle = title; }
    void setCaption(const std::string& text) override { caption = text; }
    void showBanner(const std::string& bytes, const std::string& path) override {
        if (bannerFails) {
            throw std::runtime_error("Cannot read the picture \"" + path + "\": not a picture");
        }
        banner = bytes;
    }
    void setText(Control control, const std::string& text) override { texts[control] = text; }
    std::string text(Control control) const override {
        // Looked up with find because the method is const; a control that was never given a text
        // reads as empty.
        const auto found = texts.find(control);
        return found == texts.end() ? std::string() : found->second;
    }
    // Like a toolkit, disabling the focused control moves the focus on.
    void enable(Control control, bool on) override {
        enabled[control] = on;
        if (!on && focused == control) {
            // The focus goes from BitBtn1 to BitBtn2, and from anything else to BitBtn1, without
            // asking whether the target is enabled.
            focused = control == Control::BitBtn1 ? Control::BitBtn2 : Control::BitBtn1;
        }
    }
    std::optional<Control> focusedControl() const override { return focused; }
    void focus(Control control) override {
        // Focusing a disabled control is ignored, so a form that wants the focus back on a button
        // has to enable it first.
        if (enabled.count(control) == 0 || enabled.at(control)) {
            focused = control;
        }
    }
    void showPage(const std::string& captionOfPage) override { page = captionOfPage; }
    void clearLog() override { log.clear(); }
    void appendLog(const std::string& line) override { log.push_back(line); }
    void setProgressMaximum(int value) override {
        maximum = value;
        // Lowering the maximum pulls the position down with it, so position never exceeds maximum
        // after this call.
        position = std::min(position, maximum);
    }
    // Stops at the maximum: with a maximum of 2, a third advance leaves the position at 2.
    void advanceProgress() override { position = std::min(position + 1, maximum); }
    void message(const std::string& text) override { messages.push_back(text); }
    void errorReport(const std::string& text) override { errorReports.push_back(text); }
    bool confirm(const std::string& text) override {
        confirmations.push_back(text);
        // Without a queued answer the box counts as declined, so an unexpected question refuses
        // instead of failing here; the test notices it in confirmations.
        const bool yes = !answers.empty() && answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return yes;
    }
    std::optional<FileChoice> openFile(const OpenFileRequest& request) override {
        openFileRequests.push_back(request);
        // The choice is a copy, so it outlives the pop_front below that destroys the queued one.
        auto choice = fileChoices.empty() ? std::nullopt : fileChoices.front();
        if (!fileChoices.empty()) {
            fileChoices.pop_front();
        }
        return choice;
    }
    // Runs each time the run lets window events through.
    std::function<void()> onProcessEvents;
    void processEvents() override {
        if (onProcessEvents) {
            onProcessEvents();
        }
    }
    void closeWindow() override {
        ++closeRequests;
        // Recorded before onClose runs, so the hook cannot change what is noted about the button.
        cancelEnabledWhileClosing.push_back(enabled[Control::BitBtn2]);
        if (onClose) {
            onClose();
        }
    }
    void endProgram() override { ended = true; }
};

// The arguments without the program's path, which start() puts in front. The blanks are
// deliberate: the machine and the database keep theirs in the edit fields, while the folder and
// the user name lose them.
const std::vector<std::string> kAuthorized = {
    "Caption", " srv ", " C:\\db.fdb ", " Sistema ", "PUBLICAR", " ana ", ""};

class MainFormTest : public testing::Test {
protected:
    // Builds a new form for each call and destroys the one before, so a reference from an earlier
    // start() must not be used again. The widgets and dm carry over; a test that starts twice
    // resets the widgets itself when it needs fresh counts.
    TfrmPrincipalForm& start(std::vector<std::string> arguments = kAuthorized) {
        // The program need not exist. Its path only makes the temporary folder the place where the
        // form looks for files such as logo.jpg and ListaArquivos.txt.
        arguments.insert(arguments.begin(), folder.withSeparator() + "paldrin");
        form_.emplace(widgets, dm, platform::realFileSystem(), arguments);
        form_->FormCreate();
        return *form_;
    }

    TempFolder folder;
    TDM dm;
    FakeWidgets widgets;

private:
    // Declared last and therefore destroyed first, while the widgets and the data module it works
    // on still exist.
    std::optional<TfrmPrincipalForm> form_;
};

TEST_F(MainFormTest, StartUpAppliesTheArguments) {
    const auto& form = start();
    EXPECT_EQ(widgets.applicationTitle, messages::kApplicationTitle);
    EXPECT_EQ(widgets.caption, "Caption");
    EXPECT_EQ(widgets.text(Control::EdMaquina), " srv ");
    EXPECT_EQ(widgets.text(Control::EdBancoDados), " C:\\db.fdb ");
    // The argument " Sistema " is trimmed and gets a closing backslash.
    EXPECT_EQ(form.PastaDestino, "Sistema\\");
    EXPECT_EQ(dm.Usuario, "ana");
    EXPECT_EQ(dm.Senha, "masterkey");
    EXPECT_TRUE(form.PodeFechar);
    EXPECT_FALSE(form.terminateRequested());
    EXPECT_FALSE(widgets.ended);
    EXPECT_EQ(widgets.page, messages::kPagePrincipal);
    EXPECT_TRUE(widgets.messages.empty());
    // No logo.jpg was written to the folder, so there is no picture to show.
    EXPECT_TRUE(widgets.banner.empty());
}

TEST_F(MainFormTest, RefusedTokenShowsWhyAndEndsTheProgram) {
    auto arguments = kAuthorized;
    // Index 4 is the token, as the program's path is not yet in the list. It differs from the
    // accepted one in case alone, so the comparison must be case-sensitive.
    arguments.at(4) = "publicar";
    const auto& form = start(arguments);
    EXPECT_EQ(widgets.messages, std::vector<std::string>{messages::kNotAuthorized});
    EXPECT_TRUE(form.terminateRequested());
    EXPECT_TRUE(widgets.ended);
    // The fields are filled before the refusal, the credentials are not.
    EXPECT_EQ(widgets.text(Control::EdMaquina), " srv ");
    EXPECT_EQ(dm.Usuario, "");
}

TEST_F(MainFormTest, BannerIsShownOrItsFailureReportedAndStartUpGoesOn) {
    folder.write("logo.jpg", "picture");
    start();
    EXPECT_EQ(widgets.banner, "picture");

    widgets = FakeWidgets();
    widgets.bannerFails = true;
    const auto& form = start();
    ASSERT_EQ(widgets.errorReports.size(), 1u);
    EXPECT_NE(widgets.errorReports[0].find("logo.jpg"), std::string::npos);
    // The exception's text ends in "not a picture" without a full stop, so the form has to add
    // one.
    EXPECT_EQ(widgets.errorReports[0].back(), '.');
    EXPECT_EQ(widgets.caption, "Caption");
    EXPECT_FALSE(form.terminateRequested());
}

TEST_F(MainFormTest, CloseQueryAsksOnlyDuringARun) {
    struct Case {
        bool running;
        std::optional<bool> answer; // nothing: no question expected
        bool mayClose;
    };
    for (const Case c :
         {Case{false, std::nullopt, true}, Case{true, true, true}, Case{true, false, false}}) {
        // A fresh fake makes the confirmations count from zero in each case; otherwise the third
        // case would find two.
        widgets = FakeWidgets();
        auto& form = start();
        if (c.running) {
            form.runStarted();
        }
        if (c.answer) {
            widgets.answers.push_back(*c.answer);
        }
        EXPECT_EQ(form.FormCloseQuery(), c.mayClose);
        // The answer outlasts the query: PodeFechar keeps it, and closingConfirmed() passes it on
        // to the run. A refusal must leave both false, or the run would take itself for cancelled.
        EXPECT_EQ(form.PodeFechar, c.mayClose);
        EXPECT_EQ(form.closingConfirmed(), c.mayClose);
        EXPECT_EQ(widgets.confirmations.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(widgets.confirmations[0], messages::kConfirmCancel);
        }
    }
}

// How the window answers the run's events: during a run "Atualizar" is off
// and closing must be confirmed; connecting clears the log and shows the
// progress; unusable tables bring the database fields back; a finished list
// closes the window; the run's end, whichever way, lets it start again.
TEST_F(MainFormTest, RunEventsSetTheWindow) {
    // One event and the state of the window after it. The steps share one form, so each builds on
    // those before it, and closeRequests is a running total.
    struct Step {
        const char* event;
        void (TfrmPrincipalForm::*send)();
        const char* page;
        bool updateEnabled;
        bool podeFechar;
        int closeRequests;
    };
    // Two runs in a row: the first ends on unusable tables and leaves the window open, the second
    // finishes its list. In the second, closing is already allowed at listFinished, while
    // "Atualizar" stays off until runEnded.
    const Step steps[] = {
        {"runStarted", &TfrmPrincipalForm::runStarted, messages::kPagePrincipal, false, false, 0},
        {"connected", &TfrmPrincipalForm::connected, messages::kPageProgresso, false, false, 0},
        {"tablesUnusable", &TfrmPrincipalForm::tablesUnusable, messages::kPagePrincipal, false,
         false, 0},
        {"runEnded", &TfrmPrincipalForm::runEnded, messages::kPagePrincipal, true, true, 0},
        {"runStarted", &TfrmPrincipalForm::runStarted, messages::kPagePrincipal, false, false, 0},
        {"connected", &TfrmPrincipalForm::connected, messages::kPageProgresso, false, false, 0},
        {"listFinished", &TfrmPrincipalForm::listFinished, messages::kPageProgresso, false, true,
         1},
        {"runEnded", &TfrmPrincipalForm::runEnded, messages::kPageProgresso, true, true, 1},
    };
    auto& form = start();
    // A leftover line that connected has to clear; without it the check for an empty log at the
    // end would prove nothing.
    widgets.log = {"an earlier run"};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.event);
        (form.*step.send)();
        EXPECT_EQ(widgets.page, step.page);
        EXPECT_EQ(widgets.enabled[Control::BitBtn1], step.updateEnabled);
        EXPECT_EQ(form.PodeFechar, step.podeFechar);
        EXPECT_EQ(form.closingConfirmed(), step.podeFechar);
        EXPECT_EQ(widgets.closeRequests, step.closeRequests);
    }
    EXPECT_TRUE(widgets.log.empty());
    EXPECT_TRUE(widgets.confirmations.empty());
}

TEST_F(MainFormTest, CancelAsksToCloseWithTheButtonDisabledMeanwhile) {
    auto& form = start();
    form.BitBtn2Click();
    EXPECT_EQ(widgets.closeRequests, 1);
    // The fake notes the button's state inside closeWindow, so this shows it was disabled before
    // the call; the next line shows it was enabled again afterwards.
    EXPECT_EQ(widgets.cancelEnabledWhileClosing, std::vector<bool>{false});
    EXPECT_TRUE(widgets.enabled[Control::BitBtn2]);
}

TEST_F(MainFormTest, EnterPressesTheFocusedButtonUnlessItIsDisabled) {
    auto& form = start();
    form.enterPressed(Control::BitBtn2);
    EXPECT_EQ(widgets.closeRequests, 1);
    // Enter in an edit field presses nothing, so the count stays at 1.
    form.enterPressed(Control::EdMaquina);
    EXPECT_EQ(widgets.closeRequests, 1);
    EXPECT_TRUE(widgets.messages.empty());

    // During a run "Atualizar" is disabled; Enter on it starts nothing.
    form.runStarted();
    form.enterPressed(Control::BitBtn1);
    EXPECT_TRUE(widgets.messages.empty());
    form.runEnded();

    // Nothing to connect to: the run shows the connection message.
    widgets.setText(Control::EdBancoDados, folder.withSeparator() + "nenhum.fdb");
    form.enterPressed(Control::BitBtn1);
    ASSERT_EQ(widgets.messages.size(), 1u);
    // The machine field still holds " srv " from start-up, yet the message names only the text of
    // the database field.
    EXPECT_EQ(widgets.messages[0], messages::kConnectFailedHead + folder.withSeparator() +
                                       "nenhum.fdb" + messages::kConnectFailedTail);
    EXPECT_TRUE(widgets.enabled[Control::BitBtn1]);
    EXPECT_TRUE(form.PodeFechar);
    EXPECT_EQ(widgets.page, messages::kPagePrincipal);
}

// Disabling "Atualizar" moves the focus to "Cancelar"; a run that leaves
// the window open gives it back, so Enter tries again instead of closing.
TEST_F(MainFormTest, EnterAfterAFailedRunTriesAgain) {
    TestDatabase db;
    // The stamp "2024x" is malformed, so the second case gets as far as connecting and then fails
    // on the file.
    folder.write("a.txt", "a;2024x\n1");
    folder.write("ListaArquivos.txt", "a.txt");
    struct Case {
        const char* name;
        std::string database;
        bool connects;
    };
    for (const Case& c : {Case{"failed connection", folder.withSeparator() + "nenhum.fdb", false},
                          Case{"malformed stamp", db.connectionString(), true}}) {
        SCOPED_TRACE(c.name);
        widgets = FakeWidgets();
        auto& form = start();
        // These replace what start() took from the arguments, so they must come after it.
        dm.Usuario = db.user();
        dm.Senha = db.password();
        widgets.setText(Control::EdMaquina, "");
        widgets.setText(Control::EdBancoDados, c.database);
        std::vector<std::optional<Control>> focusDuringRuns;
        widgets.onProcessEvents = [&] { focusDuringRuns.push_back(widgets.focused); };
        for (int attempt = 1; attempt <= 2; ++attempt) {
            ASSERT_TRUE(widgets.focused);
            // Presses whatever holds the focus, as a user's Enter would. Were the focus still on
            // BitBtn2 after the first attempt, the second would ask to close and show up in
            // closeRequests.
            form.enterPressed(*widgets.focused);
            EXPECT_EQ(widgets.focused, Control::BitBtn1) << "after attempt " << attempt;
        }
        EXPECT_EQ(widgets.closeRequests, 0);
        // Two attempts give two reports in all: a failed connection goes to messages, a malformed
        // stamp to errorReports.
        EXPECT_EQ(widgets.messages.size() + widgets.errorReports.size(), 2u);
        EXPECT_EQ(widgets.errorReports.size(), c.connects ? 2u : 0u);
        if (c.connects) {
            // The first round of window events falls inside the run, when disabling BitBtn1 has
            // already moved the focus. front() needs an entry, so this is checked only where the
            // run connects.
            EXPECT_EQ(focusDuringRuns.front(), Control::BitBtn2);
        }
        // Both cases share dm, and the local db is destroyed before the fixture's dm, so the
        // connection is closed here.
        dm.conexao.close();
    }
}

// A stop signal during a run: it ends before the next file, as a confirmed
// close does, and shows nothing.
TEST_F(MainFormTest, StopRequestEndsTheRunBeforeTheNextFileAndShowsNothing) {
    TestDatabase db;
    folder.write("a.txt", "a;20240101000000\n1");
    folder.write("b.txt", "b;20240101000000\n1");
    folder.write("ListaArquivos.txt", "a.txt\nb.txt");
    auto& form = start();
    dm.Usuario = db.user();
    dm.Senha = db.password();
    widgets.setText(Control::EdMaquina, "");
    widgets.setText(Control::EdBancoDados, db.connectionString());
    // The first round of events delivers the stop, and the message sent right after it must be
    // swallowed. The condition keeps later rounds from repeating either.
    widgets.onProcessEvents = [&] {
        if (!form.terminateRequested()) {
            form.stopRequested();
            form.message("a.txt", "a message after the stop", "");
        }
    };
    form.BitBtn1Click();
    EXPECT_TRUE(form.terminateRequested());
    EXPECT_TRUE(form.PodeFechar);
    EXPECT_TRUE(widgets.log.empty());
    EXPECT_TRUE(widgets.messages.empty());
    EXPECT_TRUE(widgets.errorReports.empty());
    EXPECT_TRUE(widgets.confirmations.empty());
    // Not even a.txt left a row: the stop arrived before the first file was stored.
    EXPECT_TRUE(db.query("SELECT ID FROM REPOSITORIO").empty());
    dm.conexao.close();
}

TEST_F(MainFormTest, BrowseOffersTheTypedFileAndRemembersTheChoice) {
    auto& form = start();
    const std::string existing = folder.withSeparator() + "banco.fdb";
    folder.write("banco.fdb", "x");
    // A folder named like a database file, to show that existing under that name is not enough.
    std::filesystem::create_directories(folder.path() / "pasta.fdb");

    // Nothing typed that exists: no name, the first filter; cancelling keeps the text.
    widgets.setText(Control::EdBancoDados, "/nao/existe.fdb");
    form.SpeedButton1Click();
    ASSERT_EQ(widgets.openFileRequests.size(), 1u);
    EXPECT_EQ(widgets.openFileRequests[0].title, form::kOpenDialogTitle);
    EXPECT_EQ(widgets.openFileRequests[0].fileName, "");
    // The filters are counted from 1, so this is the first one.
    EXPECT_EQ(widgets.openFileRequests[0].filterIndex, 1);
    EXPECT_EQ(widgets.text(Control::EdBancoDados), "/nao/existe.fdb");

    // An existing file is offered; the choice replaces the text and its filter sticks.
    widgets.setText(Control::EdBancoDados, existing);
    // The choice brings its own filter, 2, which the next request has to offer again.
    widgets.fileChoices.push_back(FormWidgets::FileChoice{"/outro/BANCO.GDB", 2});
    form.SpeedButton1Click();
    EXPECT_EQ(widgets.openFileRequests[1].fileName, existing);
    EXPECT_EQ(widgets.text(Control::EdBancoDados), "/outro/BANCO.GDB");

    // A folder does not count: the dialog offers the name it held last.
    widgets.setText(Control::EdBancoDados, folder.withSeparator() + "pasta.fdb");
    form.SpeedButton1Click();
    // The form remembers the last chosen name separately from the edit field, whose text now names
    // the folder.
    EXPECT_EQ(widgets.openFileRequests[2].fileName, "/outro/BANCO.GDB");
    EXPECT_EQ(widgets.openFileRequests[2].filterIndex, 2);
}

TEST_F(MainFormTest, CompletedRunClosesTheWindowWithoutAsking) {
    auto& form = start();
    form.runStarted();
    EXPECT_FALSE(widgets.enabled[Control::BitBtn1]);
    // The query runs from within listFinished, before runEnded, so closing has to be allowed
    // before the form asks the window to close. Otherwise the question would appear and, having no
    // queued answer, count as declined.
    widgets.onClose = [&] { EXPECT_TRUE(form.FormCloseQuery()); };
    form.listFinished();
    form.runEnded();
    EXPECT_EQ(widgets.closeRequests, 1);
    EXPECT_TRUE(widgets.confirmations.empty());
    EXPECT_TRUE(widgets.enabled[Control::BitBtn1]);
}

TEST_F(MainFormTest, MissingContentTableIsReportedWithTheServersText) {
    TestDatabase db;
    // Only the table of contents is dropped, so the run connects and fails once it needs that
    // table.
    db.execute("DROP TABLE REPOSITORIO_DADOS");
    folder.write("a.txt", "a;20240101000000\n1");
    folder.write("ListaArquivos.txt", "a.txt");
    auto& form = start();
    dm.Usuario = db.user();
    dm.Senha = db.password();
    widgets.setText(Control::EdMaquina, "");
    widgets.setText(Control::EdBancoDados, db.connectionString());
    form.BitBtn1Click();
    ASSERT_EQ(widgets.errorReports.size(), 1u);
    EXPECT_NE(widgets.errorReports[0].find("REPOSITORIO_DADOS"), std::string::npos)
        << widgets.errorReports[0];
    EXPECT_EQ(widgets.errorReports[0].find("8000FFFF"), std::string::npos);
    // The line logged for the entry stays visible after the failure.
    EXPECT_EQ(widgets.log, std::vector<std::string>{"a"});
    EXPECT_TRUE(widgets.enabled[Control::BitBtn1]);
    EXPECT_TRUE(form.PodeFechar);
    EXPECT_EQ(widgets.closeRequests, 0);
}

TEST(MainFormLayout, EveryControlHasOnePlaceInsideItsParent) {
    std::set<Control> seen;
    for (const form::ControlEntry& control : form::kControls) {
        EXPECT_TRUE(seen.insert(control.control).second) << control.name;
        // Compares addresses, not values: looking a control up must lead to this very row of the
        // table.
        EXPECT_EQ(&form::entry(control.control), &control) << control.name;
        // Boxes are relative to their parent, so only the parent's width and height count below,
        // not its position.
        const form::Box parent = control.parent == form::Parent::Window
                                     ? form::Box{0, 0, form::kClientWidth, form::kClientHeight}
                                     : form::entry(Control::Notebook1).box;
        // Notebook1 itself reaches one pixel past the right edge, as designed.
        const int slack = control.control == Control::Notebook1 ? 1 : 0;
        EXPECT_GE(control.box.left, 0) << control.name;
        EXPECT_GE(control.box.top, 0) << control.name;
        EXPECT_LE(control.box.left + control.box.width, parent.width + slack) << control.name;
        EXPECT_LE(control.box.top + control.box.height, parent.height) << control.name;
    }
    // This count relies on ProgressBarLinhas being the last enumerator and on numbering from 0
    // without gaps. Together with the check for duplicates it shows that no control lacks a row; a
    // control added behind it has to take its place here.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(Control::ProgressBarLinhas) + 1);
}

} // namespace
