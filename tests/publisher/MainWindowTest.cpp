/*
 * Drives the publisher's main window through Qt Test and checks its texts, geometry, recorded
 * dialogs and published rows. A case first writes its files into a fresh folder, then builds the
 * window with a program path inside that folder, because the window reads logo.jpg while it is
 * being constructed. Dialogs holds static state shared by the cases: answers are queued before the
 * action that opens a dialog, and the record is read afterwards. Windows are local to a test
 * function, so they are destroyed before cleanup releases the data module they were built on.
 */
#include "TempFolder.h"
#include "TestDatabase.h"
#include "platform/FileSystem.h"
#include "qt/AnsiQt.h"
#include "qt/Dialogs.h"
#include "qt/UPrincipal.h"
#include "run/Messages.h"
#include "run/UDM.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using ui::Dialogs;

namespace {

const QString kTitle = QStringLiteral("Corvell");

// Pages are told apart by their dynamic "caption" property. A page without it yields an empty
// string, and the stack must hold at least one page because currentWidget() is null otherwise.
QString currentPage(const TfrmPrincipal& window) {
    return window.Notebook1->currentWidget()->property("caption").toString();
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<TDM> dm_;

    // Puts a program path in front, so the caller's list starts at argument 1: "PUBLICAR" as fifth
    // item lands at index 5. The path only supplies the folder; no file called paldrin is created
    // there.
    std::unique_ptr<TfrmPrincipal> start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), folder_->withSeparator() + "paldrin");
        return std::make_unique<TfrmPrincipal>(*dm_, platform::realFileSystem(), arguments);
    }

    // The token sits in the fifth place, where start-up accepts it. User and password stay empty,
    // which is enough for cases that never reach a database.
    std::unique_ptr<TfrmPrincipal> startAuthorized(const std::string& database = "") {
        return start({"Publicador", "", database, "APP", "PUBLICAR", "", ""});
    }

