// Paldrin.exe as a process, with no database: its windows found and read
// back through the Win32 API, the way a user would see them.

#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace windowtest;

// The build supplies the token. It goes into every command line made by launchArguments, while the
// refused start passes another word in its place.
constexpr char kToken[] = PALDRIN_TEST_LAUNCH_TOKEN;
constexpr char kNotAuthorized[] = "Execu\xE7\xE3o n\xE3o autorizada!";
// Compared byte for byte with the box text, so the line ends count: CR LF after the first
// sentence, but a lone CR after the path. The path must stay the one in launchArguments.
constexpr char kConnectFailed[] =
    "N\xE3o foi poss\xEDvel conectar no Banco de Dados!\r\nO Arquivo de Banco de Dados "
    "C:\\nowhere\\base.fdb\rN\xE3o Existe ou n\xE3o foi Encontrado.";

// Control identifiers of the window.
constexpr int kAtualizar = 101;
constexpr int kCancelar = 102;
constexpr int kPagePrincipal = 111;
constexpr int kEdMaquina = 205;
constexpr int kEdBancoDados = 206;

// The leading space parts the arguments from the program's path. The caption is quoted because
// some tests use one with a space, which would otherwise split in two and shift every argument
// after it.
std::string launchArguments(const std::string& caption) {
    return " \"" + caption + "\" localhost C:\\nowhere\\base.fdb Pasta " + kToken + " \"\" \"\"";
}

TEST(PaldrinWindow, RefusedStartShowsTheBoxAndEndsWhenItIsAnswered) {
    Paldrin paldrin(" Caption srv db pasta WRONGTOK");
    const HWND box = paldrin.waitForBox("Corvell");
    ASSERT_NE(box, nullptr) << "no box captioned Corvell";
    EXPECT_EQ(boxText(box), kNotAuthorized);
    // Looked up once, without waiting: the box is already up at this point, and it must have come
    // instead of the main window, not on top of it.
    EXPECT_EQ(paldrin.window("PaldrinMainWindow", "Caption"), nullptr);
    EXPECT_TRUE(paldrin.running());
    answer(box, IDOK);
    EXPECT_EQ(paldrin.exitStatus(), 0);
}

// The RECT holds a width and a height in right and bottom, as placement() returns them, so the two
// compare member by member.
struct Placed {
    const char* name;
    int id;
    int parentId; // 0: the window's client area
    RECT box;     // left, top, width, height
};

