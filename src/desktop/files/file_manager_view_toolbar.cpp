// The toolbar of a file pane: the title row, the navigation row with the location bar (crumbs,
// editable path, search field) and the action row with the file actions and the transfer button.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/files/file_manager_view.h"
#include "desktop/files/ink_label.h"
#include "desktop/menus/menu_button.h"
#include "desktop/menus/menu_entry_button.h"
#include "desktop/menus/menu_entry_divider.h"
#include "desktop/menus/menu_entry_switch.h"
#include "desktop/menus/popup_menu_route.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/tabbar_glyphs.h"
#include "desktop/widgets/tabbar_theme.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/common/text_editing_controller.h"
#include "models/files/file_controller.h"
#include "models/files/file_fetcher.h"
#include "models/files/file_list_model.h"
#include "models/files/file_model.h"
#include "models/session/ffi.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/session_dialog_parts.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"
#include "ui/widgets/app_images.h"
#include "ui/widgets/focus_ring.h"

#include <QCursor>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <chrono>

namespace lv {

namespace {

// The leading byte is the alpha, so the faint accent is the accent's own colour at 0xAA, 170 of
// 255. Such a value has to go through QColor::fromRgba(): the QColor constructor that takes a QRgb
// ignores the alpha and would paint the faint accent solid.
constexpr QRgb kToolAccent = 0xFFB8892A;
constexpr QRgb kToolAccentFaint = 0xAAB8892A;
constexpr QRgb kMutedLight = 0xFFE8E2D4;
constexpr QRgb kMutedDark = 0xFF4A5563;
constexpr int kToolIcon = 18;
constexpr int kToolButton = 30;
// How often an empty platform answer is asked again.
constexpr std::chrono::milliseconds kPlatformRetryInterval{1000};

// An asset's picture at twice its size on screen in one colour, read and tinted once per file,
// size and colour: a pane's toolbar repaints often (hover, selection, the busy turn), and reading
// the drawing anew at every paint made the file-transfer window slow to draw.
const QPixmap &tintedPicture(const QString &file, int size, const QColor &ink)
{
    // One cache serves every pane and is never emptied; it holds one picture per file, size and
    // colour asked for. There is no lock, so it belongs to the GUI thread. The reference handed
    // back points into the hash, and a later insert may move its contents: use it before asking
    // for another picture, as both paint methods here do.
    static QHash<QString, QPixmap> cache;
    // The arrow at 18 pixels in kMutedLight gets the key "arrow.svg@18#ffe8e2d4". The separators
    // keep the three parts from running into each other, and rgba() includes the alpha, so two
    // strengths of one colour are two pictures.
    const QString key = file + QLatin1Char('@') + QString::number(size) + QLatin1Char('#') +
                        QString::number(ink.rgba(), 16);
    auto it = cache.find(key);
    // An 18 pixel icon is rendered at 36 by 36 and drawn back into 18 logical pixels, which keeps
    // it sharp on a screen with a scale factor of two.
    if (it == cache.end())
        it = cache.insert(
            key, ColorFilter{ink}.apply(QIcon(assetPath(file)).pixmap(size * 2, size * 2)));
    return *it;
}

// A monochrome picture of the assets, tinted when painted (so it follows the theme), turned by
// quarter turns, faded while its button is disabled.
class PaneIcon : public QWidget
{
public:
    PaneIcon(QString file, int quarterTurns, std::optional<QColor> colour = {},
             int size = kToolIcon, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_file(std::move(file))
        , m_turns(quarterTurns)
        , m_colour(colour)
        , m_size(size)
    {
        setFixedSize(size, size);
        // The icon lies on top of its button; without this it would take the hover and the clicks
        // meant for the button beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setFile(const QString &file)
    {
        m_file = file;
        update();
    }
    // An unset colour is not a fixed default: the theme's own ink is looked up at each paint.
    // Passing nullopt therefore puts an icon that was given a colour back to following the theme.
    void setColour(std::optional<QColor> colour)
    {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QColor ink = m_colour.value_or(TabbarTheme::of(this).labelSelected);
        const QPixmap &tinted = tintedPicture(m_file, m_size, ink);
        if (parentWidget() && !parentWidget()->isEnabled())
            p.setOpacity(0.35);
        // The origin moves to the middle of the widget first, so the turn is about the icon's own
        // centre and the square target still covers the widget. QPainter turns clockwise: a
        // picture that points right points left after two quarter turns (the Back button) and up
        // after three (Parent directory).
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(90.0 * m_turns);
        p.drawPixmap(QRectF(-m_size / 2.0, -m_size / 2.0, m_size, m_size), tinted,
                     QRectF(tinted.rect()));
    }

private:
    QString m_file;
    int m_turns;
    std::optional<QColor> m_colour;
    int m_size;
};

// Takes the tooltip untranslated and translates it itself. A caller that has to change the picture
// later, as the search button does, passes iconOut and gets the icon; for the others the icon is
// simply part of the button.
MenuButton *toolButton(WindowContext &context, const QString &file, const QString &tooltip,
                       int quarterTurns, QWidget *parent, PaneIcon **iconOut = nullptr)
{
    auto *icon = new PaneIcon(file, quarterTurns);
    if (iconOut)
        *iconOut = icon;
    // The pane's card shows through; the pointer darkens it a little in either theme.
    auto *button = new MenuButton(Qt::transparent, QColor(128, 128, 128, 48), icon,
                                  translate(context, tooltip), {}, parent);
    // The name is what precedes the first dot, so "refresh.svg" gives "refreshButton". Back and
    // Parent directory share arrow.svg and would both be "arrowButton", so their caller sets names
    // of its own afterwards.
    button->setObjectName(file.section(QLatin1Char('.'), 0, 0) + QStringLiteral("Button"));
    button->setFixedSize(kToolButton, kToolButton);
    button->setCursor(Qt::PointingHandCursor);
    FocusRing::attach(button, 8);
    return button;
}

// The transfer button: the accent with the text and an arrow towards the other pane.
class TransferButton : public QPushButton
{
public:
    TransferButton(QString text, bool isLocal, QWidget *parent)
        : QPushButton(parent)
        , m_text(std::move(text))
        , m_isLocal(isLocal)
    {
        setObjectName(isLocal ? QStringLiteral("sendButton") : QStringLiteral("receiveButton"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(kToolButton);
        FocusRing::attach(this, kRadius);
    }
    // Changes the painting only. Whether the button can be pressed is set apart from this, by
    // updateActions().
    void setHasSelection(bool has)
    {
        m_hasSelection = has;
        update();
    }
    QSize sizeHint() const override
    {
        // The painted content is the text, a gap of 6 and the icon of 18, so the 34 here leaves 28
        // to spare. For a text 40 pixels wide the hint is 92 and the content 64, and paintEvent()
        // starts drawing at (92 - 64) / 2 = 14. A change to the gap or the icon must be made in
        // both places.
        return QSize(fontMetrics().horizontalAdvance(m_text) + kToolIcon + 34, kToolButton);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        p.fillPath(shape, QColor::fromRgba(m_hasSelection ? kToolAccent : kToolAccentFaint));
        const bool dark = MyTheme::of(this).dark;
        const QColor ink =
            m_hasSelection ? QColor(Qt::white) : QColor::fromRgba(dark ? kMutedDark : kMutedLight);
        const QPixmap &arrow = tintedPicture(QStringLiteral("arrow.svg"), kToolIcon, ink);
        const int textWidth = fontMetrics().horizontalAdvance(m_text);
        const int total = textWidth + 6 + kToolIcon;
        int x = (width() - total) / 2;
        p.setPen(ink);
        // Draws the arrow centred on its own square, which is what lets it be turned on the spot.
        // The saved painter state is restored so that the shift and the turn do not carry over to
        // the text, which on the remote side is drawn after the arrow.
        const auto drawArrow = [&](int left, bool turned) {
            p.save();
            p.translate(left + kToolIcon / 2.0, height() / 2.0);
            if (turned)
                p.rotate(180);
            p.drawPixmap(QRectF(-kToolIcon / 2.0, -kToolIcon / 2.0, kToolIcon, kToolIcon), arrow,
                         QRectF(arrow.rect()));
            p.restore();
        };
        // Both sides fill the same total width from x on; only the order differs. The local pane
        // has the text and then the arrow pointing right, the remote pane the arrow turned to the
        // left and then the text.
        if (m_isLocal) {
            p.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter, m_text);
            drawArrow(x + textWidth + 6, false);
        } else {
            drawArrow(x, true);
            p.drawText(QRect(x + kToolIcon + 6, 0, textWidth, height()), Qt::AlignVCenter, m_text);
        }
    }

private:
    static constexpr int kRadius = 8;
    QString m_text;
    bool m_isLocal;
    bool m_hasSelection = false;
};

// The platform badge: a square in the accent colour, a spinner while the platform is not known.
class PlatformBadge : public QWidget
{
public:
    explicit PlatformBadge(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("platformBadge"));
        setFixedSize(32, 32);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
    }
    // Each call with a platform adds a picture to the layout and removes none, so it is meant to
    // be given one answer: loadPlatform() ends after its first. The picture of 24 pixels exactly
    // fills the 32 pixel badge inside its margins of 4.
    void setPlatform(const QString &platform)
    {
        m_platform = platform;
        if (!platform.isEmpty())
            layout()->addWidget(getPlatformImage(platform, 24, this));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, QColor::fromRgba(kToolAccent));
        if (!m_platform.isEmpty())
            return;
        // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc starts at twelve o'clock and runs through 270 degrees, which leaves the upper right
        // quarter open.
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(9, 9, 14, 14), 90 * 16, 270 * 16);
    }

private:
    QString m_platform;
};

// Empties the layout; its widgets are handed back, still standing, for discardWidgets().
QList<QWidget *> takeWidgets(QLayout *layout)
{
    QList<QWidget *> widgets;
    // takeAt() hands over the layout item, which has to be deleted here; deleting it leaves the
    // widget it pointed to alive. A stretch has no widget, so it ends with its item and does not
    // appear in the list.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            widgets << w;
        delete item;
    }
    return widgets;
}

// Deletion waits for the event loop, so a widget whose own signal is still being handled outlives
// its handler.
void discardWidgets(const QList<QWidget *> &widgets)
{
    for (QWidget *w : widgets) {
        // Gone from the screen at once: until it is deleted it would still paint where it stood,
        // over what takes its place.
        w->hide();
        w->deleteLater();
    }
}

// The menu's items, each holding on to the entries: they live as long as the menu shows them.
QList<PopupMenuItem> menuItemsKeepingEntries(const MenuEntries &entries, const MenuConfig &config)
{
    QList<PopupMenuItem> items;
    for (PopupMenuItem item : buildMenuItems(entries, config)) {
        // The original builder is copied out before item.child is overwritten, since the new
        // function calls it. The captured entries are not used inside: holding the copy is the
        // whole point, as the list made by the caller may be gone by the time the menu builds or
        // runs an item.
        auto child = item.child;
        item.child = [child, entries](PopupMenuScope &scope, QWidget *parent) -> QWidget * {
            return child ? child(scope, parent) : nullptr;
        };
        items << item;
    }
    return items;
}

} // namespace

