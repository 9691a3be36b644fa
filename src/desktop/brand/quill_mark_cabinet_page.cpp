/*
 * Shows the brand's web cabinet inside a page widget, with the system browser as the way out
 * whenever the embedded view cannot be used. openQuillMarkCabinet puts the page into the window's
 * tabs; the page builds its widgets first and then starts the web view in init(). A stacked layout
 * holds the spinner, the web view and the fall-back panel, and the result of the first load picks
 * which one replaces the spinner. m_ready and m_failed record that result, and at most one of them
 * becomes true. Each address, the first as well as later navigations, is sorted by
 * cabinetNavigation before the view may show it.
 */
#include "desktop/brand/quill_mark_cabinet_page.h"

#include "context/window_context.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "models/brand/brand_settings.h"
#include "models/common/common.h"
#include "platform/url_launcher.h"
#include "platform/web_view.h"
#include "reactive/registry.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace lv {

namespace {

Q_LOGGING_CATEGORY(lcCabinet, "lumivane.cabinet")

constexpr int kToolbarHeight = 44;
constexpr int kFallbackMaxWidth = 420;
// The brand's texts stay dark on the brand's light background, whatever the window's theme.
constexpr unsigned kCabinetText = 0xFF12161C;
// The text ink with alpha 0x26, that is 38 of 255 or about 15 percent. The grey below is the same
// ink at 0x99, 60 percent.
constexpr unsigned kCabinetLine = 0x2612161C;
constexpr unsigned kCabinetGrey = 0x9912161C;

enum class CabinetGlyph { accountFilled, accountOutlined, globe };

// Draws one glyph centred in box. All measures derive from the shorter side s, so the glyph keeps
// its proportions in a box that is not square. The painter is saved first and restored at the end,
// because the filled glyph changes the composition mode.
void paintCabinetGlyph(QPainter &painter, const QRectF &box, CabinetGlyph glyph,
                       const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // The stroke is a twelfth of the side but at least 1.4: a size of 48 gives 4, 18 gives 1.5,
    // and anything below about 16.8 gets the minimum so that the lines stay visible.
    QPen pen(color, std::max(1.4, s / 12));
    pen.setCapStyle(Qt::RoundCap);
    switch (glyph) {
    case CabinetGlyph::accountFilled:
    case CabinetGlyph::accountOutlined: {
        const double r = s * 0.45;
        const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
        // The head and shoulders inside the circle.
        const QRectF head(c.x() - r * 0.33, c.y() - r * 0.6, r * 0.66, r * 0.66);
        QPainterPath shoulders;
        shoulders.moveTo(c.x() - r * 0.62, c.y() + r * 0.62);
        shoulders.cubicTo(c.x() - r * 0.5, c.y() + r * 0.1, c.x() + r * 0.5, c.y() + r * 0.1,
                          c.x() + r * 0.62, c.y() + r * 0.62);
        if (glyph == CabinetGlyph::accountFilled) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(circle);
            // The figure is cut out, so that a tinted icon keeps it.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            // Clear mode makes the covered pixels transparent whatever the colour, so black here
            // only stands for a brush that is present. The target therefore needs an alpha
            // channel.
            painter.setBrush(Qt::black);
            painter.drawEllipse(head);
            QPen cut(Qt::black, pen.widthF());
            cut.setCapStyle(Qt::RoundCap);
            painter.setPen(cut);
            // The shoulder curve is an open path. With the brush still set, drawPath would fill
            // the area under it and erase that too, not just the stroke.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(shoulders);
        } else {
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // The stroke is centred on its path, so the circle shrinks by half the pen width. The
            // outline then ends at the same outer radius as the filled glyph.
            painter.drawEllipse(circle.adjusted(pen.widthF() / 2, pen.widthF() / 2,
                                                -pen.widthF() / 2, -pen.widthF() / 2));
            painter.drawEllipse(head);
            painter.drawPath(shoulders);
        }
        break;
    }
    case CabinetGlyph::globe: {
        const double r = s * 0.45;
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c, r, r);
        // The narrow ellipse is the globe's pair of meridians; the two lines after it add the
        // equator and the axis.
        painter.drawEllipse(c, r * 0.42, r);
        painter.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
        break;
    }
    }
    painter.restore();
}

