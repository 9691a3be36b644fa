#pragma once

// The display menu of the session toolbar, and its small controls: the custom-scale row and the
// edge-scroll thickness slider, both drawn with a slider whose thumb shows its value.

#include "desktop/menus/popup_menu.h"
#include "reactive/coro_task.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace lv {

class CustomScaleControls;
class FFI;
class IconSubmenuButton;
class ScreenAdjustor;
class WindowContext;

// A horizontal slider over 0 .. 1 in divisions steps whose thumb, a rounded rectangle 52 x 24,
// shows label(position).
class RectValueSlider : public QWidget
{
    Q_OBJECT
public:
    RectValueSlider(int divisions, std::function<QString(double)> label, QWidget *parent = nullptr);

    static constexpr int kThumbWidth = 52;
    static constexpr int kThumbHeight = 24;

    double value() const { return m_value; }
    // Shows value without reporting it.
    void setValue(double value);
    QString thumbText() const;
    QSize sizeHint() const override;

signals:
    // A position the user moved the thumb to.
    void moved(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void moveTo(double value);
    double valueAt(double x) const;

    int m_divisions;
    std::function<QString(double)> m_label;
    double m_value = 0;
};

// The display menu's custom-scale row: minus, the slider (5 % to 1000 %), plus.
class CustomScaleMenuControls : public QWidget
{
    Q_OBJECT
public:
    explicit CustomScaleMenuControls(FFI *ffi, QWidget *parent = nullptr);

    CustomScaleControls &controls() const { return *m_controls; }
    RectValueSlider *slider() const { return m_slider; }

private:
    CustomScaleControls *m_controls;
    RectValueSlider *m_slider;
};

// The edge-scroll band's thickness, 20 to 150 pixels in steps of one.
class EdgeThicknessControl : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMin = 20;
    static constexpr int kMax = 150;

    EdgeThicknessControl(double value, std::function<void(double)> onChanged,
                         QWidget *parent = nullptr);
    RectValueSlider *slider() const { return m_slider; }

private:
    RectValueSlider *m_slider;
};

// The entries of the display menu, asked of the core anew at each opening; button rebuilds them;
// adjustor fits the window to the remote display.
QCoro::Task<QList<PopupMenuItem>> displayMenuChildren(QString peerId, QPointer<FFI> ffi,
                                                      QPointer<IconSubmenuButton> button,
                                                      QPointer<ScreenAdjustor> adjustor);
// The virtual displays the peer can plug in (none unless it offers them); onChanged runs after
// each change.
QList<PopupMenuItem> getVirtualDisplayMenuChildren(FFI &ffi, const QString &peerId,
                                                   std::function<void()> onChanged);

// The row's button. setFullscreen switches the window's full screen (a window fitted to its
// display leaves it).
QWidget *displayMenuButton(WindowContext &context, const QString &peerId, FFI &ffi,
                           std::function<void(bool)> setFullscreen, QWidget *parent);

} // namespace lv
