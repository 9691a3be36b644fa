/*
 * Builds and runs the home page: a scrolling column of brand header, this machine's ID and
 * password, connection card, footer links and status line, with a settings button fixed in the
 * lower right corner. Three build flags read in the constructor decide which sections exist, so
 * later code tests the widgets of a section that may be absent. Afterwards events drive the page:
 * a one-second tick fetches the ID and copies the stop-service option into a shared flag, model
 * signals write the fields, and language or theme changes run retranslate() and
 * applyThemeColors(). The settings opener and the start-up behaviour come through the window's
 * registry, so they can be supplied without a page at hand. Coroutines hold a QPointer to the page
 * and test it after an await before using members again.
 */
#include "desktop/home/desktop_home_page.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/brand/quill_mark_cabinet_page.h"
#include "desktop/home/account_peer_views.h"
#include "desktop/home/animated_rotation_widget.h"
#include "desktop/home/connection_page.h"
#include "desktop/home/main_window_methods.h"
#include "desktop/home/online_status_widget.h"
#include "desktop/plugins/plugin_entries.h"
#include "desktop/tabs/desktop_tab_page.h"
#include "generated_bridge.h"
#include "models/brand/brand_settings.h"
#include "models/cm/server_model.h"
#include "models/common/common.h"
#include "models/common/formatter/id_text_editing_controller.h"
#include "models/common/option_helpers.h"
#include "models/peers/peer_model.h"
#include "models/plugins/plugins.h"
#include "models/session/ffi.h"
#include "models/windows/multi_window_manager.h"
#include "models/windows/uri_links.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/dialogs/preset_password_warning.h"
#include "ui/dialogs/quill_mark_update_dialogs.h"
#include "ui/overlays/remote_block.h"
#include "ui/overlays/toast.h"
#include "ui/theme.h"
#include "ui/widgets/app_images.h"
#include "ui/widgets/language_follower.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace lv {

