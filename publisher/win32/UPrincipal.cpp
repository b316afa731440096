#include "win32/UPrincipal.h"

#include "run/Messages.h"
#include "run/Startup.h"
#include "run/UDM.h"
#include "win32/Application.h"
#include "win32/Dialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <vector>

using namespace layout;

namespace {

constexpr char kWindowClass[] = "PaldrinMainWindow";

// The dialog's filters as it takes them: pairs of name and patterns, each
// ended by a zero byte.
std::string openDialogFilters() {
    // The zero bytes are appended as characters, because appending a C string would stop at them.
    // A name "Text" with patterns "*.txt" gives Text, zero, *.txt, zero.
    std::string filters;
    for (const form::FileFilter& filter : form::kOpenDialogFilters) {
        filters += filter.name;
        filters += '\0';
        filters += filter.patterns;
        filters += '\0';
    }
    return filters;
}

const char* captionOf(Control control) {
    return form::entry(control).caption;
}

DWORD windowStyle() {
    // There is no sizing border and no maximise box, so the client area keeps the size that the
    // controls' fixed boxes were laid out for.
    return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
}

void registerWindowClass(WNDPROC procedure) {
    // The static makes registration happen once, with the procedure of the first call; later calls
    // do nothing.
    static const bool registered = [procedure] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hIcon = LoadIconA(windowClass.hInstance, MAKEINTRESOURCEA(1));
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassA(&windowClass) != 0;
    }();
    (void)registered;
}

// A label sized to its text, its right edge at the right of its box.
Box rightAlignedLabel(HFONT font, Control control) {
    const Box designed = box(control);
    const SIZE size = win32ui::textExtent(font, captionOf(control));
    // A box at left 10 and 100 wide with a text 70 wide gives left 10 + 100 - 70 = 40, so the
    // right edge stays at 110. A text wider than the box would grow past its left edge, which is
    // why callers may pass a fitted font.
    return {designed.left + designed.width - size.cx, designed.top, size.cx, size.cy};
}

// Selects pens and brushes into a device context and deletes them again.
class Painter {
public:
    explicit Painter(HDC dc) : dc_(dc) {}
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    ~Painter() {
        // GDI objects must not be deleted while selected, so the context's own pen and brush go
        // back in before the made ones are deleted.
        SelectObject(dc_, originalPen_);
        SelectObject(dc_, originalBrush_);
        for (HGDIOBJ object : made_) {
            DeleteObject(object);
        }
    }

    void use(COLORREF pen, COLORREF brush) {
        select(CreatePen(PS_SOLID, 1, pen), originalPen_);
        select(CreateSolidBrush(brush), originalBrush_);
    }
    void usePen(COLORREF pen) { select(CreatePen(PS_SOLID, 1, pen), originalPen_); }

private:
    void select(HGDIOBJ object, HGDIOBJ& original) {
        const HGDIOBJ previous = SelectObject(dc_, object);
        // Only the first selection returns the context's own object; later ones return an object
        // from made_, which must not be taken for the original.
        if (!original) {
            original = previous;
        }
        made_.push_back(object);
    }

    HDC dc_;
    HGDIOBJ originalPen_ = nullptr;
    HGDIOBJ originalBrush_ = nullptr;
    std::vector<HGDIOBJ> made_;
};

// The browse button's picture, 16 x 16 with its top-left corner at (x, y): a
// lined white sheet standing in an open yellow folder; in greys when disabled.
void drawBrowseGlyph(HDC dc, int x, int y, bool enabled) {
    const auto colour = [enabled](COLORREF normal, COLORREF grey) {
        return enabled ? normal : grey;
    };
    const COLORREF shadow = GetSysColor(COLOR_GRAYTEXT);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    Painter painter(dc);

    // The glyph is painted from back to front, each shape covering part of the one before: the
    // folder's back and tab, then the sheet, then the front flap.
    painter.use(colour(RGB(128, 96, 0), shadow), colour(RGB(230, 190, 60), face));
    Rectangle(dc, x + 1, y + 5, x + 14, y + 15);
    Rectangle(dc, x + 1, y + 4, x + 7, y + 6);

    painter.use(colour(RGB(96, 96, 96), shadow), colour(RGB(255, 255, 255), face));
    Rectangle(dc, x + 4, y + 1, x + 13, y + 12);
    painter.usePen(colour(RGB(0, 0, 160), shadow));
    // Draws lines at rows 3, 5, 7 and 9, each over columns 6 to 10 because LineTo leaves out its
    // end point. The flap starts at row 8 and later covers the last one.
    for (int line = 3; line <= 9; line += 2) {
        MoveToEx(dc, x + 6, y + line, nullptr);
        LineTo(dc, x + 11, y + line);
    }

    painter.use(colour(RGB(128, 96, 0), shadow), colour(RGB(255, 220, 90), face));
    const POINT flap[] = {{x + 3, y + 8}, {x + 15, y + 8}, {x + 13, y + 14}, {x + 1, y + 14}};
    Polygon(dc, flap, 4);
}

} // namespace

