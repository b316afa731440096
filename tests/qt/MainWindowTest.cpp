/*
 * Exercises the main window from start-up to closing, and also covers text encoding, a database
 * error during a run and the real file dialog. Arguments go in through the constructor, user
 * actions through widget events or direct calls to the click handlers, and results are read from
 * the widgets, from form(), from the data module and from the test database. Dialogs is static and
 * either records requests and gives queued answers or lets the real dialog open; init switches it
 * back to answering before each case. Files must be in the folder before the window or run that
 * reads them starts.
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
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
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

// Expected both as the application name and as the caption of message and error dialogs. The
// window's own title comes from the first argument instead.
const QString kTitle = QStringLiteral("Corvell");

// Reads the page through its "caption" property, so the checks don't depend on the order of pages
// in the stack. A missing property gives an empty string, which matches none of the expected
// names.
QString currentPage(const TfrmPrincipal& window) {
    return window.Notebook1->currentWidget()->property("caption").toString();
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Replaced for each case by init. The window receives a path inside this folder as its program
    // path, so what a case writes here lies beside the program.
    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<TDM> dm_;

    // Takes the list by value, so inserting the program path leaves the caller's vector as it was.
    // After the insert the caller's items count from 1: caption 1, server 2, database 3, folder 4,
    // token 5, user 6, password 7.
    std::unique_ptr<TfrmPrincipal> start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), folder_->withSeparator() + "paldrin");
        return std::make_unique<TfrmPrincipal>(*dm_, platform::realFileSystem(), arguments);
    }

    // Only the database varies between callers. It has to be given as the third item, since
    // start-up goes by position.
    std::unique_ptr<TfrmPrincipal> startAuthorized(const std::string& database = "") {
        return start({"Publicador", "", database, "APP", "PUBLICAR", "", ""});
    }

private slots:
    // Also runs for each data row. Setting the answering mode here matters because the real-dialog
    // case turns it off and does not turn it back on.
    void init() {
        folder_ = std::make_unique<TempFolder>();
        dm_ = std::make_unique<TDM>();
        Dialogs::setAnswering(true);
        Dialogs::clearRecord();
    }

    // Qt Test calls this even when a check has failed, so a broken case leaves no folder or dialog
    // record to the next one.
    void cleanup() {
        Dialogs::clearRecord();
        dm_.reset();
        folder_.reset();
    }

    void formCreateAppliesTheArguments() {
        const auto window =
            start({" Caption ", " srv ", " C:\\db.fdb ", "  Sistema ", "PUBLICAR", " ana ", ""});
        // The spaces around caption, server and database survive, unlike those around folder and
        // user, which are checked below.
        QCOMPARE(window->windowTitle(), QStringLiteral(" Caption "));
        QCOMPARE(window->EdMaquina->text(), QStringLiteral(" srv "));
        QCOMPARE(window->EdBancoDados->text(), QStringLiteral(" C:\\db.fdb "));
        // The folder is trimmed and closed with a backslash, whatever separator the platform
        // itself uses.
        QCOMPARE(window->form().PastaDestino, std::string("Sistema\\"));
        QCOMPARE(dm_->Usuario, std::string("ana"));
        QCOMPARE(dm_->Senha, std::string("masterkey"));
        QVERIFY(window->form().PodeFechar);
        QVERIFY(!window->terminateRequested());
        QCOMPARE(currentPage(*window), QStringLiteral("Principal"));
        QCOMPARE(QCoreApplication::applicationName(), kTitle);
        QVERIFY(Dialogs::shown().empty());
        QVERIFY(window->Image1->pixmap().isNull());
    }

    // Qt Test finds the rows by the _data suffix, so both functions have to be renamed together.
    void refusedTokenEndsTheProgram_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList{};
        // The token is compared with regard to case: "publicar" stands in the right place and is
        // still refused.
        QTest::newRow("wrong case") << QStringList{"c", "s", "d", "p", "publicar", "u", "pw"};
        QTest::newRow("shifted by an empty argument")
            << QStringList{"c", "s", "d", "", "p", "PUBLICAR"};
    }

    void refusedTokenEndsTheProgram() {
        QFETCH(QStringList, arguments);
        std::vector<std::string> given;
        // toStdString() gives UTF-8; the rows are plain ASCII, so the bytes equal the characters.
        // The first row yields an empty list, leaving the program path as the sole argument.
        for (const auto& argument : arguments) {
            given.push_back(argument.toStdString());
        }
        const auto window = start(given);
        QVERIFY(window->terminateRequested());
        QCOMPARE(Dialogs::shown().size(), size_t(1));
        QCOMPARE(Dialogs::shown()[0].kind, Dialogs::Kind::Message);
        QCOMPARE(Dialogs::shown()[0].caption, kTitle);
        QCOMPARE(Dialogs::shown()[0].text, QStringLiteral("Execução não autorizada!"));
        // Credentials reach the data module only after the token has been accepted; the "wrong
        // case" row offers both and neither arrives.
        QCOMPARE(dm_->Usuario, std::string());
        QCOMPARE(dm_->Senha, std::string());
    }

    void bannerIsLoadedWhenReadable() {
        QImage picture(50, 10, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(
            picture.save(QString::fromStdString(folder_->withSeparator() + "logo.jpg"), "JPEG"));
        // The picture has to be saved before this call, because the banner is loaded during
        // construction.
        const auto window = startAuthorized();
        QVERIFY(!window->Image1->pixmap().isNull());
        QVERIFY(Dialogs::shown().empty());
    }

    void brokenBannerIsReportedAndStartUpGoesOn() {
        folder_->write("logo.jpg", "this is no picture");
        const auto window = start({"c", "s", "d", "p", "wrong"});
        // The order counts: the error report on the picture comes first and the refusal second, so
        // loading the banner precedes the check of the token.
        QCOMPARE(Dialogs::shown().size(), size_t(2));
        QCOMPARE(Dialogs::shown()[0].kind, Dialogs::Kind::ErrorReport);
        QCOMPARE(Dialogs::shown()[0].caption, kTitle);
        QVERIFY(Dialogs::shown()[0].text.endsWith('.'));
        QCOMPARE(Dialogs::shown()[1].kind, Dialogs::Kind::Message);
        QVERIFY(window->terminateRequested());
        // The caption was applied although both the picture and the token failed.
        QCOMPARE(window->windowTitle(), QStringLiteral("c"));
        QVERIFY(window->Image1->pixmap().isNull());
    }

    void aFolderNamedLikeTheBannerIsIgnored() {
        std::filesystem::create_directories(folder_->path() / "logo.jpg");
        const auto window = startAuthorized();
        // A directory called logo.jpg is treated as no banner at all, not as a broken one, so no
        // error report appears.
        QVERIFY(Dialogs::shown().empty());
    }

    void layoutAndFocus() {
        const auto window = startAuthorized();
        window->show();
        // Accepts a visible window too, because some window systems do not grant activation on
        // request.
        QVERIFY(QTest::qWaitForWindowActive(window.get()) || window->isVisible());
        QCOMPARE(window->size(), QSize(500, 357));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->Image1->geometry(), QRect(0, 0, 500, 73));
        QCOMPARE(window->Notebook1->geometry(), QRect(1, 72, 500, 235));
        QCOMPARE(window->BitBtn1->geometry(), QRect(324, 327, 73, 26));
        // The buttons leave a gap of 8 pixels: the first ends at 324 + 73 = 397 and the second
        // starts at 405.
        QCOMPARE(window->BitBtn2->geometry(), QRect(405, 327, 73, 26));
        QCOMPARE(window->EdMaquina->geometry(), QRect(120, 100, 121, 21));
        QCOMPARE(window->EdBancoDados->geometry(), QRect(120, 131, 331, 21));
        QCOMPARE(window->SpeedButton1->geometry(), QRect(451, 130, 23, 22));
        QCOMPARE(window->SpeedButton1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(window->EdDisplay->geometry(), QRect(0, 35, 500, 169));
        QVERIFY(window->EdDisplay->isReadOnly());
        QCOMPARE(window->ProgressBarLinhas->geometry(), QRect(20, 212, 464, 13));
        QCOMPARE(window->ProgressBarLinhas->maximum(), 2);
        QCOMPARE(window->BitBtn1->text(), QStringLiteral("Atualizar"));
        QCOMPARE(window->BitBtn2->text(), QStringLiteral("Cancelar"));
        const auto* label3 = window->findChild<QLabel*>(QStringLiteral("Label3"));
        QVERIFY(label3);
        // right() names the last pixel column, one less than the edge; with 1 added, the label
        // ends at 117 and the field beside it starts at 120.
        QCOMPARE(label3->geometry().right() + 1, 117);
        QCOMPARE(label3->text(), QStringLiteral("Servidor:"));
        // Labels sized to their texts keep within their boxes, whatever font
        // stands in for the window's.
        const auto* label4 = window->findChild<QLabel*>(QStringLiteral("Label4"));
        QVERIFY(label4);
        QCOMPARE(label4->text(), QStringLiteral("Banco de Dados:"));
        QCOMPARE(label4->geometry().right() + 1, 117);
        // With the right edge fixed at 117, a lower limit on x is an upper limit on width: at most
        // 117 - 34 = 83 pixels here, and 117 - 75 = 42 for Label3. The message prints the actual
        // x, which depends on the font.
        QVERIFY2(label4->x() >= 34, qPrintable(QString::number(label4->x())));
        QVERIFY(label3->x() >= 75);
        for (const QLabel* label : {label3, label4}) {
            // The other half of the bargain: the label may not grow past its limit, yet the text
            // must still fit without being cut off.
            QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        }

        // Tab order: the buttons, then the fields of the page shown.
        const QList<QWidget*> order = {window->BitBtn1, window->BitBtn2, window->EdMaquina,
                                       window->EdBancoDados, window->BitBtn1};
        // Five checks for four widgets: the first is made before any Tab and proves the initial
        // focus, the last proves that Tab returns from EdBancoDados to BitBtn1.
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
        // The key event is handled synchronously, so the failed run and its message are complete
        // when this returns.
        QTest::keyClick(window->BitBtn1, Qt::Key_Return);
        QCOMPARE(Dialogs::shown().size(), size_t(1));
        QVERIFY(Dialogs::shown()[0].text.startsWith(QStringLiteral("Não foi possível conectar")));
        QVERIFY(Dialogs::shown()[0].text.contains(QStringLiteral("nenhum.fdb\rNão Existe")));
        // The button and the page are switched during a run, so both must be put back when the
        // connection fails.
        QVERIFY(window->BitBtn1->isEnabled());
        QVERIFY(window->form().PodeFechar);
        QCOMPARE(currentPage(*window), QStringLiteral("Principal"));
    }

    void closingWhileIdleAsksNothing() {
        const auto window = startAuthorized();
        window->show();
        // The same button that asks for confirmation during a run closes the idle window at once.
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
        // Must outlive the window, and does so because locals are destroyed in reverse order.
        testsupport::TestDatabase db;
        folder_->write("a.txt", "a;20240101000000\n1");
        folder_->write("b.txt", "b;20240101000000\n2");
        // The list names one file per line, and the run works through it: two names here, hence
        // two rows in the table when nobody cancels.
        folder_->write("ListaArquivos.txt", "a.txt\nb.txt");
        const auto window =
            start({"c", "", db.connectionString(), "APP", "PUBLICAR", db.user(), db.password()});
        window->show();
        bool askedWhileRunning = false;
        // Set to true only if the dialog is a confirmation, the start button is disabled and the
        // progress page is showing, all at the moment of asking. Each dialog overwrites the flag,
        // which is harmless because exactly one is expected.
        Dialogs::setOnShown([&](const Dialogs::Shown& shown) {
            askedWhileRunning = shown.kind == Dialogs::Kind::Confirmation &&
                                !window->BitBtn1->isEnabled() &&
                                currentPage(*window) == QStringLiteral("Progresso");
        });
        // The answer has to be waiting before the run starts, since the question comes up in the
        // middle of BitBtn1Click.
        Dialogs::queueConfirmation(yes);
        // The close request waits in the queue until the run lets events through.
        QTimer::singleShot(0, window.get(), [&] { window->BitBtn2->click(); });
        // Blocks until the run has ended. The timer's click is delivered from within this call, so
        // closing is requested while the run is still on the stack.
        window->BitBtn1Click(window->BitBtn1);

        // Just the question was shown: neither a cancelled nor a completed run adds a message of
        // its own.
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
        // Closing is barred while a run is active and must be allowed again after either answer.
        QVERIFY(window->form().PodeFechar);
        // dm_ is released in cleanup, after db is gone, so the connection has to be closed by hand
        // first.
        dm_->conexao.close();
    }

    void missingContentTableShowsTheServersReason() {
        testsupport::TestDatabase db;
        // The connection still succeeds without this table, so the run fails later, on publishing,
        // and takes a different path from the missing database above.
        db.execute("DROP TABLE REPOSITORIO_DADOS");
        folder_->write("a.txt", "a;20240101000000\n1");
        folder_->write("ListaArquivos.txt", "a.txt");
        const auto window =
            start({"c", "", db.connectionString(), "APP", "PUBLICAR", db.user(), db.password()});
        window->show();
        window->BitBtn1Click(window->BitBtn1);

        QCOMPARE(Dialogs::shown().size(), size_t(1));
        QCOMPARE(Dialogs::shown()[0].kind, Dialogs::Kind::ErrorReport);
        QCOMPARE(Dialogs::shown()[0].caption, kTitle);
        // The server's message names the missing table, which tells the user what is wrong. On
        // failure the whole text is printed.
        QVERIFY2(Dialogs::shown()[0].text.contains(QStringLiteral("REPOSITORIO_DADOS")),
                 qPrintable(Dialogs::shown()[0].text));
        // The bare code must not appear in place of, or next to, the server's explanation.
        QVERIFY(!Dialogs::shown()[0].text.contains(QStringLiteral("8000FFFF")));
        // Unlike a completed run, a failed one keeps the window open, ready for another attempt.
        QVERIFY(window->isVisible());
        QVERIFY(window->BitBtn1->isEnabled());
        QVERIFY(window->form().PodeFechar);
        dm_->conexao.close();
    }

    void textsInTheSystemsEncoding() {
        // Arguments in UTF-8 show as they are and come back unchanged; bytes
        // that are not UTF-8 show as Windows-1252 and also come back as given.
        const auto window = start({"Atualiza\xC3\xA7\xC3\xA3o", "servi\xE7o",
                                   "/dados/ger\xC3\xAAncia.fdb", "APP", "PUBLICAR", "", ""});
        QCOMPARE(window->windowTitle(), QStringLiteral("Atualização"));
        // The byte E7 followed by "o" is not valid UTF-8, so it is read as Windows-1252, where E7
        // is "ç".
        QCOMPARE(window->EdMaquina->text(), QStringLiteral("serviço"));
        QCOMPARE(window->EdBancoDados->text(), QStringLiteral("/dados/gerência.fdb"));
        // An untouched field returns the bytes it was given: E7 stays a single byte, although
        // encoding the displayed "ç" as UTF-8 would give C3 A7.
        QCOMPARE(window->text(Control::EdMaquina), std::string("servi\xE7o"));
        QCOMPARE(window->text(Control::EdBancoDados), std::string("/dados/ger\xC3\xAAncia.fdb"));

        // Typed text goes to the program in the system's encoding.
        window->EdMaquina->setText(QStringLiteral("máquina"));
        // Moves the cursor to the end without selecting, so the next key adds a character instead
        // of replacing text.
        window->EdBancoDados->end(false);
        // The text is passed explicitly because "ã" lies outside ASCII and cannot be sent as a
        // plain char key.
        QTest::sendKeyEvent(QTest::Click, window->EdBancoDados, Qt::Key_Atilde, QStringLiteral("ã"),
                            Qt::NoModifier);
        QCOMPARE(window->text(Control::EdMaquina), std::string("m\xC3\xA1quina"));
        // Once edited, a field is encoded from its displayed text: the "ê" keeps its two bytes and
        // the typed "ã" adds C3 A3.
        QCOMPARE(window->text(Control::EdBancoDados),
                 std::string("/dados/ger\xC3\xAAncia.fdb\xC3\xA3"));

        // Lines of the log and messages are shown the same way.
        window->appendLog("Atualiza\xE7\xE3o \xE2\x82\xAC");
        // Decoding goes sequence by sequence, not line by line: E7 and E3 fall back to
        // Windows-1252 as "ç" and "ã", while E2 82 AC in the same line is valid UTF-8 for "€".
        QCOMPARE(window->EdDisplay->toPlainText(), QStringLiteral("Atualização €"));
    }

    void realBrowseDialogShowsTheNamesAndEveryFile() {
        const auto window = startAuthorized();
        folder_->write("banco.Fdb", "x");
        folder_->write("LEIAME", "x");
        window->EdBancoDados->setText(
            QString::fromStdString(folder_->withSeparator() + "banco.Fdb"));
        // Lets a real QFileDialog open, so the case has to close it itself; queued answers play no
        // part here.
        Dialogs::setAnswering(false);
        QStringList names;
        QStringList shownFirst;
        QStringList shownAll;
        // A failed QVERIFY in here leaves only this lambda, so the caller still reaches reject()
        // and the modal dialog ends.
        const auto inspect = [&](QFileDialog* dialog) {
            // The object names belong to the widgets inside Qt's own file dialog; a native dialog
            // would not have these children.
            const auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types);
            for (int i = 0; i < types->count(); ++i) {
                names << types->itemText(i);
            }
            const auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(list);
            const auto shown = [&] {
                QStringList result;
                // The model covers more than the folder on view, so rows are counted below the
                // view's root index.
                const QModelIndex root = list->rootIndex();
                for (int row = 0; row < list->model()->rowCount(root); ++row) {
                    result << list->model()->index(row, 0, root).data().toString();
                }
                // Sorting makes the result independent of the dialog's order. It is
                // case-sensitive, which is why "LEIAME" comes before "banco.Fdb" in the expected
                // list.
                result.sort();
                return result;
            };
            // Qt fills the folder listing in the background, so the names are polled for instead
            // of being read at once.
            QVERIFY(QTest::qWaitFor([&] { return shown().contains(QStringLiteral("banco.Fdb")); }));
            shownFirst = shown();
            dialog->selectNameFilter(dialog->nameFilters().value(1));
            QVERIFY(QTest::qWaitFor([&] { return shown().contains(QStringLiteral("LEIAME")); }));
            shownAll = shown();
        };
        // Has to be queued before the button is pressed: SpeedButton1Click stays in the dialog's
        // modal loop, and the timer fires inside that loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            inspect(dialog);
            dialog->reject();
        });
        window->SpeedButton1Click(window->SpeedButton1);
        // The combo box shows the bare names, without the patterns in brackets that Qt filter
        // strings usually carry.
        QCOMPARE(names, QStringList({"Banco de Dados Interbase/Firebird", "Todos os Arquivos"}));
        // "LEIAME" has no extension, so the database filter hides it until the second filter is
        // selected.
        QCOMPARE(shownFirst, QStringList({"banco.Fdb"}));
        QCOMPARE(shownAll, QStringList({"LEIAME", "banco.Fdb"}));
    }

    void browseDialog() {
        const auto window = startAuthorized();
        const std::string existing = folder_->withSeparator() + "banco.fdb";
        folder_->write("banco.fdb", "x");
        // Its name matches the database pattern, so only a check of the file type can tell it from
        // a database.
        std::filesystem::create_directories(folder_->path() / "pasta.fdb");

        // First time, nothing typed that exists: empty name, first filter.
        window->EdBancoDados->setText(QStringLiteral("/nao/existe.fdb"));
        Dialogs::queueFileChoice(std::nullopt);
        window->SpeedButton1Click(window->SpeedButton1);
        QCOMPARE(Dialogs::openFileRequests().size(), size_t(1));
        // Copied, because the record grows with each later request while these filters are still
        // compared against.
        const auto first = Dialogs::openFileRequests()[0];
        QCOMPARE(first.title, QStringLiteral("Abrir Arquivo de Banco de Dados Interbase/Firebase"));
        QCOMPARE(first.fileName, QString());
        QCOMPARE(first.filters.size(), 2);
        QCOMPARE(first.filters[0].name, QStringLiteral("Banco de Dados Interbase/Firebird"));
        QCOMPARE(first.filters[0].patterns, QStringList({"*.Fdb", "*.Gdb"}));
        QCOMPARE(first.filters[1].name, QStringLiteral("Todos os Arquivos"));
        // A plain "*" also matches names without a dot, such as the "LEIAME" file in the case
        // above.
        QCOMPARE(first.filters[1].patterns, QStringList({"*"}));
        QCOMPARE(first.selectedFilter, first.filters[0].name);
        QCOMPARE(window->EdBancoDados->text(), QStringLiteral("/nao/existe.fdb"));

        // An existing file opens the dialog; confirming replaces the text and the filter sticks.
        window->EdBancoDados->setText(QString::fromStdString(existing));
        // The choice names its filter by name alone, in the same form as selectedFilter.
        Dialogs::queueFileChoice(
            Dialogs::FileChoice{QStringLiteral("/outro/BANCO.GDB"), first.filters[1].name});
        window->SpeedButton1Click(window->SpeedButton1);
        QCOMPARE(Dialogs::openFileRequests()[1].fileName, QString::fromStdString(existing));
        QCOMPARE(window->EdBancoDados->text(), QStringLiteral("/outro/BANCO.GDB"));

        // A folder does not count: the dialog shows the name it held last.
        window->EdBancoDados->setText(
            QString::fromStdString(folder_->withSeparator() + "pasta.fdb"));
        Dialogs::queueFileChoice(std::nullopt);
        window->SpeedButton1Click(window->SpeedButton1);
        // The rejected folder name does not reset the dialog: file name and filter both come from
        // the last confirmed choice, and cancelling leaves the folder's path in the field.
        QCOMPARE(Dialogs::openFileRequests()[2].fileName, QStringLiteral("/outro/BANCO.GDB"));
        QCOMPARE(Dialogs::openFileRequests()[2].selectedFilter, first.filters[1].name);
        QCOMPARE(window->EdBancoDados->text(),
                 QString::fromStdString(folder_->withSeparator() + "pasta.fdb"));
    }
};

// Creates the application object, runs the slots and returns the result. The .moc file is included
// at the end because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