TEST(PaldrinWindow, OpensWithTheCaptionTheSizeAndEveryControlInPlace) {
    Paldrin paldrin(launchArguments("Publicar Vers\xE3o"));
    const HWND window = paldrin.waitForWindow("PaldrinMainWindow", "Publicar Vers\xE3o");
    ASSERT_NE(window, nullptr);

    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    EXPECT_EQ(client.right, 500);
    EXPECT_EQ(client.bottom, 357);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);

    // Positions are relative to the parent, so a control on page 111 or 112 keeps its numbers if
    // the page moves. Neighbours depend on each other: EdBancoDados starts at 120 and is 331 wide,
    // so it ends at 451, where SpeedButton1 begins.
    const Placed placed[] = {
        {"Image1", 120, 0, {0, 0, 500, 73}},
        {"Notebook1", 110, 0, {1, 72, 500, 235}},
        {"Bevel1", 121, 0, {6, 315, 490, 9}},
        {"Label1", 122, 0, {13, 308, 397, 16}},
        {"BitBtn1", 101, 0, {324, 327, 73, 26}},
        {"BitBtn2", 102, 0, {405, 327, 73, 26}},
        {"Bevel2", 201, 111, {24, 51, 465, 121}},
        {"Label2", 202, 111, {40, 67, 252, 15}},
        {"EdMaquina", 205, 111, {120, 100, 121, 21}},
        {"EdBancoDados", 206, 111, {120, 131, 331, 21}},
        {"SpeedButton1", 207, 111, {451, 130, 23, 22}},
        {"EdDisplay", 301, 112, {0, 35, 500, 169}},
        {"ProgressBarLinhas", 302, 112, {20, 212, 464, 13}},
    };
    for (const Placed& p : placed) {
        const HWND hwnd = control(window, p.id);
        // Stops the test here, since the calls below need a real handle.
        ASSERT_NE(hwnd, nullptr) << p.name;
        EXPECT_EQ(GetDlgCtrlID(GetParent(hwnd)), p.parentId) << p.name;
        const RECT box = placement(hwnd);
        EXPECT_EQ(box.left, p.box.left) << p.name;
        EXPECT_EQ(box.top, p.box.top) << p.name;
        EXPECT_EQ(box.right, p.box.right) << p.name << " width";
        EXPECT_EQ(box.bottom, p.box.bottom) << p.name << " height";
    }
    // The labels of the fields end at 117, their tops as designed; the longer
    // one stays inside the frame.
    for (const auto& [id, top] : {std::pair{203, 104}, std::pair{204, 135}}) {
        // Only the right edge is fixed, three pixels before the fields at 120; left and width may
        // vary as long as they add up to 117. The least left, 34, lies ten pixels inside Bevel2,
        // which starts at 24.
        const RECT box = placement(control(window, id));
        EXPECT_EQ(box.left + box.right, 117) << id;
        EXPECT_EQ(box.top, top) << id;
        EXPECT_GE(box.left, 34) << id;
    }

    EXPECT_EQ(windowText(control(window, 101)), "Atualizar");
    EXPECT_EQ(windowText(control(window, 102)), "Cancelar");
    EXPECT_EQ(windowText(control(window, 203)), "Servidor:");
    EXPECT_EQ(windowText(control(window, 204)), "Banco de Dados:");
    EXPECT_EQ(windowText(control(window, 202)), "Selecione ou Digite o Caminho do Banco de Dados");
    EXPECT_EQ(windowText(control(window, 205)), "localhost");
    EXPECT_EQ(windowText(control(window, 206)), "C:\\nowhere\\base.fdb");
    EXPECT_TRUE(IsWindowVisible(control(window, 111))) << "page Principal";
    EXPECT_FALSE(IsWindowVisible(control(window, 112))) << "page Progresso";
    EXPECT_FALSE(IsWindowEnabled(control(window, 122))) << "Label1 is drawn greyed";

    // The focus starts on "Atualizar"; Tab goes on to "Cancelar", then the fields.
    GUITHREADINFO thread{};
    // GetGUIThreadInfo fails unless the size is filled in first.
    thread.cbSize = sizeof thread;
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread));
    EXPECT_EQ(thread.hwndFocus, control(window, 101));
    std::vector<int> order;
    HWND item = control(window, 101);
    // Five steps over four stops, so that the last entry shows the order closing on 101 again.
    // GetNextDlgTabItem only computes the next stop; the focus does not move.
    for (int i = 0; i < 5; ++i) {
        order.push_back(GetDlgCtrlID(item));
        item = GetNextDlgTabItem(window, item, FALSE);
    }
    EXPECT_EQ(order, (std::vector<int>{101, 102, 205, 206, 101}));

    // Closing the idle window asks nothing.
    PostMessageA(window, WM_CLOSE, 0, 0);
    // A confirmation box would keep the process alive, and exitStatus would then give -1 once the
    // patience runs out.
    EXPECT_EQ(paldrin.exitStatus(), 0);
}

// Without a Firebird client on the machine, "Atualizar" gives the connection
// message, and the window stays, ready for another try.
TEST(PaldrinWindow, UpdateWithoutAClientShowsTheConnectionMessage) {
    Paldrin paldrin(launchArguments("Sem Cliente"));
    const HWND window = paldrin.waitForWindow("PaldrinMainWindow", "Sem Cliente");
    ASSERT_NE(window, nullptr);
    const HWND update = control(window, 101);
    // Enter on the focused "Atualizar" the first time, a click the second.
    for (const bool byKey : {true, false}) {
        if (byKey) {
            // Posted straight to the button, so the window need not be in the foreground. The low
            // word is the repeat count 1 and 1C is the scan code of Enter; the key-up adds the two
            // top bits, for a key that was down and is now released.
            PostMessageA(update, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            PostMessageA(update, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001));
        } else {
            // Posted, not sent: a sent click returns only once it is handled, which could hold
            // this thread while the box waits for its answer.
            PostMessageA(update, BM_CLICK, 0, 0);
        }
        const HWND box = paldrin.waitForBox("Corvell");
        ASSERT_NE(box, nullptr) << (byKey ? "Enter" : "click");
        EXPECT_EQ(boxText(box), kConnectFailed);
        answer(box, IDOK);
        // The button comes back some time after the box is answered. Without this wait the second
        // pass could click it while it is still disabled.
        ASSERT_NE(waitFor([&] { return IsWindowEnabled(update) ? update : nullptr; }), nullptr);
        EXPECT_TRUE(paldrin.running());
        EXPECT_TRUE(IsWindowVisible(control(window, 111))) << "page Principal";
    }
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(paldrin.exitStatus(), 0);
}

