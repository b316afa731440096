#pragma once

// The main window's geometry in pixels at 96 pixels per inch: left, top,
// width, height. Controls on a page are placed relative to the page, which
// fills Notebook1; the others relative to the window's client area.
namespace layout {

struct Box {
    int left;
    int top;
    int width;
    int height;
};

inline constexpr int kClientWidth = 500;
inline constexpr int kClientHeight = 357;
// "MS Sans Serif" 8 point: a character height of 11 pixels.
inline constexpr char kFontName[] = "MS Sans Serif";
inline constexpr int kFontHeight = 11;

inline constexpr Box kImage1{0, 0, 500, 73};
inline constexpr Box kNotebook1{1, 72, 500, 235};
inline constexpr Box kBevel1{6, 315, 490, 9};
inline constexpr Box kPanel1{13, 308, 397, 16};
inline constexpr Box kBitBtn1{324, 327, 73, 26};
inline constexpr Box kBitBtn2{405, 327, 73, 26};

// Page "Principal".
inline constexpr Box kBevel2{24, 51, 465, 121};
inline constexpr Box kPanel2{40, 67, 252, 15};
inline constexpr int kLabelsRightEdge = 117;
inline constexpr int kLabel3Top = 104;
inline constexpr int kLabel4Top = 135;
// The designed left edge of the longer label, which its text must not pass.
inline constexpr int kLabel4Left = 34;
inline constexpr Box kEdMaquina{120, 100, 121, 21};
inline constexpr Box kEdBancoDados{120, 131, 331, 21};
inline constexpr Box kSpeedButton1{451, 130, 23, 22};

// Page "Progresso".
inline constexpr Box kEdDisplay{0, 35, 500, 169};
inline constexpr Box kProgressBarLinhas{20, 212, 464, 13};

// Control identifiers, which tests use to find the controls.
enum ControlId : int {
    kIdBitBtn1 = 101,
    kIdBitBtn2 = 102,
    kIdNotebook1 = 110,
    kIdPagePrincipal = 111,
    kIdPageProgresso = 112,
    kIdImage1 = 120,
    kIdBevel1 = 121,
    kIdLabel1 = 122,
    kIdBevel2 = 201,
    kIdLabel2 = 202,
    kIdLabel3 = 203,
    kIdLabel4 = 204,
    kIdEdMaquina = 205,
    kIdEdBancoDados = 206,
    kIdSpeedButton1 = 207,
    kIdEdDisplay = 301,
    kIdProgressBarLinhas = 302,
};

} // namespace layout
