#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace ui {

// The program's modal boxes and its open-file dialog. In answering mode (for
// tests) nothing appears on screen: each box is recorded and answered from
// the queued answers.
class Dialogs {
public:
    enum class Kind { Message, ErrorReport, Confirmation, OpenFile };

    struct Shown {
        Kind kind;
        QString caption;
        QString text;
    };

    // A choice of the dialog's file types: the name shown, the patterns it
    // stands for.
    struct FileFilter {
        QString name;
        QStringList patterns;
    };

    struct OpenFileRequest {
        QString title;
        QList<FileFilter> filters;
        QString selectedFilter; // a filter's name
        QString fileName;
    };

    struct FileChoice {
        QString path;
        QString filter; // the name of the filter in force
    };

    // One OK button, no icon.
    static void message(QWidget* parent, const QString& caption, const QString& text);
    // Stop icon, one OK button.
    static void errorReport(QWidget* parent, const QString& caption, const QString& text);
    // The standard confirmation: caption "Confirm", question icon, "&Yes"
    // (default) and "&No" (Escape); centred on the screen. True only for Yes.
    static bool confirm(const QString& text);
    static std::optional<FileChoice> openFile(QWidget* parent, const OpenFileRequest& request);

    // Answering mode, for tests.
    static void setAnswering(bool answering);
    static void queueConfirmation(bool yes);
    static void queueFileChoice(std::optional<FileChoice> choice);
    static const std::vector<Shown>& shown();
    static const std::vector<OpenFileRequest>& openFileRequests();
    static void clearRecord();
    // Called for every box shown while answering, after it is recorded.
    static void setOnShown(std::function<void(const Shown&)> callback);
};

} // namespace ui
