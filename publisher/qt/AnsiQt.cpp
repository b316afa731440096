#include "qt/AnsiQt.h"

#include "text/AnsiText.h"

namespace ui {

QString fromAnsi(std::string_view text) {
#ifdef _WIN32
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
#else
    return QString::fromStdString(ansi::toUtf8(text));
#endif
}

std::string toAnsi(const QString& text) {
#ifdef _WIN32
    return text.toLocal8Bit().toStdString();
#else
    return ansi::fromUtf8(text.toStdString());
#endif
}

} // namespace ui
