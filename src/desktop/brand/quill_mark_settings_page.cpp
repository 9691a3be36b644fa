/*
 * Builds the brand's settings page: cards for start-up and window, updates and program
 * information, above a fixed footer. The constructor creates the widgets, connects them, and then
 * fills them from stored options and from a version query that runs as a coroutine. m_state holds
 * what the switches should show; a change is written first, then entered in m_state, and
 * showState() copies it to the widgets. The coroutines hold a QPointer to the page, since it can
 * be closed while they wait. Colours come from one style sheet that finds widgets by object name
 * and by the brandRole property, and it is rebuilt when the theme changes.
 */
#include "desktop/brand/quill_mark_settings_page.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/brand/quill_mark_cabinet_page.h"
#include "generated_bridge.h"
#include "models/brand/brand_settings.h"
#include "models/brand/quill_mark_startup.h"
#include "platform/url_launcher.h"
#include "reactive/tasks.h"
#include "ui/dialogs/quill_mark_update_dialogs.h"
#include "ui/theme.h"
#include "ui/widgets/app_images.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv {

Q_LOGGING_CATEGORY(lcBrandSettings, "lumivane.brand.settings")

namespace {

// Paper, card and ink apply to the light theme; a dark theme brings its own values. Gold and the
// footer's yellow with ink text are used in both.
constexpr QRgb kSettingsPaper = 0xFFF3EFE6;
constexpr QRgb kSettingsCard = 0xFFFBF8F1;
constexpr QRgb kSettingsInk = 0xFF12161C;
constexpr QRgb kSettingsGold = 0xFFB8892A;
constexpr QRgb kSettingsFooterYellow = 0xFFF5C518;
constexpr int kSettingsMaxWidth = 760;

// The common label of this page. The role is stored as a dynamic property and decides the colour:
// the style sheet has rules for "subtitle" and "section", while other roles fall back to the plain
// label colour.
QLabel *settingsText(const QString &text, double pointSize, bool bold, const char *role,
                     QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Set while the label is being built, before the sheet is applied. Qt does not re-evaluate
    // property selectors by itself, so changing the role later would need the label to be polished
    // again.
    label->setProperty("brandRole", QLatin1String(role));
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// A full-width card holding the children in a column.
QFrame *settingsCardBox(QWidget *parent)
{
    auto *card = new QFrame(parent);
    // The style sheet draws the background and border by this name, which all cards share. Callers
    // add their rows through card->layout().
    card->setObjectName(QStringLiteral("brandCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(12);
    return card;
}

QLabel *settingsSectionTitle(const QString &text, QWidget *parent)
{
    auto *label = settingsText(text.toUpper(), 10, true, "section", parent);
    QFont font = label->font();
    // Letter spacing is not among settingsText's parameters, so the font is read back and set
    // again with 1.5 pixels between letters.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    label->setFont(font);
    return label;
}

// A title with a subtitle under it, and control at the row's end.
QWidget *settingsRow(const QString &title, const QString &subtitle, QWidget *control,
                     QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(settingsText(title, 11.5, true, "title", row));
    texts->addWidget(settingsText(subtitle, 9.5, false, "subtitle", row));
    layout->addLayout(texts, 1);
    // The control is handed over: callers create it without a parent, and from here the row owns
    // it.
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

// An underlined gold text that acts when clicked.
QPushButton *settingsLink(const QString &text, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Matches the link rule in applyThemeColors, which supplies the gold colour; the underline
    // comes from the font below.
    button->setProperty("brandRole", QStringLiteral("link"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setUnderline(true);
    button->setFont(font);
    return button;
}

QString settingsRgba(const QColor &color)
{
    // Writes the alpha as 0 to 255, which Qt style sheets accept, so the border colour QColor(18,
    // 22, 28, 45) becomes "rgba(18, 22, 28, 45)". QColor::name() would drop the alpha by default.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

BrandSwitch::BrandSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    // QAbstractButton does the toggling, the keyboard handling and the clicked signal; this class
    // adds only the size and the drawing.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize BrandSwitch::sizeHint() const
{
    return {44, 24};
}

void BrandSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel is kept free on each side for smooth edges and the focus outline. At the hinted 44
    // by 24 the track is 42 by 22, starting at (1, 1).
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool dark = MyTheme::of(this).dark;
    QColor on = QColor::fromRgba(kSettingsGold);
    QColor off = dark ? QColor(0x55, 0x58, 0x5e) : QColor(0xc9, 0xc4, 0xb8);
    QColor fill = isChecked() ? on : off;
    if (!isEnabled())
        fill.setAlphaF(0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 2 pixels from the track's edge. At the hinted size it is 18 wide, with its
    // left edge at 3 when off and at 43 - 2 - 18 = 23 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xf0, 0xf0, 0xf0));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    // Drawn last, so the outline lies over the track's edge. It is a darker gold in both
    // positions, which keeps keyboard focus visible.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(on.darker(130), 1));
        painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    }
}

QuillMarkSettingsPage::QuillMarkSettingsPage(WindowContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    // The order matters: buildFrame() creates m_content, which the cards use as parent, and the
    // cards create the controls that connectControls() and load() dereference.
    QVBoxLayout *column = buildFrame();
    buildStartCard(column);
    buildUpdateCard(column);
    buildAboutCard(column);
    connectControls();

    load();
    // Shows the fall-back version and hides the build line until loadAbout() has an answer.
    showAbout(QString(), QString());
    reactive::spawn(loadAbout(), "brand about");

    QObject::connect(&ThemeController::of(m_context), &ThemeController::changed, this,
                     &QuillMarkSettingsPage::applyThemeColors);
    // The signal reports later changes only, so the first colours are applied by hand.
    applyThemeColors();
}

// The scrolled, centred column of cards over the brand's footer; answers the column's layout.
QVBoxLayout *QuillMarkSettingsPage::buildFrame()
{
    setObjectName(QStringLiteral("quillmark-settings"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Together with the transparent settingsHolder rule in the style sheet, this lets the
    // background drawn in paintEvent show through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent, because setWidget() below makes the scroll area its owner.
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("settingsHolder"));
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(24, 24, 24, 0);
    m_content = new QWidget(holder);
    m_content->setMaximumWidth(kSettingsMaxWidth);
    // Stretches of 1, 100 and 1 give the content nearly the whole width until it reaches its
    // maximum of 760; the rest is then split between the sides. Of 952 available pixels, 96 remain
    // on each side.
    centre->addStretch(1);
    centre->addWidget(m_content, 100);
    centre->addStretch(1);
    scroll->setWidget(holder);
    outer->addWidget(scroll, 1);

    auto *footer = new QLabel(
        QStringLiteral("QuillMark — удалённый доступ к вашим компьютерам, просто и спокойно"),
        this);
    footer->setObjectName(QStringLiteral("brandFooter"));
    footer->setTextFormat(Qt::PlainText);
    footer->setAlignment(Qt::AlignCenter);
    footer->setMinimumHeight(40);
    // Added to the outer layout and not to the scrolled column, so the footer stays in place while
    // the cards scroll.
    outer->addWidget(footer);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(10);
    column->addWidget(
        settingsText(QStringLiteral("Настройки QuillMark"), 22, true, "heading", m_content));
    column->addWidget(
        settingsText(QStringLiteral("Запуск, окно и обновления — без лишних вкладок."), 11, false,
                     "subtitle", m_content));
    column->addSpacing(8);

    return column;
}

QString QuillMarkSettingsPage::autostartHint()
{
    // The autostart entry is the system's own: the registry's Run key on Windows, a desktop
    // autostart entry elsewhere.
#ifdef Q_OS_WIN
    return QStringLiteral("Запускать QuillMark при входе в Windows");
#else
    return QStringLiteral("Запускать QuillMark при входе в систему");
#endif
}

// Start-up and window: the three switches and the maximise toggle.
void QuillMarkSettingsPage::buildStartCard(QVBoxLayout *column)
{
    column->addWidget(settingsSectionTitle(QStringLiteral("Запуск и окно"), m_content));
    QFrame *startCard = settingsCardBox(m_content);
    // The switches are made without a parent; settingsRow gives each one to its row.
    m_autostart = new BrandSwitch;
    m_autostart->setObjectName(QStringLiteral("autostartSwitch"));
    m_startInTray = new BrandSwitch;
    m_startInTray->setObjectName(QStringLiteral("startInTraySwitch"));
    m_startMaximised = new BrandSwitch;
    m_startMaximised->setObjectName(QStringLiteral("startMaximisedSwitch"));
    startCard->layout()->addWidget(
        settingsRow(QStringLiteral("Автозапуск"), autostartHint(), m_autostart, startCard));
    startCard->layout()->addWidget(
        settingsRow(QStringLiteral("Запуск в трее"),
                    QStringLiteral("Скрывать главное окно при старте (остаётся в системном трее)"),
                    m_startInTray, startCard));
    startCard->layout()->addWidget(settingsRow(
        QStringLiteral("Полноэкранный режим при запуске"),
        QStringLiteral(
            "Разворачивать главное окно на весь экран при открытии (по умолчанию включено)"),
        m_startMaximised, startCard));
    // A frame one pixel high, coloured by the brandDivider rule with the same colour as the card's
    // border.
    auto *divider = new QFrame(startCard);
    divider->setObjectName(QStringLiteral("brandDivider"));
    divider->setFixedHeight(1);
    startCard->layout()->addWidget(divider);
    m_toggleNow = new QPushButton(QStringLiteral("Переключить"));
    m_toggleNow->setObjectName(QStringLiteral("toggleNowButton"));
    startCard->layout()->addWidget(settingsRow(
        QStringLiteral("Полный экран сейчас"),
        QStringLiteral("Переключить развёрнутое окно прямо сейчас"), m_toggleNow, startCard));
    column->addWidget(startCard);
    column->addSpacing(8);
}

void QuillMarkSettingsPage::buildUpdateCard(QVBoxLayout *column)
{
    column->addWidget(settingsSectionTitle(QStringLiteral("Обновления"), m_content));
    QFrame *updateCard = settingsCardBox(m_content);
    m_checkUpdate = new QPushButton(QStringLiteral("Проверить"));
    m_checkUpdate->setObjectName(QStringLiteral("checkUpdateButton"));
    // The subtitle names the configured web host as it is when the page is built.
    updateCard->layout()->addWidget(settingsRow(QStringLiteral("Проверить обновления"),
                                                QStringLiteral("Только с ") +
                                                    brandSettings().webHost +
                                                    QStringLiteral(" — без сторонних серверов"),
                                                m_checkUpdate, updateCard));
    column->addWidget(updateCard);
    column->addSpacing(8);
}

// About: the version and build date, the links into the cabinet and the guide.
void QuillMarkSettingsPage::buildAboutCard(QVBoxLayout *column)
{
    column->addWidget(settingsSectionTitle(QStringLiteral("О программе"), m_content));
    QFrame *aboutCard = settingsCardBox(m_content);
    auto *titleRow = new QWidget(aboutCard);
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(12);
    auto *icon = new QLabel(titleRow);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(loadIcon(48));
    icon->setFixedSize(48, 48);
    icon->setScaledContents(true);
    titleLayout->addWidget(icon);
    titleLayout->addWidget(settingsText(QStringLiteral("QuillMark"), 16, true, "title", titleRow),
                           1);
    aboutCard->layout()->addWidget(titleRow);
    // Both labels start empty and are filled by showAbout().
    m_version = settingsText(QString(), 10.5, false, "body", aboutCard);
    m_version->setObjectName(QStringLiteral("versionLabel"));
    aboutCard->layout()->addWidget(m_version);
    m_build = settingsText(QString(), 10.5, false, "body", aboutCard);
    m_build->setObjectName(QStringLiteral("buildLabel"));
    aboutCard->layout()->addWidget(m_build);
    auto *links = new QWidget(aboutCard);
    auto *linkRow = new QHBoxLayout(links);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(4);
    QPushButton *cabinetLink = settingsLink(QStringLiteral("Личный кабинет"), "cabinetLink", links);
    QPushButton *billingLink = settingsLink(QStringLiteral("Тарифы"), "billingLink", links);
    QPushButton *guideLink = settingsLink(QStringLiteral("Инструкция"), "guideLink", links);
    linkRow->addWidget(cabinetLink);
    linkRow->addWidget(billingLink);
    linkRow->addWidget(guideLink);
    linkRow->addStretch(1);
    aboutCard->layout()->addWidget(links);
    // Stays hidden until openGuide() fails to start a browser. The text is selectable so that the
    // address in it can be copied.
    m_browserNotice = settingsText(QString(), 10.5, false, "body", aboutCard);
    m_browserNotice->setObjectName(QStringLiteral("browserNotice"));
    m_browserNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_browserNotice->hide();
    aboutCard->layout()->addWidget(m_browserNotice);
    column->addWidget(aboutCard);
    column->addSpacing(8);

    auto *openCabinetButton = new QPushButton(QStringLiteral("Открыть личный кабинет"), m_content);
    openCabinetButton->setObjectName(QStringLiteral("openCabinetButton"));
    openCabinetButton->setMinimumHeight(40);
    MyTheme::markOutlinedButton(openCabinetButton);
    column->addWidget(openCabinetButton);
    column->addStretch(1);

    // These paths repeat kQuillMarkCabinetPath and kQuillMarkTariffsPath from the cabinet page's
    // header, so a changed path has to be changed in both places.
    QObject::connect(cabinetLink, &QPushButton::clicked, this, [this] {
        openCabinet(QStringLiteral("/cabinet/?embed=1"), QStringLiteral("Личный кабинет"));
    });
    QObject::connect(openCabinetButton, &QPushButton::clicked, this, [this] {
        openCabinet(QStringLiteral("/cabinet/?embed=1"), QStringLiteral("Личный кабинет"));
    });
    QObject::connect(billingLink, &QPushButton::clicked, this, [this] {
        openCabinet(QStringLiteral("/cabinet/billing?embed=1"), QStringLiteral("Тарифы"));
    });
    QObject::connect(guideLink, &QPushButton::clicked, this, [this] { openGuide(); });
}

// The switches and buttons of the start-up and update cards.
void QuillMarkSettingsPage::connectControls()
{
    // The signal is clicked and not toggled, so the setChecked() calls in showState() do not start
    // a change. Qt has already flipped the switch when this runs: with a stored off, on is true
    // and the next line moves the switch back to off until the change succeeds.
    QObject::connect(m_autostart, &BrandSwitch::clicked, this, [this](bool on) {
        // The switch shows the state, not the click: it moves once the change is done.
        m_autostart->setChecked(m_state.autostart);
        // One change at a time: a click that arrives while another is pending is dropped.
        if (!m_state.busy)
            reactive::spawn(changeAutostart(on), "brand autostart");
    });
    // Unlike autostart, this switch and the next keep the clicked position while the write runs;
    // showState() corrects them afterwards.
    QObject::connect(m_startInTray, &BrandSwitch::clicked, this, [this](bool on) {
        reactive::spawn(changeStartInTray(on), "brand start in tray");
    });
    QObject::connect(m_startMaximised, &BrandSwitch::clicked, this, [this](bool on) {
        reactive::spawn(changeStartMaximised(on), "brand start maximised");
    });
    QObject::connect(m_toggleNow, &QPushButton::clicked, this,
                     [this] { qmToggleFullscreen(m_context); });
    QObject::connect(m_checkUpdate, &QPushButton::clicked, this, [this] {
        reactive::spawn(qmCheckUpdateManual(m_context, this), "brand manual update");
    });
}

QuillMarkSettingsPage::~QuillMarkSettingsPage() = default;

void QuillMarkSettingsPage::load()
{
    // Autostart counts as on when either the system reports its entry or the stored option says
    // so.
    const bool shortcut = qmIsWindowsAutostartEnabled(m_context);
    m_state.autostart = shortcut || qmLocalBool(m_context, QLatin1String(kQmAutostart));
    m_state.startInTray = qmLocalBool(m_context, QLatin1String(kQmStartInTray));
    // The maximise switch is stored under the kQmStartFullscreen key.
    m_state.startMaximised = qmLocalBoolDefaultOn(m_context, QLatin1String(kQmStartFullscreen));
    showState();
}

// Copies m_state to the widgets and reads nothing back. Only the autostart switch is locked while
// busy, since the flag belongs to changeAutostart().
void QuillMarkSettingsPage::showState()
{
    m_autostart->setChecked(m_state.autostart);
    m_autostart->setEnabled(!m_state.busy);
    m_startInTray->setChecked(m_state.startInTray);
    m_startMaximised->setChecked(m_state.startMaximised);
}

// Asks the system for the change and moves the switch only on success. A false result and an
// exception end the same way: done stays false, the old value is kept and the switch is enabled
// again.
QCoro::Task<void> QuillMarkSettingsPage::changeAutostart(bool on)
{
    QPointer<QuillMarkSettingsPage> self(this);
    m_state.busy = true;
    showState();
    bool done = false;
    try {
        done = co_await qmSetWindowsAutostart(m_context, on);
    } catch (const std::exception &e) {
        qCDebug(lcBrandSettings).noquote() << "autostart change failed:" << e.what();
    }
    // The page can be destroyed during the wait, so no member may be touched before this test.
    if (!self)
        co_return;
    if (done)
        m_state.autostart = on;
    m_state.busy = false;
    showState();
}

QCoro::Task<void> QuillMarkSettingsPage::changeStartInTray(bool on)
{
    // The two start-up choices exclude each other: turning one on turns the other off.
    co_await changeStartChoice(QLatin1String(kQmStartInTray), QLatin1String(kQmStartFullscreen),
                               on);
}

// The same as changeStartInTray with the two keys swapped.
QCoro::Task<void> QuillMarkSettingsPage::changeStartMaximised(bool on)
{
    co_await changeStartChoice(QLatin1String(kQmStartFullscreen), QLatin1String(kQmStartInTray),
                               on);
}

// Stores one start-up choice and, when turning it on, clears the other. Turning a choice off
// leaves the other alone, so both can be off. The keys are taken by value because the coroutine
// still needs them after it has been suspended, when a caller's temporary could be gone.
QCoro::Task<void> QuillMarkSettingsPage::changeStartChoice(QString key, QString otherKey, bool on)
{
    QPointer<QuillMarkSettingsPage> self(this);
    // The window is watched separately, since it may outlive the page or go away with it.
    QPointer<WindowContext> window(&m_context);
    bool written = false;
    try {
        co_await qmSetLocalBool(m_context, key, on);
        // Goes through the window pointer and not m_context, which is a member of a page that may
        // be gone by now. If only the page was closed, the other option is still cleared.
        if (on && window)
            co_await qmSetLocalBool(*window, otherKey, false);
        written = bool(window);
    } catch (const std::exception &e) {
        qCDebug(lcBrandSettings).noquote() << "storing" << key << "failed:" << e.what();
    }
    if (!self)
        co_return;
    if (written) {
        // The key tells which field of m_state is meant. For kQmStartFullscreen turned on,
        // startMaximised becomes true and startInTray false.
        const bool trayKey = key == QLatin1String(kQmStartInTray);
        (trayKey ? m_state.startInTray : m_state.startMaximised) = on;
        if (on)
            (trayKey ? m_state.startMaximised : m_state.startInTray) = false;
    }
    // Also after a failure: the switch goes back to what is stored.
    showState();
}

// Fetches the version and then the build date, one after the other, and shows them together. The
// page is tested after each wait, and the failure path touches only local variables before its own
// test.
QCoro::Task<void> QuillMarkSettingsPage::loadAbout()
{
    QPointer<QuillMarkSettingsPage> self(this);
    bridge::LumivaneImpl &core = m_context.platformFFI().ffiBind();
    QString version;
    QString buildDate;
    try {
        version = co_await core.mainGetVersion();
        if (!self)
            co_return;
        // Reached through self again, because the coroutine has been suspended since the first
        // lookup.
        buildDate = co_await self->m_context.platformFFI().ffiBind().mainGetBuildDate();
    } catch (const std::exception &e) {
        qCDebug(lcBrandSettings).noquote() << "version query failed:" << e.what();
        // Both are cleared, so a failed date query also discards a version already received, and
        // the label shows the fall-back version without a build line.
        version.clear();
        buildDate.clear();
    }
    if (self)
        showAbout(version, buildDate);
}

// Called twice: with empty texts while the page is built, then with the answers. A version that is
// empty or only spaces is replaced by kFallbackVersion; an empty build date hides its line.
void QuillMarkSettingsPage::showAbout(const QString &version, const QString &buildDate)
{
    const QString shown =
        version.trimmed().isEmpty() ? QLatin1String(kFallbackVersion) : version.trimmed();
    m_version->setText(QStringLiteral("Версия: ") + shown);
    m_build->setText(QStringLiteral("Сборка: ") + buildDate);
    m_build->setVisible(!buildDate.isEmpty());
}

void QuillMarkSettingsPage::openCabinet(const QString &path, const QString &title)
{
    // The title goes before the address. Both are QString, so swapping them would still compile.
    openQuillMarkCabinet(m_context, title, brandUrl(path).toString());
}

// The guide opens directly in the system browser and not in a tab. When none starts, the notice in
// the about card shows the address; the next successful start hides it again.
void QuillMarkSettingsPage::openGuide()
{
    const QUrl address = brandUrl(QStringLiteral("/guide"));
    const bool opened = platform::UrlLauncher::launch(address);
    m_browserNotice->setText(opened ? QString() : browserFailedText(m_context, address));
    m_browserNotice->setVisible(!opened);
}

void QuillMarkSettingsPage::applyThemeColors()
{
    const Theme &theme = ThemeController::of(m_context).theme();
    const bool dark = theme.dark;
    // In a dark theme the ink is the theme's large title colour, or a fixed light grey when that
    // colour is not set; a light theme uses the brand's ink.
    const QColor ink =
        dark ? theme.titleLarge.color.isValid() ? theme.titleLarge.color : QColor(0xe8, 0xe6, 0xe1)
             : QColor::fromRgba(kSettingsInk);
    // Subtitles and section titles use the same ink at 60 percent opacity, so they follow it in
    // both themes.
    QColor soft = ink;
    soft.setAlphaF(0.6);
    const QColor card = dark ? theme.cardColor : QColor::fromRgba(kSettingsCard);
    const QColor border = dark ? QColor(255, 255, 255, 40) : QColor(18, 22, 28, 45);
    const QString gold = QColor::fromRgba(kSettingsGold).name();
    // Replaces the page's whole sheet, which also reaches its children. The seven values are
    // filled in by one arg() call, and %2 and %4 are each used twice. The rules with a name or a
    // role are more specific than the plain QLabel rule, so they win over it.
    setStyleSheet(
        QStringLiteral(
            "QFrame#brandCard { background: %1; border: 1px solid %2; border-radius: 12px; }"
            "QFrame#brandDivider { background: %2; border: none; }"
            "QLabel { background: transparent; border: none; color: %3; }"
            "QLabel[brandRole=\"subtitle\"] { color: %4; }"
            "QLabel[brandRole=\"section\"] { color: %4; }"
            "QPushButton[brandRole=\"link\"] { border: none; padding: 2px 6px; color: %5; "
            "background: transparent; }"
            "QLabel#brandFooter { background: %6; color: %7; font-weight: bold; }"
            "QWidget#settingsHolder { background: transparent; }")
            .arg(settingsRgba(card), settingsRgba(border), settingsRgba(ink), settingsRgba(soft),
                 gold, QColor::fromRgba(kSettingsFooterYellow).name(),
                 QColor::fromRgba(kSettingsInk).name()));
    // The page's background is painted in paintEvent and not by the sheet, so it needs its own
    // repaint.
    update();
}

// Fills the whole page behind the scroll area. The theme is looked up on every paint, so no colour
// has to be stored and kept up to date.
void QuillMarkSettingsPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = MyTheme::of(this).dark;
    painter.fillRect(rect(), dark ? MyTheme::darkTheme().scaffoldBackground
                                  : QColor::fromRgba(kSettingsPaper));
}

} // namespace lv
