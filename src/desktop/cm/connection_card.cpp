/*
 * Shows one client of the connection manager as a header, a permission board and a button panel,
 * and turns clicks into calls to the core. The shared Client record is reduced to three key
 * strings, and refresh rebuilds a part when its key differs from the one kept from last time.
 * Clicks on the buttons and toggles go through guarded, which spawns checkClickTime; the action
 * runs after that check, so it holds a QPointer and tests it again. buildHeader creates the status
 * label and the header action, so refresh must build the header before it touches either. A
 * one-second timer keeps the connected time and updates the status text alone.
 */
#include "desktop/cm/connection_card.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/widgets/audio_input.h"
#include "generated_bridge.h"
#include "models/cm/chat_model.h"
#include "models/cm/server_model.h"
#include "models/common/common.h"
#include "models/common/option_helpers.h"
#include "models/session/ffi.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "ui/theme.h"
#include "ui/tooltip_wait.h"
#include "ui/widgets/app_images.h"
#include "ui/widgets/avatar_widget.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <span>

namespace lv {

namespace {

// Serves twice: as the wait before the remote click time is read, and as the distance that must
// separate the two clicks.
constexpr int kGuardMs = 120;
constexpr QRgb kGreen = 0xFF4CAF50;
constexpr QRgb kRed = 0xFFE53935;
constexpr QRgb kPurple = 0xFF7E57C2;
// Also a marker: button() compares its colour with this value to choose the outlined style.
constexpr QRgb kTransparent = 0x00000000;
constexpr QRgb kHeaderColour = 0xFF3A3F47;
constexpr QRgb kBoardColour = 0xFF2E3238;

// The initial avatar: a rounded square in the name's colour with its first character.
class InitialAvatar : public QWidget
{
public:
    InitialAvatar(const QString &name, QWidget *parent)
        : QWidget(parent)
        , m_name(name)
    {
        setFixedSize(70, 70);
        setObjectName(QStringLiteral("InitialAvatar"));
    }
    // An empty name gives a question mark, so the square still shows a character.
    QString initial() const { return m_name.isEmpty() ? QStringLiteral("?") : m_name.left(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 15, 15);
        p.fillPath(path, str2color(m_name));
        QFont font = p.font();
        font.setPixelSize(55);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, initial());
    }

private:
    QString m_name;
};

// A permission toggle: a rounded square, accent when on, grey when off, with the white icon
// inside 8 pixels of padding.
class PermissionToggle : public QToolButton
{
public:
    // The state is fixed at construction. A click does not flip the toggle; it changes the
    // client's record, and the board is then rebuilt with new toggles.
    PermissionToggle(const QString &iconFile, bool on, const QString &tooltip, QWidget *parent)
        : QToolButton(parent)
        , m_on(on)
        , m_icon(QIcon(assetPath(iconFile)))
    {
        setToolTip(tooltip);
        // The toggle's state shows in its tooltip at once.
        tooltips::setWait(this, 0);
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
    }
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path,
                   QColor::fromRgba(m_on ? ConnectionCard::kAccent : ConnectionCard::kToggleOff));
        // The icon gets what the padding leaves: 44 - 2 * 8 = 28 pixels on each side.
        const QRect inner = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
        m_icon.paint(&p, inner);
    }

private:
    static constexpr int kPadding = 8;
    bool m_on;
    QIcon m_icon;
};

// One row of the permission tables. The same key finds the flag in the Client record, names the
// permission to the core and ends the toggle's object name, so it must match in all three places.
// The label is a translation key, not the final text.
struct PermissionEntry
{
    const char *key;
    const char *label;
    // A white icon among the program's assets.
    const char *icon;
};

// The order here is the order in the grid, filled four to a row: these seven entries make one row
// of four and one of three.
constexpr PermissionEntry kAllPermissions[] = {
    {"keyboard", "Enable keyboard/mouse", "perm_keyboard.svg"},
    {"clipboard", "Enable clipboard", "perm_clipboard.svg"},
    {"audio", "Enable audio", "perm_audio.svg"},
    {"file", "Enable file copy and paste", "perm_file.svg"},
    {"restart", "Enable remote restart", "perm_restart.svg"},
    {"recording", "Enable recording session", "perm_recording.svg"},
    {"block_input", "Enable blocking user input", "perm_block_input.svg"},
};
constexpr PermissionEntry kCameraPermissions[] = {
    {"audio", "Enable audio", "perm_audio.svg"},
    {"recording", "Enable recording session", "perm_recording.svg"},
};