TfrmPrincipal::TfrmPrincipal(win32ui::Application& application, TDM& dm,
                             platform::FileSystem& files, std::vector<std::string> arguments)
    : application_(application), font_(win32ui::makeFont(form::kFontHeight)),
      form_(*this, dm, files, std::move(arguments)),
      // A window program is sent no console stop signals.
      watcher_([](platform::StopSignal) {}, [&dm] { dm.conexao.callWatch().tick(); }) {
    registerWindowClass(windowProc);
    RECT outer{0, 0, form::kClientWidth, form::kClientHeight};
    AdjustWindowRectEx(&outer, windowStyle(), FALSE, WS_EX_CONTROLPARENT);
    hwnd_ = CreateWindowExA(WS_EX_CONTROLPARENT, kWindowClass, "", windowStyle(), CW_USEDEFAULT,
                            CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                            application_.handle(), nullptr, GetModuleHandleA(nullptr), this);
    application_.setMainWindow(hwnd_);
    createControls();
    guarded([this] { form_.FormCreate(); });
}

TfrmPrincipal::~TfrmPrincipal() {
    // Taken back first, so that the application does not keep the handle of a destroyed window.
    application_.setMainWindow(nullptr);
    DestroyWindow(hwnd_);
}

// Created in tab order: the buttons first, then the pages' controls. Where
// controls overlap, the one created first lies on top.
void TfrmPrincipal::createControls() {
    BitBtn1.create(hwnd_, captionOf(Control::BitBtn1), box(Control::BitBtn1), kIdBitBtn1,
                   font_.get());
    BitBtn2.create(hwnd_, captionOf(Control::BitBtn2), box(Control::BitBtn2), kIdBitBtn2,
                   font_.get());

    const Box notebook = box(Control::Notebook1);
    Notebook1.create(hwnd_, "", notebook, kIdNotebook1);
    // The pages are children of the notebook, so their box starts at 0, 0 and not at the
    // notebook's place in the main window.
    const Box page{0, 0, notebook.width, notebook.height};
    pagePrincipal_.create(Notebook1.hwnd(), messages::kPagePrincipal, page, kIdPagePrincipal);
    pageProgresso_.create(Notebook1.hwnd(), messages::kPageProgresso, page, kIdPageProgresso);
    pageProgresso_.setVisible(false);
    createPrincipalPage();
    createProgressoPage();

    Image1.create(hwnd_, box(Control::Image1), kIdImage1, false);
    const bool emphasised = form::entry(Control::Label1).font == form::Font::BoldItalic;
    // A control does not own the font it is given, so each fitted font is kept in a member for as
    // long as its label may draw with it.
    label1Font_ = win32ui::fittingFont(captionOf(Control::Label1), box(Control::Label1).width,
                                       emphasised, emphasised);
    Label1.create(hwnd_, captionOf(Control::Label1), box(Control::Label1), kIdLabel1,
                  label1Font_.get(), win32ui::Label::Align::Centre);
    // A disabled static control draws its text greyed; the label takes no input, so only its look
    // changes.
    Label1.setEnabled(false);
    Bevel1.create(hwnd_, box(Control::Bevel1), kIdBevel1, false);
}