// Defined here and not in the header, where QAbstractButton is only declared: the conversion to
// QWidget needs the complete class.
QWidget *FileManagerView::transferButton() const
{
    return m_transferButton;
}

// Builds the rows from top to bottom, each setting the members it owns. updateLocationBar(),
// updateActions() and rebuildCrumbs() return at once while their widgets are still null, so a call
// that comes before the toolbar is complete does no harm.
QWidget *FileManagerView::headTools()
{
    auto *tools = new QWidget(this);
    tools->setObjectName(QStringLiteral("headTools"));
    auto *column = new QVBoxLayout(tools);
    column->setContentsMargins(4, 6, 4, 6);
    column->setSpacing(6);
    column->addWidget(buildTitleRow());
    column->addWidget(buildNavigationRow());
    column->addWidget(buildActionRow());
    return tools;
}

QWidget *FileManagerView::buildTitleRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(10);
    auto *badge = new PlatformBadge(row);
    m_platformBadge = badge;
    layout->addWidget(badge);
    auto *title = new InkLabel(translate(m_context, isLocal() ? QStringLiteral("Local Computer")
                                                              : QStringLiteral("Remote Computer")),
                               row);
    title->setObjectName(QStringLiteral("paneTitle"));
    QFont font = title->font();
    font.setPixelSize(16);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title, 1);
    // The session id is copied into the task, which then has no need of m_ffi during its later
    // rounds.
    if (m_ffi)
        reactive::spawn(loadPlatform(this, m_ffi->sessionId, !isLocal()), "pane platform");
    return row;
}