// The permissions a card shows for a client of this kind.
std::span<const PermissionEntry> permissionsOf(ClientType type)
{
    // The span points into constant arrays of static lifetime, so callers may keep it without
    // owning anything.
    if (type == ClientType::camera)
        return kCameraPermissions;
    return kAllPermissions;
}

// Gives the #AARRGGBB form, which Qt style sheets accept, so the alpha survives: kTransparent
// becomes #00000000 and paints nothing.
QString colourName(QRgb rgba)
{
    return QColor::fromRgba(rgba).name(QColor::HexArgb);
}

} // namespace

// The comparison is strict. With a click at 10000, a remote click at 9880 is 120 ms earlier and
// blocks it, while one at 9879 is 121 ms earlier and lets it through. A remote time later than the
// click gives a negative difference and blocks it too.
bool clickIsLocal(qint64 clickMs, double remoteMs)
{
    return double(clickMs) - remoteMs > kGuardMs;
}

// The sequence is: note the local time, tell the core to check, wait, read the last remote click
// time and compare. When the comparison fails the action is dropped without a message. The action
// may run well after the click, so it must check for itself that what it uses still exists.
QCoro::Task<void> checkClickTime(WindowContext &context, int connId, std::function<void()> action)
{
    if (mainGetLocalBoolOptionSync(context, QStringLiteral("allow-remote-cm-modification"))) {
        action();
        co_return;
    }
    // The coroutine can outlast the context, so after the first suspension the reference is no
    // longer used; each step goes through this pointer once it has been tested.
    QPointer<WindowContext> guard = &context;
    // Taken before the first co_await. Taken later, the time spent waiting would be added to the
    // difference and a remote click would look older than it was.
    const qint64 clickMs = QDateTime::currentMSecsSinceEpoch();
    co_await context.platformFFI().ffiBind().cmCheckClickTime(connId);
    if (!guard)
        co_return;
    // The wait comes before the read, so that a remote click recorded shortly after this one is
    // still seen below.
    co_await reactive::delay(std::chrono::milliseconds(kGuardMs), guard.data());
    if (!guard)
        co_return;
    const double remoteMs = co_await guard->platformFFI().ffiBind().cmGetClickTime();
    // The context is tested once more, as it may have gone during the last co_await.
    if (guard && clickIsLocal(clickMs, remoteMs))
        action();
}