namespace {

constexpr int kMaxContentWidth = 760;
// The hover style in the constructor repeats this colour in decimal as rgba(184, 137, 42, 30),
// that is 0xB8, 0x89, 0x2A with a low alpha, so a change here needs the same change there.
constexpr QRgb kAccent = 0xFFB8892A;
constexpr QRgb kAccentDark = 0xFF8F6A1C;
// buildContent() dereferences what the registry returns for this tag, so the list has to be
// registered before a page with a connection section is built.
const char *const kRecentPeersTag = "recent peer";
// The settings button's distance from the page's right and bottom edges, and the gap between it
// and the scrolling column above it.
constexpr QSize kCornerMargin{16, 12};
// Enters the bottom margin of the page's layout: a button 32 pixels high reserves 32 + 12 + 4 = 48
// pixels under the scrolling column.
constexpr int kCornerGap = 4;

// The window's way to open the settings tab, set by its tab page.
struct SettingsOpener
{
    // May be empty; openSettings() tests it before the call.
    std::function<void()> open;
};

// How the window appears at start, set by the main window's start.
struct StartupBehaviour
{
    // May be empty, in which case ensureQuillMarkWindowSize() ends without touching the window.
    std::function<QCoro::Task<void>()> apply;
};

// Marks a window whose lasting duties (method handler, shutdown listener) are installed: a
// rebuilt home page must not install them twice.
struct MainWindowDuties
{};

// Forces plain text, so characters that look like markup show as they are. A pointSize of 0 or
// less keeps the label's own size, while the weight is set in either case.
QLabel *plainLabel(const QString &text, QWidget *parent, double pointSize = 0, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// Accepts null because applyThemeColors() passes labels that some builds never create. Only the
// WindowText role changes; the rest of the widget's palette is written back as it was.
void setTextColor(QWidget *widget, const QColor &color)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// The page's text colour: the theme's large-title colour.
QColor pageTextColor(const Theme &theme)
{
    // The fallback covers a theme whose large-title style carries no valid colour.
    return theme.titleLarge.color.isValid() ? theme.titleLarge.color : QColor(0xFF12161C);
}

// Scales the alpha instead of setting it, so a colour that is already translucent gets fainter
// still: 1.0 becomes 0.55 and 0.5 becomes 0.275.
QColor faded(QColor color)
{
    color.setAlphaF(color.alphaF() * 0.55);
    return color;
}

// A symbol of the font drawn size x size in colour, turned by degrees about its centre.
QPixmap glyphPixmap(const QString &glyph, const QColor &color, int size, double degrees)
{
    // The pixmap is allocated in device pixels but painted in logical ones: size 20 at a ratio of
    // 2 gives 40 x 40 real pixels, while the coordinates below still run over 20 x 20.
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    // Two pixels smaller than the box, 18 in a box of 20, to leave a little room around the
    // symbol.
    font.setPixelSize(size - 2);
    painter.setFont(font);
    painter.setPen(color);
    // The origin goes to the centre before the rotation, since rotate() turns about the origin;
    // the text rectangle is then laid symmetrically around it. In the other order the symbol would
    // swing out of the pixmap.
    painter.translate(size / 2.0, size / 2.0);
    painter.rotate(degrees);
    painter.drawText(QRectF(-size / 2.0, -size / 2.0, size, size), Qt::AlignCenter, glyph);
    return pixmap;
}

// A read-only line edit lets the user select the text, which a plain label does not do by default.
// The letter spacing is absolute, in pixels, not a percentage of the font's own.
QLineEdit *readOnlyField(QWidget *parent, double pointSize, bool bold, double letterSpacing)
{
    auto *field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setFrame(false);
    QFont font = field->font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    field->setFont(font);
    field->setStyleSheet(QStringLiteral("background: transparent;"));
    return field;
}

} // namespace

// The flags and the waiting text are settled before buildContent(), which reads them while it
// creates the boards. The server model may be null; the ID and password fields then show the
// waiting text and follow nothing.
DesktopHomePage::DesktopHomePage(WindowContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_stopServiceFlag(std::make_shared<reactive::Rx<bool>>(false))
    , m_server(context.globalFFI().serverModel())
{
    setObjectName(QStringLiteral("DesktopHomePage"));
    m_incomingOnly = isIncomingOnly(m_context);
    m_outgoingOnly = isOutgoingOnly(m_context);
    m_settingsDisabled = isDisableSettings(m_context);
    // Kept exactly as shown to the user: retranslate() recognises a field that still waits by
    // comparing its text with this string.
    m_generating = translate(m_context, QStringLiteral("Generating ..."));

    // The status line finds the flag here.
    m_context.registry().put(QLatin1String(OnlineStatusWidget::kStopServiceTag), m_stopServiceFlag);
    m_stopServiceFlag->subscribe(this, [this] { update(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("homeScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, so the column reflows with the window and scrolling
    // starts when the content no longer fits.
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The viewport and the holder both give up their background, otherwise they would cover the
    // paper and grid that paintEvent() draws on the page beneath them.
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(24, 24, 24, 48);
    m_content = buildContent();
    m_content->setMaximumWidth(kMaxContentWidth);
    centre->addStretch(1);
    // Stretches of 1, 100 and 1 give the column nearly the whole width until it reaches its
    // maximum; the surplus then goes equally to both sides. With 1000 pixels of width, 952 remain
    // inside the margins: 760 for the column and 96 on either side.
    centre->addWidget(m_content, 100);
    centre->addStretch(1);
    m_scroll->setWidget(holder);
    // The page blocks itself while a controlling peer moves this machine's mouse, unless the
    // peer may change settings anyway; worked out again whenever the application comes back.
    WindowContext *window = &m_context;
    auto *block = new RemoteBlock(
        m_context, &m_remoteBlock, m_scroll, true, [window] { return canBeBlocked(*window); },
        this);
    layout->addWidget(block);
    // The overlay is the connection's context object, so this application-wide signal no longer
    // reaches the lambda once the overlay is destroyed.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, block,
                     [block](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             block->recheck();
                     });

    // The settings button in the lower right corner, above the content, unless the build has
    // no settings for its user.
    if (!m_settingsDisabled) {
        // A child of the page that is in no layout: resizeEvent() gives it its place, and the
        // margin set below keeps the scrolling column clear of it.
        m_settingsButton = new QPushButton(QStringLiteral("Настройки"), this);
        m_settingsButton->setObjectName(QStringLiteral("cornerSettingsButton"));
        m_settingsButton->setFlat(true);
        m_settingsButton->setCursor(Qt::PointingHandCursor);
        QFont settingsFont = m_settingsButton->font();
        settingsFont.setPointSizeF(13);
        settingsFont.setBold(true);
        m_settingsButton->setFont(settingsFont);
        m_settingsButton->setStyleSheet(
            QStringLiteral(
                "QPushButton { border: none; padding: 6px 12px; border-radius: 8px; }"
                "QPushButton:hover { color: %1; background-color: rgba(184, 137, 42, 30); }")
                .arg(QColor(kAccent).name()));
        QObject::connect(m_settingsButton, &QPushButton::clicked, this, [this] { openSettings(); });
        m_settingsButton->raise();
        // The scrolling column ends above the button: content scrolled under a floating button
        // would be covered by it at every size where the column reaches the corner.
        layout->setContentsMargins(
            0, 0, 0, m_settingsButton->sizeHint().height() + kCornerMargin.height() + kCornerGap);
    }

    QPointer<DesktopHomePage> self = this;
    // The guard is captured by value, so a call that comes after the page is gone finds a null
    // pointer instead of a dangling one.
    m_tickTimer = periodicImmediate(this, std::chrono::seconds(1), [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->tick();
    });
    installWindowDuties(m_context);
    onLanguageChange(this, [this] { retranslate(); });
    m_linkSubscription = listenUniLinks(m_context);
    // The zero timer puts the measuring on a later turn of the event loop, after the constructor
    // has finished.
    if (m_incomingOnly)
        QTimer::singleShot(0, this, [this] { updateWindowSize(); });

    // The page may be built before its window has its theme, and the theme may switch later.
    QObject::connect(&ThemeController::of(m_context), &ThemeController::changed, this,
                     &DesktopHomePage::applyThemeColors);
    // The signal reports later switches only, so the present theme is applied by hand. The call
    // has to follow buildContent(), which creates the labels it colours.
    applyThemeColors();
}

DesktopHomePage::~DesktopHomePage()
{
    // The page keeps the link listeners' connections itself and cuts them here, so that they end
    // with the page.
    for (const QMetaObject::Connection &connection : std::as_const(m_linkSubscription))
        QObject::disconnect(connection);
    reactive::Registry &registry = m_context.registry();
    // Another page may already have put its own flag under the same tag, for instance when the
    // home page is rebuilt before the old one is destroyed. Comparing the pointers keeps this
    // destructor from removing the flag that the newer page and its status line use.
    if (registry.tryFind<reactive::Rx<bool>>(QLatin1String(OnlineStatusWidget::kStopServiceTag)) ==
        m_stopServiceFlag)
        registry.remove<reactive::Rx<bool>>(QLatin1String(OnlineStatusWidget::kStopServiceTag));
}

// Stored with the window and not with a page, so it may be called before a page exists.
// openSettings() looks the opener up at each press.
void DesktopHomePage::setOnAddSetting(WindowContext &context, std::function<void()> onAddSetting)
{
    context.registry().put(
        QString(), std::make_shared<SettingsOpener>(SettingsOpener{std::move(onAddSetting)}));
}

// A page looks this up once, after its first show, so a function registered later than that is not
// run by that page.
void DesktopHomePage::setStartupBehaviour(WindowContext &context,
                                          std::function<QCoro::Task<void>()> apply)
{
    context.registry().put(QString(),
                           std::make_shared<StartupBehaviour>(StartupBehaviour{std::move(apply)}));
}

void DesktopHomePage::afterFirstFrame()
{
    reactive::spawn(ensureQuillMarkWindowSize(), "start-up window behaviour");
    // The page is the timer's context object, so the check is dropped if the page is destroyed
    // during the delay. Neither task started in this method waits for the other.
    QTimer::singleShot(kUpdateCheckDelay, this, [this] {
        reactive::spawn(qmCheckUpdateOnStartup(m_context, this), "update check on start");
    });
}

// Runs the registered start-up behaviour twice with a pause between, testing before each round
// that the window is still visible. It gives up when nothing is registered, when the window is
// hidden, or when the page is destroyed during an await.
QCoro::Task<void> DesktopHomePage::ensureQuillMarkWindowSize()
{
    QPointer<DesktopHomePage> self = this;
    const auto behaviour = m_context.registry().tryFind<StartupBehaviour>();
    if (!behaviour || !behaviour->apply)
        co_return;
    // The copy lives in the coroutine, so both rounds run the same function whatever happens to
    // the registry entry while the coroutine is suspended.
    const std::function<QCoro::Task<void>()> apply = behaviour->apply;
    // Two rounds, the second after a pause. A window the user closed (the main window's close
    // hides it) or hid before a round stays hidden: the round would show it again. That close may
    // come before the first round too, on a busy machine: the first frame's turn follows the
    // window's first show, and the close can reach the program in between.
    for (int round = 0; round < 2; ++round) {
        // The first round runs without a delay. After the pause the page is tested before
        // m_context is used again, because the wait may outlast it.
        if (round > 0) {
            co_await reactive::delay(kStartupBehaviourRepeat, self.data());
            if (!self)
                co_return;
        }
        if (!m_context.controller().isVisible()) {
            qCDebug(lcCommon) << "start-up window behaviour: the window was hidden meanwhile";
            co_return;
        }
        co_await apply();
        // The behaviour is itself a task, and the page may be destroyed while it runs; without
        // this test the next round would read members of a dead object.
        if (!self)
            co_return;
    }
    // From here on the start leaves the window's place and stacking to the user.
    qCDebug(lcCommon) << "start-up window behaviour applied";
}

// Works through the window alone and touches no page member, because what it installs goes on
// serving after the page that installed it has been replaced. A second call for the same window
// finds the marker and returns.
void DesktopHomePage::installWindowDuties(WindowContext &context)
{
    reactive::Registry &registry = context.registry();
    if (registry.isRegistered<MainWindowDuties>())
        return;
    registry.putPermanent(QString(), std::make_shared<MainWindowDuties>());
    // The listener stays with the window manager for longer than this call, so it holds a guarded
    // pointer to the window instead of the bare reference.
    QPointer<WindowContext> guard = &context;
    context.lumiVaneWinManager().addActiveWindowListener([guard]() -> QCoro::Task<void> {
        if (guard)
            return guard->lumiVaneWinManager().onActiveWindowChanged();
        // The lambda has to hand back a task even when the window is gone; a zero delay serves as
        // one that does nothing.
        return reactive::delay(std::chrono::milliseconds(0));
    });
    installMainWindowMethodHandler(context);
}

// Decides the password label, whether the refresh button shows and whether a double click copies
// the password. It is false without a server model, when connections are approved by click, and
// when only the permanent password is accepted.
bool DesktopHomePage::isTemporaryPassword() const
{
    return m_server && m_server->approveMode != QLatin1String("click") &&
           m_server->verificationMethod() != QLatin1String("use-permanent-password");
}

// The order of the addWidget() calls is the order on screen. The returned widget has no parent
// yet; the constructor adds it to the holder's layout, which takes it into the widget tree.
QWidget *DesktopHomePage::buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("homeContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    column->addWidget(buildBrandHeader(content));

    auto *cabinet = new QPushButton(QStringLiteral("Личный кабинет"), content);
    cabinet->setObjectName(QStringLiteral("cabinetButton"));
    cabinet->setMinimumHeight(40);
    cabinet->setCursor(Qt::PointingHandCursor);
    QObject::connect(cabinet, &QPushButton::clicked, this, [this] {
        openCabinet(QStringLiteral("/cabinet/?embed=1"), QStringLiteral("Личный кабинет"));
    });
    column->addWidget(cabinet);

    // An outgoing-only build skips this block, so the ID and password boards do not exist there.
    // That is why applyThemeColors(), retranslate() and updatePasswordBoard() have to cope with
    // null widgets.
    if (!m_outgoingOnly) {
        column->addWidget(buildPresetPasswordWarning(m_context, content));
        m_thisPcSection = new QWidget(content);
        auto *section = new QVBoxLayout(m_thisPcSection);
        section->setContentsMargins(0, 0, 0, 0);
        section->addWidget(sectionLabel(QStringLiteral("Этот ПК"), m_thisPcSection));
        auto *card = new QFrame(m_thisPcSection);
        MyTheme::markCard(card);
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(18, 14, 18, 14);
        cardColumn->addWidget(buildIDBoard(card));
        cardColumn->addSpacing(10);
        cardColumn->addWidget(buildPasswordBoard(card));
        section->addWidget(card);
        column->addWidget(m_thisPcSection);
    }

    // Skipped in an incoming-only build, which has neither a connection card nor the account's
    // peer views. With both flags off, both sections are built.
    if (!m_incomingOnly) {
        m_connectionSection = new QWidget(content);
        auto *section = new QVBoxLayout(m_connectionSection);
        section->setContentsMargins(0, 0, 0, 0);
        section->addWidget(sectionLabel(QStringLiteral("Подключение"), m_connectionSection));
        auto *card = new QFrame(m_connectionSection);
        MyTheme::markCard(card);
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(18, 14, 18, 14);
        auto recent = m_context.registry().find<Peers>(QLatin1String(kRecentPeersTag));
        m_connectionPage = new ConnectionPage(m_context, *recent, card);
        cardColumn->addWidget(m_connectionPage);
        section->addWidget(card);
        column->addWidget(m_connectionSection);
        m_accountPeerViews = new AccountPeerViews(m_context, content);
        column->addWidget(m_accountPeerViews);
    }

    column->addWidget(buildFooterLinks(content));

    if (!m_outgoingOnly) {
        m_statusLine = new OnlineStatusWidget(
            m_context, [this] { onStatusLineBuilt(); }, content);
        column->addWidget(m_statusLine);
    }
    column->addWidget(new PluginEntryColumn(Plugins::of(m_context).uiManager(), content));
    // Takes the spare height, so the sections stay packed at the top when the window is taller
    // than the content.
    column->addStretch(1);
    return content;
}

QWidget *DesktopHomePage::buildBrandHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(4);

    m_brandIcon = new QLabel(header);
    m_brandIcon->setObjectName(QStringLiteral("brandIcon"));
    m_brandIcon->setPixmap(loadIcon(56));
    m_brandIcon->setFixedSize(56, 56);
    // Fits the pixmap into the fixed 56 x 56 square whatever pixel size loadIcon() delivers.
    m_brandIcon->setScaledContents(true);
    column->addWidget(m_brandIcon, 0, Qt::AlignHCenter);

    m_brandTitle = plainLabel(QStringLiteral("QuillMark"), header, 34, true);
    m_brandTitle->setObjectName(QStringLiteral("brandTitle"));
    m_brandTitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_brandTitle);

    m_brandSubtitle =
        plainLabel(QStringLiteral("Удалённый доступ к вашим компьютерам"), header, 15);
    m_brandSubtitle->setObjectName(QStringLiteral("brandSubtitle"));
    m_brandSubtitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_brandSubtitle);
    return header;
}

// Gives the title the full text colour and the subtitle and field labels its faded form. The two
// field labels are null in an outgoing-only build, which setTextColor() accepts.
void DesktopHomePage::applyThemeColors()
{
    const Theme &theme = ThemeController::of(m_context).theme();
    const QColor text = pageTextColor(theme);
    setTextColor(m_brandTitle, text);
    setTextColor(m_brandSubtitle, faded(text));
    setTextColor(m_idLabel, faded(text));
    setTextColor(m_passwordLabel, faded(text));
    // The palette changes reach only the labels; the paper and grid are chosen in paintEvent(), so
    // the page itself needs a repaint as well.
    update();
}

// Makes the capitals itself, so callers pass text in ordinary case. The font is read back from the
// label so that the spacing is added to the size and weight already set.
QWidget *DesktopHomePage::sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text.toUpper(), parent, 13, true);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    label->setFont(font);
    return label;
}

