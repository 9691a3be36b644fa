/*
 * Builds the floating bar of navigation buttons. The constructor gives the base class the scaled
 * size and a builder that lays out the buttons in a row and connects each to its action. The scale
 * also sets the corner radius and glyph size, while the divider keeps its width. Drags reach the
 * base class's pan handler through a PanForwarder on the bar.
 */
#include "ui/overlays/draggable_mobile_actions.h"

#include "ui/widgets/custom_app_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>

namespace lv {

namespace {

class MobileBar : public QWidget
{
public:
    MobileBar(double scale, QWidget *parent)
        : QWidget(parent)
        , m_scale(scale)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor bar = QColor::fromRgba(DraggableMobileActions::kBarColour);
        // Replaces the alpha of kBarColour, so changing the alpha in that constant has no effect.
        bar.setAlphaF(0.4);
        QPainterPath shape;
        // The corners shrink and grow with the bar: at scale 0.85 the radius is 12.75.
        const double radius = 15 * m_scale;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        p.fillPath(shape, bar);
    }

private:
    double m_scale;
};

class BarDivider : public QWidget
{
public:
    explicit BarDivider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedWidth(2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Leaves 10 pixels free above and below: a bar 45 high gets a line of 25. Under 20 the
        // height is held at 0 rather than going negative.
        p.fillRect(QRect(0, 10, 2, std::max(0, height() - 20)), QColor(255, 255, 255, 160));
    }
};

QToolButton *actionButton(const QString &glyph, const QString &name, double scale,
                          const std::function<void()> &action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(glyph);
    button->setAutoRaise(true);
    QFont font = button->font();
    // Pixel sizes are whole numbers: at scale 0.85, 20.4 rounds to 20.
    font.setPixelSize(int(std::lround(24 * scale)));
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; }"));
    // A missing action leaves a button that does nothing; calling an empty std::function would
    // throw.
    if (action)
        QObject::connect(button, &QToolButton::clicked, button, action);
    return button;
}

} // namespace

// Width and height are taken unscaled and multiplied here, so callers must not scale them first:
// 200 x 45 at 0.85 gives 170 x 38.25.
DraggableMobileActions::DraggableMobileActions(DraggableKeyPosition &position, double width,
                                               double height, double scale, MobileActions actions,
                                               QWidget *overlay)
    : Draggable(position, width * scale, height * scale, false, false,
                contentBuilder(scale, std::move(actions)), overlay)
    , m_scale(scale)
{}

Draggable::Builder DraggableMobileActions::contentBuilder(double scale, MobileActions actions)
{
    return [scale, actions](QWidget *parent, PanHandler onPan) -> QWidget * {
        auto *bar = new MobileBar(scale, parent);
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // Equal stretches around the buttons and the divider share out the spare width evenly at
        // any scale.
        row->addStretch(1);
        row->addWidget(actionButton(QStringLiteral("←"), QStringLiteral("mobileBack"), scale,
                                    actions.back, bar));
        row->addStretch(1);
        row->addWidget(actionButton(QStringLiteral("⌂"), QStringLiteral("mobileHome"), scale,
                                    actions.home, bar));
        row->addStretch(1);
        row->addWidget(actionButton(QStringLiteral("⋯"), QStringLiteral("mobileRecent"), scale,
                                    actions.recent, bar));
        row->addStretch(1);
        row->addWidget(new BarDivider(bar));
        row->addStretch(1);
        row->addWidget(actionButton(QStringLiteral("↓"), QStringLiteral("mobileHide"), scale,
                                    actions.hide, bar));
        row->addStretch(1);
        QObject::connect(new PanForwarder(bar), &PanForwarder::panned, bar, onPan);
        return bar;
    };
}

} // namespace lv