// Sets up the frame that lasts as long as the card: three holders, the timer and the connections
// to the server model. The visible parts come from refresh. The client record is shared, not
// copied, so changes made to it elsewhere show at the next refresh.
ConnectionCard::ConnectionCard(WindowContext &context, ServerModel &server,
                               std::shared_ptr<Client> client, QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
    , m_server(&server)
    , m_client(std::move(client))
{
    setObjectName(QStringLiteral("ConnectionCard"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(8, 4, 8, 4);
    m_layout->setSpacing(8);
    // The holders keep the order of header, board and panel fixed while refresh swaps their
    // contents. Without them a rebuilt part would have to be inserted at the right place in the
    // outer layout.
    for (QWidget **holder : {&m_headerHolder, &m_boardHolder, &m_panelHolder}) {
        *holder = new QWidget(this);
        auto *layout = new QVBoxLayout(*holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    m_headerHolder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_layout->addWidget(m_headerHolder);
    m_layout->addWidget(m_boardHolder);
    // The stretch gives the panel the height left over, and the stretch inside the panel then
    // pushes its buttons to the bottom.
    m_layout->addWidget(m_panelHolder, 1);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    // Seconds are counted by ticks, and only while the client is authorised and connected. On
    // disconnection the count therefore stops, and the status keeps showing how long the
    // connection lasted.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_client->authorized && !m_client->disconnected) {
            ++m_connectedSeconds;
            updateStatus();
        }
    });
    m_timer->start();
    connect(&server, &ServerModel::changed, this, &ConnectionCard::refresh);
    // This signal names one client, so changes to other clients are ignored here.
    connect(&server, &ServerModel::clientChanged, this, [this](int id) {
        if (id == m_client->id)
            refresh();
    });
    // Must come after the holders exist. The three stored keys are still unset and so differ from
    // any string, which makes this first call build every part the client needs.
    refresh();
    // The first card shown acts as a selection, while its client is still the selected one: a
    // later arrival or authorisation in the same turn has told the page of its own client, and
    // the page stays on that one.
    QTimer::singleShot(0, this, [this] {
        if (!m_server || !m_server->onSelected)
            return;
        const int selected = m_server->selectedIndex();
        // The index is checked at both ends before it is used, and the id is compared because the
        // row may by now belong to another client.
        if (selected >= 0 && selected < m_server->clients().size() &&
            m_server->clients().at(selected)->id == m_client->id)
            m_server->onSelected(QString::number(m_client->id));
    });
}

int ConnectionCard::connId() const
{
    return m_client->id;
}

// Four things must hold: the context and server still exist, the server model shows elevation, the
// client is of the remote kind, and the core says it can elevate. The core is asked last, so cards
// that fail an earlier test make no call.
bool ConnectionCard::elevationOffered() const
{
    if (!m_context || !m_server || !m_server->showElevation ||
        m_client->type() != ClientType::remote)
        return false;
    // A host that cannot say whether it can elevate offers no elevation.
    return coreReadOr(false, "cm_can_elevate",
                      [this] { return m_context->platformFFI().ffiBind().cmCanElevate(); });
}

// The coroutine is spawned and not waited for, so this returns before the outcome of the check is
// known. The connection id is passed by value and does not depend on the card staying alive.
void ConnectionCard::guarded(std::function<void()> action)
{
    if (!m_context)
        return;
    reactive::spawn(checkClickTime(*m_context, m_client->id, std::move(action)), "cm click");
}

// Besides returning the header, this replaces m_status and m_headerAction with the new header's
// widgets. The status label starts empty and the action's visibility is not set here; refresh does
// both right after.
QWidget *ConnectionCard::buildHeader()
{
    WindowContext &context = *m_context;
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("CmHeader"));
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    header->setStyleSheet(QStringLiteral("#CmHeader { background: %1; border-radius: 10px; }")
                              .arg(colourName(kHeaderColour)));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);
    // Only embedded pictures are shown: a peer's web address is never fetched.
    const AvatarSource source = parseAvatar(m_client->avatar);
    if (!source.image.isNull())
        row->addWidget(
            new AvatarWidget(AvatarSource{source.image, QString()}, 70, 15.0, nullptr, header), 0,
            Qt::AlignTop);
    else
        row->addWidget(new InitialAvatar(m_client->name, header), 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    // The text format is forced to plain because names and ids come from the peer. With QLabel's
    // automatic detection, a name containing markup would be rendered as rich text.
    auto plain = [header](const QString &text, int px, bool bold, const char *colour) {
        auto *label = new QLabel(text, header);
        label->setTextFormat(Qt::PlainText);
        QFont font = label->font();
        font.setPixelSize(px);
        font.setBold(bold);
        label->setFont(font);
        label->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(colour)));
        return label;
    };
    QLabel *name = plain(m_client->name, 20, true, "white");
    name->setObjectName(QStringLiteral("CmName"));
    column->addWidget(name);
    column->addWidget(
        plain(QStringLiteral("(") + m_client->peerId + QStringLiteral(")"), 14, false, "white"));
    // The flags are tested one by one, so a client with several of them gets a line for each.
    QStringList kinds;
    if (m_client->isTerminal)
        kinds << translate(context, QStringLiteral("Terminal"));
    if (m_client->isFileTransfer)
        kinds << translate(context, QStringLiteral("File Transfer"));
    if (m_client->isViewCamera)
        kinds << translate(context, QStringLiteral("View Camera"));
    if (!m_client->portForward.isEmpty())
        kinds << QStringLiteral("Port Forward: ") + m_client->portForward;
    for (const QString &kind : kinds)
        column->addWidget(plain(kind, 12, false, "lightgrey"));
    column->addSpacing(10);
    m_status = plain(QString(), 12, false, "white");
    m_status->setObjectName(QStringLiteral("CmStatus"));
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    row->addLayout(column, 1);

    auto *action = new QToolButton(header);
    action->setObjectName(QStringLiteral("CmHeaderAction"));
    action->setText(m_client->type() == ClientType::file ? QStringLiteral("\u21c5")
                                                         : QStringLiteral("\u2709"));
    action->setToolTip(translate(context, m_client->type() == ClientType::file
                                              ? QStringLiteral("File Transfer")
                                              : QStringLiteral("Chat")));
    action->setStyleSheet(
        QStringLiteral("color: white; background: transparent; font-size: 20px;"));
    action->setFixedSize(36, 36);
    connect(action, &QToolButton::clicked, this, [this] {
        // The captured this gives access to the members, while self tells whether the card still
        // exists. It must be tested before any member is read.
        guarded([this, self = QPointer<ConnectionCard>(this)] {
            if (!self || !m_context)
                return;
            ChatModel *chat = m_context->globalFFI().chatModel();
            // The kind is read when the action runs, not when the button was made. A file client
            // toggles the file page; others toggle the chat page for the pair of peer id and
            // connection id.
            if (m_client->type() == ClientType::file)
                chat->toggleCMFilePage();
            else
                chat->toggleCMChatPage(MessageKey{m_client->peerId, m_client->id});
        });
    });
    row->addWidget(action, 0, Qt::AlignTop);
    m_headerAction = action;
    return header;
}

