// Paldrin.exe publishing through its window against the Firebird server, as
// its users drive it: keys and clicks, the confirmation answered, the
// window's pages read back and the tables checked afterwards.
//
// Needs Paldrin.exe and fbclient.dll in one folder (PALDRIN_TEST_PROGRAMS,
// else this program's folder), the server settings PALDRIN_TEST_SERVER,
// PALDRIN_TEST_SERVER_DIR, ISC_USER and ISC_PASSWORD, and Windows in its
// users' language, Brazilian Portuguese: under Wine, LC_ALL=pt_BR.UTF-8.

#include "SchemaFile.h"
#include "WindowDriver.h"

#include "db/Connection.h"
#include "db/Firebird.h"
#include "db/Statement.h"
#include "platform/FileSystem.h"
#include "run/UDM.h"
#include "text/DateTime.h"
#include "win32/Application.h"
#include "win32/UPrincipal.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace windowtest;

constexpr char kToken[] = PALDRIN_TEST_LAUNCH_TOKEN;
constexpr char kConfirmCancel[] =
    "Tem Certeza que deseja cancelar a atualiza\xE7\xE3o?\r\n"
    "Os Arquivos que ainda n\xE3o foram enviados n\xE3o ser\xE3o atualizados!";
constexpr char kStamp[] = "20240102030405";
constexpr int kLines = 40;

// Control identifiers of the window.
constexpr int kAtualizar = 101;
constexpr int kCancelar = 102;
constexpr int kPageProgresso = 112;
constexpr int kEdDisplay = 301;
constexpr int kProgressBar = 302;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The schema file's path as this Windows program reaches it.
std::string schemaFile() {
    std::string path = PALDRIN_SCHEMA_FILE;
    if (!path.empty() && path.front() == '/') {
        path = "Z:" + path;
    }
    return path;
}

// A fresh database on the server with the reference schema, dropped at the
// end. This program reaches it through the same client library as
// Paldrin.exe.
class ServerDatabase {
public:
    ServerDatabase()
        : server_(environment("PALDRIN_TEST_SERVER")),
          path_(environment("PALDRIN_TEST_SERVER_DIR") + "/w-" +
                std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) +
                ".fdb"),
          user_(environment("ISC_USER").empty() ? "SYSDBA" : environment("ISC_USER")),
          password_(environment("ISC_PASSWORD")) {
        db::fb::guarded([&] {
            db::fb::Status status;
            auto dpb = credentials(status);
            dpb->insertInt(&status, isc_dpb_page_size, 8192);
            dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
            dpb->insertString(&status, isc_dpb_set_db_charset, "NONE");
            db::fb::Ref<Firebird::IProvider> provider(db::fb::master()->getDispatcher());
            db::fb::Ref<Firebird::IAttachment> attachment(
                provider->createDatabase(&status, connectionString().c_str(),
                                         dpb->getBufferLength(&status), dpb->getBuffer(&status)));
            attachment->detach(&status);
            attachment.release();
        });
        for (const std::string& statement : schemaStatements(schemaFile())) {
            auto connection = connect();
            db::Statement(*connection).execute(statement);
        }
    }
    ~ServerDatabase() {
        try {
            db::fb::guarded([&] {
                db::fb::Status status;
                auto dpb = credentials(status);
                db::fb::Ref<Firebird::IProvider> provider(db::fb::master()->getDispatcher());
                db::fb::Ref<Firebird::IAttachment> attachment(provider->attachDatabase(
                    &status, connectionString().c_str(), dpb->getBufferLength(&status),
                    dpb->getBuffer(&status)));
                attachment->dropDatabase(&status);
                attachment.release();
            });
        } catch (const std::exception& failure) {
            ADD_FAILURE() << "cannot drop " << connectionString() << ": " << failure.what();
        }
    }
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    std::string connectionString() const { return server_ + ":" + path_; }

    // The program's arguments that open this database, after its path.
    std::vector<std::string> arguments(const std::string& caption) const {
        return {caption, server_, path_, "Pasta", kToken, user_, password_};
    }

    // The command line that opens this database, after the program's path.
    std::string launchArguments(const std::string& caption) const {
        return " \"" + caption + "\" \"" + server_ + "\" \"" + path_ + "\" Pasta " + kToken +
               " \"" + user_ + "\" \"" + password_ + "\"";
    }

    std::unique_ptr<db::Connection> connect() const {
        auto connection = std::make_unique<db::Connection>();
        connection->params()["DataBase"] = connectionString();
        connection->params()["User_Name"] = user_;
        connection->params()["Password"] = password_;
        connection->open();
        return connection;
    }

    std::int64_t count(const std::string& sql, const std::vector<db::Value>& params = {}) const {
        auto connection = connect();
        return db::Statement(*connection).fetchAll(sql, params).rows.at(0).at(0).integer();
    }

    // The keys of the published files, in the order they were written.
    std::vector<std::string> keys() const {
        auto connection = connect();
        std::vector<std::string> result;
        for (const auto& row : db::Statement(*connection)
                                   .fetchAll("SELECT ARQUIVO FROM REPOSITORIO ORDER BY ID")
                                   .rows) {
            result.push_back(row.at(0).text());
        }
        return result;
    }

    std::int64_t contentLines(const std::string& key) const {
        return count("SELECT COUNT(*) FROM REPOSITORIO_DADOS D JOIN REPOSITORIO R ON R.ID = D.ID "
                     "WHERE R.ARQUIVO = ?",
                     {db::Value(key)});
    }

