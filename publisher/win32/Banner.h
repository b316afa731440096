#pragma once

#include <windows.h>

#include <string>

struct IPicture;

namespace win32ui {

// The banner picture, decoded by the system's own picture support, which
// reads JPEG on every Windows.
class Banner {
public:
    Banner() = default;
    Banner(const Banner&) = delete;
    Banner& operator=(const Banner&) = delete;
    ~Banner();

    // Replaces the picture with one decoded from the bytes of a JPEG file.
    // Throws std::runtime_error naming `path` when the bytes are no picture.
    void load(const std::string& bytes, const std::string& path);

    // Draws the picture stretched over `box`, proportions not kept; nothing
    // when there is no picture.
    void draw(HDC dc, const RECT& box) const;

private:
    void reset();

    IPicture* picture_ = nullptr;
};

} // namespace win32ui
