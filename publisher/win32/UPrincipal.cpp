#include "win32/UPrincipal.h"

#include "platform/FileSystem.h"
#include "platform/System.h"
#include "run/Messages.h"
#include "run/PublishingRun.h"
#include "run/Startup.h"
#include "run/UDM.h"
#include "text/CommandLine.h"
#include "win32/Application.h"
#include "win32/Dialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <vector>

using namespace layout;

namespace {

constexpr char kWindowClass[] = "PaldrinMainWindow";
constexpr char kOpenDialogTitle[] = "Abrir Arquivo de Banco de Dados Interbase/Firebase";
// Pairs of name and patterns, each ended by a zero byte.
constexpr char kOpenDialogFilters[] =
    "Banco de Dados Interbase/Firebird\0*.Fdb;*.Gdb\0Todos os Arquivos\0*.*\0";
// The maker's line of the footer.
constexpr char kMakerLine[] = "Paldrin - Publicador de Arquivos ";
constexpr char kLabel2Text[] = "Selecione ou Digite o Caminho do Banco de Dados";
constexpr char kLabel3Text[] = "Servidor:";
constexpr char kLabel4Text[] = "Banco de Dados:";

DWORD windowStyle() {
    return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
}

void registerWindowClass(WNDPROC procedure) {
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

// A label sized to its text, its right edge fixed.
Box rightAlignedLabel(HFONT font, const std::string& text, int rightEdge, int top) {
    const SIZE size = win32ui::textExtent(font, text);
    return {rightEdge - size.cx, top, size.cx, size.cy};
}

// Selects pens and brushes into a device context and deletes them again.
class Painter {
public:
    explicit Painter(HDC dc) : dc_(dc) {}
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    ~Painter() {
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

    painter.use(colour(RGB(128, 96, 0), shadow), colour(RGB(230, 190, 60), face));
    Rectangle(dc, x + 1, y + 5, x + 14, y + 15);
    Rectangle(dc, x + 1, y + 4, x + 7, y + 6);

    painter.use(colour(RGB(96, 96, 96), shadow), colour(RGB(255, 255, 255), face));
    Rectangle(dc, x + 4, y + 1, x + 13, y + 12);
    painter.usePen(colour(RGB(0, 0, 160), shadow));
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
    : application_(application), dm_(dm), files_(files), arguments_(std::move(arguments)),
      executableFolder_(platform::programFolder(arguments_)),
      font_(win32ui::makeFont(kFontHeight)) {
    registerWindowClass(windowProc);
    RECT outer{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&outer, windowStyle(), FALSE, WS_EX_CONTROLPARENT);
    hwnd_ = CreateWindowExA(WS_EX_CONTROLPARENT, kWindowClass, "", windowStyle(), CW_USEDEFAULT,
                            CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                            application_.handle(), nullptr, GetModuleHandleA(nullptr), this);
    application_.setMainWindow(hwnd_);
    createControls();
    guarded([this] { FormCreate(); });
}

TfrmPrincipal::~TfrmPrincipal() {
    application_.setMainWindow(nullptr);
    DestroyWindow(hwnd_);
}

// Created in tab order: the buttons first, then the pages' controls. Where
// controls overlap, the one created first lies on top.
void TfrmPrincipal::createControls() {
    BitBtn1.create(hwnd_, "Atualizar", kBitBtn1, kIdBitBtn1, font_.get());
    BitBtn2.create(hwnd_, "Cancelar", kBitBtn2, kIdBitBtn2, font_.get());

    Notebook1.create(hwnd_, "", kNotebook1, kIdNotebook1);
    const Box page{0, 0, kNotebook1.width, kNotebook1.height};
    pagePrincipal_.create(Notebook1.hwnd(), messages::kPagePrincipal, page, kIdPagePrincipal);
    pageProgresso_.create(Notebook1.hwnd(), messages::kPageProgresso, page, kIdPageProgresso);
    pageProgresso_.setVisible(false);
    createPrincipalPage();
    createProgressoPage();

    Image1.create(hwnd_, kImage1, kIdImage1, false);
    label1Font_ = win32ui::fittingFont(kMakerLine, kPanel1.width, true, true);
    Label1.create(hwnd_, kMakerLine, kPanel1, kIdLabel1, label1Font_.get(),
                  win32ui::Label::Align::Centre);
    Label1.setEnabled(false);
    Bevel1.create(hwnd_, kBevel1, kIdBevel1, false);
}

void TfrmPrincipal::createPrincipalPage() {
    const HWND page = pagePrincipal_.hwnd();
    label2Font_ = win32ui::fittingFont(kLabel2Text, kPanel2.width);
    Label2.create(page, kLabel2Text, kPanel2, kIdLabel2, label2Font_.get(),
                  win32ui::Label::Align::Centre);
    Label3.create(page, kLabel3Text,
                  rightAlignedLabel(font_.get(), kLabel3Text, kLabelsRightEdge, kLabel3Top),
                  kIdLabel3, font_.get(), win32ui::Label::Align::Left);
    EdMaquina.create(page, kEdMaquina, kIdEdMaquina, font_.get());
    label4Font_ = win32ui::fittingFont(kLabel4Text, kLabelsRightEdge - kLabel4Left);
    Label4.create(page, kLabel4Text,
                  rightAlignedLabel(label4Font_.get(), kLabel4Text, kLabelsRightEdge, kLabel4Top),
                  kIdLabel4, label4Font_.get(), win32ui::Label::Align::Left);
    EdBancoDados.create(page, kEdBancoDados, kIdEdBancoDados, font_.get());
    SpeedButton1.create(page, kSpeedButton1, kIdSpeedButton1, true);
    Bevel2.create(page, WC_STATICA, "", SS_ETCHEDFRAME, kBevel2, kIdBevel2, nullptr);
}

void TfrmPrincipal::createProgressoPage() {
    const HWND page = pageProgresso_.hwnd();
    EdDisplay.create(page, kEdDisplay, kIdEdDisplay, font_.get());
    ProgressBarLinhas.create(page, kProgressBarLinhas, kIdProgressBarLinhas);
}

void TfrmPrincipal::show() {
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT outer{};
    GetWindowRect(hwnd_, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    SetFocus(BitBtn1.hwnd());
}

void TfrmPrincipal::FormCreate() {
    application_.setTitle(messages::kApplicationTitle);
    PodeFechar = true;
    showPage(messages::kPagePrincipal);

    const std::string logo = executableFolder_ + messages::kLogoFileName;
    if (files_.fileExists(logo)) {
        try {
            const std::string bytes = files_.readWholeFile(logo);
            checkBannerPicture(bytes, logo);
            banner_.load(bytes, logo);
        } catch (const std::exception& failure) {
            reportError(failure.what());
        }
        InvalidateRect(Image1.hwnd(), nullptr, TRUE);
    }

    SetWindowTextA(hwnd_, text::argumentAt(arguments_, 1).c_str());
    const LaunchArguments launch = parseLaunchArguments(arguments_);
    EdMaquina.setText(launch.server);
    EdBancoDados.setText(launch.databasePath);
    PastaDestino = launch.pastaDestino;
    if (!launch.authorized) {
        showMessage(messages::kNotAuthorized);
        application_.terminate();
        return;
    }
    dm_.Usuario = launch.usuario;
    dm_.Senha = launch.senha;
}

void TfrmPrincipal::BitBtn1Click() {
    PublishingRun run(dm_, *this, files_, executableFolder_, PastaDestino);
    run.execute();
}

void TfrmPrincipal::SpeedButton1Click() {
    const std::string typed = EdBancoDados.text();
    if (files_.fileExists(typed)) {
        openDialogFileName_ = typed;
    }
    const win32ui::dialogs::OpenFileRequest request{
        kOpenDialogTitle, std::string(kOpenDialogFilters, sizeof kOpenDialogFilters),
        openDialogFilterIndex_, openDialogFileName_};
    const auto choice = win32ui::dialogs::openFile(hwnd_, request);
    if (!choice) {
        return;
    }
    openDialogFileName_ = choice->path;
    openDialogFilterIndex_ = choice->filterIndex;
    EdBancoDados.setText(openDialogFileName_);
}

void TfrmPrincipal::BitBtn2Click() {
    const bool hadFocus = GetFocus() == BitBtn2.hwnd();
    BitBtn2.setEnabled(false);
    close();
    BitBtn2.setEnabled(true);
    if (hadFocus && !application_.terminated()) {
        SetFocus(BitBtn2.hwnd());
    }
}

bool TfrmPrincipal::FormCloseQuery() {
    if (!PodeFechar && win32ui::dialogs::confirm(hwnd_, messages::kConfirmCancel)) {
        PodeFechar = true;
    }
    return PodeFechar;
}

void TfrmPrincipal::close() {
    if (FormCloseQuery()) {
        application_.terminate();
    }
}

template <class Handler> void TfrmPrincipal::guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        reportError(failure.what());
    }
}

void TfrmPrincipal::reportError(const std::string& failure) {
    win32ui::dialogs::errorReport(boxOwner(), application_.title(), errorReportText(failure));
}

HWND TfrmPrincipal::boxOwner() const {
    return IsWindowVisible(hwnd_) ? hwnd_ : application_.handle();
}

LRESULT CALLBACK TfrmPrincipal::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        auto* self = static_cast<TfrmPrincipal*>(create->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TfrmPrincipal*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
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
    case WM_CTLCOLORSTATIC: {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_ACTIVATE:
        onActivate(LOWORD(wParam) != WA_INACTIVE);
        return 0;
    case WM_SYSCOMMAND:
        // The application's window carries the task-bar button, so it is
        // the one that is minimised; the main window goes with it.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            ShowWindow(application_.handle(), SW_MINIMIZE);
            return 0;
        }
        break;
    case WM_CLOSE:
        guarded([this] { close(); });
        return 0;
    case WM_QUERYENDSESSION: {
        bool allowed = false;
        guarded([this, &allowed] { allowed = FormCloseQuery(); });
        return allowed ? TRUE : FALSE;
    }
    case WM_ENDSESSION:
        if (wParam) {
            application_.terminate();
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd_, message, wParam, lParam);
}

void TfrmPrincipal::onCommand(int id, int code) {
    switch (id) {
    case IDOK: {
        // Enter presses the button that has the focus.
        const HWND focus = GetFocus();
        if (focus == BitBtn1.hwnd()) {
            onCommand(kIdBitBtn1, BN_CLICKED);
        } else if (focus == BitBtn2.hwnd()) {
            onCommand(kIdBitBtn2, BN_CLICKED);
        }
        break;
    }
    case kIdBitBtn1:
        if (code == BN_CLICKED && BitBtn1.enabled()) {
            guarded([this] { BitBtn1Click(); });
        }
        break;
    case kIdBitBtn2:
        if (code == BN_CLICKED && BitBtn2.enabled()) {
            guarded([this] { BitBtn2Click(); });
        }
        break;
    case kIdSpeedButton1:
        if (code == STN_CLICKED || code == STN_DBLCLK) {
            guarded([this] { SpeedButton1Click(); });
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
        FillRect(item.hDC, &box, GetSysColorBrush(COLOR_BTNFACE));
        banner_.draw(item.hDC, box);
        break;
    case kIdBevel1:
        FillRect(item.hDC, &box, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(item.hDC, &box, EDGE_ETCHED, BF_TOP);
        break;
    case kIdSpeedButton1:
        FillRect(item.hDC, &box, GetSysColorBrush(COLOR_BTNFACE));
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
        if (focus && IsChild(hwnd_, focus)) {
            lastFocus_ = focus;
        }
        return;
    }
    const HWND wanted = lastFocus_ && IsWindowVisible(lastFocus_) && IsWindowEnabled(lastFocus_)
                            ? lastFocus_
                            : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
    if (wanted) {
        SetFocus(wanted);
    }
}

void TfrmPrincipal::setUpdateEnabled(bool enabled) {
    BitBtn1.setEnabled(enabled);
}

std::string TfrmPrincipal::serverText() const {
    return EdMaquina.text();
}

std::string TfrmPrincipal::databaseText() const {
    return EdBancoDados.text();
}

void TfrmPrincipal::clearLog() {
    EdDisplay.clear();
}

void TfrmPrincipal::addLogLine(const std::string& line) {
    EdDisplay.addLine(line);
}

void TfrmPrincipal::setProgressMaximum(int maximum) {
    ProgressBarLinhas.setMaximum(maximum);
}

int TfrmPrincipal::progressPosition() const {
    return ProgressBarLinhas.position();
}

void TfrmPrincipal::setProgressPosition(int position) {
    ProgressBarLinhas.setPosition(position);
}

void TfrmPrincipal::showPage(const std::string& caption) {
    for (const win32ui::Container* page : {&pagePrincipal_, &pageProgresso_}) {
        if (page->text() != caption) {
            continue;
        }
        for (const win32ui::Container* other : {&pagePrincipal_, &pageProgresso_}) {
            const HWND focus = GetFocus();
            if (other != page && focus && IsChild(other->hwnd(), focus)) {
                SetFocus(GetNextDlgTabItem(hwnd_, nullptr, FALSE));
            }
            other->setVisible(other == page);
        }
        return;
    }
}

void TfrmPrincipal::showMessage(const std::string& text) {
    win32ui::dialogs::message(boxOwner(), application_.title(), text);
}

void TfrmPrincipal::processEvents() {
    application_.processMessages();
}

void TfrmPrincipal::closeWindow() {
    close();
}