QWidget *DesktopHomePage::buildIDBoard(QWidget *parent)
{
    auto *board = new QWidget(parent);
    auto *column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    m_idLabel = plainLabel(QStringLiteral("Ваш идентификатор"), board, 14);
    m_idLabel->setObjectName(QStringLiteral("idLabel"));
    row->addWidget(m_idLabel);
    row->addStretch(1);
    if (!m_settingsDisabled) {
        auto *settings = new QPushButton(QStringLiteral("Настройки"), board);
        settings->setObjectName(QStringLiteral("idBoardSettingsButton"));
        settings->setFlat(true);
        settings->setCursor(Qt::PointingHandCursor);
        QFont font = settings->font();
        font.setPointSizeF(14);
        font.setBold(true);
        settings->setFont(font);
        QObject::connect(settings, &QPushButton::clicked, this, [this] { openSettings(); });
        row->addWidget(settings);
    }
    column->addLayout(row);

    m_idField = readOnlyField(board, 32, true, 1.4);
    m_idField->setObjectName(QStringLiteral("ownIdField"));
    // Routes the field's events through eventFilter(), where a double click copies the ID.
    m_idField->installEventFilter(this);
    if (m_server) {
        // The text is set once by hand because textChanged only tells of later changes. The field
        // is the receiver of the connection, so the link ends when the field is destroyed.
        m_idField->setText(m_server->serverId().text());
        QObject::connect(&m_server->serverId(), &TextEditingController::textChanged, m_idField,
                         &QLineEdit::setText);
    } else {
        // Without a model nothing replaces this text; retranslate() keeps it in the current
        // language.
        m_idField->setText(m_generating);
    }
    column->addWidget(m_idField);
    return board;
}

