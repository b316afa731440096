/*
 * Converts between 8-bit text and QString. For an edit box it also stores the original bytes and
 * the text shown as properties of the widget, so bytes that the conversion cannot bring back are
 * not lost.
 */
#include "qt/AnsiQt.h"

#include "platform/System.h"

#include <QByteArray>
#include <QLineEdit>
#include <QVariant>

namespace ui {
namespace {

constexpr const char* kBytesProperty = "ansiBytes";
constexpr const char* kShownProperty = "ansiShown";

} // namespace

QString fromAnsi(std::string_view text) {
    const std::string shown = platform::screenText(text);
    return QString::fromLocal8Bit(shown.data(), static_cast<qsizetype>(shown.size()));
}

std::string toAnsi(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

void setAnsiText(QLineEdit* edit, std::string_view text) {
    edit->setText(fromAnsi(text));
    edit->setProperty(kBytesProperty, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    // Read back from the box, which may have changed the text, for instance by cutting it to its
    // maximum length.
    edit->setProperty(kShownProperty, edit->text());
}

std::string ansiText(const QLineEdit* edit) {
    const QVariant shown = edit->property(kShownProperty);
    // Compares texts, not edits: typing a letter and deleting it again still gives the stored
    // bytes.
    if (shown.isValid() && shown.toString() == edit->text()) {
        return edit->property(kBytesProperty).toByteArray().toStdString();
    }
    return toAnsi(edit->text());
}

} // namespace ui
