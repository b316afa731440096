#include "qt/UPrincipal.h"

#include "platform/FileSystem.h"
#include "platform/System.h"
#include "qt/AnsiQt.h"
#include "qt/BrowseIcon.h"
#include "qt/Dialogs.h"
#include "qt/WindowTitle.h"
#include "run/Messages.h"
#include "run/PublishingRun.h"
#include "run/Startup.h"
#include "run/UDM.h"
#include "text/CommandLine.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <exception>

namespace {

const QString kOpenDialogTitle =
    QStringLiteral("Abrir Arquivo de Banco de Dados Interbase/Firebase");
const ui::Dialogs::FileFilter kFilterDatabases{QStringLiteral("Banco de Dados Interbase/Firebird"),
                                               {QStringLiteral("*.Fdb"), QStringLiteral("*.Gdb")}};
// "*.*" matches every name on Windows, names without a dot included; "*" does
// here.
const ui::Dialogs::FileFilter kFilterAll{QStringLiteral("Todos os Arquivos"),
                                         {QStringLiteral("*")}};
// The maker's line of the footer.
const QString kMakerLine = QStringLiteral("Paldrin - Publicador de Arquivos ");

QString applicationTitle() {
    return QString::fromLatin1(messages::kApplicationTitle);
}

// An etched horizontal line along the top of its box.
class TopEdgeBevel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
};

QLineEdit* makeEdit(QWidget* parent, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(geometry);
    edit->setFrame(false);
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(mid); }"));
    return edit;
}

// Where the window's font is missing, a wider one stands in; a fixed box
// then gets a smaller size of it rather than a clipped text.
void fitTextToWidth(QLabel* label) {
    QFont font = label->font();
    int size = QFontInfo(font).pixelSize();
    while (size > 6 && QFontMetrics(font).horizontalAdvance(label->text()) > label->width()) {
        font.setPixelSize(--size);
    }
    label->setFont(font);
}

// A label sized to its text, its right edge at the right of its box; a text
// wider than the box gets a smaller font, as the panel labels do.
QLabel* makeLabel(QWidget* parent, const QString& text, const QRect& box) {
    auto* label = new QLabel(text, parent);
    label->adjustSize();
    label->resize(box.width(), label->height());
    fitTextToWidth(label);
    label->adjustSize();
    label->resize(std::min(label->width(), box.width()), label->height());
    label->move(box.x() + box.width() - label->width(), box.y());
    return label;
}

// A panel without border filled by an opaque, centred label.
QLabel* makePanelLabel(QWidget* parent, const QRect& geometry, const QString& text) {
    auto* panel = new QWidget(parent);
    panel->setGeometry(geometry);
    auto* label = new QLabel(text, panel);
    label->setGeometry(0, 0, geometry.width(), geometry.height());
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    fitTextToWidth(label);
    return label;
}

} // namespace

TfrmPrincipal::TfrmPrincipal(TDM& dm, platform::FileSystem& files,
                             std::vector<std::string> arguments, QWidget* parent)
    : QWidget(parent), dm_(dm), files_(files), arguments_(std::move(arguments)),
      executableFolder_(platform::programFolder(arguments_)),
      openDialogFilter_(kFilterDatabases.name) {
    buildLayout();
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TfrmPrincipal::onCommitDataRequest);
    FormCreate(this);
}

void TfrmPrincipal::buildLayout() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(500, 357);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 500, 73);
    Image1->setScaledContents(true);

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->setGeometry(1, 72, 500, 235);
    Notebook1->addWidget(buildPrincipalPage());
    Notebook1->addWidget(buildProgressoPage());

    auto* bevel1 = new TopEdgeBevel(this);
    bevel1->setObjectName(QStringLiteral("Bevel1"));
    bevel1->setGeometry(6, 315, 490, 9);

    Label1 = makePanelLabel(this, QRect(13, 308, 397, 16), kMakerLine);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont makerFont = Label1->font();
    makerFont.setBold(true);
    makerFont.setItalic(true);
    Label1->setFont(makerFont);
    fitTextToWidth(Label1);
    Label1->setEnabled(false);

    BitBtn1 = new QPushButton(QStringLiteral("Atualizar"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(324, 327, 73, 26);
    BitBtn1->setAutoDefault(true); // Enter on the focused button presses it
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });

    BitBtn2 = new QPushButton(QStringLiteral("Cancelar"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(405, 327, 73, 26);
    BitBtn2->setAutoDefault(true);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(BitBtn2); });

    QWidget::setTabOrder(BitBtn1, BitBtn2);
    QWidget::setTabOrder(BitBtn2, EdMaquina);
    QWidget::setTabOrder(EdMaquina, EdBancoDados);
    QWidget::setTabOrder(EdBancoDados, EdDisplay);
    BitBtn1->setFocus();
}