QPixmap cabinetPixmap(CabinetGlyph glyph, const QColor &color, int size)
{
    // Twice the pixels at a device pixel ratio of 2: a size of 18 gives 36 by 36 pixels that still
    // measure 18 in layout. The ratio is set before the painter opens, so drawing uses the logical
    // 0 to size coordinates.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap has undefined contents, so it has to be cleared before a glyph that leaves
    // parts unpainted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintCabinetGlyph(painter, QRectF(0, 0, size, size), glyph, color);
    return pixmap;
}

QLabel *glyphLabel(CabinetGlyph glyph, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(cabinetPixmap(glyph, color, size));
    label->setFixedSize(size, size);
    return label;
}

QPushButton *textButton(const QString &text, const QColor &color, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px "
                                         "10px; background: transparent; border-radius: 6px; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(color.name(), QColor(kCabinetLine).name(QColor::HexArgb)));
    return button;
}

// A ring that turns while the cabinet loads.
class CabinetSpinner : public QWidget
{
public:
    explicit CabinetSpinner(const QColor &color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        // Twelve steps of 30 degrees at 80 ms each make one turn in 960 ms. The timer is a child
        // of the widget and ends with it.
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        timer->start(80);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_color, 3, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The negated
        // angle makes the ring turn clockwise, and 270 * 16 draws three quarters of it.
        painter.drawArc(ring, -m_angle * 16, 270 * 16);
    }

private:
    QColor m_color;
    int m_angle = 0;
};

} // namespace

// The brand test comes first because a brand address is a web address as well; in the other order
// it would be sent to the browser instead of the view.
CabinetNavigation cabinetNavigation(const QUrl &url)
{
    if (isAllowedBrandUrl(url))
        return CabinetNavigation::follow;
    if (platform::UrlLauncher::isWebUrl(url))
        return CabinetNavigation::browser;
    return CabinetNavigation::refuse;
}

QuillMarkCabinetPage::QuillMarkCabinetPage(WindowContext &context, QString url, QString title,
                                           QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_url(std::move(url))
    , m_title(std::move(title))
{
    setObjectName(QLatin1String(kQuillMarkCabinetKey));
    // Read once while building: the toolbar, the spinner and the fall-back button keep this accent
    // for the life of the page.
    const QColor accent = MyTheme::of(this).primary;
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor::fromRgba(kBackground));
    setPalette(background);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("cabinetToolbar"));
    toolbar->setFixedHeight(kToolbarHeight);
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(14, 0, 10, 0);
    bar->setSpacing(8);
    bar->addWidget(glyphLabel(CabinetGlyph::accountFilled, accent, 20, toolbar));
    auto *titleLabel = new QLabel(m_title, toolbar);
    // The title comes from the caller, so it is shown literally and not interpreted as rich text.
    titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kCabinetText).name()));
    bar->addWidget(titleLabel);
    bar->addStretch(1);
    auto *reloadButton = textButton(QStringLiteral("Обновить"), accent, toolbar);
    reloadButton->setObjectName(QStringLiteral("cabinetReload"));
    connect(reloadButton, &QPushButton::clicked, this, &QuillMarkCabinetPage::reload);
    bar->addWidget(reloadButton);
    auto *browserButton = textButton(QStringLiteral("В браузере"), accent, toolbar);
    browserButton->setObjectName(QStringLiteral("cabinetOpenExternal"));
    connect(browserButton, &QPushButton::clicked, this, &QuillMarkCabinetPage::openExternal);
    bar->addWidget(browserButton);
    column->addWidget(toolbar);
    auto *line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    // fromRgba keeps the alpha of the constant, which the QColor constructor taking a QRgb
    // ignores.
    linePalette.setColor(QPalette::Window, QColor::fromRgba(kCabinetLine));
    line->setPalette(linePalette);
    column->addWidget(line);
    // Under the toolbar, so that it is seen whether the cabinet still loads, shows or failed.
    m_browserNotice = new QLabel(this);
    m_browserNotice->setObjectName(QStringLiteral("cabinetBrowserNotice"));
    m_browserNotice->setTextFormat(Qt::PlainText);
    m_browserNotice->setAlignment(Qt::AlignCenter);
    m_browserNotice->setWordWrap(true);
    // The notice carries the address to open by hand, so the user must be able to select and copy
    // it.
    m_browserNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_browserNotice->setContentsMargins(14, 8, 14, 8);
    m_browserNotice->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kCabinetText).name()));
    m_browserNotice->hide();
    column->addWidget(m_browserNotice);

    auto *area = new QWidget(this);
    m_stack = new QStackedLayout(area);
    // The first widget added to an empty stacked layout becomes the current one, so the page
    // starts on the spinner without selecting it.
    m_spinner = new CabinetSpinner(accent, area);
    m_spinner->setObjectName(QStringLiteral("cabinetSpinner"));
    m_stack->addWidget(m_spinner);

    // The fall-back panel: the browser instead of the embedded view.
    m_fallback = new QWidget(area);
    m_fallback->setObjectName(QStringLiteral("cabinetFallback"));
    auto *fallbackOuter = new QHBoxLayout(m_fallback);
    auto *panel = new QWidget(m_fallback);
    panel->setMaximumWidth(kFallbackMaxWidth);
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setSpacing(10);
    panelColumn->addStretch(1);
    panelColumn->addWidget(
        glyphLabel(CabinetGlyph::globe, QColor::fromRgba(kCabinetGrey), 48, panel), 0,
        Qt::AlignHCenter);
    for (const char *text :
         {"Не удалось открыть встроенный кабинет.", "Откройте его во внешнем браузере."}) {
        auto *label = new QLabel(QString::fromUtf8(text), panel);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kCabinetText).name()));
        panelColumn->addWidget(label);
    }
    m_fallbackError = new QLabel(panel);
    m_fallbackError->setObjectName(QStringLiteral("cabinetError"));
    m_fallbackError->setTextFormat(Qt::PlainText);
    m_fallbackError->setAlignment(Qt::AlignCenter);
    m_fallbackError->setWordWrap(true);
    QFont small = m_fallbackError->font();
    // Scales the label's own font, so a 10 point font becomes 8.5 points.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_fallbackError->setFont(small);
    m_fallbackError->setStyleSheet(
        QStringLiteral("color: %1;").arg(QColor::fromRgba(kCabinetGrey).name(QColor::HexArgb)));
    panelColumn->addWidget(m_fallbackError);
    auto *openButton = new QPushButton(QStringLiteral("Открыть личный кабинет"), panel);
    openButton->setObjectName(QStringLiteral("cabinetFallbackOpen"));
    openButton->setCursor(Qt::PointingHandCursor);
    openButton->setMinimumHeight(36);
    openButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: "
                                             "none; border-radius: 8px; padding: 6px 18px; }")
                                  .arg(accent.name()));
    connect(openButton, &QPushButton::clicked, this, &QuillMarkCabinetPage::openExternal);
    panelColumn->addWidget(openButton, 0, Qt::AlignHCenter);
    panelColumn->addStretch(1);
    fallbackOuter->addWidget(panel);
    m_stack->addWidget(m_fallback);
    column->addWidget(area, 1);

    // Has to come last: init() can fail at once, and setFailed() then uses the stack, the
    // fall-back panel and its error label.
    init();
}