void TfrmPrincipal::createPrincipalPage() {
    const HWND page = pagePrincipal_.hwnd();
    label2Font_ = win32ui::fittingFont(captionOf(Control::Label2), box(Control::Label2).width);
    Label2.create(page, captionOf(Control::Label2), box(Control::Label2), kIdLabel2,
                  label2Font_.get(), win32ui::Label::Align::Centre);
    Label3.create(page, captionOf(Control::Label3), rightAlignedLabel(font_.get(), Control::Label3),
                  kIdLabel3, font_.get(), win32ui::Label::Align::Left);
    EdMaquina.create(page, box(Control::EdMaquina), kIdEdMaquina, font_.get());
    // The longer label's text must not pass its designed left edge.
    label4Font_ = win32ui::fittingFont(captionOf(Control::Label4), box(Control::Label4).width);
    Label4.create(page, captionOf(Control::Label4),
                  rightAlignedLabel(label4Font_.get(), Control::Label4), kIdLabel4,
                  label4Font_.get(), win32ui::Label::Align::Left);
    EdBancoDados.create(page, box(Control::EdBancoDados), kIdEdBancoDados, font_.get());
    // Being a static control without a tab stop, this button does not take the focus when clicked
    // or reached by Tab, so Enter is not handled for it in onCommand.
    SpeedButton1.create(page, box(Control::SpeedButton1), kIdSpeedButton1, true);
    Bevel2.create(page, WC_STATICA, "", SS_ETCHEDFRAME, box(Control::Bevel2), kIdBevel2, nullptr);
}

void TfrmPrincipal::createProgressoPage() {
    const HWND page = pageProgresso_.hwnd();
    EdDisplay.create(page, box(Control::EdDisplay), kIdEdDisplay, font_.get());
    ProgressBarLinhas.create(page, box(Control::ProgressBarLinhas), kIdProgressBarLinhas);
}

void TfrmPrincipal::show() {
    win32ui::centreOnScreen(hwnd_);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    SetFocus(BitBtn1.hwnd());
}

void TfrmPrincipal::BitBtn2Click() {
    // Noted beforehand because the handler may move the focus, for example by disabling the
    // button, which hands the focus to the next control. It is put back unless the program is
    // ending.
    const bool hadFocus = GetFocus() == BitBtn2.hwnd();
    form_.BitBtn2Click();
    if (hadFocus && !application_.terminated()) {
        SetFocus(BitBtn2.hwnd());
    }
}

// Handlers run inside a window procedure called by the system, and an exception must not travel
// through that. Results captured by the handler keep their earlier value when it throws.
template <class Handler> void TfrmPrincipal::guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        errorReport(errorReportText(failure.what()));
    }
}

HWND TfrmPrincipal::boxOwner() const {
    // Until show() the main window is invisible, as when FormCreate fails in the constructor;
    // boxes then belong to the application's window.
    return IsWindowVisible(hwnd_) ? hwnd_ : application_.handle();
}

LRESULT CALLBACK TfrmPrincipal::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        auto* self = static_cast<TfrmPrincipal*>(create->lpCreateParams);
        // Messages arrive before CreateWindowExA returns, and handleMessage passes hwnd_ to the
        // default procedure, so the handle has to be stored here already.
        self->hwnd_ = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TfrmPrincipal*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Messages sent ahead of WM_NCCREATE, such as WM_GETMINMAXINFO, find no object stored yet.
    if (!self) {
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    return self->handleMessage(message, wParam, lParam);
}

LRESULT TfrmPrincipal::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        onCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_DRAWITEM:
        onDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    // Read-only edits ask for their colours with this message too, so the log gets the button face
    // like the labels do. The containers pass it up from the pages. The returned brush belongs to
    // the system and must not be deleted.
    case WM_CTLCOLORSTATIC: {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    // Not passed on, because the default procedure would give the focus to the window itself and
    // undo the choice made in onActivate.
    case WM_ACTIVATE:
        onActivate(LOWORD(wParam) != WA_INACTIVE);
        return 0;
    // The low four bits of wParam are used by the system, so they are masked off before comparing:
    // 0xF022 still counts as SC_MINIMIZE, which is 0xF020.
    case WM_SYSCOMMAND:
        // The application's window carries the task-bar button, so it is
        // the one that is minimised; the main window goes with it.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            ShowWindow(application_.handle(), SW_MINIMIZE);
            return 0;
        }
        break;
    case WM_CLOSE:
        guarded([this] { closeWindow(); });
        // The default procedure would destroy the window at once, even when the close query
        // refused.
        return 0;
    case WM_QUERYENDSESSION: {
        // Stays false when the query throws, so a failure holds up the end of the session instead
        // of allowing it.
        bool allowed = false;
        guarded([this, &allowed] { allowed = form_.FormCloseQuery(); });
        return allowed ? TRUE : FALSE;
    }
    case WM_ENDSESSION:
        // wParam is zero when the session does not end after all, for example because another
        // program refused; the program then runs on.
        if (wParam) {
            application_.terminate();
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd_, message, wParam, lParam);
}

