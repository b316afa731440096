#pragma once

#include "run/PublishingView.h"

#include <optional>
#include <string>
#include <vector>

class TDM;
namespace platform {
class FileSystem;
}

// The main window's controls, as both windows build them.
enum class Control {
    Image1,
    Notebook1,
    Bevel1,
    Label1,
    BitBtn1,
    BitBtn2,
    Bevel2,
    Label2,
    Label3,
    Label4,
    EdMaquina,
    EdBancoDados,
    SpeedButton1,
    EdDisplay,
    ProgressBarLinhas,
};

namespace form {

// Pixels at 96 pixels per inch.
struct Box {
    int left;
    int top;
    int width;
    int height;
};

// Where a control lies: the window's client area, or a page of Notebook1,
// which the page fills.
enum class Parent { Window, Principal, Progresso };

enum class Font {
    Window,     // "MS Sans Serif", 11 pixels high
    BoldItalic, // the same, bold and italic
};

struct ControlEntry {
    Control control;
    const char* name;
    Parent parent;
    Box box;
    const char* caption;
    Font font;
};

inline constexpr int kClientWidth = 500;
inline constexpr int kClientHeight = 357;
inline constexpr char kFontName[] = "MS Sans Serif";
inline constexpr int kFontHeight = 11;

// In tab order where it matters: "Atualizar", "Cancelar", the two fields.
// clang-format off
inline constexpr ControlEntry kControls[] = {
    {Control::BitBtn1,           "BitBtn1",           Parent::Window,    {324, 327, 73, 26},  "Atualizar", Font::Window},
    {Control::BitBtn2,           "BitBtn2",           Parent::Window,    {405, 327, 73, 26},  "Cancelar",  Font::Window},
    {Control::Image1,            "Image1",            Parent::Window,    {0, 0, 500, 73},     "",          Font::Window},
    {Control::Notebook1,         "Notebook1",         Parent::Window,    {1, 72, 500, 235},   "",          Font::Window},
    {Control::Bevel1,            "Bevel1",            Parent::Window,    {6, 315, 490, 9},    "",          Font::Window},
    {Control::Label1,            "Label1",            Parent::Window,    {13, 308, 397, 16},
     "Paldrin - Publicador de Arquivos ", Font::BoldItalic},
    {Control::Bevel2,            "Bevel2",            Parent::Principal, {24, 51, 465, 121},  "",          Font::Window},
    {Control::Label2,            "Label2",            Parent::Principal, {40, 67, 252, 15},
     "Selecione ou Digite o Caminho do Banco de Dados", Font::Window},
    {Control::Label3,            "Label3",            Parent::Principal, {75, 104, 42, 13},   "Servidor:", Font::Window},
    {Control::Label4,            "Label4",            Parent::Principal, {34, 135, 83, 13},
     "Banco de Dados:", Font::Window},
    {Control::EdMaquina,         "EdMaquina",         Parent::Principal, {120, 100, 121, 21}, "",          Font::Window},
    {Control::EdBancoDados,      "EdBancoDados",      Parent::Principal, {120, 131, 331, 21}, "",          Font::Window},
    {Control::SpeedButton1,      "SpeedButton1",      Parent::Principal, {451, 130, 23, 22},  "",          Font::Window},
    {Control::EdDisplay,         "EdDisplay",         Parent::Progresso, {0, 35, 500, 169},   "",          Font::Window},
    {Control::ProgressBarLinhas, "ProgressBarLinhas", Parent::Progresso, {20, 212, 464, 13},  "",          Font::Window},
};
// clang-format on

constexpr const ControlEntry& entry(Control control) {
    for (const ControlEntry& entry : kControls) {
        if (entry.control == control) {
            return entry;
        }
    }
    return kControls[0];
}

// The controls that can hold the keyboard focus: where a run finds it and
// gives it back.
inline constexpr Control kFocusableControls[] = {Control::BitBtn1, Control::BitBtn2,
                                                 Control::EdMaquina, Control::EdBancoDados,
                                                 Control::EdDisplay};

struct FileFilter {
    const char* name;
    // Separated by ';'. "*.*" matches every name, names without a dot included.
    const char* patterns;
};

inline constexpr char kOpenDialogTitle[] = "Abrir Arquivo de Banco de Dados Interbase/Firebase";
inline constexpr FileFilter kOpenDialogFilters[] = {
    {"Banco de Dados Interbase/Firebird", "*.Fdb;*.Gdb"},
    {"Todos os Arquivos", "*.*"},
};

} // namespace form

