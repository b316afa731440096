#pragma once

#include "win32/Layout.h"

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

namespace win32ui {

// Owns a GDI object (font, brush, bitmap).
struct GdiDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using Font = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiDeleter>;

// The window's font in the given height, bold and italic as asked.
Font makeFont(int height, bool bold = false, bool italic = false);

// The width and height of a text in a font.
SIZE textExtent(HFONT font, const std::string& text);

// A font for a text that must fit `width`: the window's font, or a smaller
// size of it where the font that stands in for "MS Sans Serif" is wider.
Font fittingFont(const std::string& text, int width, bool bold = false, bool italic = false);

// Moves a window, keeping its size, to the middle of the screen's work area
// (the screen without the task bar).
void centreOnScreen(HWND window);

// One child window over its HWND; the parent destroys it.
class Control {
public:
    Control() = default;

    void create(HWND parent, const char* className, const std::string& text, DWORD style,
                const layout::Box& box, int id, HFONT font, DWORD exStyle = 0);

    HWND hwnd() const { return hwnd_; }
    std::string text() const;
    void setText(const std::string& text) const;
    bool enabled() const;
    // Disabling the control that has the focus moves the focus on to the
    // next control in the tab order.
    void setEnabled(bool enabled) const;
    void setVisible(bool visible) const;

private:
    HWND hwnd_ = nullptr;
};

// A push button.
class Button : public Control {
public:
    void create(HWND parent, const std::string& caption, const layout::Box& box, int id,
                HFONT font);
};

// A single-line edit box with a flat one-pixel border.
class Edit : public Control {
public:
    void create(HWND parent, const layout::Box& box, int id, HFONT font);
};

// A read-only multi-line box that the run writes its log lines into; Tab
// and Escape act on the window as they do on every other control.
class Memo : public Control {
public:
    void create(HWND parent, const layout::Box& box, int id, HFONT font);
    void clear() const;
    void addLine(const std::string& line) const;
};

// A progress bar of the common controls.
class ProgressBar : public Control {
public:
    void create(HWND parent, const layout::Box& box, int id);
    void setMaximum(int maximum) const;
    int position() const;
    void setPosition(int position) const;
};

// A label: left, right or centred text on the button face.
class Label : public Control {
public:
    enum class Align { Left, Centre };
    void create(HWND parent, const std::string& text, const layout::Box& box, int id, HFONT font,
                Align align);
};

// A window drawn by its parent (picture box, bevel line, speed button),
// which also reports clicks when `clickable`.
class OwnerDrawn : public Control {
public:
    void create(HWND parent, const layout::Box& box, int id, bool clickable);
};

// A window that holds other controls and passes their notifications up to
// its parent: the page control and its pages.
class Container : public Control {
public:
    void create(HWND parent, const std::string& caption, const layout::Box& box, int id);
};

} // namespace win32ui
