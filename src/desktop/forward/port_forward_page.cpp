/*
 * Starts a port-forward session for one peer and shows either an editable table of its forwards or
 * a single RDP row. Edits go to the core as awaited calls; after a success the page reads the
 * peer's record again and rebuilds the rows, so the table shows what is stored, not what was
 * typed. Failures of these calls land in one message line. The page can be destroyed during an
 * await, so its coroutines hold it through a QPointer and test that before using it again. The
 * registry shares the session under a tag made from the peer's id, and the session is closed when
 * the page goes.
 */
#include "desktop/forward/port_forward_page.h"

#include "bridge/core_call_exception.h"
#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

namespace {

Q_LOGGING_CATEGORY(lcPortForward, "lumivane.portforward")

constexpr int kFrame = 20;
constexpr int kBandHeight = 45;
constexpr int kBandGap = 8;
constexpr int kHeaderHeight = 25;
constexpr int kRowHeight = 60;
constexpr int kArrowGap = 30;
constexpr int kActionWidth = 100;
constexpr int kNewRdpWidth = 120;
// These colours are written as alpha, red, green, blue, so the leading FF means opaque; fromRgba
// keeps that alpha.
constexpr QRgb kBandColor = 0xFF007F00;
constexpr QRgb kMessageColor = 0xFFC62828;
constexpr QRgb kBorderColor = 0xFFD0D0D0;
constexpr QRgb kShadedRow = 0xFFF2F2F2;

const QRegularExpression &portPattern()
{
    // Accepts 0 to 65535 without leading zeros: 0 and 8080 pass, 080 and 65536 do not. The
    // alternatives go by digit count and then by leading digits, so 65[0-4] with two more digits
    // covers 65000 to 65499. Being static, the pattern is built once, on first use.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]"
                       "\\d{2}|655[0-2]\\d|6553[0-5])$"));
    return pattern;
}

QLabel *tableCell(const QString &text, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Hosts come from the peer record: shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    return label;
}

// The arrow between the local port and the remote host.
class PortArrowCell : public QWidget
{
public:
    explicit PortArrowCell(QWidget *parent)
        : QWidget(parent)
    {
        setFixedWidth(kArrowGap);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::WindowText), 2));
        const double y = height() / 2.0;
        // At the fixed width of 30 the shaft runs from x = 6 to x = 24, and the two strokes of the
        // head start at x = 18, 6 pixels above and below it.
        p.drawLine(QPointF(6, y), QPointF(width() - 6, y));
        p.drawLine(QPointF(width() - 12, y - 6), QPointF(width() - 6, y));
        p.drawLine(QPointF(width() - 12, y + 6), QPointF(width() - 6, y));
    }
};

// A row of the table: local port | arrow gap | remote host | remote port [| action].
QHBoxLayout *tableRow(QWidget *row, QWidget *local, QWidget *gap, QWidget *host, QWidget *remote,
                      QWidget *action)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    // Equal stretch lets the three data columns share the spare width, while the gap and the
    // action column keep their fixed widths.
    layout->addWidget(local, 1);
    if (gap)
        layout->addWidget(gap);
    else
        layout->addSpacing(kArrowGap);
    layout->addWidget(host, 1);
    layout->addWidget(remote, 1);
    if (action) {
        action->setFixedWidth(kActionWidth);
        layout->addWidget(action);
    }
    return layout;
}

// A row set off from its neighbours: light grey on the light theme, a faint lightening of the
// background on the dark one, whose light texts a light grey would swallow. Drawn from the window's
// theme as it is now, so the rows follow a change of theme.
class ShadedRow : public QWidget
{
public:
    explicit ShadedRow(QWidget *parent = nullptr)
        : QWidget(parent)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // White at alpha 14 of 255 moves the background about 5.5 per cent of the way to white.
        p.fillRect(rect(), MyTheme::of(this).dark ? QColor(255, 255, 255, 14)
                                                  : QColor::fromRgba(kShadedRow));
    }
};