// What the main form needs of a window toolkit. Texts are Windows-1252 bytes.
class FormWidgets {
public:
    virtual ~FormWidgets() = default;

    virtual void setApplicationTitle(const std::string& title) = 0;
    // The window's caption, exactly as given.
    virtual void setCaption(const std::string& caption) = 0;
    // Throws std::exception naming `path` when the picture cannot be read.
    virtual void showBanner(const std::string& bytes, const std::string& path) = 0;
    virtual void setText(Control control, const std::string& text) = 0;
    virtual std::string text(Control control) const = 0;
    virtual void enable(Control control, bool enabled) = 0;
    // The control that has the keyboard focus, when it is one of the form's.
    virtual std::optional<Control> focusedControl() const = 0;
    // Gives the control the keyboard focus, when it can take it.
    virtual void focus(Control control) = 0;
    virtual void showPage(const std::string& caption) = 0;
    virtual void clearLog() = 0;
    virtual void appendLog(const std::string& line) = 0;
    // Keeps the position, held within the new range.
    virtual void setProgressMaximum(int maximum) = 0;
    // One step, held within the range.
    virtual void advanceProgress() = 0;
    // Modal, one OK button, the application title as caption.
    virtual void message(const std::string& text) = 0;
    // Modal, a stop icon.
    virtual void errorReport(const std::string& text) = 0;
    // The standard Yes/No confirmation; true only for Yes.
    virtual bool confirm(const std::string& text) = 0;

    struct OpenFileRequest {
        std::string title;
        int filterIndex = 1; // 1-based into form::kOpenDialogFilters
        std::string fileName;
    };
    struct FileChoice {
        std::string path; // with the system's separators
        int filterIndex = 1;
    };
    // Nothing when the user cancels.
    virtual std::optional<FileChoice> openFile(const OpenFileRequest& request) = 0;

    virtual void processEvents() = 0;
    // Asks the window to close; closing runs the form's closeQuery.
    virtual void closeWindow() = 0;
    // Ends the program without asking.
    virtual void endProgram() = 0;
};

// The main window's behaviour, whatever draws it: start-up, "Atualizar",
// the browse button, "Cancelar" and the close query, and the face of the
// publishing run.
class TfrmPrincipalForm : public PublishingView {
public:
    TfrmPrincipalForm(FormWidgets& widgets, TDM& dm, platform::FileSystem& files,
                      std::vector<std::string> arguments);

    // Start-up: applies the program's arguments to the window. A refused
    // launch token ends the program.
    void FormCreate();
    // "Atualizar": a publishing run; a failure that escapes it is reported.
    void BitBtn1Click();
    // The browse button: the open-file dialog fills in the database path.
    void SpeedButton1Click();
    // "Cancelar": asks the window to close.
    void BitBtn2Click();
    // Enter presses the focused button.
    void enterPressed(Control focused);
    // Whether the window may close; during a run the user is asked.
    bool FormCloseQuery();

    // The program is asked to stop (SIGTERM, Ctrl-C): a run under way ends
    // as after a confirmed close, before its next file, and no box is shown
    // any more. The face then ends the program.
    void stopRequested();

    bool terminateRequested() const { return terminateRequested_; }

    bool PodeFechar = true;
    std::string PastaDestino;

    // PublishingView
    void runStarted() override;
    void runEnded() override;
    void listFinished() override;
    void connected() override;
    void tablesUnusable() override;
    void lineLogged(const std::string& line) override;
    void progressMaximum(int maximum) override;
    void progressAdvanced() override;
    void message(const std::string& entry, const std::string& text,
                 const std::string& cause) override;
    void failed(const RunFailure& failure) override;
    void processEvents() override;
    bool closingConfirmed() const override { return PodeFechar; }

private:
    void reportError(const std::string& failure);

    FormWidgets& widgets_;
    TDM& dm_;
    platform::FileSystem& files_;
    std::vector<std::string> arguments_;
    std::string programFolder_;
    bool terminateRequested_ = false;
    bool running_ = false; // "Atualizar" is disabled
    bool stopping_ = false;
    // Where the focus was when the run disabled "Atualizar", which may have
    // held it; the run gives it back there.
    std::optional<Control> focusBeforeRun_;
    std::string failureCause_;
    std::string openDialogFileName_;
    int openDialogFilterIndex_ = 1;
};
