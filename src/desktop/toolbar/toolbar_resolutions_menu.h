#pragma once

// The display menu's "Resolution" submenu of a remote-control session: the current remote
// display's original size, the size of the local screen, a custom size for virtual displays and
// every size the peer supports. After a change the window is fitted to the new size when it can
// be.

#include "desktop/menus/popup_menu.h"
#include "reactive/coro_task.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

namespace lv {

class FFI;
class ScreenAdjustor;
struct Resolution;

// The current display's rectangle with its size divided by the display's scale; none without one.
std::optional<QRectF> scaledDisplayRect(const FFI &ffi);
// The size a choice asks for: "custom" takes the two field texts, any other value is
// "<width>x<height>". None when a number is missing or does not parse, or is not a usable size
// (a display is never asked to be 0 wide or high).
std::optional<QSize> resolutionOfChoice(const QString &value, const QString &customWidth,
                                        const QString &customHeight);

// What one opening of the submenu keeps: the chosen value, the local screen's size and the
// custom fields' texts.
class ResolutionsMenuState : public QObject
{
    Q_OBJECT
public:
    // The wait before the window is fitted to a new size.
    static constexpr int kFitDelayMs = 3000;

    ResolutionsMenuState(QString peerId, FFI &ffi, ScreenAdjustor *adjustor,
                         QObject *parent = nullptr);

    // The submenu for the session as it is now; none when it offers nothing.
    std::optional<PopupMenuItem> build();

    const QString &selectedValue() const { return m_selectedValue; }
    const std::optional<QSize> &localScreenSize() const { return m_localScreenSize; }
    void setLocalScreenSize(std::optional<QSize> size) { m_localScreenSize = size; }
    // The local size where the peer supports it exactly (any size on a virtual display).
    std::optional<QSize> bestFitResolution() const;
    bool isRemoteResolutionFitLocal() const;

    // A radio choice (also the custom one).
    void onChanged(const QString &value);
    // Asks the core for the size; kFitDelayMs later the window is fitted to it when the display
    // reports exactly that size then. The fit belongs to the window, not to the menu, which has
    // closed by then.
    static QCoro::Task<void> changeResolution(QPointer<FFI> ffi, QPointer<ScreenAdjustor> adjustor,
                                              int width, int height);

    QString customWidth;
    QString customHeight;

private:
    void setGroupValue();
    void readLocalResolution();

    QString m_peerId;
    QPointer<FFI> m_ffi;
    QPointer<ScreenAdjustor> m_adjustor;
    QString m_selectedValue;
    std::optional<QSize> m_localScreenSize;
    bool m_customFieldsMade = false;
};

} // namespace lv
