/*
 * Shows the entries in a PluginUiManager as a card with one row each. The column throws the card
 * away and builds a new one whenever the manager signals a change, and hides itself while there
 * are no entries. Each row holds its title and two flags, which its mouse handlers set and its
 * paintEvent turns into a background ink.
 */
#include "desktop/plugins/plugin_entries.h"

#include "models/plugins/native_ui_handler.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lv {

namespace {

constexpr int kPluginEntryHeight = 25;
constexpr int kPluginChevronSize = 12;
constexpr int kPluginColumnBottomRoom = 36;

// A right-pointing chevron.
class PluginChevron : public QWidget
{
public:
    explicit PluginChevron(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(kPluginChevronSize, kPluginChevronSize);
        // Presses on the chevron go to the row beneath, which then shows its ink as for a press on
        // the title.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1.6, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        // The tip lies at half of the 12-unit height and the arms reach 4 units above and below
        // it. The points are fixed, so they need changing together with kPluginChevronSize.
        p.drawPolyline(QPolygonF{QPointF(4, 2), QPointF(8.5, 6), QPointF(4, 10)});
    }
};

} // namespace

PluginEntryRow::PluginEntryRow(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PluginEntryRow"));
    setFixedHeight(kPluginEntryHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(6);
    m_title = new QLabel(title, this);
    // The title comes from a plug-in; markup in it is shown literally instead of being rendered.
    m_title->setTextFormat(Qt::PlainText);
    row->addWidget(m_title, 1);
    row->addWidget(new PluginChevron(this), 0, Qt::AlignVCenter);
}

QString PluginEntryRow::title() const
{
    return m_title->text();
}

void PluginEntryRow::paintEvent(QPaintEvent *)
{
    // An idle row paints nothing, so the card behind it shows through.
    if (!m_hovered && !m_pressed)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink = MyTheme::of(this).hover;
    if (!ink.isValid())
        ink = QColor(0, 0, 0, 20);
    // A press doubles the opacity of the hover ink: the fallback's alpha of 20 becomes 40, while
    // 200 would give 400 and is capped at 255.
    if (m_pressed)
        ink.setAlpha(std::min(255, ink.alpha() * 2));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(shape, ink);
}

void PluginEntryRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void PluginEntryRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    // Clearing the press as well keeps the darker ink from returning when the pointer comes back.
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void PluginEntryRow::mousePressEvent(QMouseEvent *event)
{
    // A press of another button clears the flag, even while the left one is held.
    m_pressed = event->button() == Qt::LeftButton;
    update();
    event->accept();
}

void PluginEntryRow::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    update();
    event->accept();
}

PluginEntryColumn::PluginEntryColumn(PluginUiManager &manager, QWidget *parent)
    : QWidget(parent)
    , m_manager(&manager)
{
    setObjectName(QStringLiteral("PluginEntryColumn"));
    auto *column = new QVBoxLayout(this);
    // Room below for the page's floating settings button, which would cover the last entry's
    // chevron when the page is scrolled to its end.
    column->setContentsMargins(0, 0, 0, kPluginColumnBottomRoom);
    // Later registrations arrive through the signal; the direct call below shows the entries that
    // were there before the column.
    connect(&manager, &PluginUiManager::entriesChanged, this, &PluginEntryColumn::rebuild);
    rebuild();
}

void PluginEntryColumn::rebuild()
{
    // Deleting the card also deletes its rows and takes it out of the layout. The pointer is reset
    // at once because the early return below leaves no new card, and the next rebuild would
    // otherwise delete the old one twice.
    delete m_content;
    m_content = nullptr;
    const bool any = m_manager && !m_manager->entries().isEmpty();
    setVisible(any);
    if (!any)
        return;
    // A card like the page's other sections.
    auto *card = new QFrame(this);
    MyTheme::markCard(card);
    m_content = card;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    for (const PluginUiEntry &entry : m_manager->entries())
        column->addWidget(new PluginEntryRow(entry.title, m_content));
    layout()->addWidget(m_content);
}

} // namespace lv
