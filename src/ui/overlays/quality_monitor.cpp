/*
 * Shows a small translucent table of connection figures and rebuilds it from scratch on each
 * refresh. refresh() pulls one snapshot from the source callback, drops the previous panel and, if
 * the snapshot asks to be shown, fills a new grid through row(), whose labels shrink their own
 * font to fit. m_panel doubles as the visibility state: while it is null the widget has no size,
 * paintEvent() draws nothing and valueOf() returns an empty string.
 */
#include "ui/overlays/quality_monitor.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lv {

namespace {

constexpr int kBaseSize = 14;
constexpr int kMinSize = 12;
constexpr QRgb kPanelColour = 0xFFF3EFE6;
constexpr int kPanelAlpha = 150;

// A one-line text that shrinks to fit its width, not below 12 pixels.
class FittedLabel : public QLabel
{
public:
    FittedLabel(const QString &text, QColor colour, Qt::Alignment alignment, QWidget *parent)
        : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(alignment | Qt::AlignVCenter);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, colour);
        setPalette(pal);
        // The text must not ask for width, or a long value would widen its column instead of
        // shrinking to the share the column stretch gives it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Tries 14, 13 and then 12 pixels and stops at the first size that fits; 12 is kept even if
    // the text is still too wide. With a width of zero there is nothing to measure against and 14
    // stays.
    void fit()
    {
        QFont f = font();
        int size = kBaseSize;
        f.setPixelSize(size);
        while (size > kMinSize && width() > 0 &&
               QFontMetricsF(f).horizontalAdvance(text()) > width()) {
            --size;
            f.setPixelSize(size);
        }
        setFont(f);
    }
};

} // namespace

QualityMonitor::QualityMonitor(std::function<QualityMonitorSnapshot()> source, QWidget *parent)
    : QWidget(parent)
    , m_source(std::move(source))
{
    setObjectName(QStringLiteral("QualityMonitor"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(kMaxWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    refresh();
}

QString QualityMonitor::delayText(const QualityMonitorSnapshot &data)
{
    if (!data.delay)
        return QStringLiteral("-");
    // Removing blanks and zeros leaves nothing when the rate is missing or zero: "0 0" becomes
    // empty and gives "0", while "30 0" leaves "3" and gives the delay.
    QString fps = data.fps.value_or(QString());
    fps.remove(QLatin1Char(' ')).remove(QLatin1Char('0'));
    return fps.isEmpty() ? QStringLiteral("0") : *data.delay;
}

void QualityMonitor::refresh()
{
    if (m_panel) {
        // Deletion waits for the event loop, so the old panel is hidden at once and forgotten,
        // which keeps row() and valueOf() off its labels.
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    const QualityMonitorSnapshot data = m_source ? m_source() : QualityMonitorSnapshot();
    if (!data.show) {
        setFixedSize(0, 0);
        update();
        return;
    }
    setMinimumSize(0, 0);
    setMaximumSize(kMaxWidth, QWIDGETSIZE_MAX);
    m_panel = new QWidget(this);
    auto *grid = new QGridLayout(m_panel);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Label and value take 8 parts each, with a 1-part gap between them.
    grid->setColumnStretch(0, 8);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 8);
    layout()->addWidget(m_panel);

    const auto orDash = [](const std::optional<QString> &v) {
        return v ? *v : QStringLiteral("-");
    };
    row(QStringLiteral("Speed"), orDash(data.speed));
    row(QStringLiteral("FPS"), orDash(data.fps));
    row(QStringLiteral("Delay"), delayText(data) + QStringLiteral("ms"), QColor(Qt::green));
    row(QStringLiteral("Target Bitrate"), orDash(data.targetBitrate) + QStringLiteral("kb"));
    row(QStringLiteral("Codec"), orDash(data.codecFormat));
    row(QStringLiteral("Chroma"), orDash(data.chroma));
    setFixedSize(QSize(kMaxWidth, m_panel->sizeHint().height()));
    update();
}

void QualityMonitor::row(const QString &label, const QString &value, QColor colour)
{
    auto *grid = static_cast<QGridLayout *>(m_panel->layout());
    // An empty QGridLayout already reports one row, so the first call has to check cell (0, 0) to
    // use row 0; later calls append at rowCount().
    const int r = grid->rowCount() == 1 && !grid->itemAtPosition(0, 0) ? 0 : grid->rowCount();
    auto *name = new FittedLabel(label, QColor::fromRgba(kLabelColour), Qt::AlignRight, m_panel);
    name->setObjectName(QStringLiteral("label"));
    auto *shown = new FittedLabel(value, colour, Qt::AlignLeft, m_panel);
    shown->setObjectName(QStringLiteral("value:") + label);
    grid->addWidget(name, r, 0);
    grid->addWidget(shown, r, 2);
}

QString QualityMonitor::valueOf(const QString &label) const
{
    if (!m_panel)
        return {};
    auto *value = m_panel->findChild<QLabel *>(QStringLiteral("value:") + label);
    return value ? value->text() : QString();
}

void QualityMonitor::paintEvent(QPaintEvent *)
{
    if (!m_panel)
        return;
    QPainter p(this);
    QColor background = QColor::fromRgba(kPanelColour);
    background.setAlpha(kPanelAlpha);
    p.fillRect(rect(), background);
}

} // namespace lv