// Rewrites the label from the current record. It is cheap enough to run on each tick and each
// refresh, which is why neither the authorised state nor the time is part of the header's key.
void ConnectionCard::updateStatus()
{
    if (!m_context)
        return;
    WindowContext &context = *m_context;
    QString text;
    // Authorisation is tested first: a client not yet authorised shows the request text, and the
    // disconnected flag matters only after that.
    if (m_client->authorized) {
        text = translate(context, m_client->disconnected ? QStringLiteral("Disconnected")
                                                         : QStringLiteral("Connected"));
        text +=
            QStringLiteral("  ") + formatDurationToTime(std::chrono::seconds(m_connectedSeconds));
    } else {
        text = translate(context, QStringLiteral("Request access to your device")) +
               QStringLiteral("...");
    }
    m_status->setText(text);
}

// Returns null for file, port-forward and terminal clients and for any client that has
// disconnected; refresh then hides the holder. What is read here must also be in boardKey, or a
// change would not reach the screen.
QWidget *ConnectionCard::buildBoard()
{
    const ClientType type = m_client->type();
    if (type == ClientType::file || type == ClientType::portForward ||
        type == ClientType::terminal || m_client->disconnected)
        return nullptr;
    WindowContext &context = *m_context;
    auto *board = new QFrame(this);
    board->setObjectName(QStringLiteral("CmPermissions"));
    board->setFixedHeight(160);
    board->setStyleSheet(QStringLiteral("#CmPermissions { background: %1; border-radius: 10px; }")
                             .arg(colourName(kBoardColour)));
    auto *column = new QVBoxLayout(board);
    column->setContentsMargins(10, 8, 10, 8);
    auto *title = new QLabel(translate(context, QStringLiteral("Permissions")), board);
    QFont font = title->font();
    font.setPixelSize(16);
    font.setBold(true);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    column->addWidget(title);
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    const std::span<const PermissionEntry> permissions = permissionsOf(type);
    int index = 0;
    for (auto entry = permissions.begin(); entry != permissions.end(); ++entry, ++index) {
        const QString key = QLatin1String(entry->key);
        // A key the record has no flag for gives null and is shown as off.
        bool *flag = m_client->permission(key);
        const bool on = flag && *flag;
        const QString tooltip = translate(context, QLatin1String(entry->label)) +
                                QStringLiteral(": ") +
                                (on ? QStringLiteral("ON") : QStringLiteral("OFF"));
        auto *toggle = new PermissionToggle(QLatin1String(entry->icon), on, tooltip, board);
        toggle->setObjectName(QStringLiteral("CmPermission_") + key);
        // The state shown is captured by value, so the click asks for the opposite of what the
        // user saw, even if the record changes while the click is being checked.
        connect(toggle, &QToolButton::clicked, this, [this, key, on] {
            guarded([this, key, on, self = QPointer<ConnectionCard>(this)] {
                if (!self || !m_context)
                    return;
                reactive::spawn(
                    reactive::awaitCall(m_context->platformFFI().ffiBind().cmSwitchPermission(
                        m_client->id, key, !on)),
                    "switch permission");
                // The record is updated without waiting for the core, so that the refresh below
                // finds a different board key and draws the toggle in its new state. The flag is
                // looked up again because setClient may have replaced the record since the board
                // was built.
                if (bool *field = m_client->permission(key))
                    *field = !on;
                refresh();
            });
        });
        // Row and column come from the running index: entry 5 goes to row 5 / 4 = 1, column 5 % 4
        // = 1.
        grid->addWidget(toggle, index / 4, index % 4, Qt::AlignLeft);
    }
    column->addLayout(grid);
    column->addStretch(1);
    return board;
}