QWidget *DesktopHomePage::buildPasswordBoard(QWidget *parent)
{
    auto *board = new QWidget(parent);
    auto *column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    m_passwordLabel = plainLabel(QString(), board, 14);
    m_passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    column->addWidget(m_passwordLabel);
    auto *row = new QHBoxLayout;
    m_passwordField = readOnlyField(board, 20, false, 2);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->installEventFilter(this);
    if (m_server) {
        m_passwordField->setText(m_server->passwordField().text());
        QObject::connect(&m_server->passwordField(), &TextEditingController::textChanged,
                         m_passwordField, &QLineEdit::setText);
        // The label and the refresh button follow the model's password options.
        QObject::connect(m_server, &ServerModel::changed, this, [this] { updatePasswordBoard(); });
    } else {
        m_passwordField->setText(m_generating);
    }
    row->addWidget(m_passwordField, 1);

    // Used for the pencil alone. The refresh symbol is a pixmap that a style sheet cannot
    // recolour, so the hoverChanged handler below draws its icon again.
    const QString iconStyle =
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                       "font-size: 18px; }"
                       "QPushButton:hover { color: palette(window-text); }")
            .arg(QColor(kAccentDark).name());
    // The refresh symbol turned half a turn; it turns once more per press.
    const QColor accent = QColor::fromRgba(kAccentDark);
    // Captures nothing and is copied into the hover handler, which runs long after this function's
    // locals are gone.
    const auto refreshIcon = [](const QColor &color) {
        return QIcon(glyphPixmap(QStringLiteral("\u21BB"), color, 20, 180));
    };
    m_refreshButton = new AnimatedRotationWidget(refreshIcon(accent), QSize(20, 20), board);
    connect(m_refreshButton, &AnimatedRotationWidget::clicked, this,
            [this] { reactive::spawn(updateTemporaryPassword(), "refresh password"); });
    connect(m_refreshButton, &AnimatedRotationWidget::hoverChanged, this,
            [this, accent, refreshIcon](bool hover) {
                // The hover colour is read from the palette at that moment, so it follows a theme
                // switch, while the accent stays fixed.
                m_refreshButton->setIcon(
                    refreshIcon(hover ? palette().color(QPalette::WindowText) : accent));
            });
    m_refreshButton->setObjectName(QStringLiteral("refreshPasswordButton"));
    row->addWidget(m_refreshButton);
    if (!m_settingsDisabled) {
        m_editButton = new QPushButton(QStringLiteral("\u270E"), board);
        m_editButton->setObjectName(QStringLiteral("editPasswordButton"));
        m_editButton->setStyleSheet(iconStyle);
        m_editButton->setCursor(Qt::PointingHandCursor);
        QObject::connect(m_editButton, &QPushButton::clicked, this, [this] { openSettings(); });
        row->addWidget(m_editButton);
    }
    column->addLayout(row);
    retranslatePasswordBoard();
    return board;
}

