#pragma once

#include <string>

// What the publishing run needs of its window. The main window implements it,
// the console program implements it without a window, and tests fake it.
// Every text is Windows-1252 bytes.
class PublishingView {
public:
    virtual ~PublishingView() = default;

    virtual void setUpdateEnabled(bool enabled) = 0; // the "Atualizar" button
    virtual std::string serverText() const = 0;      // EdMaquina
    virtual std::string databaseText() const = 0;    // EdBancoDados
    virtual void clearLog() = 0;
    virtual void addLogLine(const std::string& line) = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual int progressPosition() const = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void showPage(const std::string& caption) = 0;
    // Modal, one OK button, the application title as caption.
    virtual void showMessage(const std::string& text) = 0;
    // Lets pending window events run: "Cancelar" and close requests are
    // served here, and may set PodeFechar.
    virtual void processEvents() = 0;
    virtual bool podeFechar() const = 0;
    virtual void setPodeFechar(bool value) = 0;
    virtual void closeWindow() = 0;
};