// The run disabled "Atualizar" while it had the focus, which moved on to
// "Cancelar"; the run that leaves the window open gives it back, so Enter
// tries again instead of closing the window.
TEST(PaldrinWindow, EnterAfterAFailedConnectionTriesAgain) {
    Paldrin paldrin(launchArguments("De Novo"));
    const HWND window = paldrin.waitForMainWindow("De Novo");
    ASSERT_NE(window, nullptr);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Enter acts on the focused button, so each attempt must start on "Atualizar"; on
        // "Cancelar" the same key would close the window.
        ASSERT_EQ(GetDlgCtrlID(focusOf(window)), kAtualizar);
        press(VK_RETURN);
        const HWND box = paldrin.waitForBox("Corvell");
        ASSERT_NE(box, nullptr) << (paldrin.running() ? "no box" : "the program ended");
        EXPECT_EQ(boxText(box), kConnectFailed);
        press(VK_RETURN);
        // The old box must be gone before the next attempt, or waitForBox could find it again and
        // take it for the new one.
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }));
        // Keys go to whichever window has the keyboard, so the next press has to wait until the
        // main window has it back.
        ASSERT_NE(paldrin.waitForMainWindow("De Novo"), nullptr);
        ASSERT_TRUE(waitUntil([&] { return GetDlgCtrlID(focusOf(window)) == kAtualizar; }))
            << "the focus is on " << GetDlgCtrlID(focusOf(window));
    }
    EXPECT_TRUE(paldrin.running());
    press(VK_F4, {VK_MENU});
    EXPECT_EQ(paldrin.exitStatus(), 0);
}

// On the page "Principal" Tab goes round the controls in their order and
// Shift+Tab back; Escape does nothing wherever the focus is.
TEST(PaldrinWindow, TabAndEscapeOnThePagePrincipal) {
    Paldrin paldrin(launchArguments("Teclas"));
    const HWND window = paldrin.waitForMainWindow("Teclas");
    ASSERT_NE(window, nullptr);
    // The first control is repeated at the end, so each step is a pair of neighbours: four Tabs
    // lead from index 0 to 4, and four Shift+Tabs back through 206, 205 and 102 to 101.
    const std::vector<int> order{kAtualizar, kCancelar, kEdMaquina, kEdBancoDados, kAtualizar};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        ASSERT_EQ(GetDlgCtrlID(focusOf(window)), order[i]);
        // Pressed before Tab on each control: had Escape closed the window or moved the focus, the
        // wait for the next control would fail.
        press(VK_ESCAPE);
        press(VK_TAB);
        ASSERT_TRUE(waitUntil([&] { return GetDlgCtrlID(focusOf(window)) == order[i + 1]; }))
            << "Tab from " << order[i] << " reached " << GetDlgCtrlID(focusOf(window));
    }
    for (std::size_t i = order.size() - 1; i > 0; --i) {
        press(VK_TAB, {VK_SHIFT});
        ASSERT_TRUE(waitUntil([&] { return GetDlgCtrlID(focusOf(window)) == order[i - 1]; }))
            << "Shift+Tab from " << order[i];
    }
    EXPECT_TRUE(paldrin.running());
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(IsWindowVisible(control(window, kPagePrincipal)));
    press(VK_F4, {VK_MENU});
    EXPECT_EQ(paldrin.exitStatus(), 0) << "Alt+F4 on the idle window ends the program";
}

// Only JPEG is the banner's format: another picture named logo.jpg gives
// the error report, and start-up goes on to show the window.
TEST(PaldrinWindow, ABannerThatIsNoJpegGivesTheErrorReport) {
    // The byte counts are passed because the pictures contain zero bytes; built from the bare
    // literal, the BMP string would end after its first three bytes.
    const std::pair<const char*, std::string> pictures[] = {
        {"BMP", std::string("BM\x3A\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00"
                            "\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00\x00\x00"
                            "\x00\x00\x04\x00\x00\x00\x13\x0B\x00\x00\x13\x0B\x00\x00\x00"
                            "\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\x00",
                            58)},
        {"GIF", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00!"
                            "\xF9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
                            "\x00\x02\x02D\x01\x00;",
                            43)},
    };
    for (const auto& [format, bytes] : pictures) {
        SCOPED_TRACE(format);
        // Each picture gets its own folder, declared before the process so that it is destroyed
        // after it: the program has ended by the time its folder is removed.
        ProgramFolder folder;
        folder.write("logo.jpg", bytes);
        Paldrin paldrin(folder.path(), launchArguments("Banner"));
        const HWND box = paldrin.waitForBox("Corvell");
        ASSERT_NE(box, nullptr) << "no error report";
        // The report names the full path; folder.path() already ends in a backslash, so the file
        // name follows directly.
        EXPECT_EQ(boxText(box), "Cannot read the picture \"" + folder.path() +
                                    "logo.jpg\": it is not a JPEG picture.");
        EXPECT_TRUE(boxHasIcon(box)) << "the error report has the stop icon";
        answer(box, IDOK);
        // Waited for only after the box is answered, which shows that the report does not end the
        // program.
        const HWND window = paldrin.waitForWindow("PaldrinMainWindow", "Banner");
        ASSERT_NE(window, nullptr) << "start-up goes on";
        PostMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(paldrin.exitStatus(), 0);
    }
}

} // namespace