// Uses m_refreshButton without a test, so the password board must exist: buildPasswordBoard()
// calls this last and retranslate() checks the button first. The pencil is tested because a build
// without settings does not create it.
void DesktopHomePage::retranslatePasswordBoard()
{
    m_refreshButton->setToolTip(
        plainToolTip(translate(m_context, QStringLiteral("Refresh Password"))));
    // The pencil opens the settings page (the core can set no permanent password): it says so.
    if (m_editButton)
        m_editButton->setToolTip(plainToolTip(translate(m_context, QStringLiteral("Settings"))));
    updatePasswordBoard();
}

void DesktopHomePage::retranslate()
{
    // Only what still waits for the core shows "Generating ...".
    const QString generating = translate(m_context, QStringLiteral("Generating ..."));
    if (m_server) {
        // The model's text is changed, not the field's: the field follows through textChanged, and
        // model and display stay the same. A real ID differs from the waiting text and is left
        // alone.
        if (m_server->serverId().text() == m_generating)
            m_server->serverId().setText(generating);
        if (m_server->passwordField().text() == m_generating)
            m_server->passwordField().setText(generating);
    } else {
        // With no model the fields hold the waiting text themselves, so they are changed directly;
        // an outgoing-only build has neither field.
        if (m_idField && m_idField->text() == m_generating)
            m_idField->setText(generating);
        if (m_passwordField && m_passwordField->text() == m_generating)
            m_passwordField->setText(generating);
    }
    // Replaced only after the comparisons above, which need the text of the previous language. Set
    // earlier, it would match no waiting field, and those would keep the old language.
    m_generating = generating;
    if (m_refreshButton)
        retranslatePasswordBoard();
}

