/*
 * Shows the install window: a tab bar with one tab, whose body collects a folder and three extras
 * and hands them to the core. The body keeps its state in reactive values; a change to the
 * progress, enabled or failure value runs updateState(), which derives the widgets' look from all
 * three. The longer work runs in coroutines that check a weak pointer after each wait, since the
 * page may be gone by then. Closing the window is held back until the window's session has had its
 * time to close, and then ends the application. The root page registers the tab controller and
 * removes it again on destruction.
 */
#include "desktop/brand/install_page.h"

#include "bridge/core_call_exception.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/tabs/desktop_tab.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/tabs/window_resize_area.h"
#include "generated_bridge.h"
#include "models/brand/brand_settings.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "models/windows/multi_window_manager.h"
#include "platform/file_picker.h"
#include "platform/url_launcher.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/dialogs/dialog_icons.h"
#include "ui/theme.h"
#include "ui/widgets/language_follower.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv {

namespace {

Q_LOGGING_CATEGORY(lcInstall, "lumivane.install")

constexpr const char *kInstallKey = "install";
constexpr const char *kTermsPath = "/terms";
constexpr int kPagePadding = 24;

// A small line drawing for the buttons the dialog icons have no picture for.
enum class InstallGlyph { folder, launch, screenShare };

// Draws the glyph with coordinates given as fractions of size, so one drawing serves every size:
// at 18, the factor 0.5 is the point 9.
QIcon installIcon(InstallGlyph glyph, const QColor &color, int size = 18)
{
    // Twice the pixels at a pixel ratio of 2: size 18 gives a 36 by 36 pixmap that is still
    // painted in 18 units. The ratio is set before the painter starts, so that the painter scales
    // by it.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(2);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double s = size;
    switch (glyph) {
    case InstallGlyph::folder: {
        QPainterPath path;
        path.moveTo(s * 0.12, s * 0.28);
        path.lineTo(s * 0.40, s * 0.28);
        path.lineTo(s * 0.48, s * 0.36);
        path.lineTo(s * 0.88, s * 0.36);
        path.lineTo(s * 0.88, s * 0.78);
        path.lineTo(s * 0.12, s * 0.78);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    case InstallGlyph::launch:
        painter.drawPolyline(QPolygonF({QPointF(s * 0.45, s * 0.2), QPointF(s * 0.2, s * 0.2),
                                        QPointF(s * 0.2, s * 0.8), QPointF(s * 0.8, s * 0.8),
                                        QPointF(s * 0.8, s * 0.55)}));
        painter.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.82, s * 0.18));
        painter.drawPolyline(QPolygonF({QPointF(s * 0.58, s * 0.18), QPointF(s * 0.82, s * 0.18),
                                        QPointF(s * 0.82, s * 0.42)}));
        break;
    case InstallGlyph::screenShare:
        painter.drawRoundedRect(QRectF(s * 0.1, s * 0.2, s * 0.8, s * 0.52), 2, 2);
        painter.drawLine(QPointF(s * 0.35, s * 0.86), QPointF(s * 0.65, s * 0.86));
        painter.drawLine(QPointF(s * 0.38, s * 0.52), QPointF(s * 0.62, s * 0.42));
        painter.drawPolyline(QPolygonF({QPointF(s * 0.52, s * 0.36), QPointF(s * 0.62, s * 0.42),
                                        QPointF(s * 0.56, s * 0.52)}));
        break;
    }
    return QIcon(pixmap);
}

// A text that follows the window's language, made again from parts on every switch.
QLabel *followingLabel(WindowContext &context, std::function<QString(WindowContext &)> text,
                       QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // The callback can run on a later language switch, so it holds the context weakly and leaves
    // the text alone once the context is gone.
    const QPointer<WindowContext> window(&context);
    followLanguage(
        label,
        [label, window, text = std::move(text)] {
            if (window)
                label->setText(text(*window));
        },
        kTextSlot);
    return label;
}

