/*
 * Draws self-dismissing messages over a window's content. The free functions find the window's
 * top-level widget and create a Toast on the heap as its child; the toast places, raises and shows
 * itself in its constructor and is deleted by its own timer, by a click if allowed, by a later
 * single toast or with its host. An event filter on the host runs place() again on resize, and
 * setText() does the same, since the geometry depends on both host and text.
 */
#include "ui/overlays/toast.h"

#include "context/window_context.h"
#include "models/common/common.h"
#include "ui/theme.h"
#include "ui/widgets/language_follower.h"

#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTimer>

namespace lv {

namespace {
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;
constexpr int kSpinnerSide = 24;
constexpr int kSpinnerStepMs = 80;
const QColor kErrorForeground(0xFF, 0x52, 0x52);
} // namespace

Toast::Toast(QWidget *host, const QString &text, QPointF alignment, ToastOptions options)
    : QWidget(host)
    , m_text(options.loading ? QString() : text)
    , m_alignment(alignment)
    , m_options(options)
{
    // The base constructor has already made this toast a child of host, so the search finds it too
    // and it must be left out. Earlier ones are deleted at once, before the new one is shown.
    if (m_options.single) {
        for (Toast *earlier : host->findChildren<Toast *>(Qt::FindDirectChildrenOnly))
            if (earlier != this && earlier->m_options.single)
                delete earlier;
    }
    if (!m_options.closeOnClick)
        setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    host->installEventFilter(this);
    place();
    raise();
    show();
    // A negative duration counts as 0 and removes the toast on the next pass of the event loop.
    // The toast is the timer's context, so the call is dropped if it is deleted earlier.
    QTimer::singleShot(std::max(0, m_options.durationMs), this, &QObject::deleteLater);
    if (m_options.loading) {
        auto *spin = new QTimer(this);
        connect(spin, &QTimer::timeout, this, [this] {
            // 30 degrees every 80 ms makes a full turn in 12 steps, or 960 ms.
            m_spinnerAngle = (m_spinnerAngle + 30) % 360;
            update();
        });
        spin->start(kSpinnerStepMs);
    }
}

void Toast::setText(const QString &text)
{
    if (m_options.loading || text == m_text)
        return;
    m_text = text;
    place();
    update();
}

QFont Toast::toastFont() const
{
    QFont f = font();
    f.setPixelSize(kFontPixelSize);
    f.setWeight(QFont::Light);
    f.setUnderline(false);
    return f;
}

QRect Toast::textRect(int maxWidth) const
{
    const QFontMetrics metrics(toastFont());
    // The very tall rectangle leaves only the width as a limit for wrapping; max() keeps that
    // width positive in a host narrower than the padding.
    return metrics.boundingRect(QRect(0, 0, std::max(1, maxWidth), 100000), kTextFlags, m_text);
}

QSize Toast::sizeHint() const
{
    if (m_options.loading)
        return {kSpinnerSide + 2 * kHorizontalPadding, kSpinnerSide + 4 * kVerticalPadding};
    const int hostWidth = parentWidget() ? parentWidget()->width() : 400;
    const QRect text = textRect(hostWidth - 2 * kHorizontalPadding);
    return {text.width() + 2 * kHorizontalPadding, text.height() + 2 * kVerticalPadding};
}

void Toast::place()
{
    const QWidget *host = parentWidget();
    const QSize size = sizeHint().boundedTo(host->size());
    // The alignment is mapped onto the free space: with a host height of 600, a toast height of 40
    // and a vertical alignment of 0.8, the top edge lands at 560 * 1.8 / 2 = 504.
    const double x = (host->width() - size.width()) * (1.0 + m_alignment.x()) / 2.0;
    const double y = (host->height() - size.height()) * (1.0 + m_alignment.y()) / 2.0;
    setGeometry(QRect(QPoint(qRound(x), qRound(y)), size));
}

bool Toast::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        // ChildAdded arrives while the new child is still being set up, so raise() is queued until
        // control is back in the event loop.
        if (event->type() == QEvent::Resize)
            place();
        else if (event->type() == QEvent::ChildAdded)
            // Stay above content added while the toast shows.
            QTimer::singleShot(0, this, &QWidget::raise);
    }
    return QWidget::eventFilter(watched, event);
}

void Toast::paintEvent(QPaintEvent *)
{
    // Read on every paint, so a toast follows a theme switch of its window.
    const ColorThemeExtension &colors = MyTheme::color(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(box, colors.toastBackground);
    const QColor foreground = m_options.error ? kErrorForeground : colors.toastForeground;
    if (m_options.loading) {
        // The start angle is negated below so that the ring turns clockwise; 270 of 360 degrees
        // are drawn, and the open quarter makes the turning visible.
        QRectF ring(0, 0, kSpinnerSide, kSpinnerSide);
        ring.moveCenter(QRectF(rect()).center());
        painter.setPen(QPen(foreground, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise.
        painter.drawArc(ring, -m_spinnerAngle * 16, 270 * 16);
        return;
    }
    painter.setPen(foreground);
    painter.setFont(toastFont());
    // Drawn as plain text: nothing in it is taken as markup.
    painter.drawText(rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding,
                                     -kVerticalPadding),
                     kTextFlags, m_text);
}

void Toast::mousePressEvent(QMouseEvent *event)
{
    if (!m_options.closeOnClick) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Hidden at once, because the deletion waits for the event loop.
    hide();
    deleteLater();
}

void showToast(WindowContext &context, const QString &text, QPointF alignment)
{
    QWidget *window = context.window();
    if (!window)
        return;
    new Toast(window, text, alignment);
}

void showToast(WindowContext &context, const QString &text, const ToastOptions &options,
               QPointF alignment)
{
    QWidget *window = context.window();
    if (!window)
        return;
    new Toast(window, text, alignment, options);
}

Toast *showTranslatedToast(WindowContext &context,
                           std::function<QString(WindowContext &context)> text)
{
    QWidget *window = context.window();
    if (!window || !text)
        return nullptr;
    auto *toast = new Toast(window, text(context), kToastAlignment);
    // The callback can run long after this call, so it watches the context weakly; once that is
    // gone, the toast keeps its last text.
    const QPointer<WindowContext> owner(&context);
    onLanguageChange(toast, [toast, owner, text] {
        if (owner)
            toast->setText(text(*owner));
    });
    return toast;
}

void onCopyFingerprint(WindowContext &context, const QString &fingerprint)
{
    if (fingerprint.isEmpty()) {
        showTranslatedToast(context, [](WindowContext &window) {
            return translate(window, QStringLiteral("no fingerprints"));
        });
        return;
    }
    QGuiApplication::clipboard()->setText(fingerprint);
    showTranslatedToast(context, [fingerprint](WindowContext &window) {
        return fingerprint + QLatin1Char('\n') + translate(window, QStringLiteral("Copied"));
    });
}

} // namespace lv