// Static, with a guarded pointer passed by value: the task can outlast the pane, and a member
// coroutine would come back to a this that no longer exists. After each wait self has to be tested
// before anything of the pane is touched.
QCoro::Task<void> FileManagerView::loadPlatform(QPointer<FileManagerView> self, QUuid sessionId,
                                                bool isRemote)
{
    // The core may not know the platform yet (the peer's details come after the connection): an
    // empty answer is asked again while the pane lives, the badge spinning meanwhile.
    while (self && self->m_platformBadge) {
        // Declared inside the loop, so a call that throws leaves it empty and takes the same way
        // as an empty answer: wait, then ask again.
        QString platform;
        try {
            platform = co_await self->m_context.platformFFI().ffiBind().sessionGetPlatform(
                sessionId, isRemote);
        } catch (const std::exception &e) {
            qCDebug(lcFiles).noquote() << "session_get_platform failed, asked again: "
                                       << peerTextForLog(QString::fromUtf8(e.what()));
        }
        if (!self || !self->m_platformBadge)
            co_return;
        if (!platform.isEmpty()) {
            // The cast holds because buildTitleRow() stores nothing but a PlatformBadge here. The
            // header knows the member only as a QWidget, since the class is local to this source
            // file; the icon and transfer button casts further down rest on the same arrangement.
            static_cast<PlatformBadge *>(self->m_platformBadge)->setPlatform(platform);
            co_return;
        }
        // The pane may close during this wait too; the loop's condition looks at self again before
        // the next question is sent.
        co_await reactive::delay(kPlatformRetryInterval, self.data());
    }
}

QWidget *FileManagerView::buildNavigationRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *back = toolButton(m_context, QStringLiteral("arrow.svg"), QStringLiteral("Back"), 2, row);
    back->setObjectName(QStringLiteral("backButton"));
    // The selected entries belong to the folder being left, so they are dropped before the
    // controller moves.
    connect(back, &QAbstractButton::clicked, this, [this] {
        selectedItems().clear();
        m_controller.goBack();
    });
    auto *up = toolButton(m_context, QStringLiteral("arrow.svg"),
                          QStringLiteral("Parent directory"), 3, row);
    up->setObjectName(QStringLiteral("parentButton"));
    connect(up, &QAbstractButton::clicked, this, [this] {
        selectedItems().clear();
        m_controller.goToParentDirectory();
    });
    layout->addWidget(back);
    layout->addWidget(up);
    layout->addWidget(buildLocationBar(), 1);
    // Known only now: the first crumbs were made in place, before the bar joined this row.
    m_parentButton = up;
    // toolButton() writes through a PaneIcon pointer, while the member is a plain QWidget pointer
    // whose address would not fit, hence the detour through a local.
    PaneIcon *searchIcon = nullptr;
    m_searchButton = toolButton(m_context, QStringLiteral("search.svg"), QStringLiteral("Search"),
                                0, row, &searchIcon);
    m_searchIcon = searchIcon;
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    connect(m_searchButton, &QAbstractButton::clicked, this, &FileManagerView::onSearchOrClear);
    layout->addWidget(m_searchButton);
    auto *refresh = toolButton(m_context, QStringLiteral("refresh.svg"),
                               QStringLiteral("Refresh File"), 0, row);
    connect(refresh, &QAbstractButton::clicked, this,
            [this] { reactive::spawn(m_controller.refresh(), "refresh directory"); });
    layout->addWidget(refresh);
    // Has to come after the search button and its icon are stored: updateLocationBar() does
    // nothing without the button and uses the icon unchecked.
    updateLocationBar();
    return row;
}