// The remove mark in the row's text colour.
QIcon removeIcon(const QColor &color)
{
    constexpr int kSize = 18;
    // 36 device pixels at a ratio of 2 make 18 logical ones, so the glyph is placed in logical
    // units and still has detail for high-density screens.
    QPixmap pixmap(kSize * 2, kSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintTabbarGlyph(painter, QRectF(0, 0, kSize, kSize), TabbarGlyph::close, color, kSize);
    // Painting has to be over before the pixmap is shared with the icon.
    painter.end();
    return QIcon(pixmap);
}

void fillRow(QWidget *widget, QRgb color)
{
    // Without this a child widget leaves its background unpainted, and the Window colour set below
    // would not show.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(color));
    widget->setPalette(pal);
}

// The parameters are taken by value because the coroutine can outlive the page that starts it: the
// shared pointer keeps the session alive through the close, and the context may be gone by the
// time it ends.
QCoro::Task<void> closeForwardSession(QPointer<WindowContext> context, std::shared_ptr<FFI> ffi,
                                      QString tag)
{
    // The page is gone whatever the close did: its dialogs and registry entry go too.
    try {
        co_await ffi->close();
    } catch (const std::exception &e) {
        qCWarning(lcPortForward).noquote() << "The session did not close cleanly:" << e.what();
    }
    sessionDialogManager(*ffi).dismissAll();
    if (!context)
        co_return;
    reactive::Registry &registry = context->registry();
    // Another page for the same peer may have put its own session under this tag during the close,
    // so the entry goes only while it still holds this one.
    if (registry.tryFind<FFI>(tag) == ffi)
        registry.remove<FFI>(tag);
}

// The reason of a failed core call, as the core gave it.
QString failureReason(const std::exception &e)
{
    // Only the core's own exception type has a message() to use; any other falls back to what(),
    // read as UTF-8.
    if (const auto *call = dynamic_cast<const bridge::CoreCallException *>(&e))
        return call->message();
    return QString::fromUtf8(e.what());
}

// Awaits a core call: an empty text when it succeeded, otherwise the reason the core gave.
template <typename Call> QCoro::Task<QString> failureOf(Call call)
{
    // Turning the exception into text lets the page's coroutines test and show a failure without a
    // catch of their own.
    try {
        co_await call;
    } catch (const std::exception &e) {
        co_return failureReason(e);
    }
    co_return QString();
}

} // namespace

PortForwardPage::PortForwardPage(WindowContext &context, Args args,
                                 DesktopTabController *tabController, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_args(std::move(args))
    , m_tabController(tabController)
    , m_ffi(std::make_shared<FFI>(context))
{
    setObjectName(QStringLiteral("PortForwardPage"));
    // Connection failures and password requests show in the session's own dialogs.
    SessionDialogs::of(*m_ffi);
    FFI::StartOptions start;
    start.password = m_args.password;
    start.isSharedPassword = m_args.isSharedPassword;
    start.forceRelay = m_args.forceRelay;
    start.connToken = m_args.connToken;
    start.isPortForward = true;
    start.isRdp = m_args.isRDP;
    m_ffi->start(m_args.id, start);
    // A page that cannot be built still ends the session it started: its destructor, which
    // would, does not run.
    auto unbuilt = qScopeGuard([this] {
        // When the constructor unwinds, this local guard runs before the members are destroyed, so
        // m_ffi and m_args can still be read. The coroutine gets its own copies of what it needs.
        reactive::spawnClosing(
            closeForwardSession(QPointer<WindowContext>(&m_context), m_ffi, registryTag(m_args.id)),
            "port forward page not built");
    });
    // Done after the guard is armed, so a throw from here on also takes the entry out again.
    m_context.registry().put(registryTag(m_args.id), m_ffi);
    qCDebug(lcPortForward).noquote() << "Port forward page init success with id " + m_args.id;

    buildBody();
    // The page is made after its window handed its theme down: it takes the theme, now and at
    // every change, and so do its widgets that set no colours of their own.
    const auto followTheme = [this] {
        setPalette(ThemeController::of(m_context).theme().palette);
    };
    followTheme();
    connect(&ThemeController::of(m_context), &ThemeController::changed, this, followTheme);
    if (!m_args.isRDP)
        refreshTunnelConfig();
    // refreshTunnelConfig sets the band only after a successful read, so this call covers RDP
    // pages and failed reads.
    updateBand();

    QPointer<PortForwardPage> self(this);
    // Runs from the event loop, once the constructor has returned and its caller has had the
    // chance to place the page.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_tabController && self->m_tabController->onSelected)
            self->m_tabController->onSelected(self->m_args.id);
        // The callback above is foreign code and may have destroyed the page, so the pointer is
        // tested again.
        if (!self)
            return;
        // The first field takes the keyboard, so a user can type a port at once.
        if (self->m_localPort)
            self->m_localPort->setFocus();
    });
    // From here on the destructor does the closing. A guard left armed would close the session as
    // soon as the constructor returned.
    unbuilt.dismiss();
}