// A check row: a click anywhere on it flips the box, as a click on the box does.
class OptionRow : public QWidget
{
public:
    // Box and label come in without a parent; the row takes both over and so deletes them with
    // itself.
    OptionRow(QCheckBox *box, QLabel *label, QWidget *parent)
        : QWidget(parent)
        , m_box(box)
    {
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(6);
        box->setParent(this);
        label->setParent(this);
        layout->addWidget(box);
        layout->addWidget(label, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must fall inside the row, so a press that is dragged out and let go
        // elsewhere flips nothing. The flip goes through click(), which makes the box emit toggled
        // as for a direct click, and the bound value follows.
        if (event->button() == Qt::LeftButton && m_box->isEnabled() &&
            rect().contains(event->position().toPoint()))
            m_box->click();
    }

private:
    QCheckBox *m_box;
};

// A box of notes in a faint tint of colour, rounded, with its icon at the top left; answers the
// row the caller adds the texts to.
QHBoxLayout *noteBox(QWidget *box, const QString &objectName, const QColor &colour,
                     DialogIconKind icon, int verticalMargin)
{
    box->setObjectName(objectName);
    QColor fill = colour;
    // 28 of 255 is about 11 percent opacity. HexArgb writes that alpha first, as in #1cRRGGBB, the
    // form a style sheet reads.
    fill.setAlpha(28);
    // The selector names the object so that the fill and the rounding stay on this box and do not
    // pass to the labels inside. It matches only a QFrame, so box has to be one although the
    // parameter is a plain QWidget.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }")
                           .arg(objectName, fill.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(14, verticalMargin, 14, verticalMargin);
    row->setSpacing(10);
    auto *picture = new QLabel(box);
    picture->setPixmap(dialogIcon(icon, colour, 22).pixmap(22, 22));
    row->addWidget(picture, 0, Qt::AlignTop);
    return row;
}

// The window's session object, closed in the core; a refusal is logged and changes nothing.
QCoro::Task<void> closeWindowSession(QPointer<FFI> ffi)
{
    // The session object is held weakly too: it may be gone before this runs, and then there is
    // nothing to close.
    if (!ffi)
        co_return;
    try {
        co_await ffi->close();
    } catch (const std::exception &e) {
        qCWarning(lcInstall).noquote() << "The window's session did not close cleanly:" << e.what();
    }
}

} // namespace

InstallPageBody::InstallPageBody(WindowContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QLatin1String(kInstallKey));
    bridge::LumivaneImpl &core = context.platformFFI().ffiBind();
    QString path;
    QString options;
    try {
        path = core.installInstallPath();
        options = core.installInstallOptions();
    } catch (const std::exception &e) {
        // The page still works without them: the user picks the folder, all extras are on.
        qCWarning(lcInstall).noquote() << "install defaults not available:" << e.what();
    }
    // The extras are set before buildContent(), because optionRow() takes each box's first state
    // from its value.
    const InstallExtras extras = installExtrasFromOptions(options);
    m_startMenuShortcuts.set(extras.startMenuShortcuts);
    m_desktopIcon.set(extras.desktopIcon);
    m_printer.set(extras.printer);
    buildContent();
    // Only possible after buildContent(), which creates the line edit; when the core gave no path
    // the field starts empty.
    m_path->setText(path);

    platform::WindowController &window = context.controller();
    // From here a request to close arrives as closeRequested in place of closing the window, which
    // leaves time to end the session. onWindowClose() lifts this again.
    window.setPreventClose(true);
    const QPointer<InstallPageBody> self(this);
    connect(&window, &platform::WindowController::closeRequested, this, [self] {
        if (self)
            reactive::spawn(self->onWindowClose(), "install window close");
    });
    // Subscribed only after buildContent(), since updateState() uses the progress bar, the failure
    // box and the buttons without checking them for null.
    for (reactive::Rx<bool> *value : {&m_showProgress, &m_buttonsEnabled})
        value->subscribe(this, [this] { updateState(); });
    m_failure.subscribe(this, [this] { updateState(); });
    // The failure line joins a translated prefix with the core's message, so a language switch has
    // to compose it again through updateState().
    onLanguageChange(
        m_failureLabel, [this] { updateState(); }, kTextSlot);
    // Applies the starting values: buttons enabled, progress bar and failure box hidden.
    updateState();
}

InstallPageBody::~InstallPageBody() = default;

