// The window's run never waits without end for a server that falls silent:
// the window's watcher thread ticks the connection's watch, which cancels the
// call past the time-out, and the run ends with the error report. The server
// that stops answering is a relay that stops forwarding without closing
// anything.
#include "Relay.h"
#include "TempFolder.h"
#include "TestDatabase.h"
#include "platform/FileSystem.h"
#include "qt/Dialogs.h"
#include "qt/UPrincipal.h"
#include "run/UDM.h"

#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

using ui::Dialogs;
using Clock = std::chrono::steady_clock;

class WaitTest : public QObject {
    Q_OBJECT

private slots:
    void silentServerEndsTheRunWithTheErrorReport() {
        if (!testsupport::serverAvailable()) {
            if (testsupport::ciRun()) {
                QFAIL("PALDRIN_TEST_SERVER / PALDRIN_TEST_SERVER_DIR are not set");
            }
            QSKIP("no Firebird server configured (scripts/firebird-server.sh)");
        }
        testsupport::TestDatabase db(testsupport::TestDatabase::Mode::Server);
        TempFolder folder;
        {
            std::ofstream file(folder.path() / "a.txt", std::ios::binary);
            file << "a;20240101000000\r\n";
            for (int line = 1; line <= 200000; ++line) {
                file << "linha " << line << "\r\n";
            }
        }
        folder.write("ListaArquivos.txt", "a.txt\r\n");
        bench::Relay relay(testsupport::requiredServerPort(), std::chrono::microseconds(0));
        const std::string connection = db.connectionString();
        TDM dm;
        dm.conexao.callWatch().setTimeout(std::chrono::seconds(2));
        TfrmPrincipal window(dm, platform::realFileSystem(),
                             {folder.withSeparator() + "paldrin", "c",
                              "127.0.0.1/" + std::to_string(relay.port()),
                              connection.substr(connection.find(':') + 1), "APP", "PUBLICAR",
                              db.user(), db.password()});
        Dialogs::setAnswering(true);
        Dialogs::clearRecord();

        // The content rows are on their way when the server falls silent. A
        // run still waiting a minute later would wait for ever: then the
        // server comes back, and the run ends without the report.
        std::atomic<bool> runEnded{false};
        std::atomic<bool> frozen{false};
        std::thread network([&] {
            const auto giveUp = Clock::now() + std::chrono::seconds(60);
            while (!runEnded && Clock::now() < giveUp) {
                if (!frozen && relay.counts().toServer > 300000) {
                    relay.freeze();
                    frozen = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            relay.thaw();
        });
        window.BitBtn1Click(window.BitBtn1);
        runEnded = true;
        network.join();

        QVERIFY(frozen);
        QCOMPARE(Dialogs::shown().size(), size_t(1));
        QCOMPARE(Dialogs::shown()[0].kind, Dialogs::Kind::ErrorReport);
        QVERIFY2(Dialogs::shown()[0].text.contains(QStringLiteral("did not answer")),
                 qPrintable(Dialogs::shown()[0].text));
        QVERIFY(window.BitBtn1->isEnabled());
        QVERIFY(window.form().PodeFechar);
        dm.conexao.close();
        QVERIFY(db.query("SELECT ARQUIVO FROM REPOSITORIO").empty());
    }
};

QTEST_MAIN(WaitTest)
#include "WaitTest.moc"