platform::WebView *QuillMarkCabinetPage::webView() const
{
    return m_webView;
}

QuillMarkCabinetPage::~QuillMarkCabinetPage() = default;

// Starts the embedded view, or ends in the fall-back panel. An address outside the brand host
// fails with an empty text, which leaves the error label hidden; a view that cannot be created
// fails with the reason it reported.
void QuillMarkCabinetPage::init()
{
    const QUrl url(m_url);
    // Only the brand host is ever shown here, also for the first address.
    if (cabinetNavigation(url) != CabinetNavigation::follow) {
        setFailed(QString());
        return;
    }
    const QPointer<QuillMarkCabinetPage> self(this);
    QString unavailable;
    // The handler holds a QPointer and not a bare this, so a navigation asked for after the page
    // is gone is refused instead of reaching a destroyed object.
    m_webView = platform::WebView::create(
        [self](const QUrl &target, bool isMainFrame) {
            return self && self->allowNavigation(target, isMainFrame);
        },
        this, &unavailable);
    if (!m_webView) {
        // The browser instead, and why when the engine could not run here.
        qCDebug(lcCabinet) << "no web view: the cabinet opens in the browser";
        setFailed(unavailable);
        return;
    }
    m_webView->setObjectName(QStringLiteral("cabinetWebView"));
    m_stack->addWidget(m_webView);
    m_webView->setBackgroundColor(QColor::fromRgba(kBackground));
    // The first load decides between the view and the fall-back; later failures are the view's
    // own to show.
    connect(m_webView, &platform::WebView::loadFinished, this,
            [this](bool ok, const QString &errorText) {
                // Later results are ignored. This also covers a signal that still arrives between
                // setFailed() and the deferred deletion of the view.
                if (m_ready || m_failed)
                    return;
                qCDebug(lcCabinet).noquote()
                    << "first page" << (ok ? QStringLiteral("loaded") : "failed: " + errorText);
                if (!ok) {
                    setFailed(errorText);
                    return;
                }
                // Set before the view is shown; from here on reload() has an effect.
                m_ready = true;
                m_stack->setCurrentWidget(m_webView);
            });
    m_webView->load(url);
}

