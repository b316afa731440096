/*
 * Shows the program's main window and joins it to the form logic in form_. Positions and captions
 * come from the form's table; clicks and close requests go to form_, which works back on the
 * controls through this window's methods, with texts converted between the program's 8-bit
 * encoding and the toolkit's strings. Database calls can block the window's thread, so a watcher
 * thread marks a stop request on the connection directly and queues the rest for the event loop.
 * The first stop signal is remembered in stoppedBy_ and decides the exit status.
 */
#include "qt/UPrincipal.h"

#include "platform/System.h"
#include "qt/AnsiQt.h"
#include "qt/BrowseIcon.h"
#include "qt/Dialogs.h"
#include "qt/WindowTitle.h"
#include "run/Messages.h"
#include "run/UDM.h"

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
#include <stdexcept>

namespace {

QString applicationTitle() {
    return QString::fromLatin1(messages::kApplicationTitle);
}

QRect boxOf(Control control) {
    const form::Box box = form::entry(control).box;
    return {box.left, box.top, box.width, box.height};
}

QString captionOf(Control control) {
    return QString::fromLatin1(form::entry(control).caption);
}

// The dialog's filters from the form's; "*.*" matches every name on Windows,
// names without a dot included, as "*" does here.
QList<ui::Dialogs::FileFilter> openDialogFilters() {
    QList<ui::Dialogs::FileFilter> filters;
    for (const form::FileFilter& filter : form::kOpenDialogFilters) {
        QStringList patterns = QString::fromLatin1(filter.patterns).split(QLatin1Char(';'));
        // A list such as "*.txt;*.*" becomes the two patterns "*.txt" and "*".
        for (QString& pattern : patterns) {
            if (pattern == QStringLiteral("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        filters.push_back({QString::fromLatin1(filter.name), patterns});
    }
    return filters;
}

// An etched horizontal line along the top of its box.
class TopEdgeBevel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        // A dark line with a light one directly below it gives the etched look; the rest of the
        // box stays unpainted.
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
    // The search starts from the size of the font really in use, which can differ from the one
    // asked for. It goes down a pixel at a time and stops at 6, even if the text is still too
    // wide; a text that fits keeps its size.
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
    // The label takes the box's full width for a moment because fitTextToWidth() measures against
    // the label's own width. Afterwards it shrinks to its text again.
    label->resize(box.width(), label->height());
    fitTextToWidth(label);
    label->adjustSize();
    label->resize(std::min(label->width(), box.width()), label->height());
    // The right edges meet: in a box at x 10 with width 80, a label 50 wide goes to 10 + 80 - 50 =
    // 40. The box's height is not used.
    label->move(box.x() + box.width() - label->width(), box.y());
    return label;
}

// A panel without border filled by an opaque, centred label.
QLabel* makePanelLabel(QWidget* parent, const QRect& geometry, const QString& text) {
    auto* panel = new QWidget(parent);
    panel->setGeometry(geometry);
    auto* label = new QLabel(text, panel);
    // The label's position is relative to the panel, which already stands at the box's place.
    label->setGeometry(0, 0, geometry.width(), geometry.height());
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    fitTextToWidth(label);
    return label;
}

} // namespace

TfrmPrincipal::TfrmPrincipal(TDM& dm, platform::FileSystem& files,
                             std::vector<std::string> arguments, QWidget* parent)
    : QWidget(parent), form_(*this, dm, files, std::move(arguments)),
      watcher_(std::make_unique<platform::StopWatcher>(
          [this, &dm](platform::StopSignal signal) {
              // This runs on the watcher's thread while the window's own thread may be blocked in
              // a database call, so the request goes straight to the call watch instead of waiting
              // for the event loop.
              dm.conexao.callWatch().requestStop();
              // Widgets may be touched only on the window's thread, so this part is queued there.
              // With the window as its context, a call still waiting is dropped when the window is
              // destroyed.
              QMetaObject::invokeMethod(
                  this, [this, signal] { onStopSignal(signal); }, Qt::QueuedConnection);
          },
          [&dm] { dm.conexao.callWatch().tick(); })) {
    // The controls must exist before FormCreate() runs, because form_ reaches them through this
    // window's methods, which use the pointers set here.
    buildLayout();
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TfrmPrincipal::onCommitDataRequest);
    form_.FormCreate();
}

TfrmPrincipal::~TfrmPrincipal() = default;

void TfrmPrincipal::buildLayout() {
    QFont font(QString::fromLatin1(form::kFontName));
    // The boxes are fixed in pixels, so the font is too; a size in points would change with the
    // screen's resolution setting and no longer fit them.
    font.setPixelSize(form::kFontHeight);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(form::kClientWidth, form::kClientHeight);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(boxOf(Control::Image1));
    // The banner is stretched to the box, whatever size the picture has.
    Image1->setScaledContents(true);

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->setGeometry(boxOf(Control::Notebook1));
    // The page added first is the one shown at the start. Both builders use Notebook1 as the
    // parent, so it has to be created before them.
    Notebook1->addWidget(buildPrincipalPage());
    Notebook1->addWidget(buildProgressoPage());

    auto* bevel1 = new TopEdgeBevel(this);
    bevel1->setObjectName(QStringLiteral("Bevel1"));
    bevel1->setGeometry(boxOf(Control::Bevel1));

    Label1 = makePanelLabel(this, boxOf(Control::Label1), captionOf(Control::Label1));
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont makerFont = Label1->font();
    const bool emphasised = form::entry(Control::Label1).font == form::Font::BoldItalic;
    makerFont.setBold(emphasised);
    makerFont.setItalic(emphasised);
    Label1->setFont(makerFont);
    // The panel label was fitted in the regular font; bold italic can be wider, so the text is
    // measured again.
    fitTextToWidth(Label1);
    // A disabled label is drawn in the greyed text colour.
    Label1->setEnabled(false);

    BitBtn1 = new QPushButton(captionOf(Control::BitBtn1), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(boxOf(Control::BitBtn1));
    BitBtn1->setAutoDefault(true); // Enter on the focused button presses it
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });

    BitBtn2 = new QPushButton(captionOf(Control::BitBtn2), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(boxOf(Control::BitBtn2));
    BitBtn2->setAutoDefault(true);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { form_.BitBtn2Click(); });

    // Each call links one control behind another, which gives a single chain from BitBtn1 to
    // EdDisplay. The edits and the log belong to the pages, so these must be built by now.
    QWidget::setTabOrder(BitBtn1, BitBtn2);
    QWidget::setTabOrder(BitBtn2, EdMaquina);
    QWidget::setTabOrder(EdMaquina, EdBancoDados);
    QWidget::setTabOrder(EdBancoDados, EdDisplay);
    BitBtn1->setFocus();
}

QWidget* TfrmPrincipal::buildPrincipalPage() {
    auto* page = new QWidget(Notebook1);
    page->setObjectName(QStringLiteral("Principal"));
    // showPage() finds a page by this property, not by its object name or index.
    page->setProperty("caption", QString::fromLatin1(messages::kPagePrincipal));

    auto* bevel2 = new QFrame(page);
    bevel2->setObjectName(QStringLiteral("Bevel2"));
    bevel2->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel2->setGeometry(boxOf(Control::Bevel2));

    makePanelLabel(page, boxOf(Control::Label2), captionOf(Control::Label2))
        ->setObjectName(QStringLiteral("Label2"));
    makeLabel(page, captionOf(Control::Label3), boxOf(Control::Label3))
        ->setObjectName(QStringLiteral("Label3"));
    makeLabel(page, captionOf(Control::Label4), boxOf(Control::Label4))
        ->setObjectName(QStringLiteral("Label4"));

    EdMaquina = makeEdit(page, boxOf(Control::EdMaquina));
    EdMaquina->setObjectName(QStringLiteral("EdMaquina"));
    EdBancoDados = makeEdit(page, boxOf(Control::EdBancoDados));
    EdBancoDados->setObjectName(QStringLiteral("EdBancoDados"));

    SpeedButton1 = new QToolButton(page);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(boxOf(Control::SpeedButton1));
    SpeedButton1->setAutoRaise(true);
    // Clicking the button leaves the focus where it was, so focusedControl() still reports the
    // control used before.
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
    EdDisplay->setGeometry(boxOf(Control::EdDisplay));
    EdDisplay->setReadOnly(true);
    EdDisplay->setBackgroundRole(QPalette::Button);
    // The text area is a child widget with a background role of its own, so the role is set on
    // both.
    EdDisplay->viewport()->setBackgroundRole(QPalette::Button);
    // A scroll bar that is there from the start keeps the wrapping width the same when the log
    // outgrows its box.
    EdDisplay->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    EdDisplay->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    ProgressBarLinhas = new QProgressBar(page);
    ProgressBarLinhas->setObjectName(QStringLiteral("ProgressBarLinhas"));
    ProgressBarLinhas->setGeometry(boxOf(Control::ProgressBarLinhas));
    ProgressBarLinhas->setRange(0, 2);
    ProgressBarLinhas->setValue(0);
    ProgressBarLinhas->setTextVisible(false);
    return page;
}