// A destructor cannot await, so the close is handed to a spawned task that holds the session
// itself.
PortForwardPage::~PortForwardPage()
{
    // Closing the session ends the forwards of this connection.
    reactive::spawnClosing(
        closeForwardSession(QPointer<WindowContext>(&m_context), m_ffi, registryTag(m_args.id)),
        "port forward page dispose");
}

// There is one tag per peer: the id 123 gives pf_123. Both registering and removing take the tag
// from here, so they name the same entry.
QString PortForwardPage::registryTag(const QString &peerId)
{
    return QStringLiteral("pf_") + peerId;
}

// Empty text passes so that a field can be cleared while typing; add() turns it down later,
// because toInt fails on it.
bool PortForwardPage::isPortText(const QString &text)
{
    return text.isEmpty() || portPattern().match(text).hasMatch();
}

// Expects port_forwards to be an array of [local port, host, remote port]. Text that is not JSON,
// or a missing key, gives an empty list. An entry that does not fit is skipped without losing the
// others: [[8080, "localhost", 80], ["x"]] gives one forward.
QList<PortForwardPage::Forward> PortForwardPage::parsePeerForwards(const QString &peerJson)
{
    QList<Forward> out;
    const QJsonValue list =
        QJsonDocument::fromJson(peerJson.toUtf8()).object().value(QLatin1String("port_forwards"));
    for (const QJsonValue &entry : list.toArray()) {
        const QJsonArray triple = entry.toArray();
        if (triple.size() < 3 || !triple[1].isString())
            continue;
        const std::optional<int> local = exactInteger<int>(triple[0]);
        const std::optional<int> remote = exactInteger<int>(triple[2]);
        if (local && remote)
            out.append({*local, triple[1].toString(), *remote});
    }
    return out;
}

QString PortForwardPage::text(const char *key) const
{
    return translate(m_context, QString::fromUtf8(key));
}

QString PortForwardPage::message() const
{
    // isHidden tells whether the label itself was hidden, whereas isVisible would also be false
    // while the page is off screen, and a message waiting there would read as empty.
    return m_message && !m_message->isHidden() ? m_message->text() : QString();
}

