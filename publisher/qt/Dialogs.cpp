/*
 * Shows message, confirmation and file dialogs, or answers them from queues without opening a
 * window. One process-wide state decides: while answering is on, a dialog is recorded, reported to
 * the callback and, where it asks something, given the next queued answer; otherwise a modal Qt
 * dialog runs and the user decides. Confirmations and file choices have separate queues, each used
 * in the order it was filled. The state has no lock, so calls from several threads would need one.
 */
#include "qt/Dialogs.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace ui {
namespace {

struct AnsweringState {
    bool answering = false;
    std::deque<bool> confirmations;
    std::deque<std::optional<Dialogs::FileChoice>> fileChoices;
    std::vector<Dialogs::Shown> shown;
    std::vector<Dialogs::OpenFileRequest> openFileRequests;
    std::function<void(const Dialogs::Shown&)> onShown;
};

AnsweringState& state() {
    static AnsweringState instance;
    return instance;
}

// Returns true when the dialog has been dealt with here, which tells the caller to open no window.
bool record(Dialogs::Kind kind, const QString& caption, const QString& text) {
    auto& s = state();
    if (!s.answering) {
        return false;
    }
    s.shown.push_back({kind, caption, text});
    if (s.onShown) {
        // Runs before the answer is taken, so the callback can still queue one for this very
        // dialog. Its argument refers into the vector and lasts only until another dialog is
        // recorded or the record is cleared.
        s.onShown(s.shown.back());
    }
    return true;
}

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

void Dialogs::message(QWidget* parent, const QString& caption, const QString& text) {
    if (!record(Kind::Message, caption, text)) {
        showBox(parent, QMessageBox::NoIcon, caption, text);
    }
}

void Dialogs::errorReport(QWidget* parent, const QString& caption, const QString& text) {
    if (!record(Kind::ErrorReport, caption, text)) {
        showBox(parent, QMessageBox::Critical, caption, text);
    }
}

bool Dialogs::confirm(const QString& text) {
    const QString caption = QStringLiteral("Confirm");
    if (record(Kind::Confirmation, caption, text)) {
        auto& queue = state().confirmations;
        // With nothing queued, the answer is no.
        if (queue.empty()) {
            return false;
        }
        const bool yes = queue.front();
        queue.pop_front();
        return yes;
    }
    QMessageBox box(QMessageBox::Question, caption, text);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    // Enter means Yes; Escape or closing the box means No.
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    // Sized before it is shown, because the centring below needs the box's size.
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
    return box.clickedButton() == yes;
}

std::optional<Dialogs::FileChoice> Dialogs::openFile(QWidget* parent,
                                                     const OpenFileRequest& request) {
    auto& s = state();
    if (s.answering) {
        // Stored before record runs the callback, so that the callback can look up the full
        // request.
        s.openFileRequests.push_back(request);
        record(Kind::OpenFile, request.title, request.fileName);
        std::optional<FileChoice> choice;
        // A queued nullopt and an empty queue both come back as a cancelled dialog.
        if (!s.fileChoices.empty()) {
            choice.swap(s.fileChoices.front());
            s.fileChoices.pop_front();
        }
        return choice;
    }
    // The toolkit reads a filter's patterns from its text; the dialog shows
    // only the names.
    QStringList texts;
    QString selected;
    for (const FileFilter& filter : request.filters) {
        // A filter "Images" with the patterns *.png and *.jpg becomes "Images (*.png *.jpg)".
        texts.push_back(filter.name + QStringLiteral(" (") +
                        filter.patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
        if (filter.name == request.selectedFilter) {
            selected = texts.back();
        }
    }
    QFileDialog dialog(parent, request.title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(texts);
    dialog.selectNameFilter(selected);
    if (!request.fileName.isEmpty()) {
        dialog.selectFile(request.fileName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // The texts and request.filters share one order, so the position of the chosen text leads back
    // to the plain name. A text that is not found gives the filter that was asked for.
    const auto chosen = texts.indexOf(dialog.selectedNameFilter());
    return FileChoice{dialog.selectedFiles().constFirst(),
                      chosen < 0 ? request.selectedFilter : request.filters[chosen].name};
}

void Dialogs::setAnswering(bool answering) {
    state().answering = answering;
}

void Dialogs::queueConfirmation(bool yes) {
    state().confirmations.push_back(yes);
}

void Dialogs::queueFileChoice(std::optional<FileChoice> choice) {
    state().fileChoices.push_back(std::move(choice));
}

const std::vector<Dialogs::Shown>& Dialogs::shown() {
    return state().shown;
}

const std::vector<Dialogs::OpenFileRequest>& Dialogs::openFileRequests() {
    return state().openFileRequests;
}

// Unused answers and the callback go too, but the answering mode stays as it was.
void Dialogs::clearRecord() {
    auto& s = state();
    s.confirmations.clear();
    s.fileChoices.clear();
    s.shown.clear();
    s.openFileRequests.clear();
    s.onShown = nullptr;
}

void Dialogs::setOnShown(std::function<void(const Shown&)> callback) {
    state().onShown = std::move(callback);
}

} // namespace ui