// Makes a panel button whose click runs the action through the guard. The label and the tooltip
// are translation keys; an empty tooltip sets none. The button is first a child of the card and
// moves to the panel when it is added to the panel's layout.
QWidget *ConnectionCard::button(const QString &label, QRgb colour, const QString &objectName,
                                std::function<void()> action, const QString &tooltip)
{
    auto *b = new QPushButton(m_context ? translate(*m_context, label) : label, this);
    b->setObjectName(objectName);
    b->setFixedHeight(28);
    b->setCursor(Qt::PointingHandCursor);
    // The colour decides the style: kTransparent means outlined, with no text colour set here,
    // while other colours give a filled button with white text.
    const bool outlined = colour == kTransparent;
    if (outlined) {
        // An outlined button stands on the window's background: its text is the theme's
        // outlined-button text, which the window's style sheet gives and follows as the theme
        // changes (white would vanish on a light theme, black on a dark one).
        MyTheme::markOutlinedButton(b);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 10px; "
                                        "border: 1px solid grey; padding: 0 8px; }")
                             .arg(colourName(colour)));
    } else {
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; "
                                        "border-radius: 10px; border: none; padding: 0 8px; }")
                             .arg(colourName(colour)));
    }
    if (!tooltip.isEmpty() && m_context)
        b->setToolTip(translate(*m_context, tooltip));
    // The lambda keeps the action and hands a copy to guarded on each click, as guarded moves its
    // argument away and a button may be clicked more than once.
    connect(b, &QPushButton::clicked, this, [this, action] { guarded(action); });
    return b;
}

// Turns a member function into an action that does nothing once the card or its context has gone.
// The steps rely on this and use m_context without testing it, so they should be reached through
// here.
std::function<void()> ConnectionCard::act(void (ConnectionCard::*step)())
{
    // A guarded action runs after the click's check, when the card may have gone.
    return [self = QPointer<ConnectionCard>(this), step] {
        if (self && self->m_context)
            (self.data()->*step)();
    };
}

void ConnectionCard::acceptLogin()
{
    if (m_server)
        m_server->sendLoginResponse(m_client, true);
}

// Clearing the flag first makes elevationOffered false, so the next refresh leaves out the elevate
// buttons. The request to the core is spawned and its result is not used here.
void ConnectionCard::elevate()
{
    if (!m_server)
        return;
    m_server->setShowElevation(false);
    reactive::spawn(
        reactive::awaitCall(m_context->platformFFI().ffiBind().cmElevatePortable(connId())),
        "elevate");
}

// The hook is set from outside and may be empty, and calling an empty std::function throws, hence
// the test.
void ConnectionCard::minimiseWindow()
{
    if (m_server && m_server->cmWindowHooks.minimise)
        m_server->cmWindowHooks.minimise();
}

void ConnectionCard::acceptAndMinimise()
{
    acceptLogin();
    minimiseWindow();
}

// The three steps run back to back within a single guarded action, so one click is checked once.
// The login is accepted before elevation is asked for.
void ConnectionCard::acceptElevateAndMinimise()
{
    acceptLogin();
    elevate();
    minimiseWindow();
}

