/*
 * Keeps the place of a floating window in memory and saves it as a local option once changes have
 * settled. load() reads the option and makes the debouncer; update() changes the place at once and
 * restarts the delay; when that runs out, store() starts a coroutine that writes the place as it
 * is then.
 */
#include "ui/overlays/draggable_key_position.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "reactive/tasks.h"

#include <QLocale>
#include <QLoggingCategory>

namespace lv {

namespace {

Q_LOGGING_CATEGORY(lcDraggable, "lumivane.draggable")

QCoro::Task<void> writePosition(QPointer<WindowContext> context, QString key, QString value)
{
    // The context may be gone by the time the delayed write starts; the place is then not saved.
    if (!context || !context->platformFFI().hasBridge())
        co_return;
    co_await context->platformFFI().ffiBind().setLocalVellumOption(key, value);
}

} // namespace

DraggableKeyPosition::DraggableKeyPosition(QString key)
    : m_key(std::move(key))
{}

DraggableKeyPosition::~DraggableKeyPosition() = default;

QPointF DraggableKeyPosition::parsePosition(const QString &text)
{
    if (text.isEmpty())
        return kInvalid;
    const QStringList parts = text.split(QLatin1Char(','));
    // Exactly one comma is allowed: "10,20,30" gives three parts and is invalid.
    if (parts.size() != 2)
        return kInvalid;
    bool okX = false;
    bool okY = false;
    const double x = parts[0].trimmed().toDouble(&okX);
    const double y = parts[1].trimmed().toDouble(&okY);
    // A value that is not two numbers is treated like no value: the default place is used.
    if (!okX || !okY)
        return kInvalid;
    return {x, y};
}

QString DraggableKeyPosition::formatPosition(QPointF pos)
{
    const auto number = [](double v) {
        // Writes the fewest digits that read back as the same double, with a point in any locale,
        // so the comma can only be the separator: (10, 12.5) becomes "10,12.5".
        return QString::number(v, 'g', QLocale::FloatingPointShortest);
    };
    return number(pos.x()) + QLatin1Char(',') + number(pos.y());
}

void DraggableKeyPosition::load(WindowContext &context)
{
    m_context = &context;
    QString stored;
    // A failed read leaves the text empty, which parses as invalid, and the debouncer is still
    // made.
    try {
        if (context.platformFFI().hasBridge())
            stored = context.platformFFI().ffiBind().getLocalVellumOption(m_key);
    } catch (const std::exception &error) {
        qCWarning(lcDraggable) << "reading" << m_key << "failed:" << error.what();
    }
    // Set directly rather than through update(), so that loading does not cause a write.
    m_pos = parsePosition(stored);
    m_debouncerStore = std::make_unique<reactive::ValueDebouncer<int>>(
        std::chrono::milliseconds(kStoreDelayMs), [this](const int &) { store(); });
}

void DraggableKeyPosition::update(QPointF offset)
{
    m_pos = offset;
    triggerStore();
}

void DraggableKeyPosition::tryAdjust(double width, double height, double scale, QSizeF screen)
{
    double x = m_pos.x();
    double y = m_pos.y();
    const double w = width * scale;
    const double h = height * scale;
    // A frame 200 wide at scale 0.85 takes 170: at x 900 on a screen of 1000 it moves to 830.
    if (x + w > screen.width())
        x = screen.width() - w;
    if (y + h > screen.height() - kBottomReserve)
        y = screen.height() - kBottomReserve - h;
    // The left and top edges are checked last, so a frame larger than the screen keeps its top
    // left corner in view.
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (QPointF(x, y) != m_pos)
        update({x, y});
}

bool DraggableKeyPosition::isStorePending() const
{
    return m_debouncerStore && m_debouncerStore->isPending();
}

void DraggableKeyPosition::triggerStore()
{
    // update() has already changed m_pos, so the place holds in memory until load() replaces it.
    if (!m_debouncerStore) {
        qCWarning(lcDraggable) << "position" << m_key << "changed before it was loaded";
        return;
    }
    // Every update counts as a change, even back to an earlier value.
    m_debouncerStore->setValue(++m_storeCounter);
}

void DraggableKeyPosition::store()
{
    reactive::spawn(writePosition(m_context, m_key, formatPosition(m_pos)),
                    "store floating window position");
}

} // namespace lv
