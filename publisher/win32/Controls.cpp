#include "win32/Controls.h"

#include <commctrl.h>

namespace win32ui {

namespace {

constexpr char kContainerClass[] = "PaldrinContainer";
// Below this a shrunk font is no longer readable.
constexpr int kSmallestFontHeight = 6;

// Notifications of the controls inside go to the window that handles them.
// Only the program shows and hides a page, so a request to close one (which
// a multi-line edit sends its parent on Escape) is ignored.
LRESULT CALLBACK containerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        return 0;
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_NOTIFY:
        return SendMessageA(GetParent(hwnd), message, wParam, lParam);
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void registerContainerClass() {
    static const bool registered = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = containerProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = kContainerClass;
        return RegisterClassA(&windowClass) != 0;
    }();
    (void)registered;
}

// The log takes no keys that move between controls: a multi-line edit
// would keep Tab for itself and answer Escape by closing its parent, while on
// every other control of the window Tab moves on and Escape does nothing.
LRESULT CALLBACK memoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
    const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    if (message == WM_GETDLGCODE) {
        return result & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    }
    return result;
}

} // namespace

void centreOnScreen(HWND window) {
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT outer{};
    GetWindowRect(window, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Font makeFont(int height, bool bold, bool italic) {
    return Font(CreateFontA(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, form::kFontName));
}

SIZE textExtent(HFONT font, const std::string& text) {
    SIZE size{};
    HDC dc = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(dc, font);
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return size;
}

Font fittingFont(const std::string& text, int width, bool bold, bool italic) {
    Font font = makeFont(form::kFontHeight, bold, italic);
    for (int height = form::kFontHeight - 1;
         height >= kSmallestFontHeight && textExtent(font.get(), text).cx > width; --height) {
        font = makeFont(height, bold, italic);
    }
    return font;
}

void Control::create(HWND parent, const char* className, const std::string& text, DWORD style,
                     const layout::Box& box, int id, HFONT font, DWORD exStyle) {
    hwnd_ = CreateWindowExA(
        exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, box.left,
        box.top, box.width, box.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        GetModuleHandleA(nullptr), nullptr);
    if (font) {
        SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
}

std::string Control::text() const {
    std::string result(static_cast<std::size_t>(GetWindowTextLengthA(hwnd_)) + 1, '\0');
    result.resize(static_cast<std::size_t>(
        GetWindowTextA(hwnd_, result.data(), static_cast<int>(result.size()))));
    return result;
}

void Control::setText(const std::string& text) const {
    SetWindowTextA(hwnd_, text.c_str());
}

bool Control::enabled() const {
    return IsWindowEnabled(hwnd_) != FALSE;
}

// A control that is disabled while it has the focus hands it on to the next
// control in the tab order, so that the keyboard still reaches the others.
void Control::setEnabled(bool enabled) const {
    const bool hadFocus = !enabled && GetFocus() == hwnd_;
    EnableWindow(hwnd_, enabled);
    if (hadFocus) {
        if (const HWND next = GetNextDlgTabItem(GetAncestor(hwnd_, GA_ROOT), hwnd_, FALSE)) {
            SetFocus(next);
        }
    }
}

void Control::setVisible(bool visible) const {
    ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}

void Button::create(HWND parent, const std::string& caption, const layout::Box& box, int id,
                    HFONT font) {
    Control::create(parent, WC_BUTTONA, caption, WS_TABSTOP | BS_PUSHBUTTON, box, id, font);
}

void Edit::create(HWND parent, const layout::Box& box, int id, HFONT font) {
    Control::create(parent, WC_EDITA, "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, box, id, font);
}

void Memo::create(HWND parent, const layout::Box& box, int id, HFONT font) {
    Control::create(parent, WC_EDITA, "",
                    WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, box, id,
                    font, WS_EX_CLIENTEDGE);
    SendMessageA(hwnd(), EM_SETLIMITTEXT, 0, 0);
    SetWindowSubclass(hwnd(), memoProc, 0, 0);
}

void Memo::clear() const {
    setText("");
}

// Only the program writes here, so the text is empty or ends in a line end.
void Memo::addLine(const std::string& line) const {
    const int end = GetWindowTextLengthA(hwnd());
    const std::string added = line + "\r\n";
    SendMessageA(hwnd(), EM_SETSEL, end, end);
    SendMessageA(hwnd(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
}

void ProgressBar::create(HWND parent, const layout::Box& box, int id) {
    Control::create(parent, PROGRESS_CLASSA, "", 0, box, id, nullptr);
    setMaximum(2);
    setPosition(0);
}

void ProgressBar::setMaximum(int maximum) const {
    SendMessageA(hwnd(), PBM_SETRANGE32, 0, maximum);
}

int ProgressBar::position() const {
    return static_cast<int>(SendMessageA(hwnd(), PBM_GETPOS, 0, 0));
}

void ProgressBar::setPosition(int position) const {
    SendMessageA(hwnd(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Label::create(HWND parent, const std::string& text, const layout::Box& box, int id, HFONT font,
                   Align align) {
    Control::create(parent, WC_STATICA, text,
                    SS_NOPREFIX | (align == Align::Centre ? SS_CENTER : SS_LEFT), box, id, font);
}

void OwnerDrawn::create(HWND parent, const layout::Box& box, int id, bool clickable) {
    Control::create(parent, WC_STATICA, "", SS_OWNERDRAW | (clickable ? SS_NOTIFY : 0), box, id,
                    nullptr);
}

void Container::create(HWND parent, const std::string& caption, const layout::Box& box, int id) {
    registerContainerClass();
    Control::create(parent, kContainerClass, caption, 0, box, id, nullptr, WS_EX_CONTROLPARENT);
}

} // namespace win32ui