void ConnectionCard::elevateAndMinimise()
{
    elevate();
    minimiseWindow();
}

// Serves both the Cancel button of a request and the Disconnect button of a live connection. It
// only asks the core; the card changes when the server model reports the result.
void ConnectionCard::closeConnection()
{
    reactive::spawn(
        reactive::awaitCall(m_context->platformFFI().ffiBind().cmCloseConnection(connId())),
        "close connection");
}

void ConnectionCard::removeDisconnected()
{
    reactive::spawn(removeDisconnectedConnection(m_context, m_server, connId()),
                    "remove disconnected");
}

// Static, with its arguments held by value, because the card may be deleted while the core is
// being waited for. Nothing here may use the card.
QCoro::Task<void> ConnectionCard::removeDisconnectedConnection(QPointer<WindowContext> context,
                                                               QPointer<ServerModel> server,
                                                               int connId)
{
    if (!context)
        co_return;
    bridge::LumivaneImpl &core = context->platformFFI().ffiBind();
    co_await core.cmRemoveDisconnectedConnection(connId);
    // Asked after the removal, so zero means that the client just removed was the last one, and
    // the window is closed.
    const quint64 left = co_await core.cmGetClientsLength();
    if (left == 0 && server && server->cmWindowHooks.close)
        server->cmWindowHooks.close();
}

void ConnectionCard::openAudioInputMenu()
{
    // The pointer position is taken before the device list is awaited, so the menu does not follow
    // the mouse if it moves meanwhile.
    reactive::spawn(showAudioInputMenu(this, QCursor::pos()), "audio input");
}

// Fetches the devices first, then shows either a notice that there are none or a menu with the
// current device checked. The choice arrives later through the menu's signal, not as a result of
// this coroutine.
QCoro::Task<void> ConnectionCard::showAudioInputMenu(QPointer<ConnectionCard> card, QPoint at)
{
    if (!card)
        co_return;
    // Copied out of the card, so that after the wait it can be tested, and later captured,
    // independently of the card.
    QPointer<WindowContext> context = card->m_context;
    const AudioDevicesInfo info = co_await AudioInput::getDevicesInfo(context, true, true);
    if (!card || !context)
        co_return;
    if (info.devices.isEmpty()) {
        MessageBoxPrompt box;
        box.sessionId = context->globalFFI().sessionId;
        box.type = QStringLiteral("custom-nocancel-info");
        box.title = QStringLiteral("Prompt");
        box.text = QStringLiteral("no_audio_input_device_tip");
        context->globalFFI().prompts().messageBox(box);
        co_return;
    }
    // A popup, not a loop of its own: the card (and the menu with it) goes when its client does,
    // which may happen while the menu is open.
    auto *chooser = new QMenu(card.data());
    chooser->setObjectName(QStringLiteral("CmAudioInputMenu"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString &device : info.devices) {
        QAction *entry = chooser->addAction(plainButtonText(device));
        // The raw device name is kept as data, because the visible text has been through
        // plainButtonText and may no longer equal it. The choice is read from here.
        entry->setData(device);
        entry->setCheckable(true);
        entry->setChecked(device == info.current);
    }
    // The card is the receiver, so the connection ends with it. The lambda captures only the
    // guarded context and needs nothing from the card.
    QObject::connect(chooser, &QMenu::triggered, card.data(), [context](QAction *chosen) {
        reactive::spawn(AudioInput::setDevice(context, chosen->data().toString(), true, true),
                        "set audio input");
    });
    chooser->popup(at);
}

// Equal stretch factors give the two buttons the same share of the row. The row has no parent yet;
// the caller must add it to a layout, which then takes ownership.
QHBoxLayout *ConnectionCard::pair(QWidget *first, QWidget *second)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(first, 1);
    row->addWidget(second, 1);
    return row;
}

