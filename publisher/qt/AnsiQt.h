#pragma once

#include <QString>

#include <string>
#include <string_view>

class QLineEdit;

namespace ui {

// The program's 8-bit texts (the system's encoding) to and from the
// toolkit's strings. A byte that the system's encoding does not hold is shown
// as Windows-1252, so such a text does not come back byte for byte.
QString fromAnsi(std::string_view text);
std::string toAnsi(const QString& text);

// An edit box that shows a text keeps its bytes: read back while its text is
// unchanged, it gives them as they were; once edited, the typed text.
void setAnsiText(QLineEdit* edit, std::string_view text);
std::string ansiText(const QLineEdit* edit);

} // namespace ui
