/*
 * Builds the "Resolution" submenu and carries out its choices. The state object reads the local
 * screen size when constructed, and build() combines it with the peer's resolutions and the
 * current display's scaled size to decide which entries to offer and which radio is on. A radio
 * choice goes through onChanged(), which remembers it and turns it into a size, while the original
 * and fit-local buttons call changeResolution() directly. That coroutine sends the request to the
 * core and later has the screen adjustor fit the window. Guarded pointers link the pieces, because
 * menu, session and adjustor can go away independently.
 */
#include "desktop/toolbar/toolbar_resolutions_menu.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "desktop/toolbar/toolbar_monitor_menu.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/session/state_model.h"
#include "reactive/tasks.h"
#include "ui/toolbar/toolbar_entries.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace lv {

Q_LOGGING_CATEGORY(lcResolutions, "lumivane.remote.toolbar.resolutions")

namespace {

constexpr int kCustomFieldWidth = 42;
// Used for both the length limit and the validator pattern, so the two agree; the largest side
// that can be typed is 9999.
constexpr int kMaxCustomDigits = 4;

// This text is at once a radio's label, its value and the key compared with m_selectedValue, and
// resolutionOfChoice() splits it at the "x" again, so the format must change in all these places
// together.
QString sizeText(qint64 width, qint64 height)
{
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

// The scaled rectangle's size as the integers resolutions are compared with.
std::optional<QSize> scaledSize(const FFI &ffi)
{
    const std::optional<QRectF> rect = scaledDisplayRect(ffi);
    if (!rect)
        return std::nullopt;
    // Truncates rather than rounds: a 2560x1440 rectangle at scale 1.5 is 1706.67x960 and gives
    // 1706x960.
    return QSize(int(std::trunc(rect->width())), int(std::trunc(rect->height())));
}

// Surrounding blanks are accepted, so " 1080 " gives 1080, while an empty text gives none. Zero
// and negative numbers do parse here; resolutionOfChoice() refuses them.
std::optional<int> parseSide(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// The parent owns the field. Each edit is handed to store at once, so the text outlives the widget
// in whatever store writes to.
QLineEdit *customField(const QString &text, const QString &name,
                       std::function<void(const QString &)> store, QWidget *parent)
{
    auto *field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setFrame(false);
    field->setTextMargins(3, 3, 3, 3);
    field->setFixedWidth(kCustomFieldWidth);
    field->setMaxLength(kMaxCustomDigits);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    // The pattern lets the field be empty, so a user can clear it before typing a new number; the
    // empty text is refused only when the choice is turned into a size.
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kMaxCustomDigits)), field));
    QObject::connect(field, &QLineEdit::textChanged, field, std::move(store));
    return field;
}

} // namespace

std::optional<QRectF> scaledDisplayRect(const FFI &ffi)
{
    const std::optional<QRectF> rect = ffi.ffiModel->rect();
    if (!rect)
        return std::nullopt;
    const PeerInfo &pi = ffi.ffiModel->pi();
    const double scale = pi.scaleOfDisplay(pi.currentDisplay);
    // A scale of zero or below counts as 1, which keeps the division below from yielding infinite
    // or mirrored sizes.
    const double s = scale > 0 ? scale : 1.0;
    // Only the size is divided; the position stays as reported. For example, 3840x2160 at scale 2
    // becomes 1920x1080 with the same left and top.
    return QRectF(rect->left(), rect->top(), rect->width() / s, rect->height() / s);
}

std::optional<QSize> resolutionOfChoice(const QString &value, const QString &customWidth,
                                        const QString &customHeight)
{
    std::optional<int> width;
    std::optional<int> height;
    if (value == QLatin1String("custom")) {
        width = parseSide(customWidth);
        height = parseSide(customHeight);
    } else {
        // "1920x1080" splits into two parts; a text with no "x" or with more than one is refused.
        const QStringList parts = value.split(QLatin1Char('x'));
        if (parts.size() != 2)
            return std::nullopt;
        width = parseSide(parts.at(0));
        height = parseSide(parts.at(1));
    }
    // A display is never asked to be empty or turned inside out.
    if (!width || !height || *width < 1 || *height < 1)
        return std::nullopt;
    return QSize(*width, *height);
}