QWidget *DesktopHomePage::buildFooterLinks(QWidget *parent)
{
    auto *footer = new QWidget(parent);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The outer lambda may capture by reference because it is called only within this function.
    // The click handler copies text and path, since it runs after both are gone. The link's text
    // also serves as the title of the page it opens.
    const auto link = [&](const QString &text, const QString &path) {
        auto *button = new QPushButton(text, footer);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        QFont font = button->font();
        font.setUnderline(true);
        button->setFont(font);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 8px; }"));
        QObject::connect(button, &QPushButton::clicked, this,
                         [this, text, path] { openCabinet(path, text); });
        row->addWidget(button);
    };
    link(QStringLiteral("Личный кабинет"), QStringLiteral("/cabinet/?embed=1"));
    link(QStringLiteral("Тарифы"), QStringLiteral("/cabinet/billing?embed=1"));
    row->addStretch(1);
    return footer;
}

// Runs on each change of the server model and on a language change. Refreshing makes a new
// temporary password, so the button is hidden while the board is not offering one.
void DesktopHomePage::updatePasswordBoard()
{
    // An outgoing-only installation has no password board.
    if (!m_passwordLabel || !m_refreshButton)
        return;
    const bool temporary = isTemporaryPassword();
    m_passwordLabel->setText(temporary ? QStringLiteral("Пароль доступа")
                                       : translate(m_context, QStringLiteral("Password")));
    m_refreshButton->setVisible(temporary);
}

