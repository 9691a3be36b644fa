#include "desktop/home/connection_page.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/menus/popup_menu.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/formatter/id_text_editing_controller.h"
#include "models/peers/peer_model.h"
#include "models/session/state_model.h"
#include "models/windows/connect.h"
#include "models/windows/uri_links.h"
#include "platform/window_controller.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/caller_focus.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace lv {

namespace {

const char *const kPeerIdProperty = "lvPeerId";

QColor onlineColor(bool online)
{
    return online ? QColor(0xFF3D6B3A) : QColor(0xFF8A5A3A);
}

QString recentPeerTitle(const Peer &peer)
{
    if (!peer.alias.isEmpty())
        return peer.alias;
    const QString id = formatID(peer.id);
    return id.isEmpty() ? QStringLiteral("\u2014") : id;
}

QString recentPeerSubtitle(const Peer &peer)
{
    QStringList parts;
    if (!peer.username.isEmpty())
        parts << peer.username;
    if (!peer.hostname.isEmpty())
        parts << peer.hostname;
    return parts.join(QLatin1Char('@'));
}

// A one-line label that cuts its text with an ellipsis to the width it is given. Only the
// painting is cut: the label keeps its whole text and its height is always one line of its font,
// so a narrow first layout pass cannot shrink it and make the rows run into each other.
class ElidedLabel : public QLabel
{
public:
    // opacity: of the text colour, for secondary lines.
    ElidedLabel(const QString &text, double opacity, QWidget *parent)
        : QLabel(parent)
        , m_opacity(opacity)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        setProperty("fullText", text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        const QMargins margins = contentsMargins();
        return {metrics.horizontalAdvance(text()) + margins.left() + margins.right(),
                metrics.height() + margins.top() + margins.bottom()};
    }
    QSize minimumSizeHint() const override
    {
        const QMargins margins = contentsMargins();
        return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() +
                    margins.right(),
                fontMetrics().height() + margins.top() + margins.bottom()};
    }
    // What the label shows at its current width.
    QString shownText() const
    {
        return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color = palette().color(foregroundRole());
        color.setAlphaF(color.alphaF() * m_opacity);
        painter.setPen(color);
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    }

private:
    double m_opacity;
};

} // namespace