ResolutionsMenuState::ResolutionsMenuState(QString peerId, FFI &ffi, ScreenAdjustor *adjustor,
                                           QObject *parent)
    : QObject(parent)
    , m_peerId(std::move(peerId))
    , m_ffi(&ffi)
    , m_adjustor(adjustor)
{
    // Read once here; build() and the fit checks then work with the kept size unless
    // setLocalScreenSize() replaces it.
    readLocalResolution();
}

void ResolutionsMenuState::readLocalResolution()
{
    if (!m_ffi)
        return;
    WindowContext &context = m_ffi->context();
    auto &bind = context.platformFFI().ffiBind();
    // On Wayland the size comes from the Qt screen the window is on, and the main display query
    // below is not used.
    if (bind.mainCurrentIsWayland()) {
        QWidget *window = context.window();
        if (QScreen *screen = window ? window->screen() : nullptr)
            m_localScreenSize = screen->geometry().size();
        return;
    }
    // Cleared first, so that an empty answer, broken JSON or a missing side leaves no size instead
    // of an old one.
    m_localScreenSize.reset();
    const QString text = bind.mainGetMainDisplay();
    if (text.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (!doc.isObject()) {
        qCDebug(lcResolutions).noquote()
            << "Failed to decode " + text + ", " +
                   (error.error == QJsonParseError::NoError ? QStringLiteral("not an object")
                                                            : error.errorString());
        return;
    }
    const QJsonObject map = doc.object();
    const QJsonValue w = map.value(QLatin1String("w"));
    const QJsonValue h = map.value(QLatin1String("h"));
    if (w.isDouble() && h.isDouble())
        m_localScreenSize = QSize(w.toInt(), h.toInt());
}

// Only a remembered "custom" is taken over as it is. For any other remembered value the radio
// follows the display's present size, so it stays right when the resolution was changed by other
// means. With no single current display (-1) the selection is left alone.
void ResolutionsMenuState::setGroupValue()
{
    if (!m_ffi)
        return;
    const int display = m_ffi->ffiModel->pi().currentDisplay;
    if (display == -1)
        return;
    const auto last = m_ffi->context().stateGlobal().getLastResolutionGroupValue(m_peerId, display);
    if (last == std::optional<QString>(QStringLiteral("custom"))) {
        m_selectedValue = QStringLiteral("custom");
        return;
    }
    // Without a display rectangle the value becomes "0x0".
    const QSize size = scaledSize(*m_ffi).value_or(QSize(0, 0));
    m_selectedValue = sizeText(size.width(), size.height());
}

std::optional<QSize> ResolutionsMenuState::bestFitResolution() const
{
    if (!m_localScreenSize || !m_ffi)
        return std::nullopt;
    // A virtual display is not bound to the peer's list, so the local size is taken without
    // looking it up.
    if (m_ffi->ffiModel->isVirtualDisplayResolution())
        return m_localScreenSize;
    for (const Resolution &r : m_ffi->ffiModel->pi().resolutions)
        if (r.width == m_localScreenSize->width() && r.height == m_localScreenSize->height())
            return m_localScreenSize;
    return std::nullopt;
}

bool ResolutionsMenuState::isRemoteResolutionFitLocal() const
{
    // An unknown local size, or one the peer can't take, counts as fitting, which makes build()
    // leave the fit-local entry out.
    if (!m_localScreenSize || !m_ffi)
        return true;
    const std::optional<QSize> best = bestFitResolution();
    if (!best)
        return true;
    const std::optional<QSize> now = scaledSize(*m_ffi);
    return now && *now == *best;
}

void ResolutionsMenuState::onChanged(const QString &value)
{
    if (!m_ffi)
        return;
    const int display = m_ffi->ffiModel->pi().currentDisplay;
    if (display == -1)
        return;
    // Stored before the value is parsed, so choosing "custom" with empty fields is still
    // remembered and selects that radio next time, though no size is requested.
    m_ffi->context().stateGlobal().setLastResolutionGroupValue(m_peerId, display, value);
    if (value.isEmpty())
        return;
    const std::optional<QSize> size = resolutionOfChoice(value, customWidth, customHeight);
    if (!size)
        return;
    // No request is sent for the size already shown. Without a display rectangle the comparison is
    // unequal, and the request goes out.
    if (scaledSize(*m_ffi) == size)
        return;
    reactive::spawn(changeResolution(m_ffi, m_adjustor, size->width(), size->height()),
                    "change resolution");
}

// Static and fed by value: the coroutine keeps its own guarded pointers and never touches the menu
// state, which may be deleted while it waits.
QCoro::Task<void> ResolutionsMenuState::changeResolution(QPointer<FFI> ffi,
                                                         QPointer<ScreenAdjustor> adjustor,
                                                         int width, int height)
{
    if (!ffi)
        co_return;
    const int display = ffi->ffiModel->pi().currentDisplay;
    if (display == -1)
        co_return;
    co_await ffi->context().platformFFI().ffiBind().sessionChangeResolution(ffi->sessionId, display,
                                                                            width, height);
    // The session may have ended during the await, so the pointer is checked again before use.
    if (!ffi)
        co_return;
    // With the session as context object, the timer is dropped if the session is destroyed first.
    QTimer::singleShot(kFitDelayMs, ffi.data(), [ffi, adjustor, width, height] {
        // The coroutine lambda captures nothing and takes parameters, because these are copied
        // into the coroutine's frame. Captures would live in the lambda object, which is gone once
        // the coroutine resumes after its first suspension.
        reactive::spawn(
            [](QPointer<FFI> session, QPointer<ScreenAdjustor> fitter, int w,
               int h) -> QCoro::Task<void> {
                if (!session || !fitter)
                    co_return;
                // If another size was picked during the wait, say 1280x720 after 1920x1080, the
                // earlier timer finds a mismatch and leaves the fit to the later one.
                const std::optional<QRectF> rect = session->ffiModel->rect();
                if (!rect || int(rect->width()) != w || int(rect->height()) != h)
                    co_return;
                const bool adjustable = co_await ScreenAdjustor::isWindowCanBeAdjusted(fitter);
                // The adjustor can disappear during the previous await, hence the second check.
                if (adjustable && fitter)
                    co_await ScreenAdjustor::doAdjustWindow(fitter);
            }(ffi, adjustor, width, height),
            "fit the window to a new resolution");
    });
}

std::optional<PopupMenuItem> ResolutionsMenuState::build()
{
    if (!m_ffi)
        return std::nullopt;
    FFI &ffi = *m_ffi;
    const FfiModel &model = *ffi.ffiModel;
    const PeerInfo &pi = model.pi();
    const bool virtualDisplay = model.isVirtualDisplayResolution();
    // Needs keyboard permission, a single current display, and a real choice: a list with one
    // resolution is enough only for a virtual display.
    if (!model.keyboard() || !(virtualDisplay || pi.resolutions.size() > 1) ||
        pi.currentDisplay == -1)
        return std::nullopt;
    const bool showOriginal = model.isOriginalResolutionSet() && !model.isOriginalResolution();
    const bool showFitLocal = !isRemoteResolutionFitLocal();
    // Must run before the radios are made, since they compare their values with m_selectedValue.
    setGroupValue();

    WindowContext &context = ffi.context();
    const QPointer<ResolutionsMenuState> self(this);
    const QPointer<FFI> session(&ffi);
    QList<PopupMenuItem> children;
    // The original size is offered only if the peer's list contains exactly that resolution.
    if (const std::optional<Display> display = pi.tryGetDisplayIfNotAllDisplay();
        showOriginal && display &&
        pi.resolutions.contains(Resolution{display->originalWidth, display->originalHeight})) {
        const qint64 w = display->originalWidth;
        const qint64 h = display->originalHeight;
        children << toolbarMenuButton(
            context, &ffi,
            [w, h](WindowContext &c) {
                return translate(c, QStringLiteral("resolution_original_tip")) + QLatin1Char(' ') +
                       sizeText(w, h);
            },
            [session, adjustor = m_adjustor, w, h] {
                // Bypasses onChanged(), so the remembered choice for this display stays as it was.
                reactive::spawn(changeResolution(session, adjustor, int(w), int(h)),
                                "original resolution");
            });
    }
    if (showFitLocal) {
        const QSize local = m_localScreenSize.value_or(QSize(0, 0));
        children << toolbarMenuButton(
            context, &ffi,
            [local](WindowContext &c) {
                return translate(c, QStringLiteral("resolution_fit_local_tip")) + QLatin1Char(' ') +
                       sizeText(local.width(), local.height());
            },
            [self] {
                if (!self)
                    return;
                // Worked out again at the click, as the session may have changed since the menu
                // was built.
                if (const std::optional<QSize> best = self->bestFitResolution())
                    reactive::spawn(changeResolution(self->m_ffi, self->m_adjustor, best->width(),
                                                     best->height()),
                                    "fit local resolution");
            });
    }
    // Makes the callback for one radio; the guarded pointer turns a late click into a no-op once
    // the state is deleted.
    auto choose = [self](const QString &value) {
        return [self, value] {
            if (self)
                self->onChanged(value);
        };
    };
    if (virtualDisplay) {
        // The fields start from the current size on the first build only, so building again keeps
        // what the user typed.
        if (!m_customFieldsMade) {
            const QSize size = scaledSize(ffi).value_or(QSize());
            customWidth = size.isValid() ? QString::number(size.width()) : QString();
            customHeight = size.isValid() ? QString::number(size.height()) : QString();
            m_customFieldsMade = true;
        }
        PopupMenuItem custom = rdoMenuButton(
            context, &ffi, translatedLabel(QStringLiteral("resolution_custom_tip")),
            m_selectedValue == QLatin1String("custom"), choose(QStringLiteral("custom")), true);
        // Keeps the original builder by value, because custom.child is replaced by a wrapper that
        // calls it and then adds the fields to its row.
        auto build = custom.child;
        custom.child = [build, self](PopupMenuScope &scope, QWidget *parent) -> QWidget * {
            QWidget *row = build(scope, parent);
            auto *layout = row ? qobject_cast<QHBoxLayout *>(row->layout()) : nullptr;
            if (!layout || !self)
                return row;
            // The fields follow the indicator and the label.
            int at = 2;
            // The width field goes in at index 2, the " x " label at 3 and the height field at 4.
            layout->insertWidget(at++,
                                 customField(
                                     self->customWidth, QStringLiteral("CustomResolutionWidth"),
                                     [self](const QString &now) {
                                         if (self)
                                             self->customWidth = now;
                                     },
                                     row));
            layout->insertWidget(at++, new QLabel(QStringLiteral(" x "), row));
            layout->insertWidget(at++,
                                 customField(
                                     self->customHeight, QStringLiteral("CustomResolutionHeight"),
                                     [self](const QString &now) {
                                         if (self)
                                             self->customHeight = now;
                                     },
                                     row));
            return row;
        };
        children << custom;
    }
    if (showOriginal || showFitLocal || virtualDisplay)
        children << toolbarMenuDivider(nullptr);
    // When "custom" is selected none of these radios is on, even if one of them equals the present
    // size.
    for (const Resolution &r : pi.resolutions) {
        const QString value = sizeText(r.width, r.height);
        children << rdoMenuButton(
            context, &ffi, [value](WindowContext &) { return value; }, m_selectedValue == value,
            choose(value), true);
    }
    PopupMenuItem submenu =
        submenuButton(context, &ffi, translatedLabel(QStringLiteral("Resolution")), children);
    // The submenu's state lives as long as its entry in the display menu.
    auto build = submenu.child;
    submenu.child = [build, self](PopupMenuScope &scope, QWidget *parent) -> QWidget * {
        QWidget *opener = build(scope, parent);
        // The opener becomes the owner, so deleting it deletes this state and the callbacks'
        // guarded pointers become null. If no opener was built, the previous parent keeps the
        // state.
        if (opener && self)
            self->setParent(opener);
        return opener;
    };
    return submenu;
}

} // namespace lv