// In password mode the user cannot accept by hand, so Cancel stands alone. In other modes Accept
// stands beside it, with Accept and Elevate above when elevation is offered. Without a server
// model the mode is empty and counts as not password.
void ConnectionCard::addRequestButtons(QVBoxLayout *column)
{
    const QString approve = m_server ? m_server->approveMode : QString();
    const bool passwordOnly = approve == QLatin1String("password");
    if (!passwordOnly && elevationOffered()) {
        column->addWidget(button(QStringLiteral("Accept and Elevate"), kGreen,
                                 QStringLiteral("CmAcceptAndElevate"),
                                 act(&ConnectionCard::acceptElevateAndMinimise),
                                 QStringLiteral("accept_and_elevate_btn_tooltip")));
    }
    // Made before the branch because both outcomes use it; only its place in the layout differs.
    QWidget *cancel = button(QStringLiteral("Cancel"), kTransparent, QStringLiteral("CmCancel"),
                             act(&ConnectionCard::closeConnection));
    if (passwordOnly) {
        column->addWidget(cancel);
        return;
    }
    column->addLayout(pair(button(QStringLiteral("Accept"), kAccent, QStringLiteral("CmAccept"),
                                  act(&ConnectionCard::acceptAndMinimise)),
                           cancel));
}

void ConnectionCard::stopVoiceCall()
{
    reactive::spawn(
        reactive::awaitCall(m_context->platformFFI().ffiBind().cmCloseVoiceCall(connId())),
        "close voice call");
}

void ConnectionCard::acceptVoiceCall()
{
    reactive::spawn(
        reactive::awaitCall(
            m_context->platformFFI().ffiBind().cmHandleIncomingVoiceCall(connId(), true)),
        "accept voice call");
}

void ConnectionCard::dismissVoiceCall()
{
    reactive::spawn(
        reactive::awaitCall(
            m_context->platformFFI().ffiBind().cmHandleIncomingVoiceCall(connId(), false)),
        "dismiss voice call");
}

void ConnectionCard::switchBack()
{
    reactive::spawn(reactive::awaitCall(m_context->platformFFI().ffiBind().cmSwitchBack(connId())),
                    "switch back");
}

// The two flags are tested separately: a call in progress gives one row, an incoming call another,
// and neither flag adds nothing.
void ConnectionCard::addVoiceCallButtons(QVBoxLayout *column)
{
    if (m_client->inVoiceCall) {
        column->addLayout(
            pair(button(QStringLiteral("Audio input"), kAccent, QStringLiteral("CmAudioInput"),
                        act(&ConnectionCard::openAudioInputMenu)),
                 button(QStringLiteral("Stop voice call"), kRed, QStringLiteral("CmStopVoiceCall"),
                        act(&ConnectionCard::stopVoiceCall))));
    }
    if (m_client->incomingVoiceCall) {
        column->addLayout(
            pair(button(QStringLiteral("Accept"), kAccent, QStringLiteral("CmAcceptVoiceCall"),
                        act(&ConnectionCard::acceptVoiceCall)),
                 button(QStringLiteral("Dismiss"), kRed, QStringLiteral("CmDismissVoiceCall"),
                        act(&ConnectionCard::dismissVoiceCall))));
    }
}

// The order of the calls is the order on screen, from the top: voice call rows, Switch Sides,
// Elevate, and Disconnect at the bottom.
void ConnectionCard::addConnectedButtons(QVBoxLayout *column)
{
    addVoiceCallButtons(column);
    if (m_client->fromSwitch) {
        column->addWidget(button(QStringLiteral("Switch Sides"), kPurple,
                                 QStringLiteral("CmSwitchSides"),
                                 act(&ConnectionCard::switchBack)));
    }
    if (elevationOffered()) {
        column->addWidget(button(QStringLiteral("Elevate"), kAccent, QStringLiteral("CmElevate"),
                                 act(&ConnectionCard::elevateAndMinimise)));
    }
    column->addWidget(button(QStringLiteral("Disconnect"), kRed, QStringLiteral("CmDisconnect"),
                             act(&ConnectionCard::closeConnection)));
}

QWidget *ConnectionCard::buildPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("CmControlPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 0, 4, 8);
    column->setSpacing(8);
    column->addStretch(1);
    // Authorisation decides first, so the Close button appears only for a client that was
    // authorised and has since disconnected.
    if (!m_client->authorized) {
        addRequestButtons(column);
    } else if (m_client->disconnected) {
        column->addWidget(button(QStringLiteral("Close"), kAccent, QStringLiteral("CmClose"),
                                 act(&ConnectionCard::removeDisconnected)));
    } else {
        addConnectedButtons(column);
    }
    return panel;
}