ConnectionPage::ConnectionPage(WindowContext &context, Peers &recentPeers, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_recentPeers(&recentPeers)
    , m_idController(std::make_shared<IDTextEditingController>())
{
    setObjectName(QStringLiteral("ConnectionPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *label = new QLabel(QStringLiteral("ID устройства"), this);
    column->addWidget(label);

    m_idField = new QLineEdit(this);
    m_idField->setObjectName(QStringLiteral("idField"));
    m_idField->setPlaceholderText(QStringLiteral("Введите ID устройства"));
    m_idField->installEventFilter(this);
    m_idField->setMinimumHeight(36);
    QFont idFont = m_idField->font();
    idFont.setPointSizeF(idFont.pointSizeF() * 1.3);
    m_idField->setFont(idFont);
    column->addWidget(m_idField);
    QObject::connect(m_idField, &QLineEdit::textEdited, this, &ConnectionPage::onTextEdited);
    QObject::connect(m_idField, &QLineEdit::returnPressed, this, [this] { onConnect(); });

    m_idError = new QLabel(this);
    m_idError->setObjectName(QStringLiteral("idError"));
    // The reason is ours, but it stands for what was typed: shown as plain text.
    m_idError->setTextFormat(Qt::PlainText);
    m_idError->setWordWrap(true);
    // The theme's error colour, which follows the window's light or dark palette.
    m_idError->setForegroundRole(QPalette::BrightText);
    m_idError->hide();
    column->addWidget(m_idError);
    QObject::connect(m_idController.get(), &TextEditingController::textChanged, this,
                     &ConnectionPage::showController);

    m_connectButton = new QPushButton(QStringLiteral("Подключить устройство"), this);
    m_connectButton->setObjectName(QStringLiteral("connectButton"));
    m_connectButton->setFixedHeight(44);
    m_connectButton->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_connectButton);
    QObject::connect(m_connectButton, &QPushButton::clicked, this, [this] { onConnect(); });

    m_moreLink = new QLabel(QStringLiteral("Дополнительно"), this);
    m_moreLink->setObjectName(QStringLiteral("moreLink"));
    QFont linkFont = m_moreLink->font();
    linkFont.setUnderline(true);
    m_moreLink->setFont(linkFont);
    m_moreLink->setCursor(Qt::PointingHandCursor);
    m_moreLink->installEventFilter(this);
    column->addWidget(m_moreLink, 0, Qt::AlignRight);

    m_recentBox = new QFrame(this);
    m_recentBox->setObjectName(QStringLiteral("recentPeers"));
    MyTheme::markCard(m_recentBox);
    m_recentLayout = new QVBoxLayout(m_recentBox);
    m_recentLayout->setContentsMargins(12, 10, 12, 10);
    m_recentLayout->setSpacing(4);
    auto *heading = new QLabel(QStringLiteral("НЕДАВНИЕ"), m_recentBox);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    heading->setFont(headingFont);
    m_recentLayout->addWidget(heading);
    column->addWidget(m_recentBox);

    buildRecentPeers();
    QObject::connect(&recentPeers, &Peers::changed, this, &ConnectionPage::buildRecentPeers);

    // Registered twice so that connect finds the field under either type.
    reactive::Registry &registry = m_context.registry();
    registry.put<IDTextEditingController>(QString(), m_idController);
    registry.put<TextEditingController>(QString(), m_idController);

    if (m_context.isMainWindow()) {
        try {
            platform::WindowController &window = m_context.controller();
            QObject::connect(&window, &platform::WindowController::minimized, this,
                             [this] { onWindowEvent(QStringLiteral("minimize")); });
            QObject::connect(&window, &platform::WindowController::maximized, this,
                             [this] { onWindowEvent(QStringLiteral("maximize")); });
            QObject::connect(&window, &platform::WindowController::restored, this,
                             [this] { onWindowEvent(QStringLiteral("restore")); });
            QObject::connect(&window, &platform::WindowController::enteredFullScreen, this,
                             &ConnectionPage::onWindowEnterFullScreen);
            QObject::connect(&window, &platform::WindowController::leftFullScreen, this,
                             &ConnectionPage::onWindowLeaveFullScreen);
            QObject::connect(&window, &platform::WindowController::closeRequested, this,
                             &ConnectionPage::onWindowClose);
        } catch (const std::logic_error &) {
            // A window that has already closed sends no more events.
        }
    }

    // After the first frame: fill the field with the last peer, and ask for the recent list,
    // which the core answers with the event that fills it.
    QTimer::singleShot(0, this, [this] {
        if (m_idController->text().isEmpty())
            reactive::spawn(fillLastRemoteId(), "last remote id");
        reactive::spawn(loadRecentPeers(), "load recent peers");
    });
}

ConnectionPage::~ConnectionPage()
{
    // Only this panel's own entries: a newer panel may have registered its controller since.
    reactive::Registry &registry = m_context.registry();
    if (registry.tryFind<IDTextEditingController>() == m_idController)
        registry.remove<IDTextEditingController>();
    if (registry.tryFind<TextEditingController>() == m_idController)
        registry.remove<TextEditingController>();
}

QList<QWidget *> ConnectionPage::recentPeerCards() const
{
    return m_recentCards;
}

void ConnectionPage::onConnect(bool isFileTransfer)
{
    const QString id = trimID(m_idController->text());
    // The field takes what links and later starts take: an ID the core must never see stays in
    // the field, unsent, and the page says why.
    QString refusal;
    if (!id.isEmpty())
        refusal = peerIdRefusal(id);
    showIdError(refusal);
    if (!refusal.isEmpty())
        return;
    ConnectOptions options;
    options.isFileTransfer = isFileTransfer;
    reactive::spawn(lv::connect(m_context, releaseChildFocus(this), id, options), "connect");
}

void ConnectionPage::showIdError(const QString &refusal)
{
    if (refusal.isEmpty()) {
        m_idError->hide();
        m_idError->clear();
        return;
    }
    m_idError->setText(translate(m_context, QStringLiteral("Cannot connect to this ID")) +
                       QStringLiteral(": ") + translate(m_context, refusal));
    m_idError->show();
}

void ConnectionPage::onFocusChanged(bool focused)
{
    m_idFocused.set(focused);
    // The hint only while the field has no focus.
    m_idField->setPlaceholderText(focused ? QString() : QStringLiteral("Введите ID устройства"));
    if (!focused)
        return;
    // Selected once the click that gave the focus has placed its caret; keys typed right after
    // the click (they may come in the same turn) are kept, not selected to be typed over.
    QTimer::singleShot(0, m_idField, [field = m_idField, atFocus = m_idField->text()] {
        if (field->hasFocus() && field->text() == atFocus)
            field->selectAll();
    });
}

void ConnectionPage::onTextEdited(const QString &text)
{
    const int caret = m_idField->cursorPosition();
    const TextEditingValue result =
        m_formatter.formatEditUpdate(m_lastValue, TextEditingValue{text, caret, caret});
    m_idController->setText(formatID(result.text));
    // The controller may already hold the text (then nothing was emitted): show it anyway.
    showController();
    m_idField->setCursorPosition(
        std::clamp(result.selectionBase, 0, int(m_idField->text().size())));
    m_lastValue = {m_idField->text(), m_idField->cursorPosition(), m_idField->cursorPosition()};
}

void ConnectionPage::showController()
{
    // A reason shown was about the text that was there.
    showIdError(QString());
    const QString &text = m_idController->text();
    if (m_idField->text() != text)
        m_idField->setText(text);
    m_lastValue = {text, m_idField->cursorPosition(), m_idField->cursorPosition()};
}

void ConnectionPage::openMoreMenu(const QPoint &globalPos)
{
    QWidget *window = this->window();
    PopupMenuItem entry;
    entry.height = 32;
    entry.child = [](PopupMenuScope &, QWidget *parent) -> QWidget * {
        return new QLabel(QStringLiteral("Передать файл"), parent);
    };
    QPointer<ConnectionPage> self = this;
    entry.onTap = [self] {
        if (self)
            self->onConnect(true);
    };
    const QPoint at = window->mapFromGlobal(globalPos);
    showMenu(this, {entry}, QRectF(at, QSizeF(0, 0)));
}

void ConnectionPage::buildRecentPeers()
{
    qDeleteAll(m_recentCards);
    m_recentCards.clear();
    delete m_recentHint;
    m_recentHint = nullptr;
    if (!m_recentPeers)
        return;
    const QList<Peer> &peers = m_recentPeers->peers();
    if (peers.isEmpty()) {
        m_recentHint =
            new QLabel(QStringLiteral("Здесь появятся устройства, к которым вы уже подключались."),
                       m_recentBox);
        m_recentHint->setWordWrap(true);
        m_recentLayout->addWidget(m_recentHint);
        repolishRecentBox();
        return;
    }
    for (int i = 0; i < std::min(int(peers.size()), kRecentPeersShown); ++i) {
        const Peer &peer = peers[i];
        auto *card = new QFrame(m_recentBox);
        card->setObjectName(QStringLiteral("recentPeer"));
        card->setProperty(kPeerIdProperty, peer.id);
        card->setCursor(Qt::PointingHandCursor);
        card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        card->installEventFilter(this);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(4, 6, 4, 6);
        row->setSpacing(10);
        auto *dot = new QLabel(card);
        dot->setObjectName(QStringLiteral("onlineDot"));
        dot->setFixedSize(8, 8);
        dot->setProperty("online", peer.online);
        dot->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 4px;")
                               .arg(onlineColor(peer.online).name()));
        row->addWidget(dot, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout();
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        // Names come from peers: plain text only.
        auto *title = new ElidedLabel(recentPeerTitle(peer), 1.0, card);
        title->setObjectName(QStringLiteral("title"));
        QFont titleFont = title->font();
        titleFont.setBold(true);
        title->setFont(titleFont);
        texts->addWidget(title);
        const QString subtitle = recentPeerSubtitle(peer);
        if (!subtitle.isEmpty()) {
            auto *sub = new ElidedLabel(subtitle, 0.6, card);
            sub->setObjectName(QStringLiteral("subtitle"));
            QFont subFont = sub->font();
            subFont.setPixelSize(12);
            sub->setFont(subFont);
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        auto *chevron = new ElidedLabel(QStringLiteral("\u203A"), 0.6, card);
        chevron->setObjectName(QStringLiteral("chevron"));
        chevron->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        m_recentLayout->addWidget(card);
        m_recentCards.append(card);
    }
    repolishRecentBox();
}

void ConnectionPage::repolishRecentBox()
{
    // Children added to a frame the window's style sheet has already styled take a stale
    // palette (the light one after a switch to dark); styling the frame again hands its text
    // colour down to them.
    m_recentBox->style()->unpolish(m_recentBox);
    m_recentBox->style()->polish(m_recentBox);
}

QCoro::Task<void> ConnectionPage::fillLastRemoteId()
{
    QPointer<ConnectionPage> self = this;
    const QString lastId = co_await m_context.platformFFI().ffiBind().mainGetLastRemoteId();
    // What the user typed (or connect wrote) while the core answered stays.
    if (!self || lastId.isEmpty() || !m_idController->text().isEmpty())
        co_return;
    m_idController->setText(formatID(lastId));
}

QCoro::Task<void> ConnectionPage::loadRecentPeers()
{
    co_await m_context.platformFFI().ffiBind().mainLoadRecentPeers();
}

void ConnectionPage::onWindowEvent(const QString &name)
{
    if (name == QLatin1String("minimize")) {
        m_wasMinimized = true;
    } else if (name == QLatin1String("maximize") || name == QLatin1String("restore")) {
        if (m_wasMinimized) {
            // Redrawn once the window's event has been handled; the widgets, and what was typed
            // into them, stay.
            QPointer<WindowContext> context = &m_context;
            QTimer::singleShot(0, &m_context, [context] {
                if (context)
                    reloadCurrentWindow(*context);
            });
        }
        m_wasMinimized = false;
    }
}

void ConnectionPage::onWindowEnterFullScreen()
{
    m_context.stateGlobal().resizeEdgeSize.set(0);
}

void ConnectionPage::onWindowLeaveFullScreen()
{
    StateGlobal &state = m_context.stateGlobal();
    state.resizeEdgeSize.set(state.isMaximized.value() ? 0 : 5);
}

void ConnectionPage::onWindowClose()
{
    reactive::spawn(tellCoreMainWindowClose(), "main window close");
}

QCoro::Task<void> ConnectionPage::tellCoreMainWindowClose()
{
    co_await m_context.platformFFI().ffiBind().mainOnMainWindowClose();
}

bool ConnectionPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_idField) {
        if (event->type() == QEvent::FocusIn)
            onFocusChanged(true);
        else if (event->type() == QEvent::FocusOut)
            onFocusChanged(false);
    } else if (auto *target = qobject_cast<QWidget *>(watched);
               target && (target == m_moreLink || m_recentCards.contains(target))) {
        switch (clickStep(target, event)) {
        case ClickStep::none:
            break;
        case ClickStep::press:
            return true;
        case ClickStep::click:
            if (target == m_moreLink) {
                openMoreMenu(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
            } else {
                m_idController->setText(formatID(target->property(kPeerIdProperty).toString()));
                onConnect();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

ConnectionPage::ClickStep ConnectionPage::clickStep(QWidget *target, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The second press of a double click is a press like the first.
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return ClickStep::none;
        m_pressedTarget = target;
        return ClickStep::press;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return ClickStep::none;
        // Whatever this release finds, the next click starts with its own press.
        const bool pressedHere = m_pressedTarget == target;
        m_pressedTarget = nullptr;
        return pressedHere && target->rect().contains(mouse->position().toPoint())
                   ? ClickStep::click
                   : ClickStep::none;
    }
    default:
        return ClickStep::none;
    }
}

} // namespace lv