void TfrmPrincipal::BitBtn1Click(QObject*) {
    form_.BitBtn1Click();
}

void TfrmPrincipal::SpeedButton1Click(QObject*) {
    form_.SpeedButton1Click();
}

void TfrmPrincipal::closeEvent(QCloseEvent* event) {
    // The form may refuse; the window then stays open and the program runs on. An accepted close
    // ends the program along with its window.
    if (!form_.FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

void TfrmPrincipal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showTitleAsGiven(this);
    // The window is centred the first time it is shown; later, for instance when it is restored,
    // it stays where the user has put it.
    if (centred_) {
        return;
    }
    centred_ = true;
    if (const QScreen* screen = this->screen()) {
        // The frame includes the title bar and borders, and the available area leaves out the task
        // bar, so the whole window is centred in the space that can be seen.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    BitBtn1->setFocus();
}

// As a desktop program ends on such a signal, whatever it shows: a run
// under way ends as after a confirmed close, and an open box goes with the
// event loops, which all end here.
void TfrmPrincipal::onStopSignal(platform::StopSignal signal) {
    // The first signal decides: after Ctrl-C, a termination request changes nothing and the status
    // stays 130.
    if (stoppedBy_) {
        return;
    }
    // This is set before the calls below because exitStatus() reads it; the 0 passed there is
    // therefore not what comes back.
    stoppedBy_ = signal;
    form_.stopRequested();
    QCoreApplication::exit(exitStatus(0));
}

int TfrmPrincipal::exitStatus(int loopStatus) const {
    if (!stoppedBy_) {
        return loopStatus;
    }
    // The shell's convention is 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is
    // 15 and gives 143. main() puts the event loop's result through here too, so a stop outweighs
    // whatever the loop returned.
    return *stoppedBy_ == platform::StopSignal::Interrupt ? 130 : 143;
}

void TfrmPrincipal::onCommitDataRequest(QSessionManager& manager) {
    // Logging off or shutting down asks like any other way of closing.
    if (manager.allowsInteraction()) {
        // The form may show a question here, which the session manager has just permitted. The
        // permission is handed back as soon as the answer is known, and a refusal then cancels the
        // logoff.
        const bool allowed = form_.FormCloseQuery();
        manager.release();
        if (!allowed) {
            manager.cancel();
        }
    } else if (!form_.PodeFechar) {
        manager.cancel();
    }
}

void TfrmPrincipal::setApplicationTitle(const std::string& title) {
    QCoreApplication::setApplicationName(ui::fromAnsi(title));
}

void TfrmPrincipal::setCaption(const std::string& caption) {
    setWindowTitle(ui::fromAnsi(caption));
    showTitleAsGiven(this);
}

void TfrmPrincipal::showBanner(const std::string& bytes, const std::string& path) {
    // The buffer reads from this array without copying it, so the array must outlive the reader.
    QByteArray picture = QByteArray::fromStdString(bytes);
    QBuffer buffer(&picture);
    QImageReader reader(&buffer, "jpeg");
    const QImage image = reader.read();
    // A picture that cannot be decoded ends in an exception that names its path, and the banner
    // shown so far stays.
    if (image.isNull()) {
        throw std::runtime_error("Cannot read the picture \"" + path +
                                 "\": " + ui::toAnsi(reader.errorString()));
    }
    Image1->setPixmap(QPixmap::fromImage(image));
}

QLineEdit* TfrmPrincipal::edit(Control control) const {
    // Anything but EdMaquina gives EdBancoDados, so callers must pass one of these two.
    return control == Control::EdMaquina ? EdMaquina : EdBancoDados;
}

void TfrmPrincipal::setText(Control control, const std::string& text) {
    ui::setAnsiText(edit(control), text);
}

std::string TfrmPrincipal::text(Control control) const {
    return ui::ansiText(edit(control));
}

// As with edit(), the second control stands for every other value, so only the two buttons make
// sense here.
void TfrmPrincipal::enable(Control control, bool enabled) {
    (control == Control::BitBtn1 ? BitBtn1 : BitBtn2)->setEnabled(enabled);
}

QWidget* TfrmPrincipal::widget(Control control) const {
    switch (control) {
    case Control::BitBtn1:
        return BitBtn1;
    case Control::BitBtn2:
        return BitBtn2;
    case Control::EdMaquina:
        return EdMaquina;
    case Control::EdBancoDados:
        return EdBancoDados;
    case Control::EdDisplay:
        return EdDisplay;
    // Labels, pictures and other controls that cannot be focused have no entry; callers must
    // expect null.
    default:
        return nullptr;
    }
}

std::optional<Control> TfrmPrincipal::focusedControl() const {
    // The window remembers its focused child even while another window is active. The null check
    // below keeps a missing focus from matching a control for which widget() returns null.
    const QWidget* focused = focusWidget();
    for (const Control control : form::kFocusableControls) {
        if (focused && focused == widget(control)) {
            return control;
        }
    }
    return std::nullopt;
}

void TfrmPrincipal::focus(Control control) {
    QWidget* target = widget(control);
    // Visibility is asked relative to this window, so a control can get the focus before the
    // window itself is shown, while one on the hidden page is passed over.
    if (target && target->isEnabled() && target->isVisibleTo(this)) {
        target->setFocus();
    }
}

void TfrmPrincipal::clearLog() {
    EdDisplay->clear();
}

void TfrmPrincipal::appendLog(const std::string& line) {
    EdDisplay->appendPlainText(ui::fromAnsi(line));
}

void TfrmPrincipal::setProgressMaximum(int maximum) {
    // Like a native progress bar, keep the position, held within the new range.
    const int position = ProgressBarLinhas->value();
    // The toolkit resets the bar when its value falls outside a new range, which is why the
    // position was read beforehand. A position of 8 with a new maximum of 5 ends at 5.
    ProgressBarLinhas->setMaximum(maximum);
    ProgressBarLinhas->setValue(
        std::clamp(position, ProgressBarLinhas->minimum(), ProgressBarLinhas->maximum()));
}

void TfrmPrincipal::advanceProgress() {
    // At the maximum the bar stays put: in the range 0 to 2, 2 + 1 = 3 is held to 2.
    ProgressBarLinhas->setValue(std::clamp(ProgressBarLinhas->value() + 1,
                                           ProgressBarLinhas->minimum(),
                                           ProgressBarLinhas->maximum()));
}

void TfrmPrincipal::showPage(const std::string& caption) {
    const QString wanted = ui::fromAnsi(caption);
    // A caption that no page carries leaves the current page showing.
    for (int i = 0; i < Notebook1->count(); ++i) {
        if (Notebook1->widget(i)->property("caption").toString() == wanted) {
            Notebook1->setCurrentIndex(i);
            return;
        }
    }
}

void TfrmPrincipal::message(const std::string& text) {
    ui::Dialogs::message(this, applicationTitle(), ui::fromAnsi(text));
}

void TfrmPrincipal::errorReport(const std::string& text) {
    ui::Dialogs::errorReport(this, applicationTitle(), ui::fromAnsi(text));
}

bool TfrmPrincipal::confirm(const std::string& text) {
    return ui::Dialogs::confirm(ui::fromAnsi(text));
}

std::optional<FormWidgets::FileChoice> TfrmPrincipal::openFile(const OpenFileRequest& request) {
    const auto filters = openDialogFilters();
    // The form counts filters from 1 and the list from 0. An index of 0 becomes 1 and one past the
    // end becomes the last; the list must hold at least one filter for these bounds to be valid.
    const int index = std::clamp(request.filterIndex, 1, static_cast<int>(filters.size()));
    const auto choice =
        ui::Dialogs::openFile(this, {ui::fromAnsi(request.title), filters, filters[index - 1].name,
                                     ui::fromAnsi(request.fileName)});
    if (!choice) {
        return std::nullopt;
    }
    // The filter comes back as a name and is turned into a number from 1 again. An unknown name
    // gives 1, and of two equal names the later one wins, so the names should differ.
    int chosen = 1;
    for (int i = 0; i < filters.size(); ++i) {
        if (filters[i].name == choice->filter) {
            chosen = i + 1;
        }
    }
    // The toolkit writes paths with forward slashes; the form gets the system's own separators.
    return FileChoice{ui::toAnsi(QDir::toNativeSeparators(choice->path)), chosen};
}

void TfrmPrincipal::processEvents() {
    // Clicks, close requests and queued stop signals are handled inside this call, so form_ can be
    // entered again before it returns.
    QCoreApplication::processEvents();
}

void TfrmPrincipal::closeWindow() {
    // This goes through closeEvent(), so the form can still refuse.
    close();
}

void TfrmPrincipal::endProgram() {
    // Before the event loop runs this has no effect; main() looks at terminateRequested() before
    // it starts the loop.
    QCoreApplication::quit();
}