private:
    db::fb::UniqueXpb credentials(db::fb::Status& status) const {
        db::fb::UniqueXpb dpb = db::fb::newXpb(status, Firebird::IXpbBuilder::DPB);
        dpb->insertString(&status, isc_dpb_user_name, user_.c_str());
        if (!password_.empty()) {
            dpb->insertString(&status, isc_dpb_password, password_.c_str());
        }
        return dpb;
    }

    std::string server_;
    std::string path_;
    std::string user_;
    std::string password_;
};

// A file's repository key: the folder "Pasta" and the name, upper-cased.
std::string keyOf(int file) {
    return "PASTA\\F" + std::to_string(file) + ".TXT";
}

std::string nameOf(int file) {
    return "f" + std::to_string(file) + ".txt";
}

// What the log shows after the first `files` files.
std::string logOf(int files) {
    std::string log;
    for (int file = 1; file <= files; ++file) {
        log += nameOf(file) + "\r\n";
    }
    return log;
}

// Another publisher's transaction that has written to the repository and
// not ended: each file's transaction waits for it, and a run that waits
// serves no window events, so what is sent to the window meanwhile is taken
// up only after the file under way.
class OtherPublisher {
public:
    explicit OtherPublisher(const ServerDatabase& database) : connection_(database.connect()) {
        connection_->startTransaction();
        db::Statement(*connection_)
            .execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (?, ?, ?)",
                     {db::Value(std::int32_t{1000000}), db::Value("OUTRA\\PASTA.TXT"),
                      db::Value(text::DateTime{2000, 1, 1, 0, 0, 0, 0})});
    }
    void finish() {
        if (connection_->activeTransactions() > 0) {
            connection_->rollback();
        }
    }
    ~OtherPublisher() { finish(); }
    OtherPublisher(const OtherPublisher&) = delete;
    OtherPublisher& operator=(const OtherPublisher&) = delete;

private:
    std::unique_ptr<db::Connection> connection_;
};

struct BoxSearch {
    std::string caption;
    HWND found = nullptr;
};