// Has to run before the first refreshTunnelConfig: without m_rows no rows would be built, and
// without m_message a failed read would not be shown.
void PortForwardPage::buildBody()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kFrame, kFrame, kFrame, kFrame);
    column->setSpacing(0);

    m_band = new QWidget(this);
    m_band->setObjectName(QStringLiteral("listeningBand"));
    m_band->setFixedHeight(kBandHeight);
    fillRow(m_band, kBandColor);
    auto *bandText = new QVBoxLayout(m_band);
    bandText->setContentsMargins(8, 2, 8, 2);
    bandText->setSpacing(0);
    // Each pair is a translation key and the font size in pixels for its text.
    for (const auto &[key, size] : {std::pair{"Listening ...", 16}, {"not_close_tcp_tip", 10}}) {
        QLabel *label = tableCell(text(key), size, m_band);
        // White is fixed because the band keeps its green under every theme.
        label->setStyleSheet(QStringLiteral("color: white;"));
        label->setAlignment(Qt::AlignCenter);
        bandText->addWidget(label);
    }
    column->addWidget(m_band);
    column->addSpacing(kBandGap);

    m_message = tableCell(QString(), 13, this);
    m_message->setObjectName(QStringLiteral("portForwardMessage"));
    m_message->setWordWrap(true);
    m_message->setContentsMargins(8, 6, 8, 6);
    m_message->setStyleSheet(QStringLiteral("color: white;"));
    fillRow(m_message, kMessageColor);
    m_message->hide();
    column->addWidget(m_message);

    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("portForwardBox"));
    // The rule names the box, because a bare border rule would also reach the widgets inside it.
    // QColor::name() gives "#d0d0d0", and mid(1) drops the hash that the template already has.
    box->setStyleSheet(QStringLiteral("#portForwardBox { border: 1px solid #%1; }")
                           .arg(QColor::fromRgba(kBorderColor).name().mid(1)));
    box->setAttribute(Qt::WA_StyledBackground);
    auto *boxLayout = new QVBoxLayout(box);
    // One pixel on each side keeps the table from covering the border.
    boxLayout->setContentsMargins(1, 1, 1, 1);
    boxLayout->addWidget(m_args.isRDP ? buildRdpTable() : buildTunnelTable());
    column->addWidget(box, 1);
}