void DesktopHomePage::updateWindowSize()
{
    // The scrolled column with its padding, and the strip kept free under it for the corner
    // settings button: what the window has to show without scrolling.
    QWidget *column = m_scroll ? m_scroll->widget() : nullptr;
    if (!column)
        return;
    // The layout's margins are added because the strip under the column belongs to the page and
    // not to the column: a hint of 420 x 600 with a bottom margin of 48 asks for 420 x 648.
    const QSize size =
        column->sizeHint().grownBy(layout() ? layout()->contentsMargins() : QMargins());
    // An unchanged measurement returns early, so repeated calls do not undo a size the user has
    // given the window since.
    if (!size.isValid() || size == imcomingOnlyHomeSize)
        return;
    imcomingOnlyHomeSize = size;
    try {
        m_context.controller().setSize(getIncomingOnlyHomeSize());
    } catch (const std::logic_error &) {
        // The window has closed.
    }
}

void DesktopHomePage::onStatusLineBuilt()
{
    // The line changes the content's size; measure once it has been laid out again. The settings
    // tab keeps its own size, also when it is opened within the wait.
    if (!m_incomingOnly || !isInHomePage(m_context))
        return;
    QTimer::singleShot(kRemeasureDelay, this, [this] {
        if (isInHomePage(m_context))
            updateWindowSize();
    });
}

// Shared by the corner button, the ID board's button and the pencil. A press does nothing while no
// opener is registered.
void DesktopHomePage::openSettings()
{
    if (auto opener = m_context.registry().tryFind<SettingsOpener>(); opener && opener->open)
        opener->open();
}

// Takes a path relative to the brand's site; brandUrl() turns it into the full address.
void DesktopHomePage::openCabinet(const QString &path, const QString &title)
{
    openQuillMarkCabinet(m_context, title, brandUrl(path).toString());
}