QWidget *FileManagerView::buildLocationBar()
{
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("locationBar"));
    MyTheme::markCard(bar);
    bar->setFixedHeight(kToolButton);
    bar->installEventFilter(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 0, 2, 0);
    // The pages are chosen by index in updateLocationBar(): 0 is the row of crumbs, 1 the row with
    // the text field. The order of the two addWidget() calls below must match.
    m_locationStack = new QStackedWidget(bar);
    barLayout->addWidget(m_locationStack);

    m_breadRow = new QWidget;
    m_breadRow->setObjectName(QStringLiteral("breadRow"));
    m_breadRow->installEventFilter(this);
    auto *bread = new QHBoxLayout(m_breadRow);
    bread->setContentsMargins(0, 0, 0, 0);
    bread->setSpacing(0);
    m_crumbScroll = new QScrollArea(m_breadRow);
    m_crumbScroll->setFrameShape(QFrame::NoFrame);
    // The crumbs take the keys one by one; the strip around them has nothing of its own to do
    // with them, and would be a stop of Tab that shows nothing.
    m_crumbScroll->setFocusPolicy(Qt::NoFocus);
    // Switched off to the eye only: the hidden horizontal bar still holds the range and the
    // position, and all scrolling of the crumbs goes through it. With a resizable widget the strip
    // fills the view when it is short and keeps its minimum width when it is long, so crumbs
    // needing 500 pixels in a view of 320 give the bar a maximum of 180.
    m_crumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_crumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_crumbScroll->setWidgetResizable(true);
    m_crumbScroll->viewport()->setAutoFillBackground(false);
    m_crumbScroll->viewport()->installEventFilter(this);
    m_crumbStrip = new QWidget;
    m_crumbStrip->setObjectName(QStringLiteral("crumbStrip"));
    m_crumbStrip->setAutoFillBackground(false);
    m_crumbStrip->installEventFilter(this);
    auto *strip = new QHBoxLayout(m_crumbStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    m_crumbScroll->setWidget(m_crumbStrip);
    // The end the strip scrolls to is where the current folder's crumb lies as the strip is laid
    // out now: it moves whenever the strip or its view changes width.
    connect(m_crumbScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) {
                // While the scroll animation runs, its target is moved instead of the bar, because
                // the animation would overwrite a value set here at its next step. If the maximum
                // grows from 180 to 240 half way, the movement simply ends at 240. With no
                // animation left the bar jumps to the end directly.
                if (m_crumbsKeepEnd) {
                    if (m_crumbScrollAnimation)
                        m_crumbScrollAnimation->setEndValue(maximum);
                    else
                        m_crumbScroll->horizontalScrollBar()->setValue(maximum);
                }
                // A crumb that has the keys stays in sight, wherever the end went.
                if (QWidget *crumb = focusedCrumb(); crumb && m_crumbsKeepFocused)
                    m_crumbScroll->ensureWidgetVisible(crumb, 0, 0);
            });
    bread->addWidget(m_crumbScroll, 1);
    auto *dropDown = new ActionIcon(QString(), TabbarGlyph::dropDown, m_breadRow);
    dropDown->setObjectName(QStringLiteral("rootsButton"));
    connect(dropDown, &ActionIcon::tapped, this, &FileManagerView::showRootsMenu);
    bread->addWidget(dropDown);
    m_locationStack->addWidget(m_breadRow);

    auto *fieldRow = new QWidget;
    auto *field = new QHBoxLayout(fieldRow);
    field->setContentsMargins(2, 0, 0, 0);
    field->setSpacing(4);
    m_locationIcon = new PaneIcon(QStringLiteral("folder.svg"), 0, std::nullopt, 16, fieldRow);
    field->addWidget(m_locationIcon);
    m_locationField = new QLineEdit(fieldRow);
    m_locationField->setObjectName(QStringLiteral("locationField"));
    m_locationField->setFrame(false);
    m_locationField->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    m_locationField->installEventFilter(this);
    // textEdited reports only what the user types. textChanged would also fire when
    // updateLocationBar() fills the field, and so clear the selection each time the search opened.
    connect(m_locationField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_locationStatus == LocationStatus::fileSearchBar)
            onSearchText(text);
    });
    connect(m_locationField, &QLineEdit::returnPressed, this, [this] {
        reactive::spawn(m_controller.openDirectory(m_locationField->text()), "open directory");
    });
    field->addWidget(m_locationField, 1);
    m_locationStack->addWidget(fieldRow);
    // Comes last because it needs the strip and its layout. The Parent directory button is not
    // known yet, so this first set of crumbs is left in the Tab order in which it was created.
    rebuildCrumbs();
    return bar;
}

QList<FileManagerView::Crumb> FileManagerView::getPathBreadCrumbItems(const QString &path,
                                                                      bool isWindows)
{
    QList<Crumb> crumbs;
    // The label stays empty because this static function has no context to translate with;
    // rebuildCrumbs() sees isThisPC and supplies the text and the icon.
    if (isWindows && path == QLatin1String("/")) {
        crumbs.append({QString(), {QStringLiteral("/")}, true});
        return crumbs;
    }
    const QStringList segments = PathUtil::split(path, isWindows);
    // Each crumb carries every segment up to and including its own. From the segments C:, Users
    // and docs, the second crumb gets the label Users and the segments C: and Users, enough for
    // crumbPath() to rebuild its folder without the rest. No segments give no crumbs.
    for (qsizetype i = 0; i < segments.size(); ++i)
        crumbs.append({segments.at(i), segments.mid(0, i + 1), false});
    return crumbs;
}

// The reverse of the split: starts from an empty path and adds one segment at a time, leaving the
// separators to PathUtil::join(). An empty list gives an empty path.
QString FileManagerView::crumbPath(const QStringList &segments, bool isWindows)
{
    QString path;
    for (const QString &segment : segments)
        path = PathUtil::join(path, segment, isWindows);
    return path;
}

