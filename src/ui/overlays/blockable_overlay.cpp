#include "ui/overlays/blockable_overlay.h"

#include "ui/overlays/blockable_overlay_state.h"

#include <QMouseEvent>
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
    }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    std::weak_ptr<BlockableOverlayState> m_state;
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