QWidget* TfrmPrincipal::buildPrincipalPage() {
    auto* page = new QWidget(Notebook1);
    page->setObjectName(QStringLiteral("Principal"));
    page->setProperty("caption", QString::fromLatin1(messages::kPagePrincipal));

    auto* bevel2 = new QFrame(page);
    bevel2->setObjectName(QStringLiteral("Bevel2"));
    bevel2->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel2->setGeometry(24, 51, 465, 121);

    makePanelLabel(page, QRect(40, 67, 252, 15),
                   QStringLiteral("Selecione ou Digite o Caminho do Banco de Dados"))
        ->setObjectName(QStringLiteral("Label2"));
    makeLabel(page, QStringLiteral("Servidor:"), QRect(75, 104, 42, 13))
        ->setObjectName(QStringLiteral("Label3"));
    makeLabel(page, QStringLiteral("Banco de Dados:"), QRect(34, 135, 83, 13))
        ->setObjectName(QStringLiteral("Label4"));

    EdMaquina = makeEdit(page, QRect(120, 100, 121, 21));
    EdMaquina->setObjectName(QStringLiteral("EdMaquina"));
    EdBancoDados = makeEdit(page, QRect(120, 131, 331, 21));
    EdBancoDados->setObjectName(QStringLiteral("EdBancoDados"));

    SpeedButton1 = new QToolButton(page);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(451, 130, 23, 22);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setIcon(browseIcon());
    SpeedButton1->setIconSize(QSize(16, 16));
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
    return page;
}

QWidget* TfrmPrincipal::buildProgressoPage() {
    auto* page = new QWidget(Notebook1);
    page->setObjectName(QStringLiteral("Progresso"));
    page->setProperty("caption", QString::fromLatin1(messages::kPageProgresso));

    EdDisplay = new QPlainTextEdit(page);
    EdDisplay->setObjectName(QStringLiteral("EdDisplay"));
    EdDisplay->setGeometry(0, 35, 500, 169);
    EdDisplay->setReadOnly(true);
    EdDisplay->setBackgroundRole(QPalette::Button);
    EdDisplay->viewport()->setBackgroundRole(QPalette::Button);
    EdDisplay->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    EdDisplay->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    ProgressBarLinhas = new QProgressBar(page);
    ProgressBarLinhas->setObjectName(QStringLiteral("ProgressBarLinhas"));
    ProgressBarLinhas->setGeometry(20, 212, 464, 13);
    ProgressBarLinhas->setRange(0, 2);
    ProgressBarLinhas->setValue(0);
    ProgressBarLinhas->setTextVisible(false);
    return page;
}

void TfrmPrincipal::FormCreate(QObject*) {
    QCoreApplication::setApplicationName(applicationTitle());
    PodeFechar = true;
    showPage(messages::kPagePrincipal);

    const std::string logo = executableFolder_ + messages::kLogoFileName;
    if (files_.fileExists(logo)) {
        try {
            loadBanner(logo);
        } catch (const std::exception& failure) {
            reportError(failure.what());
        }
    }

    setWindowTitle(ui::fromAnsi(text::argumentAt(arguments_, 1)));
    showTitleAsGiven(this);
    const LaunchArguments launch = parseLaunchArguments(arguments_);
    ui::setAnsiText(EdMaquina, launch.server);
    ui::setAnsiText(EdBancoDados, launch.databasePath);
    PastaDestino = launch.pastaDestino;
    if (!launch.authorized) {
        showMessage(messages::kNotAuthorized);
        terminateRequested_ = true;
        QCoreApplication::quit();
        return;
    }
    dm_.Usuario = launch.usuario;
    dm_.Senha = launch.senha;
}