void FileManagerView::rebuildCrumbs()
{
    if (!m_crumbStrip)
        return;
    QLayout *strip = m_crumbStrip->layout();
    const bool isWindows = m_controller.options().isWindows;
    const QList<Crumb> crumbs = getPathBreadCrumbItems(m_controller.directory().path, isWindows);
    // A new listing of the same folder (every finished job refreshes both panes) keeps the crumbs
    // as they stand.
    if (m_shownCrumbs && *m_shownCrumbs == crumbs)
        return;
    // The member is an optional so that the first build always goes ahead, even when the path
    // yields no crumbs at all; an empty list as the starting value would compare equal and skip
    // it. The comparison covers label, segments and isThisPC.
    m_shownCrumbs = crumbs;
    // The strip of a new folder starts where it stands, with no crumb of the user's to keep.
    m_crumbsKeepFocused = false;
    // The keys stay in the strip when their crumb goes with the folder it stood for (the crumb
    // just activated, mostly): hiding it first would hand them to whatever follows in the window.
    QWidget *focused = focusedCrumb();
    // Read now, while the old crumb still has the focus: once the focus moves, what its ring
    // showed is lost. The answer picks the focus reason given to the new crumb near the end.
    const FocusRing *focusedRing = FocusRing::of(focused);
    const bool ringShown = focusedRing && focusedRing->shows();
    // From here on the old crumbs are out of the layout but still visible and focused. That order
    // is needed: focusedCrumb() finds a crumb through the layout and would now return null, and
    // hiding the old ones waits until a new crumb has taken the focus.
    const QList<QWidget *> left = takeWidgets(strip);
    QList<QWidget *> made;
    for (qsizetype i = 0; i < crumbs.size(); ++i) {
        const Crumb crumb = crumbs.at(i);
        auto *button = new QPushButton(m_crumbStrip);
        button->setObjectName(QStringLiteral("crumb"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // No min-width in the sheet: it would become the button's minimum size and let the strip
        // squeeze crumbs to their padding instead of scrolling; the sheet sets no default minimum.
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; "
                                             "padding: 0 4px; }"));
        FocusRing::attach(button, 4);
        // Reached by Tab while scrolled out of the strip, it comes into sight.
        button->installEventFilter(this);
        if (crumb.isThisPC) {
            button->setText(translate(m_context, QStringLiteral("This PC")));
            button->setIcon(tabbarIcon(TabbarGlyph::desktopOutlined, 20));
        } else {
            button->setText(plainButtonText(crumb.label));
        }
        // The crumb and the path rules are captured by value, so the button goes on opening the
        // folder it was made for, whatever m_shownCrumbs holds by then.
        connect(button, &QPushButton::clicked, this, [this, crumb, isWindows] {
            reactive::spawn(m_controller.openDirectory(crumbPath(crumb.segments, isWindows)),
                            "open directory");
        });
        strip->addWidget(button);
        made << button;
        // Arrows stand only between crumbs: three crumbs get two. They are kept out of made, which
        // lists just the widgets that take part in the Tab order and the focus.
        if (i + 1 < crumbs.size()) {
            auto *separator = new PaneIcon(QStringLiteral("arrow.svg"), 0,
                                           MyTheme::of(this).hintColor, 12, m_crumbStrip);
            strip->addWidget(separator);
        }
    }
    // Takes up the spare width, so a short path stays at the left with crumbs of their natural
    // size. The next takeWidgets() deletes it with the other items, so stretches do not pile up.
    static_cast<QHBoxLayout *>(strip)->addStretch(1);
    // New widgets join the end of the window's Tab order: the crumbs go back to the strip's place,
    // right after the Parent directory button.
    if (m_parentButton) {
        // setTabOrder() only places its second widget after its first, so the crumbs are chained:
        // the button to the first crumb, the first to the second, and so on.
        QWidget *before = m_parentButton;
        for (QWidget *crumb : std::as_const(made)) {
            QWidget::setTabOrder(before, crumb);
            before = crumb;
        }
    }
    // The last crumb stands for the folder now shown; its ring shows as the crumb's before did.
    if (focused && !made.isEmpty()) {
        QWidget *current = made.last();
        // Shown now rather than with the others a moment later: a widget not shown takes no focus.
        current->show();
        // The flag is up only for the span of setFocus(), so that whoever handles the resulting
        // focus event can tell this handover from the user moving to a crumb. The rollback lowers
        // it again at the end of the block.
        const QScopedValueRollback placing(m_placingCrumbFocus, true);
        current->setFocus(ringShown ? Qt::ShortcutFocusReason : Qt::MouseFocusReason);
    }
    discardWidgets(left);
}

QWidget *FileManagerView::focusedCrumb() const
{
    if (!m_crumbStrip)
        return nullptr;
    // The window's focus, also while another window is active: it is where the keys go back.
    QWidget *focus = m_crumbStrip->window()->focusWidget();
    // indexOf() gives -1 for a widget that is not in the strip's layout, so a focus elsewhere in
    // the window counts as no crumb. The layout's other widgets are the arrows, which take no
    // focus.
    return focus && m_crumbStrip->layout()->indexOf(focus) >= 0 ? focus : nullptr;
}