// Builds the page from top to bottom inside a scroll area and fills m_buttons and m_options, the
// lists updateState() switches on and off. It is called once, from the constructor, after the
// extras have their values.
void InstallPageBody::buildContent()
{
    const Theme &theme = MyTheme::of(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content take the viewport's size, so that the stretch further down can push the
    // button row to the bottom of a tall window; a small window scrolls.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("installContent"));
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    column->setSpacing(14);

    auto *heading =
        setTranslatedText(new QLabel(content), m_context, QStringLiteral("Installation"));
    heading->setObjectName(QStringLiteral("installHeading"));
    QFont headingFont = heading->font();
    // Scaled from the inherited font, so it follows the application's font size: 10 points become
    // 16.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    column->addWidget(heading);

    // The folder: what the core proposed or the user picked; typed text is not taken.
    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(10);
    pathRow->addWidget(followingLabel(
        m_context,
        [](WindowContext &c) { return translate(c, QStringLiteral("Installation Path")) + ':'; },
        content));
    // This field is the only store of the chosen folder: installPath() and install() read its
    // text, and there is no separate value to keep in step.
    m_path = new QLineEdit(content);
    m_path->setObjectName(QStringLiteral("installPath"));
    m_path->setReadOnly(true);
    m_path->setMinimumHeight(34);
    pathRow->addWidget(m_path, 1);
    const QPointer<InstallPageBody> self(this);
    QPushButton *changePath =
        dialogButton(m_context, QStringLiteral("Change Path"),
                     [self] {
                         if (self)
                             reactive::spawn(self->selectInstallPath(), "select install path");
                     },
                     {installIcon(InstallGlyph::folder, theme.primary), true});
    changePath->setObjectName(QStringLiteral("changePathButton"));
    pathRow->addWidget(changePath);
    column->addLayout(pathRow);
    // Buttons in this list are disabled during an installation. The licence link is left out of
    // it, so the terms can still be opened then.
    m_buttons << changePath;

    column->addWidget(optionRow(m_startMenuShortcuts, [this] {
        return translate(m_context, QStringLiteral("Create start menu shortcuts"));
    }));
    column->addWidget(optionRow(m_desktopIcon, [this] {
        return translate(m_context, QStringLiteral("Create desktop icon"));
    }));
    column->addWidget(optionRow(m_printer, [this] {
        // The name goes into the key before the lookup, braces included: an application named Foo
        // asks translate() for "Install {Foo} Printer".
        return translate(m_context, QStringLiteral("Install {") + appName(m_context) +
                                        QStringLiteral("} Printer"));
    }));
    // The indexes follow the order of the three optionRow() calls above, each of which appends its
    // box; a row added or moved there changes them.
    m_options.at(0)->setObjectName(QStringLiteral("startMenuShortcuts"));
    m_options.at(1)->setObjectName(QStringLiteral("desktopIcon"));
    m_options.at(2)->setObjectName(QStringLiteral("printer"));

    // The licence agreement: the tip and the link to the terms on the brand's web host.
    auto *info = new QFrame(content);
    QHBoxLayout *infoRow =
        noteBox(info, QStringLiteral("agreementBox"), theme.primary, DialogIconKind::info, 12);
    auto *infoText = new QVBoxLayout;
    infoText->setSpacing(6);
    auto *tip = setTranslatedText(new QLabel(info), m_context, QStringLiteral("agreement_tip"));
    tip->setTextFormat(Qt::PlainText);
    tip->setWordWrap(true);
    infoText->addWidget(tip);
    const QUrl terms = brandUrl(QLatin1String(kTermsPath));
    auto *link = setTranslatedText(new QPushButton(info), m_context,
                                   QStringLiteral("End-user license agreement"));
    link->setObjectName(QStringLiteral("licenseLink"));
    link->setIcon(installIcon(InstallGlyph::launch, theme.primary, 16));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setToolTip(plainToolTip(terms.toString()));
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; "
                                       "border: none; background: transparent; padding: 0; "
                                       "text-align: left; }")
                            .arg(theme.primary.name()));
    // The address is captured by value, so the handler needs nothing from the page.
    connect(link, &QPushButton::clicked, this, [terms] { platform::UrlLauncher::launch(terms); });
    infoText->addWidget(link, 0, Qt::AlignLeft);
    infoRow->addLayout(infoText, 1);
    column->addWidget(info);

    // A failed installation says why, in place of a page that would wait for ever.
    m_failureBox = new QFrame(content);
    QHBoxLayout *failureRow = noteBox(m_failureBox, QStringLiteral("installFailure"), theme.error,
                                      DialogIconKind::warning, 10);
    m_failureLabel = new QLabel(m_failureBox);
    m_failureLabel->setObjectName(QStringLiteral("installFailureText"));
    m_failureLabel->setTextFormat(Qt::PlainText);
    m_failureLabel->setWordWrap(true);
    m_failureLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failureRow->addWidget(m_failureLabel, 1);
    column->addWidget(m_failureBox);

    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_progress = new QProgressBar(content);
    m_progress->setObjectName(QStringLiteral("installProgress"));
    // The core reports no steps: the bar only says that it works.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    buttons->addWidget(m_progress, 1);
    // A spacer without stretch still expands when nothing else wants the room. While the bar is
    // hidden it keeps the buttons at the right; once the bar shows, the bar's stretch of 1 takes
    // that room.
    buttons->addStretch(0);
    QPushButton *cancel =
        dialogButton(m_context, QStringLiteral("Cancel"),
                     [self] {
                         // Asks the top-level window to close, as its own close button would, so
                         // that cancelling also goes through the close request and
                         // onWindowClose().
                         if (self && self->window())
                             self->window()->close();
                     },
                     {dialogIcon(DialogIconKind::close, theme.primary, 18), true});
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton *accept = dialogButton(m_context, QStringLiteral("Accept and Install"),
                                       [self] {
                                           if (self)
                                               self->install();
                                       },
                                       {dialogIcon(DialogIconKind::done, Qt::white, 18)});
    accept->setObjectName(QStringLiteral("installButton"));
    QPushButton *runWithout =
        dialogButton(m_context, QStringLiteral("Run without install"),
                     [self] {
                         if (!self)
                             return;
                         // Not awaited: the core starts the program and ends this one.
                         self->m_context.platformFFI().ffiBind().installRunWithoutInstall();
                     },
                     {installIcon(InstallGlyph::screenShare, theme.primary), true});
    runWithout->setObjectName(QStringLiteral("runWithoutInstallButton"));
    bool hideRunWithout = false;
    try {
        hideRunWithout = m_context.platformFFI().ffiBind().installShowRunWithoutInstall();
    } catch (const std::exception &e) {
        qCWarning(lcInstall).noquote() << "install_show_run_without_install:" << e.what();
    }
    // Only ever hidden here: showing a button that has no parent yet would show it as a
    // window of its own, which flashes on the screen before the page takes it in.
    if (hideRunWithout)
        runWithout->hide();
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    buttons->addWidget(runWithout);
    column->addLayout(buttons);
    // Cancel is in the list too, so it cannot be pressed while the core installs; a failure
    // enables it again.
    m_buttons << cancel << accept << runWithout;
}

