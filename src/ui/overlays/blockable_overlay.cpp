#include "ui/overlays/blockable_overlay.h"

#include "ui/overlays/blockable_overlay_state.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>

namespace lv {

namespace {

// Transparent; takes the presses only while the page is blocked.
class MiddleMask : public QWidget
{
public:
    MiddleMask(std::weak_ptr<BlockableOverlayState> state, QWidget *parent)
        : QWidget(parent)
        , m_state(std::move(state))
    {
        setObjectName(QStringLiteral("BlockableOverlayMask"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (auto state = m_state.lock()) {
            if (state->onMiddleBlocked) {
                auto callback = state->onMiddleBlocked;
                callback();
            }
        }
        // The press that takes the focus from the chat on a toolbar button was meant for that
        // button: once the page is free it goes there, and so does the rest of the click, which
        // stays with this mask. Anywhere else (the remote picture) the press only frees the
        // page: it reaches nothing under the mask, and so no peer.
        m_target = nullptr;
        if (testAttribute(Qt::WA_TransparentForMouseEvents) && window()) {
            QWidget *under = window()->childAt(mapTo(window(), event->position().toPoint()));
            if (under && under != this && takesFreeingPress(under))
                m_target = under;
        }
        forward(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        event->accept();
        forward(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        forward(event);
        if (event->buttons() == Qt::NoButton)
            m_target = nullptr;
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    // Whether widget lies inside a part of the page marked to take the press that frees it.
    bool takesFreeingPress(QWidget *widget) const
    {
        for (QWidget *w = widget; w && w != window(); w = w->parentWidget()) {
            if (w->property(BlockableOverlay::kTakesFreeingPressProperty).toBool())
                return true;
        }
        return false;
    }

    void forward(QMouseEvent *event)
    {
        if (!m_target)
            return;
        const QPointF at = m_target->mapFromGlobal(event->globalPosition());
        QMouseEvent copy(event->type(), at, event->scenePosition(), event->globalPosition(),
                         event->button(), event->buttons(), event->modifiers(),
                         event->pointingDevice());
        QCoreApplication::sendEvent(m_target, &copy);
    }

    std::weak_ptr<BlockableOverlayState> m_state;
    // The toolbar's widget where the click that freed the page goes on.
    QPointer<QWidget> m_target;
};

} // namespace

BlockableOverlay::BlockableOverlay(QWidget *content, std::shared_ptr<BlockableOverlayState> state,
                                   QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_state(std::move(state))
{
    if (m_content)
        m_content->setParent(this);
    m_mask = new MiddleMask(m_state, this);
    m_mask->raise();
    m_state->attach(this);
    applyBlocked(m_state->middleBlocked().value());
    m_state->addMiddleBlockedListener(this, [this](bool blocked) { applyBlocked(blocked); });
}

BlockableOverlay::~BlockableOverlay() = default;

void BlockableOverlay::insertEntry(QWidget *entry, bool fill)
{
    if (!entry)
        return;
    entry->setParent(this);
    entry->setProperty(kFillProperty, fill);
    if (fill)
        entry->setGeometry(rect());
    entry->show();
    entry->raise();
}

void BlockableOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    m_mask->setGeometry(rect());
    for (QObject *child : children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && w->property(kFillProperty).toBool())
            w->setGeometry(rect());
    }
}

void BlockableOverlay::applyBlocked(bool blocked)
{
    m_mask->setAttribute(Qt::WA_TransparentForMouseEvents, !blocked);
}

} // namespace lv