// Handles commands from the window's own buttons as well as those the page containers forward,
// such as the browse button's clicks.
void TfrmPrincipal::onCommand(int id, int code) {
    switch (id) {
    case IDOK: {
        // Enter presses the button that has the focus.
        const HWND focus = GetFocus();
        // With the focus anywhere else, for instance in an edit box, Enter does nothing.
        if (focus == BitBtn1.hwnd()) {
            guarded([this] { form_.enterPressed(Control::BitBtn1); });
        } else if (focus == BitBtn2.hwnd()) {
            guarded([this] { BitBtn2Click(); });
        }
        break;
    }
    case kIdBitBtn1:
        if (code == BN_CLICKED && BitBtn1.enabled()) {
            guarded([this] { form_.BitBtn1Click(); });
        }
        break;
    case kIdBitBtn2:
        if (code == BN_CLICKED && BitBtn2.enabled()) {
            guarded([this] { BitBtn2Click(); });
        }
        break;
    case kIdSpeedButton1:
        // The second of two quick clicks arrives as a double click instead of a click, so both
        // codes count as a press.
        if (code == STN_CLICKED || code == STN_DBLCLK) {
            guarded([this] { form_.SpeedButton1Click(); });
        }
        break;
    default:
        break;
    }
}

void TfrmPrincipal::onDrawItem(const DRAWITEMSTRUCT& item) const {
    RECT box = item.rcItem;
    switch (item.CtlID) {
    case kIdImage1:
        // The background is filled first because the banner draws nothing while no picture is
        // loaded.
        FillRect(item.hDC, &box, GetSysColorBrush(COLOR_BTNFACE));
        banner_.draw(item.hDC, box);
        break;
    case kIdBevel1:
        FillRect(item.hDC, &box, GetSysColorBrush(COLOR_BTNFACE));
        // Only the top edge is drawn, which makes the control a single etched line instead of a
        // frame.
        DrawEdge(item.hDC, &box, EDGE_ETCHED, BF_TOP);
        break;
    case kIdSpeedButton1:
        FillRect(item.hDC, &box, GetSysColorBrush(COLOR_BTNFACE));
        // Centres the 16 x 16 glyph: in a box 24 wide it starts (24 - 16) / 2 = 4 pixels from the
        // left.
        drawBrowseGlyph(item.hDC, box.left + (box.right - box.left - 16) / 2,
                        box.top + (box.bottom - box.top - 16) / 2,
                        IsWindowEnabled(item.hwndItem) != FALSE);
        break;
    default:
        break;
    }
}

void TfrmPrincipal::onActivate(bool active) {
    if (!active) {
        const HWND focus = GetFocus();
        // IsChild also accepts controls nested in the pages, so an edit box there is remembered
        // too.
        if (focus && IsChild(hwnd_, focus)) {
            lastFocus_ = focus;
        }
        return;
    }
    // The remembered control may have been hidden with its page or disabled in the meantime. The
    // first tab stop then takes the focus, as it does on the first activation, when nothing is
    // remembered.
    const HWND wanted = lastFocus_ && IsWindowVisible(lastFocus_) && IsWindowEnabled(lastFocus_)
                            ? lastFocus_
                            : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
    if (wanted) {
        SetFocus(wanted);
    }
}

void TfrmPrincipal::setApplicationTitle(const std::string& title) {
    application_.setTitle(title);
}

void TfrmPrincipal::setCaption(const std::string& caption) {
    SetWindowTextA(hwnd_, caption.c_str());
}

void TfrmPrincipal::showBanner(const std::string& bytes, const std::string& path) {
    // The box is drawn again later, with or without the picture.
    InvalidateRect(Image1.hwnd(), nullptr, TRUE);
    checkBannerPicture(bytes, path);
    // Throws when the bytes cannot be decoded. The box was invalidated beforehand, so it is
    // redrawn in that case as well.
    banner_.load(bytes, path);
}