void ConnectionCard::setClient(std::shared_ptr<Client> client)
{
    // A null record is ignored, because the rest of the class reads m_client without testing it.
    if (!client)
        return;
    // Also for the record the card already has: the reload wrote the core's into it.
    m_client = std::move(client);
    refresh();
}

// Compares each part's key with the stored one and rebuilds on a difference. The order matters:
// the header comes first, then the status and action that live in it. It can be called at any time
// and as often as wanted; with nothing changed it only updates the status text and the action's
// visibility.
void ConnectionCard::refresh()
{
    if (!m_context)
        return;
    // An old part goes at once from the screen; it is deleted later, as a click of its own may
    // be what is being handled.
    auto retire = [](QWidget *old) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    };
    if (QString key = headerKey(); key != m_headerKey) {
        m_headerKey = std::move(key);
        retire(m_header);
        m_header = buildHeader();
        m_headerHolder->layout()->addWidget(m_header);
    }
    // Runs even when the header was kept, since the status is not in its key, and must follow a
    // rebuild, which leaves the label empty.
    updateStatus();
    const ClientType type = m_client->type();
    // Set on each refresh, because authorisation is not in the header's key and a change of it
    // does not rebuild the header.
    m_headerAction->setVisible(
        m_client->authorized &&
        (type == ClientType::remote || type == ClientType::file || type == ClientType::camera));
    if (QString key = boardKey(); key != m_boardKey) {
        m_boardKey = std::move(key);
        retire(m_board);
        m_board = buildBoard();
        if (m_board)
            m_boardHolder->layout()->addWidget(m_board);
        // An empty holder is hidden, so that the outer layout does not leave its spacing around
        // nothing.
        m_boardHolder->setVisible(m_board != nullptr);
    }
    if (QString key = panelKey(); key != m_panelKey) {
        m_panelKey = std::move(key);
        retire(m_panel);
        m_panel = buildPanel();
        m_panelHolder->layout()->addWidget(m_panel);
    }
}

// Covers what buildHeader reads from the record; a field newly shown there must be added here too.
// A terminal client named ab with id 1 and no port forward or avatar gives 100|2:ab|1:1|0:|0: as
// its key.
QString ConnectionCard::headerKey() const
{
    const auto bit = [](bool on) {
        return on ? u'1' : u'0';
    };
    // Each text goes with its length, so that no two records give the same key.
    QString key;
    key += bit(m_client->isTerminal);
    key += bit(m_client->isFileTransfer);
    key += bit(m_client->isViewCamera);
    for (const QString *text :
         {&m_client->name, &m_client->peerId, &m_client->portForward, &m_client->avatar})
        key += u'|' + QString::number(text->size()) + u':' + *text;
    return key;
}

// The kind's number, a letter for the connection state, then one digit for each permission shown.
// A connected camera client with audio on and recording off ends in c10; on disconnection the c
// turns to d, and the rebuild removes the board.
QString ConnectionCard::boardKey() const
{
    const ClientType type = m_client->type();
    QString key = QString::number(int(type)) + (m_client->disconnected ? u'd' : u'c');
    for (const PermissionEntry &entry : permissionsOf(type)) {
        const bool *flag = m_client->permission(QLatin1String(entry.key));
        key += flag && *flag ? u'1' : u'0';
    }
    return key;
}

// Must hold everything the panel's buttons depend on. An unauthorised client with elevation
// offered in password mode gives 000001password. The approve mode comes last, after a fixed six
// digits, so it needs no length or separator.
QString ConnectionCard::panelKey() const
{
    const auto bit = [](bool on) {
        return on ? u'1' : u'0';
    };
    QString key;
    key += bit(m_client->authorized);
    key += bit(m_client->disconnected);
    key += bit(m_client->inVoiceCall);
    key += bit(m_client->incomingVoiceCall);
    key += bit(m_client->fromSwitch);
    key += bit(elevationOffered());
    key += m_server ? m_server->approveMode : QString();
    return key;
}

} // namespace lv