void FileManagerView::breadCrumbScrollToEnd()
{
    // The strip of the folder left scrolls no further; the new one has yet to be laid out.
    m_crumbsKeepEnd = false;
    if (m_crumbScrollAnimation)
        m_crumbScrollAnimation->stop();
    QPointer<FileManagerView> self(this);
    QTimer::singleShot(200, this, [self] {
        if (!self || !self->m_crumbScroll)
            return;
        // Kept from here on even while hidden: the strip's range changes once it shows again.
        self->m_crumbsKeepEnd = true;
        // A crumb the keys reached meanwhile is not scrolled away from.
        if (!self->m_crumbScroll->isVisible() ||
            (self->m_crumbsKeepFocused && self->focusedCrumb()))
            return;
        QScrollBar *bar = self->m_crumbScroll->horizontalScrollBar();
        // No start value is set, so Qt begins from the bar's position at the moment of starting.
        // The end value is only the maximum known now; the rangeChanged handler in
        // buildLocationBar() corrects it if the strip is still settling.
        auto *animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(200);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->maximum());
        // Held in a QPointer because the animation deletes itself when it stops: the member then
        // falls back to null, which is how the rangeChanged handler knows to set the bar directly.
        self->m_crumbScrollAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void FileManagerView::setLocationStatus(LocationStatus status)
{
    // Setting the same status again must do nothing: updateLocationBar() would refill the field
    // and overwrite a path being typed. The signal likewise reports real changes only, and is sent
    // once the bar already shows the new state.
    if (m_locationStatus == status)
        return;
    m_locationStatus = status;
    updateLocationBar();
    emit locationStatusChanged();
}

QString FileManagerView::searchText() const
{
    return m_model->searchText();
}

void FileManagerView::onSearchText(const QString &text)
{
    // A selected row that the new text filters out would otherwise stay selected unseen, and the
    // next send or delete would include it.
    selectedItems().clear();
    m_model->setSearchText(text);
}

void FileManagerView::updateLocationBar()
{
    if (!m_locationStack || !m_searchButton)
        return;
    const bool bread = m_locationStatus == LocationStatus::bread;
    m_locationStack->setCurrentIndex(bread ? 0 : 1);
    auto *searchIcon = static_cast<PaneIcon *>(m_searchIcon);
    switch (m_locationStatus) {
    case LocationStatus::bread:
        searchIcon->setFile(QStringLiteral("search.svg"));
        searchIcon->setColour(std::nullopt);
        m_searchButton->setToolTip(translate(m_context, QStringLiteral("Search")));
        break;
    case LocationStatus::fileSearchBar:
        searchIcon->setFile(QStringLiteral("close.svg"));
        searchIcon->setColour(std::nullopt);
        m_searchButton->setToolTip(translate(m_context, QStringLiteral("Clear")));
        break;
    // The cross is shown in the disabled text colour and without a tooltip because it has no
    // action while a path is edited: onSearchOrClear() ignores the click in this state.
    case LocationStatus::pathLocation:
        searchIcon->setFile(QStringLiteral("close.svg"));
        searchIcon->setColour(MyTheme::of(this).palette.color(QPalette::Disabled, QPalette::Text));
        m_searchButton->setToolTip(QString());
        break;
    }
    // The field is out of sight on the crumb page, so its old text may stay; each switch to a
    // field state fills it afresh below.
    if (bread)
        return;
    const bool path = m_locationStatus == LocationStatus::pathLocation;
    static_cast<PaneIcon *>(m_locationIcon)
        ->setFile(path ? QStringLiteral("folder.svg") : QStringLiteral("search.svg"));
    m_locationField->setText(path ? m_controller.directory().path : searchText());
    m_locationField->setCursorPosition(int(m_locationField->text().size()));
}

void FileManagerView::onSearchOrClear()
{
    switch (m_locationStatus) {
    case LocationStatus::bread:
        setLocationStatus(LocationStatus::fileSearchBar);
        // At once, in the click's own turn: keys typed right after it (already on their way on a
        // busy machine) would otherwise go to the button and be lost.
        m_locationField->setFocus();
        break;
    case LocationStatus::fileSearchBar:
        // Closing the search also empties the filter. Changing the status alone would leave the
        // listing filtered with no field on screen to show why.
        onSearchText(QString());
        setLocationStatus(LocationStatus::bread);
        break;
    case LocationStatus::pathLocation:
        break;
    }
}

void FileManagerView::onLocationBarClicked()
{
    setLocationStatus(m_locationStatus == LocationStatus::bread ? LocationStatus::pathLocation
                                                                : LocationStatus::bread);
    // At once, as for the search field: a path typed right after the click goes into the field.
    if (m_locationStatus == LocationStatus::pathLocation)
        m_locationField->setFocus();
}

// Gaining the focus changes nothing here. Losing it while the crumbs are already shown is harmless
// as well, since setLocationStatus() ignores an unchanged status.
void FileManagerView::onLocationFocusChanged(bool focused)
{
    qCDebug(lcFiles).noquote() << "focus changed on local";
    // The search field stays open without the focus; the path field closes.
    if (!focused && m_locationStatus != LocationStatus::fileSearchBar)
        setLocationStatus(LocationStatus::bread);
}

QWidget *FileManagerView::buildActionRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *home = toolButton(m_context, QStringLiteral("home.svg"), QStringLiteral("Home"), 0, row);
    connect(home, &QAbstractButton::clicked, this, [this] { m_controller.goToHomeDirectory(); });
    auto *create = toolButton(m_context, QStringLiteral("folder_new.svg"),
                              QStringLiteral("Create Folder"), 0, row);
    connect(create, &QAbstractButton::clicked, this, &FileManagerView::showCreateFolderDialog);
    m_deleteButton =
        toolButton(m_context, QStringLiteral("trash.svg"), QStringLiteral("Delete"), 0, row);
    connect(m_deleteButton, &QAbstractButton::clicked, this, &FileManagerView::deleteSelection);
    m_moreButton =
        toolButton(m_context, QStringLiteral("dots.svg"), QStringLiteral("More"), 0, row);
    connect(m_moreButton, &QAbstractButton::clicked, this,
            [this] { showMoreMenu(QCursor::pos()); });
    auto *transfer = new TransferButton(
        translate(m_context, isLocal() ? QStringLiteral("Send") : QStringLiteral("Receive")),
        isLocal(), row);
    m_transferButton = transfer;
    connect(transfer, &QAbstractButton::clicked, this, &FileManagerView::sendSelection);
    // The transfer button stands at the edge that faces the other pane.
    if (!isLocal()) {
        layout->addWidget(transfer);
        layout->addStretch(1);
    }
    // The casts give the list one element type; the four pointers are of different classes, and
    // the loop could not deduce a type from them as they stand.
    for (QWidget *w :
         {static_cast<QWidget *>(home), static_cast<QWidget *>(create),
          static_cast<QWidget *>(m_deleteButton), static_cast<QWidget *>(m_moreButton)})
        layout->addWidget(w);
    if (isLocal()) {
        layout->addStretch(1);
        layout->addWidget(transfer);
    }
    // Needs both the delete and the transfer button in place. It gives them their first state,
    // disabled unless there is already a valid selection.
    updateActions();
    return row;
}

void FileManagerView::updateActions()
{
    if (!m_deleteButton || !m_transferButton)
        return;
    // Two separate questions: valid() decides whether the buttons can be pressed, while the mere
    // presence of items decides whether the transfer button takes the full accent.
    const bool valid = selectedItems().valid();
    m_deleteButton->setEnabled(valid);
    m_transferButton->setEnabled(valid);
    static_cast<TransferButton *>(m_transferButton)
        ->setHasSelection(!selectedItems().items().isEmpty());
    m_deleteButton->update();
}

void FileManagerView::sendSelection()
{
    // The button is disabled in this case, but the method is public and can be reached without it,
    // so the check is repeated here and in deleteSelection().
    if (!selectedItems().valid())
        return;
    // The selection is cleared as soon as the task has been started, not when the transfer ends. A
    // QCoro task runs at once up to its first suspension, so the controller has to take its list
    // of entries before it first waits.
    reactive::spawn(m_controller.sendSelection(), "send files");
    selectedItems().clear();
}

void FileManagerView::deleteSelection()
{
    if (!selectedItems().valid())
        return;
    reactive::spawn(removeSelection(this), "delete files");
}

QCoro::Task<void> FileManagerView::removeSelection(QPointer<FileManagerView> self)
{
    if (!self)
        co_return;
    // The entries and their side are copied before the wait, so what is removed stays fixed even
    // if the user selects something else meanwhile. Unlike sendSelection(), this clears the
    // selection only once the action has returned, and only if the pane is still there.
    const QList<Entry> items = self->selectedItems().items();
    const bool local = self->selectedItems().isLocal();
    co_await self->m_controller.removeAction(items, local);
    if (self)
        self->selectedItems().clear();
}

void FileManagerView::showMoreMenu(const QPoint &globalPos)
{
    QPointer<FileManagerView> self(this);
    // The entries keep their texts off the menu's edges, as the tab menus do.
    const QMargins padding(8, 0, 5, 0);
    MenuEntries entries;
    // The first function reads the option whenever the switch asks, false once the pane is gone.
    // The second ignores the value it is handed and toggles the option, so it must run exactly
    // once for each flip of the switch.
    entries << std::make_shared<MenuEntrySwitch>(
        [self]() -> QCoro::Task<bool> {
            co_return self && self->m_controller.options().showHidden;
        },
        [self](bool) -> QCoro::Task<void> {
            if (self)
                self->m_controller.toggleShowHidden();
            co_return;
        },
        translate(m_context, QStringLiteral("Show Hidden Files")), padding, true);
    entries << std::make_shared<MenuEntryButton>(
        menuEntryText(m_context, QStringLiteral("Select All")),
        [self] {
            if (!self)
                return;
            // What the pane lists: under a search text, the rows it shows.
            self->selectedItems().selectAll(self->visibleEntries());
            self->m_list->viewport()->update();
        },
        padding, true);
    entries << std::make_shared<MenuEntryButton>(
        menuEntryText(m_context, QStringLiteral("Unselect All")),
        [self] {
            if (self)
                self->selectedItems().clear();
        },
        padding, true);
    MenuConfig config;
    config.itemHeight = 20;
    config.dividerHeight = 3;
    const QList<PopupMenuItem> items = menuItemsKeepingEntries(entries, config);
    // The menu is anchored in the window's coordinates, not the pane's; the empty rectangle makes
    // the anchor a single point.
    const QPoint at = window()->mapFromGlobal(globalPos);
    showMenu(this, items, QRectF(at, QSizeF(0, 0)), 8);
}

void FileManagerView::showRootsMenu()
{
    reactive::spawn(rootsMenu(this), "roots menu");
}

// A coroutine because on Windows the drives must be fetched before the menu can be built. On other
// systems nothing is awaited and the menu opens straight away with the root entry alone.
QCoro::Task<void> FileManagerView::rootsMenu(QPointer<FileManagerView> self)
{
    if (!self || !self->m_breadRow || !self->m_ffi)
        co_return;
    WindowContext &context = self->m_context;
    const bool isWindows = self->m_controller.options().isWindows;
    // Measured before any wait, in window coordinates: the menu takes its width and its place from
    // the location bar as it stood when the button was pressed.
    const QRect row(self->m_breadRow->mapTo(self->window(), QPoint(0, 0)),
                    self->m_breadRow->size());
    MenuConfig config;
    config.itemHeight = 20;
    config.dividerHeight = 3;
    config.boxWidth = row.width();
    MenuEntries entries;
    // Makes the action for one path. Both layers copy what they need, and the guarded pointer
    // turns a choice made after the pane has closed into nothing.
    const auto open = [self](const QString &path) {
        return [self, path] {
            if (self)
                reactive::spawn(self->m_controller.openDirectory(path), "open directory");
        };
    };
    // Both names open "/": on Windows that path stands for This PC, the same convention
    // getPathBreadCrumbItems() follows.
    const QString first =
        isWindows ? translate(context, QStringLiteral("This PC")) : QStringLiteral("/");
    entries << std::make_shared<MenuEntryButton>(menuEntryText(first), open(QStringLiteral("/")),
                                                 QMargins(), true);
    entries << std::make_shared<MenuEntryDivider>();
    if (isWindows) {
        QString loading;
        // Only the remote side shows the waiting dialog, as its answer has to come over the
        // connection. An empty tag therefore means that there is no dialog to dismiss after the
        // fetch.
        if (!self->isLocal())
            loading = sessionDialogManager(*self->m_ffi)
                          .showLoading(translate(context, QStringLiteral("Waiting")));
        const bool isLocal = self->isLocal();
        const bool hidden = self->m_controller.options().showHidden;
        // A failed fetch is logged and costs only the drives: nothing is added to the entries
        // before the answer is in, so the menu still opens with This PC.
        try {
            FileFetcher &fetcher = self->m_ffi->fileModel->fileFetcher();
            const FileDirectory drives =
                co_await fetcher.fetchDirectory(QStringLiteral("/"), isLocal, hidden);
            if (!self)
                co_return;
            for (const Entry &drive : drives.entries) {
                // Copied because the item is built later, when the drives listing may be gone. A
                // drive named C: is opened as C:\, since on Windows C: alone means the current
                // directory of that drive.
                const QString name = drive.name;
                entries << std::make_shared<MenuEntryButton>(
                    [name](const ThemeTextStyle &style, QWidget *parent) -> QWidget * {
                        auto *box = new QWidget(parent);
                        auto *layout = new QHBoxLayout(box);
                        layout->setContentsMargins(0, 0, 0, 0);
                        auto *icon = new QLabel(box);
                        QColor tint = MyTheme::of(parent).palette.color(QPalette::WindowText);
                        tint.setAlphaF(0.7);
                        icon->setPixmap(
                            ColorFilter{tint}.apply(QPixmap::fromImage(iconHardDrive().scaled(
                                16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
                        layout->addWidget(icon);
                        auto *label = new QLabel(name, box);
                        // A QLabel guesses its format by default and would render a name that
                        // looks like HTML as markup; the name must appear letter for letter.
                        label->setTextFormat(Qt::PlainText);
                        label->setFont(style.font(label->font()));
                        layout->addWidget(label, 1);
                        return box;
                    },
                    open(name + QLatin1Char('\\')), QMargins(), true);
            }
            entries << std::make_shared<MenuEntryDivider>();
        } catch (const std::exception &e) {
            qCDebug(lcFiles).noquote() << QStringLiteral("buildBread fetchDirectory err=") +
                                              peerTextForLog(QString::fromUtf8(e.what()));
        }
        if (!self)
            co_return;
        // The session may have ended during the fetch even though the pane has not, so m_ffi is
        // tested afresh before its dialogs are used.
        if (!loading.isEmpty() && self->m_ffi)
            sessionDialogManager(*self->m_ffi).dismissByTag(loading);
    }
    const QList<PopupMenuItem> items = menuItemsKeepingEntries(entries, config);
    // QRect::bottom() is the last line inside the rectangle, hence the 1: a row with its top at 40
    // and a height of 28 has its bottom at 67, and the menu starts at 68.
    showMenu(self, items, QRectF(QPointF(row.left(), row.bottom() + 1), QSizeF(0, 0)), 4);
}

std::optional<QString> FileManagerView::submitFolderName(const QString &name)
{
    if (name.isEmpty())
        return QString();
    const bool isWindows = m_controller.options().isWindows;
    if (!PathUtil::validName(name, isWindows))
        return translate(m_context, QStringLiteral("Invalid folder name"));
    // The folder is created in the directory the pane shows on submitting, which need not be the
    // one it showed when the dialog opened.
    const QString path = PathUtil::join(m_controller.directory().path, name, isWindows);
    // Returning nullopt means only that the creation has been started. The dialog closes on it
    // without knowing the outcome, so a later failure cannot appear under the name field.
    reactive::spawn(m_controller.createDir(path), "create folder");
    return std::nullopt;
}

void FileManagerView::showCreateFolderDialog()
{
    if (!m_ffi)
        return;
    // A local reference lets the builder capture the context without capturing this. The dialog
    // may outlive the pane, which it reaches through the guarded pointer alone, but the context
    // has to outlive the dialog.
    WindowContext &context = m_context;
    QPointer<FileManagerView> self(this);
    // Shared between this function, the builder and the submit action, so the text lives as long
    // as any of them and survives if the builder is run again.
    auto text = std::make_shared<TextEditingController>();
    const DialogBuilder<bool> builder = [&context, self, text](const DialogSetState &,
                                                               const DialogClose<bool> &close,
                                                               QWidget *) -> QWidget * {
        auto *title = new QWidget;
        auto *titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->addStretch(1);
        titleRow->addWidget(new PaneIcon(QStringLiteral("folder_new.svg"), 0,
                                         QColor::fromRgba(kToolAccent), 24, title));
        auto *label = new QLabel(translate(context, QStringLiteral("Create Folder")), title);
        QFont font = label->font();
        font.setPixelSize(21);
        label->setFont(font);
        titleRow->addWidget(label);
        titleRow->addStretch(1);
        auto *field = new DialogTextField(
            translate(context, QStringLiteral("Please enter the folder name")), text, std::nullopt);
        field->setObjectName(QStringLiteral("folderNameField"));
        QPointer<DialogTextField> guard(field);
        // The first edit after a refused name takes the message away. The check avoids setting the
        // error at every keystroke, and with the field as the receiver the connection ends when
        // the field is destroyed.
        QObject::connect(text.get(), &TextEditingController::textChanged, field, [guard] {
            if (guard && guard->errorText())
                guard->setErrorText(std::nullopt);
        });
        // Serves both the OK button and the dialog's own submit. Only a folder whose creation was
        // started closes the dialog; an error text goes under the field, and an empty name leaves
        // the dialog open without a message.
        const auto submit = [self, text, close, guard] {
            if (!self)
                return;
            const std::optional<QString> error = self->submitFolderName(text->text());
            if (!error) {
                close(true);
                return;
            }
            if (guard && !error->isEmpty())
                guard->setErrorText(*error);
        };
        const auto cancel = [close] {
            close(false);
        };
        return new CustomAlertDialog({
            .title = title,
            .content = field,
            .actions = {cancelButton(context, cancel), okButton(context, submit)},
            .onSubmit = submit,
            .onCancel = cancel,
        });
    };
    warnIfNotShown(sessionDialogManager(*m_ffi).show<bool>(builder), "[createFolder]");
}

} // namespace lv