const win32ui::Edit& TfrmPrincipal::edit(Control control) const {
    // Any control other than EdMaquina yields EdBancoDados, so callers must pass one of these two.
    // enable() treats BitBtn1 and BitBtn2 in the same way.
    return control == Control::EdMaquina ? EdMaquina : EdBancoDados;
}

void TfrmPrincipal::setText(Control control, const std::string& text) {
    edit(control).setText(text);
}

std::string TfrmPrincipal::text(Control control) const {
    return edit(control).text();
}

void TfrmPrincipal::enable(Control control, bool enabled) {
    (control == Control::BitBtn1 ? BitBtn1 : BitBtn2).setEnabled(enabled);
}

HWND TfrmPrincipal::controlWindow(Control control) const {
    switch (control) {
    case Control::BitBtn1:
        return BitBtn1.hwnd();
    case Control::BitBtn2:
        return BitBtn2.hwnd();
    case Control::EdMaquina:
        return EdMaquina.hwnd();
    case Control::EdBancoDados:
        return EdBancoDados.hwnd();
    case Control::EdDisplay:
        return EdDisplay.hwnd();
    default:
        return nullptr;
    }
}

std::optional<Control> TfrmPrincipal::focusedControl() const {
    const HWND focused = GetFocus();
    for (const Control control : form::kFocusableControls) {
        if (focused && focused == controlWindow(control)) {
            return control;
        }
    }
    return std::nullopt;
}

void TfrmPrincipal::focus(Control control) {
    const HWND target = controlWindow(control);
    if (!target || !IsWindowVisible(target) || !IsWindowEnabled(target)) {
        return;
    }
    // Also where the focus goes back when the window is next activated, as
    // after a box that is still closing.
    lastFocus_ = target;
    if (GetActiveWindow() == hwnd_) {
        SetFocus(target);
    }
}

void TfrmPrincipal::clearLog() {
    EdDisplay.clear();
}

void TfrmPrincipal::appendLog(const std::string& line) {
    EdDisplay.addLine(line);
}

void TfrmPrincipal::setProgressMaximum(int maximum) {
    ProgressBarLinhas.setMaximum(maximum);
}

void TfrmPrincipal::advanceProgress() {
    // The count lives in the control itself, which also keeps the position within its range, so
    // extra steps leave the bar full.
    ProgressBarLinhas.setPosition(ProgressBarLinhas.position() + 1);
}

void TfrmPrincipal::showPage(const std::string& caption) {
    for (const win32ui::Container* page : {&pagePrincipal_, &pageProgresso_}) {
        // A page is found by its window text, set at creation and never displayed. A caption that
        // matches neither page leaves both as they are.
        if (page->text() != caption) {
            continue;
        }
        for (const win32ui::Container* other : {&pagePrincipal_, &pageProgresso_}) {
            const HWND focus = GetFocus();
            if (other != page && focus && IsChild(other->hwnd(), focus)) {
                // Moves the focus out before its page is hidden; otherwise keystrokes would go on
                // to a control that can no longer be seen.
                SetFocus(GetNextDlgTabItem(hwnd_, nullptr, FALSE));
            }
            other->setVisible(other == page);
        }
        return;
    }
}

void TfrmPrincipal::message(const std::string& text) {
    win32ui::dialogs::message(boxOwner(), application_.title(), text);
}

void TfrmPrincipal::errorReport(const std::string& text) {
    win32ui::dialogs::errorReport(boxOwner(), application_.title(), text);
}

bool TfrmPrincipal::confirm(const std::string& text) {
    return win32ui::dialogs::confirm(hwnd_, text);
}

std::optional<FormWidgets::FileChoice> TfrmPrincipal::openFile(const OpenFileRequest& request) {
    const auto choice = win32ui::dialogs::openFile(
        hwnd_, {request.title, openDialogFilters(), request.filterIndex, request.fileName});
    if (!choice) {
        return std::nullopt;
    }
    return FileChoice{choice->path, choice->filterIndex};
}

void TfrmPrincipal::processEvents() {
    // Events are handled inside the call, so clicks and close requests can run their handlers
    // while the caller's own handler is still in progress.
    application_.processMessages();
}

// Every way of closing: the form's close query, then the end of the program.
void TfrmPrincipal::closeWindow() {
    if (form_.FormCloseQuery()) {
        application_.terminate();
    }
}

void TfrmPrincipal::endProgram() {
    // Unlike closeWindow(), this does not ask the form's close query.
    application_.terminate();
}