// Ties a check box to a reactive value in both directions and wraps it with its label in one
// clickable row. The value is captured by reference, so it has to live as long as the page, as the
// page's members do.
QWidget *InstallPageBody::optionRow(reactive::Rx<bool> &flag, std::function<QString()> label)
{
    auto *box = new QCheckBox;
    box->setChecked(flag.value());
    auto *text = new QLabel;
    text->setTextFormat(Qt::PlainText);
    followLanguage(
        text, [text, label = std::move(label)] { text->setText(label()); }, kTextSlot);
    auto *row = new OptionRow(box, text, this);
    // The two directions do not chase each other: a click emits toggled(true), the value becomes
    // true, and the setChecked(true) that follows finds the box already checked and emits nothing.
    connect(box, &QCheckBox::toggled, this, [&flag](bool on) { flag.set(on); });
    flag.subscribe(box, [box](bool on) { box->setChecked(on); });
    // Listed so that updateState() can disable it during an installation.
    m_options << box;
    return row;
}

// Derives the widgets' look from the current values alone, so it may run after any change and any
// number of times with the same result.
void InstallPageBody::updateState()
{
    const bool enabled = m_buttonsEnabled.value();
    // as_const keeps the loop from detaching the implicitly shared list, which would copy it.
    for (QPushButton *button : std::as_const(m_buttons))
        button->setEnabled(enabled);
    for (QCheckBox *box : std::as_const(m_options))
        box->setEnabled(enabled);
    m_progress->setVisible(m_showProgress.value());
    const QString failure = m_failure.value();
    m_failureBox->setVisible(!failure.isEmpty());
    // With no failure the label keeps its old text, hidden together with its box. Otherwise it
    // reads, for example, "Installation failed: disk full".
    if (!failure.isEmpty())
        m_failureLabel->setText(translate(m_context, QStringLiteral("Installation failed")) +
                                QStringLiteral(": ") + failure);
}

QString InstallPageBody::installPath() const
{
    return m_path->text();
}

InstallExtras InstallPageBody::extras() const
{
    // The values are matched to the members of InstallExtras by position, so their order here
    // matters.
    return {m_startMenuShortcuts.value(), m_desktopIcon.value(), m_printer.value()};
}

void InstallPageBody::install()
{
    // The enabled flag also serves as the mark of a running installation. It stops a second start
    // even when this is called from code and not by the button, and after a success it stays
    // false.
    if (!m_buttonsEnabled.value())
        return;
    // Clearing the message first hides the box of an earlier failure before the new attempt shows
    // its progress.
    m_failure.set(QString());
    m_buttonsEnabled.set(false);
    m_showProgress.set(true);
    // Options and path are turned into strings now, so the attempt uses what was shown at the
    // click.
    reactive::spawn(doInstall(this, installOptionsText(extras()), m_path->text()), "install");
}