void TfrmPrincipal::loadBanner(const std::string& path) {
    QByteArray bytes = QByteArray::fromStdString(files_.readWholeFile(path));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "jpeg");
    const QImage picture = reader.read();
    if (picture.isNull()) {
        throw std::runtime_error("Cannot read the picture \"" + path +
                                 "\": " + ui::toAnsi(reader.errorString()));
    }
    Image1->setPixmap(QPixmap::fromImage(picture));
}

void TfrmPrincipal::reportError(const std::string& failure) {
    ui::Dialogs::errorReport(this, applicationTitle(), ui::fromAnsi(errorReportText(failure)));
}

void TfrmPrincipal::BitBtn1Click(QObject*) {
    PublishingRun run(dm_, *this, files_, executableFolder_, PastaDestino);
    try {
        run.execute();
    } catch (const std::exception& failure) {
        reportError(failure.what());
    }
}

void TfrmPrincipal::SpeedButton1Click(QObject*) {
    if (files_.fileExists(ui::ansiText(EdBancoDados))) {
        openDialogFileName_ = EdBancoDados->text();
    }
    const ui::Dialogs::OpenFileRequest request{
        kOpenDialogTitle, {kFilterDatabases, kFilterAll}, openDialogFilter_, openDialogFileName_};
    const auto choice = ui::Dialogs::openFile(this, request);
    if (!choice) {
        return;
    }
    openDialogFileName_ = QDir::toNativeSeparators(choice->path);
    openDialogFilter_ = choice->filter;
    EdBancoDados->setText(openDialogFileName_);
}

void TfrmPrincipal::BitBtn2Click(QObject*) {
    BitBtn2->setEnabled(false);
    close();
    BitBtn2->setEnabled(true);
}

bool TfrmPrincipal::FormCloseQuery() {
    if (!PodeFechar && ui::Dialogs::confirm(ui::fromAnsi(messages::kConfirmCancel))) {
        PodeFechar = true;
    }
    return PodeFechar;
}

void TfrmPrincipal::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

void TfrmPrincipal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showTitleAsGiven(this);
    if (centred_) {
        return;
    }
    centred_ = true;
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    BitBtn1->setFocus();
}

void TfrmPrincipal::onCommitDataRequest(QSessionManager& manager) {
    // Logging off or shutting down asks like any other way of closing.
    if (manager.allowsInteraction()) {
        const bool allowed = FormCloseQuery();
        manager.release();
        if (!allowed) {
            manager.cancel();
        }
    } else if (!PodeFechar) {
        manager.cancel();
    }
}

void TfrmPrincipal::setUpdateEnabled(bool enabled) {
    BitBtn1->setEnabled(enabled);
}

std::string TfrmPrincipal::serverText() const {
    return ui::ansiText(EdMaquina);
}

std::string TfrmPrincipal::databaseText() const {
    return ui::ansiText(EdBancoDados);
}

void TfrmPrincipal::clearLog() {
    EdDisplay->clear();
}

void TfrmPrincipal::addLogLine(const std::string& line) {
    EdDisplay->appendPlainText(ui::fromAnsi(line));
}

void TfrmPrincipal::setProgressMaximum(int maximum) {
    // Like a native progress bar, keep the position, held within the new range.
    const int position = ProgressBarLinhas->value();
    ProgressBarLinhas->setMaximum(maximum);
    setProgressPosition(position);
}

int TfrmPrincipal::progressPosition() const {
    return ProgressBarLinhas->value();
}

void TfrmPrincipal::setProgressPosition(int position) {
    ProgressBarLinhas->setValue(
        std::clamp(position, ProgressBarLinhas->minimum(), ProgressBarLinhas->maximum()));
}

void TfrmPrincipal::showPage(const std::string& caption) {
    const QString wanted = ui::fromAnsi(caption);
    for (int i = 0; i < Notebook1->count(); ++i) {
        if (Notebook1->widget(i)->property("caption").toString() == wanted) {
            Notebook1->setCurrentIndex(i);
            return;
        }
    }
}

void TfrmPrincipal::showMessage(const std::string& text) {
    ui::Dialogs::message(this, applicationTitle(), ui::fromAnsi(text));
}

void TfrmPrincipal::processEvents() {
    QCoreApplication::processEvents();
}

void TfrmPrincipal::closeWindow() {
    close();
}
