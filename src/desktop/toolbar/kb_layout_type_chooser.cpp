/*
 * Asks which physical layout the local keyboard has and keeps the answer in the core. One shared
 * KBLayoutType observable joins the parts: the session check and chooseKBLayoutType write to it,
 * and the chooser widget repaints from it. A press on a picture, radio button or row goes through
 * choose() to a spawned task, which stores the value, reads it back and sets the observable; only
 * then does the highlight move. The widget never marks a choice by itself, so what it shows is
 * what the core last reported.
 */
#include "desktop/toolbar/kb_layout_type_chooser.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/dialog_button.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"
#include "ui/widgets/app_images.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lv {

Q_LOGGING_CATEGORY(lcKbLayout, "lumivane.input.kblayout")

namespace {

// The registry key under which a window's single KBLayoutType is kept.
const QString kTypeTag = QStringLiteral("KBLayoutType");
// The pictures keep the assets' proportions: 280 x 112.
constexpr int kPictureHeight = KBLayoutTypeChooser::kPictureWidth * 112 / 280;

// The picture of one type as a button: the asset inside a frame that is drawn in the highlight
// colour while the type is the chosen one.
class PictureButton : public QAbstractButton
{
public:
    // setFixedSize() takes its size from this class's own sizeHint(): 140 + 8 wide and 56 + 8
    // high, so 148 x 64. The frame's room is reserved even when not highlighted, so the picture
    // doesn't shift when chosen.
    PictureButton(const QString &file, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_file(file)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(sizeHint());
    }

    QSize sizeHint() const override
    {
        const int frame = 2 * KBLayoutTypeChooser::kFrameWidth;
        return {KBLayoutTypeChooser::kPictureWidth + frame, kPictureHeight + frame};
    }

    void setHighlighted(bool on)
    {
        // follow() calls this for both pictures on every change, so an unchanged state skips the
        // repaint.
        if (on == m_highlighted)
            return;
        m_highlighted = on;
        update();
    }
    bool highlighted() const { return m_highlighted; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int frame = KBLayoutTypeChooser::kFrameWidth;
        if (m_highlighted) {
            // Four bands, so the corners stay square.
            const QColor colour = MyTheme::of(this).primary;
            p.fillRect(0, 0, width(), frame, colour);
            p.fillRect(0, height() - frame, width(), frame, colour);
            p.fillRect(0, 0, frame, height(), colour);
            p.fillRect(width() - frame, 0, frame, height(), colour);
        }
        // The picture sits inside the frame, offset by its width on both axes. A missing asset
        // leaves just the frame, so the choice stays visible and clickable.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QString path = assetPath(m_file);
        if (!QFileInfo::exists(path))
            return;
        const QSize size(KBLayoutTypeChooser::kPictureWidth, kPictureHeight);
        // Rendering the SVG at the widget's device pixel ratio keeps it sharp on scaled screens.
        p.drawPixmap(QRect(QPoint(frame, frame), size),
                     QIcon(path).pixmap(size, devicePixelRatioF()));
    }

private:
    QString m_file;
    bool m_highlighted = false;
};

// A flat button around a row of the radio button and the type's name.
class RowButton : public QAbstractButton
{
public:
    explicit RowButton(QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }

    // QAbstractButton doesn't derive a size from a child layout, so the hint is passed on from it;
    // without a layout the size is invalid, which Qt reads as no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    // QAbstractButton leaves paintEvent() pure virtual, so it must be defined; the radio button
    // and label inside draw themselves.
    void paintEvent(QPaintEvent *) override {}
};

// The choice the user made, stored and read back.
QCoro::Task<void> runChoice(QPointer<WindowContext> context, QString value)
{
    // The answer is dropped here because the observable already shows the outcome. The parameters
    // are taken by value so that they live in the coroutine's frame while it is suspended.
    co_await chooseKBLayoutType(context, std::move(value));
}

} // namespace

// Finds the window's observable or creates it on first use. Callers with the same context share
// one object, which is how a stored choice reaches an open dialog.
KBLayoutType &KBLayoutType::of(WindowContext &context)
{
    reactive::Registry &registry = context.registry();
    if (auto found = registry.tryFind<KBLayoutType>(kTypeTag))
        return *found;
    return *registry.putPermanent(kTypeTag, std::make_shared<KBLayoutType>());
}

QString getLocalPlatformForKBLayoutType(const QString &peerPlatform)
{
    // The comparison is exact and case-sensitive: "Mac OS" gives "Windows", while any other
    // spelling gives an empty string and so no dialog.
    return peerPlatform == QLatin1String("Mac OS") ? QStringLiteral("Windows") : QString();
}