// Switches the page to the fall-back panel for good. It is called with or without a web view,
// since init() can fail before one exists. An empty text hides the error label, so no blank row is
// left in the panel.
void QuillMarkCabinetPage::setFailed(const QString &errorText)
{
    m_failed = true;
    m_errorText = errorText;
    m_fallbackError->setText(errorText);
    m_fallbackError->setVisible(!errorText.isEmpty());
    m_stack->setCurrentWidget(m_fallback);
    if (m_webView) {
        // The view is let go of: a failed page stays failed until its tab is opened again.
        m_webView->hide();
        // Deferred, because this can run inside the view's own loadFinished signal, where deleting
        // it directly would destroy the sender. The QPointer becomes null once the view is gone.
        m_webView->deleteLater();
    }
}

// Answers true only for addresses the view may show itself. For other web addresses the answer is
// false and the main frame's target is launched in the browser as a side effect; a frame inside
// the page is just stopped.
bool QuillMarkCabinetPage::allowNavigation(const QUrl &url, bool isMainFrame)
{
    switch (cabinetNavigation(url)) {
    case CabinetNavigation::follow:
        return true;
    case CabinetNavigation::browser:
        // Only what the user follows leaves for the browser, not a frame inside the page.
        if (isMainFrame)
            platform::UrlLauncher::launch(url);
        return false;
    case CabinetNavigation::refuse:
        // Logs the scheme alone, which keeps the rest of the address out of the log.
        if (isMainFrame)
            qCDebug(lcCabinet) << "refused a navigation to scheme" << url.scheme();
        return false;
    }
    // Reached only by a value outside the three enumerators; it refuses as well.
    return false;
}

void QuillMarkCabinetPage::reload()
{
    // m_ready stays false while the first page loads and after a failure, so the button does
    // nothing in both cases.
    if (m_ready && m_webView)
        m_webView->reload();
}

void QuillMarkCabinetPage::openExternal()
{
    // Starts from the address the page was opened with, not from where the user has navigated
    // since.
    const QUrl address = browserAddress(QUrl(m_url));
    const bool opened = platform::UrlLauncher::launch(address);
    // A successful start also clears the notice left by an earlier failed one.
    m_browserNotice->setText(opened ? QString() : browserFailedText(m_context, address));
    m_browserNotice->setVisible(!opened);
}

QString browserFailedText(WindowContext &context, const QUrl &address)
{
    // The line break and the address are added after translating, so the looked-up text is the
    // fixed sentence alone.
    return translate(context, QStringLiteral("Не удалось запустить браузер. Откройте адрес "
                                             "вручную:")) +
           QLatin1Char('\n') + address.toString();
}

void openQuillMarkCabinet(WindowContext &context, const QString &title, const QString &url)
{
    // An empty url stands for the cabinet's start page on the brand host.
    const QString address =
        url.isEmpty() ? brandUrl(QLatin1String(kQuillMarkCabinetPath)).toString() : url;
    const auto controller = context.registry().tryFind<DesktopTabController>();
    // Without tabs there is no page to show a notice, so the address goes straight to the browser
    // and the title is not used.
    if (!controller) {
        platform::UrlLauncher::launch(browserAddress(QUrl(address)));
        return;
    }
    TabInfo tab;
    // One key for every cabinet address, so the start page and the tariffs share a single tab.
    tab.key = QLatin1String(kQuillMarkCabinetKey);
    tab.label = title;
    tab.selectedIcon = QIcon(cabinetPixmap(CabinetGlyph::accountFilled, Qt::black, 18));
    tab.unselectedIcon = QIcon(cabinetPixmap(CabinetGlyph::accountOutlined, Qt::black, 18));
    tab.closable = true;
    // A page only for a tab that is not open yet: an open cabinet keeps what it shows.
    bool open = false;
    for (const TabInfo &existing : controller->tabs())
        open = open || existing.key == tab.key;
    // Building a page starts a load at once, so none is made for a key that is already there; the
    // tab then goes to the controller without a page. A new page has no parent yet and is handed
    // over with its tab.
    if (!open)
        tab.page = new QuillMarkCabinetPage(context, address, title);
    controller->add(std::move(tab));
}

} // namespace lv