BOOL CALLBACK matchOwnBox(HWND hwnd, LPARAM parameter) {
    auto& search = *reinterpret_cast<BoxSearch*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(hwnd) && className(hwnd) == "#32770" &&
        windowText(hwnd) == search.caption) {
        search.found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A shown box of this process with this caption.
HWND ownBox(const std::string& caption) {
    BoxSearch search{caption};
    EnumWindows(matchOwnBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class PublishingWindow : public testing::Test {
protected:
    void SetUp() override {
        if (environment("PALDRIN_TEST_SERVER").empty() ||
            environment("PALDRIN_TEST_SERVER_DIR").empty()) {
            GTEST_FAIL() << "PALDRIN_TEST_SERVER / PALDRIN_TEST_SERVER_DIR are not set; run "
                            "eval \"$(scripts/firebird-server.sh env)\"";
        }
        const DWORD bridge = GetFileAttributesA((programsFolder() + "fbclient.dll").c_str());
        ASSERT_NE(bridge, INVALID_FILE_ATTRIBUTES)
            << "no fbclient.dll in " << programsFolder() << " (PALDRIN_TEST_PROGRAMS)";
        // This program's own connections go through the same client library.
        SetDllDirectoryA(programsFolder().c_str());
        database_ = std::make_unique<ServerDatabase>();
    }

    // The list of `files` files of kLines content lines each.
    void writeFiles(int files) {
        std::string list;
        for (int file = 1; file <= files; ++file) {
            std::string content = nameOf(file) + ";" + kStamp + "\r\n";
            for (int line = 1; line <= kLines; ++line) {
                content += "f" + std::to_string(file) + " line " + std::to_string(line) + "\r\n";
            }
            folder_.write(nameOf(file), content);
            list += nameOf(file) + "\r\n";
        }
        folder_.write("ListaArquivos.txt", list);
    }

    std::unique_ptr<Paldrin> start(const std::string& caption) {
        return std::make_unique<Paldrin>(folder_.path(), database_->launchArguments(caption));
    }

    // Every given file published whole, and nothing else.
    void expectPublished(int files) {
        std::vector<std::string> expected;
        for (int file = 1; file <= files; ++file) {
            expected.push_back(keyOf(file));
            EXPECT_EQ(database_->contentLines(keyOf(file)), kLines) << keyOf(file);
        }
        EXPECT_EQ(database_->keys(), expected);
    }

    // The run has logged the first file, read the stored headers and waits
    // for the file's transaction.
    bool waitingAtTheFirstFile() {
        return waitUntil([&] {
            return database_->count("SELECT COUNT(*) FROM MON$STATEMENTS "
                                    "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                    "AND MON$SQL_TEXT CONTAINING 'STARTING WITH'") > 0;
        });
    }

    ProgramFolder folder_;
    std::unique_ptr<ServerDatabase> database_;
};

TEST_F(PublishingWindow, EnterRightAfterStartUpPublishesTheListAndTheProgramEnds) {
    writeFiles(3);
    const auto paldrin = start("Publicar");
    const HWND window = paldrin->waitForMainWindow("Publicar");
    ASSERT_NE(window, nullptr);
    press(VK_RETURN);
    EXPECT_EQ(paldrin->exitStatus(), 0) << "the program ends by itself";
    expectPublished(3);
}

// The ways a person cancels a run: "Cancelar" from the keyboard (it has the
// focus once "Atualizar" is disabled) or with the mouse, and closing the
// window with Alt+F4; each asked while the first of four files is under way.
enum class Way { CancelarByKeyboard, CancelarByClick, CloseWindow };

struct CancelCase {
    const char* name;
    Way way;
    bool confirmed;
};

class CancellingARun : public PublishingWindow, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancellingARun, AsksAndOnYesFinishesTheFileUnderWayAndStartsNoOther) {
    constexpr int kFiles = 4;
    writeFiles(kFiles);
    OtherPublisher other(*database_);
    const auto paldrin = start("Cancelar");
    const HWND window = paldrin->waitForMainWindow("Cancelar");
    ASSERT_NE(window, nullptr);
    const HWND cancelar = control(window, kCancelar);
    press(VK_RETURN);
    ASSERT_TRUE(waitingAtTheFirstFile());

    EXPECT_FALSE(IsWindowEnabled(control(window, kAtualizar)));
    EXPECT_EQ(focusOf(window), cancelar) << "the focus moved on from the disabled Atualizar";
    switch (GetParam().way) {
    case Way::CancelarByKeyboard:
        press(VK_RETURN);
        break;
    case Way::CancelarByClick:
        click(cancelar);
        break;
    case Way::CloseWindow:
        press(VK_F4, {VK_MENU});
        break;
    }
    other.finish();

    const HWND box = paldrin->waitForBox("Confirm");
    ASSERT_NE(box, nullptr) << "no confirmation";
    EXPECT_EQ(boxText(box), kConfirmCancel);
    // The system's own captions would be "&Sim" and "&N\xE3o" here.
    ASSERT_EQ(GetUserDefaultUILanguage(), MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN))
        << "Windows must speak Brazilian Portuguese here: under Wine, LC_ALL=pt_BR.UTF-8";
    EXPECT_EQ(buttonText(box, IDYES), "&Yes");
    EXPECT_EQ(buttonText(box, IDNO), "&No");
    EXPECT_TRUE(boxHasIcon(box)) << "question icon";
    // The file under way finished before the question; the page shows it.
    EXPECT_TRUE(IsWindowVisible(control(window, kPageProgresso)));
    EXPECT_EQ(windowText(control(window, kEdDisplay)), logOf(1));
    const HWND bar = control(window, kProgressBar);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 1);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), kFiles);

    press(GetParam().confirmed ? 'Y' : 'N');
    EXPECT_EQ(paldrin->exitStatus(), 0);
    expectPublished(GetParam().confirmed ? 1 : kFiles);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CancellingARun,
    testing::Values(CancelCase{"CancelarByKeyboardThenNo", Way::CancelarByKeyboard, false},
                    CancelCase{"CancelarByKeyboardThenYes", Way::CancelarByKeyboard, true},
                    CancelCase{"CancelarByClickThenNo", Way::CancelarByClick, false},
                    CancelCase{"CancelarByClickThenYes", Way::CancelarByClick, true},
                    CancelCase{"CloseWindowThenNo", Way::CloseWindow, false},
                    CancelCase{"CloseWindowThenYes", Way::CloseWindow, true}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// The window's run never waits without end for the server: its watcher
// thread ticks the connection's watch, which ends a call that the server
// leaves unanswered past the bound, and the run ends with the error report.
// The call that waits is the file's transaction, held up by another
// publisher far longer than the bound; the window is this program's own,
// with the bound set on its data module. Should the run still wait a minute
// later, the other publisher gives way and the run ends without the report.
TEST_F(PublishingWindow, ACallPastTheBoundEndsTheRunWithTheErrorReport) {
    writeFiles(1);
    OtherPublisher other(*database_);
    win32ui::Application application("Corvell");
    TDM dm;
    dm.conexao.params()["LockTimeout"] = "600";
    dm.conexao.callWatch().setTimeout(std::chrono::seconds(2));
    std::vector<std::string> arguments = database_->arguments("Espera");
    arguments.insert(arguments.begin(), folder_.path() + "Paldrin.exe");
    TfrmPrincipal window(application, dm, platform::realFileSystem(), arguments);
    window.show();

    std::atomic<bool> runEnded{false};
    std::string report;
    std::thread boxes([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool gaveWay = false;
        while (!runEnded) {
            if (const HWND box = ownBox("Corvell")) {
                report = boxText(box);
                answer(box, IDOK);
                return;
            }
            if (!gaveWay && std::chrono::steady_clock::now() > giveUp) {
                other.finish();
                gaveWay = true;
            }
            Sleep(50);
        }
    });
    window.form().BitBtn1Click();
    runEnded = true;
    boxes.join();

    EXPECT_NE(report.find("did not answer"), std::string::npos) << report;
    EXPECT_TRUE(window.form().PodeFechar);
    EXPECT_FALSE(application.terminated());
    dm.conexao.close();
    other.finish();
    EXPECT_TRUE(database_->keys().empty());
}

// A file that another program holds open fails the run: the error report
// shows it, and the window stays on its page "Progresso", where Tab goes
// round the controls, the log among them, and Escape does nothing.
TEST_F(PublishingWindow, AnErrorReportLeavesTheWindowOnItsPageWithTabAndEscapeWorking) {
    writeFiles(3);
    const HANDLE held = CreateFileA((folder_.path() + nameOf(2)).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto paldrin = start("Erro");
    const HWND window = paldrin->waitForMainWindow("Erro");
    ASSERT_NE(window, nullptr);
    press(VK_RETURN);

    const HWND box = paldrin->waitForBox("Corvell");
    ASSERT_NE(box, nullptr) << "no error report";
    EXPECT_TRUE(boxHasIcon(box)) << "the error report has the stop icon";
    EXPECT_FALSE(boxText(box).empty());
    press(VK_RETURN);
    CloseHandle(held);

    const HWND atualizar = control(window, kAtualizar);
    const HWND page = control(window, kPageProgresso);
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(atualizar) != FALSE; }));
    ASSERT_TRUE(paldrin->running());
    EXPECT_TRUE(IsWindowVisible(page));
    EXPECT_EQ(windowText(control(window, kEdDisplay)), logOf(1));

    ASSERT_NE(paldrin->waitForMainWindow("Erro"), nullptr);
    const std::vector<int> order{kAtualizar, kCancelar, kEdDisplay};
    auto at = std::find(order.begin(), order.end(), GetDlgCtrlID(focusOf(window)));
    ASSERT_NE(at, order.end()) << "focus on " << GetDlgCtrlID(focusOf(window));
    for (std::size_t step = 0; step < order.size() + 1; ++step) {
        const int here = *at;
        if (++at == order.end()) {
            at = order.begin();
        }
        press(VK_ESCAPE);
        press(VK_TAB);
        ASSERT_TRUE(waitUntil([&] { return GetDlgCtrlID(focusOf(window)) == *at; }))
            << "Tab from " << here << " reached " << GetDlgCtrlID(focusOf(window));
        ASSERT_TRUE(IsWindow(page) && IsWindowVisible(page)) << "Escape on " << here;
        ASSERT_TRUE(paldrin->running());
    }
    press(VK_F4, {VK_MENU});
    EXPECT_EQ(paldrin->exitStatus(), 0);
    expectPublished(1);
}

} // namespace