// Fetches the ID first, then the stop-service option. Without a server model the first step is
// skipped and the flag is still brought up to date.
QCoro::Task<void> DesktopHomePage::tick()
{
    QPointer<DesktopHomePage> self = this;
    if (m_server) {
        QPointer<ServerModel> server = m_server;
        co_await server->fetchID();
        if (!self)
            co_return;
    }
    const bool stopped = co_await mainGetBoolOption(m_context, QStringLiteral("stop-service"));
    if (!self)
        co_return;
    // Reaches the page, which subscribed in the constructor to repaint, and whoever else took the
    // flag from the registry.
    m_stopServiceFlag->set(stopped);
}

// Does not write the field itself: the core makes the password, the model is asked to update, and
// the field follows the model's textChanged signal. The page and the model are tested after the
// first await because either may be gone by then.
QCoro::Task<void> DesktopHomePage::updateTemporaryPassword()
{
    QPointer<DesktopHomePage> self = this;
    co_await m_context.platformFFI().ffiBind().mainUpdateTemporaryPassword();
    // The new password shows at once rather than at the model's next poll.
    if (self && m_server) {
        QPointer<ServerModel> server = m_server;
        co_await server->updatePasswordModel();
    }
}

bool DesktopHomePage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Copying the password only makes sense for the temporary one shown here.
        if (watched == m_idField || (watched == m_passwordField && isTemporaryPassword())) {
            // The cast holds because the condition lets through only the two line edits created by
            // readOnlyField().
            QApplication::clipboard()->setText(static_cast<QLineEdit *>(watched)->text());
            showTranslatedToast(m_context, [](WindowContext &context) {
                return translate(context, QStringLiteral("Copied"));
            });
            // Consuming the event keeps the line edit from also selecting a word on the double
            // click.
            return true;
        }
        // Reached when the password shown is not a temporary one: the double click is swallowed
        // without copying or selecting anything.
        if (watched == m_passwordField)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Keeps the corner button at its margins from the right and bottom edges. In a page of 800 x 600 a
// button of 120 x 32 lands at x = 800 - 120 - 16 = 664 and y = 600 - 32 - 12 = 556. A build
// without settings has no button to place.
void DesktopHomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_settingsButton)
        return;
    const QSize hint = m_settingsButton->sizeHint();
    m_settingsButton->setGeometry(width() - hint.width() - kCornerMargin.width(),
                                  height() - hint.height() - kCornerMargin.height(), hint.width(),
                                  hint.height());
    m_settingsButton->raise();
}

// The exchange reads the old flag and sets it in one step, so the start-up work is queued on the
// first show alone; hiding the window and showing it again does not repeat it.
void DesktopHomePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first frame follows the first show on the next turn of the event loop.
    if (!std::exchange(m_shownOnce, true))
        QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

// The order matters: paper first, the grid over it, then a veil in the paper's colour that weakens
// the lines below it.
void DesktopHomePage::paintEvent(QPaintEvent *)
{
    // Paper with a faint grid that fades out downwards.
    QPainter painter(this);
    const bool dark = MyTheme::of(this).dark;
    const QColor paper = dark ? MyTheme::darkTheme().scaffoldBackground : QColor(0xFFF3EFE6);
    painter.fillRect(rect(), paper);
    // QColor(QRgb) would drop the alpha and draw the grid opaque.
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 0x14) : QColor::fromRgba(0x1412161C), 1));
    // Lines start at 0 and repeat every 28 pixels, so a width of 100 has them at 0, 28, 56 and 84.
    for (int x = 0; x < width(); x += 28)
        painter.drawLine(x, 0, x, height());
    for (int y = 0; y < height(); y += 28)
        painter.drawLine(0, y, width(), y);
    // The veil runs from fully clear at the top to an alpha of 0xAA at the bottom, 170 of 255 or
    // two thirds. The grid therefore keeps its full strength at the upper edge and about a third
    // of it at the lower one, without vanishing.
    QLinearGradient fade(0, 0, 0, height());
    QColor top = paper;
    top.setAlpha(0);
    QColor bottom = paper;
    bottom.setAlpha(0xAA);
    fade.setColorAt(0, top);
    fade.setColorAt(1, bottom);
    painter.fillRect(rect(), fade);
}

} // namespace lv