QWidget *PortForwardPage::buildTunnelTable()
{
    // Made without a parent: the box layout in buildBody gives it one when it is added.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The keyboard moves between the fields and buttons, not to the list's frame.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content follows the width of the view, and the area scrolls once the rows need more
    // height than there is.
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    auto *header = new QWidget(content);
    header->setFixedHeight(kHeaderHeight);
    tableRow(header, tableCell(text("Local Port"), 13, header), nullptr,
             tableCell(text("Remote Host"), 13, header), tableCell(text("Remote Port"), 13, header),
             tableCell(text("Action"), 13, header));
    rows->addWidget(header);

    auto *addRow = new QWidget(content);
    addRow->setObjectName(QStringLiteral("portForwardAddRow"));
    addRow->setFixedHeight(kRowHeight);
    m_localPort = new QLineEdit(addRow);
    m_localPort->setObjectName(QStringLiteral("localPort"));
    m_remoteHost = new QLineEdit(addRow);
    m_remoteHost->setObjectName(QStringLiteral("remoteHost"));
    m_remoteHost->setPlaceholderText(QStringLiteral("localhost"));
    m_remotePort = new QLineEdit(addRow);
    m_remotePort->setObjectName(QStringLiteral("remotePort"));
    for (QLineEdit *port : {m_localPort, m_remotePort}) {
        // textEdited reports the user's edits but not changes made by code, so filterPort can
        // clear the field without being called again.
        connect(port, &QLineEdit::textEdited, this,
                [this, port](const QString &typed) { filterPort(port, typed); });
    }
    auto *addButton = new QPushButton(text("Add"), addRow);
    addButton->setObjectName(QStringLiteral("addPortForward"));
    QPointer<PortForwardPage> self(this);
    connect(addButton, &QPushButton::clicked, this,
            [self] { reactive::spawn(add(self), "add port forward"); });
    // Enter in a field clicks the Add button, so both ways in run the same checks.
    for (QLineEdit *field : {m_localPort, m_remoteHost, m_remotePort})
        connect(field, &QLineEdit::returnPressed, addButton, &QPushButton::click);
    tableRow(addRow, m_localPort, new PortArrowCell(addRow), m_remoteHost, m_remotePort, addButton);
    rows->addWidget(addRow);

    // The forwards have a widget and layout of their own, so rebuildRows can empty it and leave
    // the header and the input fields above alone.
    auto *list = new QWidget(content);
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    rows->addWidget(list);
    // Takes up the spare height, so that a few rows stay at the top.
    rows->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget *PortForwardPage::buildRdpTable()
{
    auto *table = new QWidget;
    auto *rows = new QVBoxLayout(table);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto *header = new QWidget(table);
    header->setFixedHeight(kHeaderHeight);
    tableRow(header, tableCell(text("Local Port"), 13, header), nullptr,
             tableCell(text("Remote Host"), 13, header), tableCell(text("Remote Port"), 13, header),
             nullptr);
    rows->addWidget(header);

    // The only row of an RDP page is fixed: its remote side is plain text, and its button asks the
    // session for a new RDP client.
    auto *row = new ShadedRow(table);
    row->setFixedHeight(kRowHeight);
    auto *localCell = new QWidget(row);
    auto *localLayout = new QHBoxLayout(localCell);
    localLayout->setContentsMargins(0, 0, 0, 0);
    auto *newRdp = new QPushButton(text("New RDP"), localCell);
    newRdp->setObjectName(QStringLiteral("newRdp"));
    newRdp->setFixedWidth(kNewRdpWidth);
    localLayout->addWidget(newRdp);
    localLayout->addStretch(1);
    QPointer<PortForwardPage> self(this);
    connect(newRdp, &QPushButton::clicked, this,
            [self] { reactive::spawn(PortForwardPage::newRdp(self), "new RDP"); });
    tableRow(row, localCell, new PortArrowCell(row),
             tableCell(QStringLiteral("localhost"), 20, row),
             tableCell(QStringLiteral("RDP"), 20, row), nullptr);
    rows->addWidget(row);
    rows->addStretch(1);
    // Deferred because the button is not yet part of the page here. As the timer's context object,
    // the button also cancels the call if it is destroyed first.
    QTimer::singleShot(0, newRdp, [newRdp] { newRdp->setFocus(); });
    return table;
}

// Runs on each edit: 6553 stands, but typing an 8 after it makes 65538, which empties the field.
// An accepted edit leaves the message line as it was.
void PortForwardPage::filterPort(QLineEdit *field, const QString &typed)
{
    if (isPortText(typed))
        return;
    // The field keeps only a port: what would be anything else empties it, and says why.
    field->clear();
    showMessage(text("Invalid port") + QStringLiteral(": ") + typed + QStringLiteral(" (0-65535)"));
}

void PortForwardPage::showMessage(const QString &shown)
{
    if (!m_message)
        return;
    if (!shown.isEmpty())
        qCWarning(lcPortForward).noquote() << "[Port Forward] " + shown;
    m_message->setText(shown);
    // An empty text hides the line, so clearing a message and showing one take the same path. The
    // signal below goes out in both cases, even when the text is the same as before.
    m_message->setVisible(!shown.isEmpty());
    emit messageChanged();
}

// An empty reason means success, as in failureOf: it clears an earlier message and returns false.
// A reason is shown after the translated text of what, joined by a colon, and returns true, so a
// caller can report and stop in one condition.
bool PortForwardPage::showFailure(const char *what, const QString &reason)
{
    showMessage(reason.isEmpty() ? QString() : text(what) + QStringLiteral(": ") + reason);
    return !reason.isEmpty();
}

void PortForwardPage::refreshTunnelConfig()
{
    try {
        const QString peer = m_context.platformFFI().ffiBind().mainGetPeerSync(m_args.id);
        m_pfs = parsePeerForwards(peer);
    } catch (const std::exception &e) {
        showFailure("Failed to read the port forwards", failureReason(e));
        // After a failed read, m_pfs, the rows and the band keep their last state, and
        // forwardsChanged is not emitted.
        return;
    }
    rebuildRows();
    updateBand();
    emit forwardsChanged();
}

void PortForwardPage::rebuildRows()
{
    if (!m_rows)
        return;
    // takeAt hands over the layout item, which does not own its widget, so both are deleted here.
    // Leaving out the widget would keep the old row on screen.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QPointer<PortForwardPage> self(this);
    for (int i = 0; i < m_pfs.size(); ++i) {
        const Forward &pf = m_pfs[i];
        // The first row is shaded, then every other one.
        QWidget *row = i % 2 == 0 ? new ShadedRow : new QWidget;
        row->setObjectName(QStringLiteral("portForwardRow"));
        row->setFixedHeight(kRowHeight);
        auto *close = new QToolButton(row);
        close->setObjectName(QStringLiteral("removePortForward"));
        close->setAutoRaise(true);
        close->setToolTip(text("Remove"));
        // Copied for the click handler, because pf refers into m_pfs, which the next refresh
        // replaces. The core is told which forward to remove by this local port alone.
        const int localPort = pf.localPort;
        connect(close, &QToolButton::clicked, this, [self, localPort] {
            reactive::spawn(remove(self, localPort), "remove port forward");
        });
        // tableRow forces the action widget to the full column width, so the button sits in a
        // holder that takes that width and centres it at its own size.
        auto *action = new QWidget(row);
        auto *actionLayout = new QHBoxLayout(action);
        actionLayout->setContentsMargins(0, 0, 0, 0);
        actionLayout->addWidget(close, 0, Qt::AlignCenter);
        tableRow(row, tableCell(QString::number(pf.localPort), 20, row), nullptr,
                 tableCell(pf.remoteHost, 20, row),
                 tableCell(QString::number(pf.remotePort), 20, row), action);
        m_rows->addWidget(row);
        // A row is made after the page took its theme: it takes the theme too, its texts and its
        // mark with it, now and at every change.
        const auto followTheme = [this, row, close] {
            const QPalette &theme = ThemeController::of(m_context).theme().palette;
            row->setPalette(theme);
            // The icon's colour is fixed in its pixels, so unlike the texts it has to be drawn
            // again for each theme.
            close->setIcon(removeIcon(theme.color(QPalette::WindowText)));
        };
        followTheme();
        // The row is the connection's context, so deleting the row ends the connection. With the
        // page as context, the handler would go on using deleted rows and buttons.
        connect(&ThemeController::of(m_context), &ThemeController::changed, row, followTheme);
    }
}

void PortForwardPage::updateBand()
{
    if (m_band)
        m_band->setVisible(m_args.isRDP || !m_pfs.isEmpty());
}

QCoro::Task<void> PortForwardPage::add(QPointer<PortForwardPage> self)
{
    if (!self || !self->m_localPort)
        co_return;
    bool localOk = false;
    bool remoteOk = false;
    // toInt fails on an empty field, so Add then does nothing and shows no message.
    const int local = self->m_localPort->text().toInt(&localOk);
    const int remote = self->m_remotePort->text().toInt(&remoteOk);
    if (!localOk || !remoteOk)
        co_return;
    QString host = self->m_remoteHost->text();
    // Blanks alone stop here, while a truly empty host means the default: "" becomes "localhost",
    // " db " becomes "db", and "  " is turned down.
    if (!host.isEmpty() && host.trimmed().isEmpty())
        co_return;
    host = host.trimmed();
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    const QUuid sessionId = self->m_ffi->sessionId;
    const QString failure =
        co_await failureOf(self->m_context.platformFFI().ffiBind().sessionAddPortForward(
            sessionId, local, host, remote));
    if (!self)
        co_return;
    // On a failure the fields keep what was typed, so the user can correct it.
    if (self->showFailure("Failed to add the port forward", failure))
        co_return;
    self->m_localPort->clear();
    self->m_remoteHost->clear();
    self->m_remotePort->clear();
    self->refreshTunnelConfig();
}

QCoro::Task<void> PortForwardPage::remove(QPointer<PortForwardPage> self, int localPort)
{
    if (!self)
        co_return;
    const QString failure =
        co_await failureOf(self->m_context.platformFFI().ffiBind().sessionRemovePortForward(
            self->m_ffi->sessionId, localPort));
    // The order of the tests matters: a page that is gone must not be asked to show anything. On
    // success showFailure clears an older message and the refresh goes ahead.
    if (!self || self->showFailure("Failed to remove the port forward", failure))
        co_return;
    self->refreshTunnelConfig();
}

QCoro::Task<void> PortForwardPage::newRdp(QPointer<PortForwardPage> self)
{
    if (!self)
        co_return;
    const QString failure = co_await failureOf(
        self->m_context.platformFFI().ffiBind().sessionNewRdp(self->m_ffi->sessionId));
    // Starting a client changes no stored forward, so no refresh follows; a success still clears
    // an earlier message.
    if (self)
        self->showFailure("Failed to start the RDP client", failure);
}

} // namespace lv