// Static, with its parameters held by value in the coroutine, so that the page can be destroyed
// while the core works. The page is reached only through self.
QCoro::Task<void> InstallPageBody::doInstall(QPointer<InstallPageBody> self, QString options,
                                             QString path)
{
    QString failure;
    try {
        co_await self->m_context.platformFFI().ffiBind().installInstallMe(options, path);
    } catch (const bridge::CoreCallException &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The page may have been closed during the wait; then nobody is left to show the answer to,
    // and the coroutine ends without touching it.
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        // The core finishes the installation by starting the installed program; this page stays
        // as it is until then.
        emit self->installAnswered(true);
        co_return;
    }
    qCWarning(lcInstall).noquote() << "installation failed:" << failure;
    // A message made only of blanks would show a failure box without a reason, so a general text
    // takes its place.
    if (failure.trimmed().isEmpty())
        failure = translate(self->m_context, QStringLiteral("Unknown error"));
    // The values are restored before the signal goes out, so a listener already finds failure()
    // filled, the progress hidden and the buttons enabled, and may call install() again at once.
    self->m_failure.set(failure);
    self->m_showProgress.set(false);
    self->m_buttonsEnabled.set(true);
    emit self->installAnswered(false);
}

// Waits twice, for the folder dialog and for the application's name, and writes the path only when
// both gave an answer. Any other outcome leaves the path as it was.
QCoro::Task<void> InstallPageBody::selectInstallPath()
{
    const QPointer<InstallPageBody> self(this);
    const std::optional<QString> chosen = co_await platform::FilePicker::directory(
        window(), translate(m_context, QStringLiteral("Change Path")));
    // Covers a page closed behind the dialog, a cancelled dialog and an empty choice; self is
    // tested first because the lines below use members.
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    QString name;
    try {
        name = co_await m_context.platformFFI().ffiBind().mainGetAppName();
    } catch (const std::exception &e) {
        qCWarning(lcInstall).noquote() << "main_get_app_name:" << e.what();
        co_return;
    }
    if (!self)
        co_return;
    // filePath() joins with a single separator: the folder D:/Apps and the name Foo give
    // D:/Apps/Foo.
    m_path->setText(QDir(*chosen).filePath(name));
}

// Hides the window, lets the session close, then closes the window and quits. m_closing is set on
// the first call and not reset, so the sequence runs once per page.
QCoro::Task<void> InstallPageBody::onWindowClose()
{
    // A second request while the first one waits for the core changes nothing.
    if (std::exchange(m_closing, true))
        co_return;
    // After the wait only this pointer is used and no member of the page, because the page may be
    // destroyed in the meantime.
    const QPointer<WindowContext> context(&m_context);
    // The window goes at once. The session closes on its own; the process waits for it as the
    // program's end does, only so long: a core that never answers does not keep it.
    m_context.controller().hide();
    reactive::spawnClosing(closeWindowSession(&m_context.globalFFI()),
                           "close the install window's session");
    co_await reactive::closingFinishedInTime();
    if (!context)
        co_return;
    platform::WindowController &window = context->controller();
    // Has to come before close(): otherwise the call would only raise another close request, which
    // m_closing turns away, and the window would stay.
    window.setPreventClose(false);
    window.close();
    context->lumiVaneWinManager().quitApplication();
}

// Creates the tab controller, registers it for the window, and adds the body as the one tab before
// the bar that shows the tabs is built.
InstallPage::InstallPage(WindowContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_controller(std::make_shared<DesktopTabController>(DesktopTabType::main, &context))
{
    setObjectName(QStringLiteral("InstallPage"));
    DesktopTabController::registerIn(context, m_controller);
    m_body = new InstallPageBody(context);
    TabInfo tab;
    tab.key = QLatin1String(kInstallKey);
    tab.label = QLatin1String(kInstallKey);
    // Without a close button on the tab, the way out is the window itself and thus
    // onWindowClose().
    tab.closable = false;
    tab.page = m_body.data();
    m_controller->add(std::move(tab));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new DesktopTab(context, m_controller, DesktopTab::Options{});
    layout->addWidget(WindowResizeArea::wrap(context, bar, windowManagerEnableResizeEdges()));
    setAutoFillBackground(true);
}

InstallPage::~InstallPage()
{
    // The body goes with the window, now, while the context it uses is still there.
    for (const TabInfo &tab : m_controller->tabs())
        delete tab.page.data();
    reactive::Registry &registry = m_context.registry();
    // Removes the entry only while it is still this page's controller, so that one registered
    // later by another page stays in place.
    if (registry.tryFind<DesktopTabController>() == m_controller)
        registry.remove<DesktopTabController>();
}

} // namespace lv