private slots:
    // Qt Test runs this before each test function and again for each data row, so the "no" and
    // "yes" rows don't see each other's files or dialogs.
    void init() {
        folder_ = std::make_unique<TempFolder>();
        dm_ = std::make_unique<TDM>();
        Dialogs::setAnswering(true);
        Dialogs::clearRecord();
    }

    // Runs after a failed check too. The data module goes before the folder, the reverse of the
    // order in init.
    void cleanup() {
        Dialogs::clearRecord();
        dm_.reset();
        folder_.reset();
    }

    void formCreateAppliesTheArguments() {
        const auto window =
            start({" Caption ", " srv ", " C:\\db.fdb ", "  Sistema ", "PUBLICAR", " ana ", ""});
        // Caption, server and database keep their surrounding spaces, while the folder and the
        // user are trimmed: "  Sistema " becomes "Sistema" plus a backslash.
        QCOMPARE(window->windowTitle(), QStringLiteral(" Caption "));
        QCOMPARE(window->EdMaquina->text(), QStringLiteral(" srv "));
        QCOMPARE(window->EdBancoDados->text(), QStringLiteral(" C:\\db.fdb "));
        QCOMPARE(window->PastaDestino, std::string("Sistema\\"));
        QCOMPARE(dm_->Usuario, std::string("ana"));
        // The seventh argument is empty, so this value is a default that start-up fills in.
        QCOMPARE(dm_->Senha, std::string("masterkey"));
        QVERIFY(window->PodeFechar);
        QVERIFY(!window->terminateRequested());
        QCOMPARE(currentPage(*window), QStringLiteral("Principal"));
        QCOMPARE(QCoreApplication::applicationName(), kTitle);
        // The folder holds no logo.jpg here: a missing banner is passed over silently and leaves
        // the pixmap null.
        QVERIFY(Dialogs::shown().empty());
        QVERIFY(window->Image1->pixmap().isNull());
    }

    void refusedTokenEndsTheProgram_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList{};
        QTest::newRow("wrong case") << QStringList{"c", "s", "d", "p", "publicar", "u", "pw"};
        // The token must be in its place, not merely present: here the fifth item is "p" and
        // "PUBLICAR" has slipped to the sixth.
        QTest::newRow("shifted by an empty argument")
            << QStringList{"c", "s", "d", "", "p", "PUBLICAR"};
    }

    void refusedTokenEndsTheProgram() {
        QFETCH(QStringList, arguments);
        std::vector<std::string> given;
        for (const auto& argument : arguments) {
            given.push_back(argument.toStdString());
        }
        const auto window = start(given);
        // The window object is still built after a refusal; it just carries the request to end,
        // which the caller has to act on.
        QVERIFY(window->terminateRequested());
        // The count is checked before any indexing: QCOMPARE leaves the function on failure, so
        // [0] is not read from an empty record.
        QCOMPARE(Dialogs::shown().size(), size_t(1));
        QCOMPARE(Dialogs::shown()[0].kind, Dialogs::Kind::Message);
        QCOMPARE(Dialogs::shown()[0].caption, kTitle);
        QCOMPARE(Dialogs::shown()[0].text, QStringLiteral("Execução não autorizada!"));
        // The "wrong case" row does pass a user and a password, so this shows that a refused start
        // hands neither to the data module.
        QCOMPARE(dm_->Usuario, std::string());
        QCOMPARE(dm_->Senha, std::string());
    }

    void bannerIsLoadedWhenReadable() {
        QImage picture(50, 10, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // save() returns false when Qt has no JPEG writer, so the case stops here instead of
        // blaming the window.
        QVERIFY(
            picture.save(QString::fromStdString(folder_->withSeparator() + "logo.jpg"), "JPEG"));
        const auto window = startAuthorized();
        QVERIFY(!window->Image1->pixmap().isNull());
        QVERIFY(Dialogs::shown().empty());
    }

    void brokenBannerIsReportedAndStartUpGoesOn() {
        folder_->write("logo.jpg", "this is no picture");
        const auto window = start({"c", "s", "d", "p", "wrong"});
        // Two faults at once, in a fixed order: first the unreadable picture, then the refused
        // token, which shows that the picture error did not cut start-up short.
        QCOMPARE(Dialogs::shown().size(), size_t(2));
        QCOMPARE(Dialogs::shown()[0].kind, Dialogs::Kind::ErrorReport);
        QCOMPARE(Dialogs::shown()[0].caption, kTitle);
        QVERIFY(Dialogs::shown()[0].text.endsWith('.'));
        QCOMPARE(Dialogs::shown()[1].kind, Dialogs::Kind::Message);
        QVERIFY(window->terminateRequested());
        QCOMPARE(window->windowTitle(), QStringLiteral("c"));
        QVERIFY(window->Image1->pixmap().isNull());
    }

    // A directory passes a plain existence test, so the banner must be a regular file to be
    // loaded; otherwise nothing is shown or reported.
    void aFolderNamedLikeTheBannerIsIgnored() {
        std::filesystem::create_directories(folder_->path() / "logo.jpg");
        const auto window = startAuthorized();
        QVERIFY(Dialogs::shown().empty());
    }

    void layoutAndFocus() {
        const auto window = startAuthorized();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()) || window->isVisible());
        QCOMPARE(window->size(), QSize(500, 357));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->Image1->geometry(), QRect(0, 0, 500, 73));
        QCOMPARE(window->Notebook1->geometry(), QRect(1, 72, 500, 235));
        QCOMPARE(window->BitBtn1->geometry(), QRect(324, 327, 73, 26));
        QCOMPARE(window->BitBtn2->geometry(), QRect(405, 327, 73, 26));
        QCOMPARE(window->EdMaquina->geometry(), QRect(120, 100, 121, 21));
        QCOMPARE(window->EdBancoDados->geometry(), QRect(120, 131, 331, 21));
        QCOMPARE(window->SpeedButton1->geometry(), QRect(451, 130, 23, 22));
        // Without a focus policy the browse button is left out of the tab chain, which is why the
        // order below goes from EdBancoDados straight back to BitBtn1.
        QCOMPARE(window->SpeedButton1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(window->EdDisplay->geometry(), QRect(0, 35, 500, 169));
        QVERIFY(window->EdDisplay->isReadOnly());
        QCOMPARE(window->ProgressBarLinhas->geometry(), QRect(20, 212, 464, 13));
        QCOMPARE(window->ProgressBarLinhas->maximum(), 2);
        QCOMPARE(window->BitBtn1->text(), QStringLiteral("Atualizar"));
        QCOMPARE(window->BitBtn2->text(), QStringLiteral("Cancelar"));
        const auto* label3 = window->findChild<QLabel*>(QStringLiteral("Label3"));
        QVERIFY(label3);
        // QRect::right() is left + width - 1, so 1 is added to get the true edge: 117, three
        // pixels short of the fields at x = 120.
        QCOMPARE(label3->geometry().right() + 1, 117);
        QCOMPARE(label3->text(), QStringLiteral("Servidor:"));

        // Tab order: the buttons, then the fields of the page shown.
        const QList<QWidget*> order = {window->BitBtn1, window->BitBtn2, window->EdMaquina,
                                       window->EdBancoDados, window->BitBtn1};
        // Focus is compared before Tab is pressed, so the first pass also proves that BitBtn1 has
        // the initial focus. BitBtn1 closes the list to prove that the chain wraps round.
        for (QWidget* expected : order) {
            QCOMPARE(QApplication::focusWidget(), expected);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
    }

    void enterStartsARun() {
        // Nothing to connect to: the run shows the connection message.
        const auto window = startAuthorized(folder_->withSeparator() + "nenhum.fdb");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::keyClick(window->BitBtn1, Qt::Key_Return);
        // No waiting is needed, because the run takes place inside keyClick and is over when it
        // returns.
        QCOMPARE(Dialogs::shown().size(), size_t(1));
        QVERIFY(Dialogs::shown()[0].text.startsWith(QStringLiteral("Não foi possível conectar")));
        // The message breaks the line after the path with a lone carriage return, without a line
        // feed.
        QVERIFY(Dialogs::shown()[0].text.contains(QStringLiteral("nenhum.fdb\rNão Existe")));
        // A failed run must leave the window ready for another try: button enabled, closing
        // allowed, first page showing.
        QVERIFY(window->BitBtn1->isEnabled());
        QVERIFY(window->PodeFechar);
        QCOMPARE(currentPage(*window), QStringLiteral("Principal"));
    }

    void closingWhileIdleAsksNothing() {
        const auto window = startAuthorized();
        window->show();
        QTest::mouseClick(window->BitBtn2, Qt::LeftButton);
        QVERIFY(!window->isVisible());
        QVERIFY(Dialogs::shown().empty());
    }

    void closingWhileRunningAsks_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    void closingWhileRunningAsks() {
        QFETCH(bool, yes);
        // Declared before the window, so it is destroyed after it.
        testsupport::TestDatabase db;
        folder_->write("a.txt", "a;20240101000000\n1");
        folder_->write("b.txt", "b;20240101000000\n2");
        folder_->write("ListaArquivos.txt", "a.txt\nb.txt");
        const auto window =
            start({"c", "", db.connectionString(), "APP", "PUBLICAR", db.user(), db.password()});
        window->show();
        bool askedWhileRunning = false;
        // The dialog is examined at the moment it appears, since by the end of the run the page
        // and button state can no longer prove when it was asked. The lambda refers to locals and
        // must not be called after this function returns.
        Dialogs::setOnShown([&](const Dialogs::Shown& shown) {
            askedWhileRunning = shown.kind == Dialogs::Kind::Confirmation &&
                                !window->BitBtn1->isEnabled() &&
                                currentPage(*window) == QStringLiteral("Progresso");
        });
        Dialogs::queueConfirmation(yes);
        // The close request waits in the queue until the run lets events through.
        QTimer::singleShot(0, window.get(), [&] { window->BitBtn2->click(); });
        // Returns when the run is over; the queued click on BitBtn2 is handled inside this call.
        window->BitBtn1Click(window->BitBtn1);

        QCOMPARE(Dialogs::shown().size(), size_t(1));
        QCOMPARE(Dialogs::shown()[0].caption, QStringLiteral("Confirm"));
        QCOMPARE(Dialogs::shown()[0].text,
                 QStringLiteral("Tem Certeza que deseja cancelar a atualização?\r\n"
                                "Os Arquivos que ainda não foram enviados não serão atualizados!"));
        QVERIFY(askedWhileRunning);
        const auto published = db.query("SELECT ARQUIVO FROM REPOSITORIO ORDER BY ID");
        if (yes) {
            // Stopped before the first file.
            QVERIFY(published.empty());
            QVERIFY(!window->isVisible());
        } else {
            // The run went on to the end and closed the window itself.
            QCOMPARE(published.size(), size_t(2));
            QVERIFY(!window->isVisible());
        }
        QVERIFY(window->PodeFechar);
        // The data module lives on until cleanup, longer than db, so its connection is closed here
        // before the test database is destroyed.
        dm_->conexao.close();
    }

    void browseDialog() {
        const auto window = startAuthorized();
        const std::string existing = folder_->withSeparator() + "banco.fdb";
        folder_->write("banco.fdb", "x");
        std::filesystem::create_directories(folder_->path() / "pasta.fdb");

        // First time, nothing typed that exists: empty name, first filter.
        window->EdBancoDados->setText(QStringLiteral("/nao/existe.fdb"));
        Dialogs::queueFileChoice(std::nullopt);
        window->SpeedButton1Click(window->SpeedButton1);
        QCOMPARE(Dialogs::openFileRequests().size(), size_t(1));
        // A copy, not a reference, so it stays usable while later requests are added to the
        // record.
        const auto first = Dialogs::openFileRequests()[0];
        QCOMPARE(first.title, QStringLiteral("Abrir Arquivo de Banco de Dados Interbase/Firebase"));
        QCOMPARE(first.fileName, QString());
        QCOMPARE(first.filters.size(), 2);
        QCOMPARE(first.selectedFilter, first.filters[0]);
        QVERIFY(first.filters[0].startsWith(QStringLiteral("Banco de Dados Interbase/Firebird")));
        QVERIFY(first.filters[1].startsWith(QStringLiteral("Todos os Arquivos")));
        // Cancelling leaves the typed text alone, even though it names no existing file.
        QCOMPARE(window->EdBancoDados->text(), QStringLiteral("/nao/existe.fdb"));

        // An existing file opens the dialog; confirming replaces the text and the filter sticks.
        window->EdBancoDados->setText(QString::fromStdString(existing));
        // Chooses the second filter as well, so that the third request can show it was remembered.
        Dialogs::queueFileChoice(
            Dialogs::FileChoice{QStringLiteral("/outro/BANCO.GDB"), first.filters[1]});
        window->SpeedButton1Click(window->SpeedButton1);
        QCOMPARE(Dialogs::openFileRequests()[1].fileName, QString::fromStdString(existing));
        QCOMPARE(window->EdBancoDados->text(), QStringLiteral("/outro/BANCO.GDB"));

        // A folder does not count: the dialog shows the name it held last.
        window->EdBancoDados->setText(
            QString::fromStdString(folder_->withSeparator() + "pasta.fdb"));
        Dialogs::queueFileChoice(std::nullopt);
        window->SpeedButton1Click(window->SpeedButton1);
        QCOMPARE(Dialogs::openFileRequests()[2].fileName, QStringLiteral("/outro/BANCO.GDB"));
        QCOMPARE(Dialogs::openFileRequests()[2].selectedFilter, first.filters[1]);
        QCOMPARE(window->EdBancoDados->text(),
                 QString::fromStdString(folder_->withSeparator() + "pasta.fdb"));
    }
};

// Supplies main() with an application object. The .moc include after it is needed because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
