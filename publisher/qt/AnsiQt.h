#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace ui {

// The program's 8-bit texts to and from the toolkit's strings: the system's
// ANSI code page on Windows, Windows-1252 elsewhere.
QString fromAnsi(std::string_view text);
std::string toAnsi(const QString& text);

} // namespace ui