QCoro::Task<void> showKBLayoutTypeChooserIfNeeded(QString peerPlatform,
                                                  QPointer<OverlayDialogManager> dialogManager)
{
    // The platform test comes first, so for other peers neither the core nor the observable is
    // touched.
    const QString local = getLocalPlatformForKBLayoutType(peerPlatform);
    if (local.isEmpty() || !dialogManager)
        co_return;
    WindowContext &context = dialogManager->context();
    KBLayoutType &type = KBLayoutType::of(context);
    try {
        // A failed read leaves the observable at its former value and shows no dialog, since it
        // isn't known whether a choice is already stored.
        type.set(context.platformFFI().ffiBind().getLocalKbLayoutType());
    } catch (const std::exception &e) {
        qCWarning(lcKbLayout) << "reading the keyboard's layout type failed:" << e.what();
        co_return;
    }
    // Anything but the two known names counts as not chosen, so an unexpected stored string also
    // brings up the dialog.
    if (type.value() != QLatin1String(kKBLayoutTypeISO) &&
        type.value() != QLatin1String(kKBLayoutTypeNotISO))
        showKBLayoutTypeChooser(local, *dialogManager);
}

// Writes the value, then trusts only what the core reads back. Choosing "ISO" and reading "ISO"
// answers true and highlights that picture; reading back anything else answers false and the
// observable takes that other value. False is also the answer when the window's context is gone.
QCoro::Task<bool> chooseKBLayoutType(QPointer<WindowContext> context, QString value)
{
    if (!context)
        co_return false;
    co_await context->platformFFI().ffiBind().setLocalKbLayoutType(value);
    // The window may have closed while the write was pending, so the guarded pointer is tested
    // again before it is used.
    if (!context)
        co_return false;
    KBLayoutType &type = KBLayoutType::of(*context);
    // A type the core cannot read back is unknown: the choice counts as not taken.
    type.set(coreReadOr(lcKbLayout(), QString(), "get_local_kb_layout_type", [&context] {
        return context->platformFFI().ffiBind().getLocalKbLayoutType();
    }));
    const bool stored = type.value() == value;
    if (stored)
        type.set(value);
    co_return stored;
}

// The builder makes the dialog's widgets when the manager calls it, so it captures the platform
// name by copy. If the manager has no overlay, the failure is logged and no dialog appears.
void showKBLayoutTypeChooser(const QString &localPlatform, OverlayDialogManager &dialogManager)
{
    WindowContext *context = &dialogManager.context();
    const DialogBuilder<bool> builder = [context, localPlatform](const DialogSetState &,
                                                                 const DialogClose<bool> &close,
                                                                 QWidget *) -> QWidget * {
        // For a macOS peer the title ends in "(Windows)". It is set as plain text so that nothing
        // in the translation or platform name is read as markup.
        auto *title = new QLabel(translate(*context, QStringLiteral("Select local keyboard type")) +
                                 QStringLiteral(" (") + localPlatform + QLatin1Char(')'));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setFont(pixelFont(title->font(), 21));
        // A choice runs as a task that can outlast the dialog and the window, so it gets a guarded
        // pointer instead of the raw one.
        const QPointer<WindowContext> owner(context);
        auto *chooser = new KBLayoutTypeChooser(
            KBLayoutType::of(*context), KBLayoutTypeChooser::kSize,
            KBLayoutTypeChooser::kDividerWidth, [owner](const QString &value) {
                reactive::spawn(runChoice(owner, value), "choose the keyboard's layout type");
            });
        QPushButton *closeButton =
            dialogButton(*context, QStringLiteral("Close"), [close] { close(); });
        // Cancelling takes the same path as the Close button: close() without a value.
        return new CustomAlertDialog(
            {.title = title, .content = chooser, .actions = {closeButton}, .onCancel = [close] {
                 close();
             }});
    };
    const auto shown = dialogManager.show<bool>(builder);
    if (shown.hasError())
        qCWarning(lcKbLayout) << "No overlay to show the keyboard type chooser on";
}

// Lays out the two options around the divider. With the default sizes the row is full: 176 + 8 +
// 176 = 360, so the outer stretches matter just for a wider size. The options must exist before
// the closing follow(), which looks them up by object name.
KBLayoutTypeChooser::KBLayoutTypeChooser(KBLayoutType &type, QSize size, int dividerWidth,
                                         std::function<void(const QString &)> onChoice,
                                         QWidget *parent)
    : QWidget(parent)
    , m_type(&type)
    , m_onChoice(std::move(onChoice))
{
    setObjectName(QStringLiteral("KBLayoutTypeChooser"));
    setFixedSize(size);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(buildOption(QLatin1String(kKBLayoutTypeISO)));
    // A vertical line in the middle of the space between the two.
    auto *divider = new QFrame;
    divider->setObjectName(QStringLiteral("kbLayoutDivider"));
    divider->setFixedWidth(kDividerSpace);
    auto *line = new QFrame(divider);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, MyTheme::color(this).toolbarDivider);
    line->setPalette(palette);
    // The line is placed by hand, as the divider has no layout: with the defaults, (8 - 4) / 2 = 2
    // pixels are left free on either side.
    line->setGeometry((kDividerSpace - dividerWidth) / 2, 0, dividerWidth, size.height());
    row->addWidget(divider);
    row->addWidget(buildOption(QLatin1String(kKBLayoutTypeNotISO)));
    row->addStretch(1);
    // Later changes arrive through the subscription; the direct call shows the value the
    // observable already holds.
    type.subscribe(this, [this] { follow(); });
    follow();
}

QString KBLayoutTypeChooser::pictureFile(const QString &value)
{
    // Any value other than "ISO" gets the second picture.
    return value == QLatin1String(kKBLayoutTypeISO) ? QStringLiteral("kb_layout_iso.svg")
                                                    : QStringLiteral("kb_layout_not_iso.svg");
}

// Builds one option, with the picture above the radio row. The object names are a prefix plus the
// value, and picture(), row(), radio() and follow() depend on exactly these names to find the
// parts again.
QWidget *KBLayoutTypeChooser::buildOption(const QString &value)
{
    auto *option = new QWidget;
    option->setFixedWidth(kOptionWidth);
    auto *column = new QVBoxLayout(option);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addStretch(1);

    auto *picture = new PictureButton(pictureFile(value));
    picture->setObjectName(QStringLiteral("kbLayoutPicture:") + value);
    picture->setAccessibleName(value);
    connect(picture, &QAbstractButton::clicked, this, [this, value] { choose(value); });
    column->addWidget(picture, 0, Qt::AlignHCenter);

    auto *rowButton = new RowButton;
    rowButton->setObjectName(QStringLiteral("kbLayoutRow:") + value);
    auto *row = new QHBoxLayout(rowButton);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    auto *radio = new QRadioButton;
    radio->setObjectName(QStringLiteral("kbLayoutRadio:") + value);
    // The observable decides what is checked, not the click.
    radio->setAutoExclusive(false);
    // Reachable with Tab, but a click doesn't take the keyboard focus.
    radio->setFocusPolicy(Qt::TabFocus);
    // Qt has already toggled the radio button when clicked arrives. follow() first puts it back to
    // the observable's value, so it doesn't show a choice the core hasn't confirmed.
    connect(radio, &QAbstractButton::clicked, this, [this, value] {
        follow();
        choose(value);
    });
    row->addWidget(radio);
    auto *label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    // Clicks on the label pass through to the row button, so the name can be pressed as well as
    // the circle.
    connect(rowButton, &QAbstractButton::clicked, this, [this, value] { choose(value); });
    column->addWidget(rowButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return option;
}

QAbstractButton *KBLayoutTypeChooser::picture(const QString &value) const
{
    return findChild<QAbstractButton *>(QStringLiteral("kbLayoutPicture:") + value);
}

QAbstractButton *KBLayoutTypeChooser::row(const QString &value) const
{
    return findChild<QAbstractButton *>(QStringLiteral("kbLayoutRow:") + value);
}

QRadioButton *KBLayoutTypeChooser::radio(const QString &value) const
{
    return findChild<QRadioButton *>(QStringLiteral("kbLayoutRadio:") + value);
}

bool KBLayoutTypeChooser::pictureHighlighted(const QString &value) const
{
    // The cast holds because buildOption() gives the picture prefix to PictureButton objects
    // alone; an unknown value finds nothing and answers false.
    auto *p = static_cast<PictureButton *>(picture(value));
    return p && p->highlighted();
}

void KBLayoutTypeChooser::choose(const QString &value)
{
    if (m_onChoice)
        m_onChoice(value);
}

void KBLayoutTypeChooser::follow()
{
    // If the observable is gone the current value is empty, which matches neither type, so both
    // options are cleared.
    const QString current = m_type ? m_type->value() : QString();
    for (const char *v : {kKBLayoutTypeISO, kKBLayoutTypeNotISO}) {
        const QString value = QLatin1String(v);
        if (auto *p = static_cast<PictureButton *>(picture(value)))
            p->setHighlighted(current == value);
        if (QRadioButton *r = radio(value))
            r->setChecked(current == value);
    }
}

} // namespace lv
