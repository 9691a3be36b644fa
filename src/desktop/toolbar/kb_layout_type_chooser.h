#pragma once

// The local keyboard's layout type, "ISO" or "Not ISO", which the core keeps as a local setting:
// a macOS peer needs it to map this keyboard's keys. The dialog that asks for it shows when a
// session toward a macOS peer shows its first frame and nothing is stored yet; the keyboard menu
// of the session toolbar offers the same dialog.

#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QRadioButton;

namespace lv {

class OverlayDialogManager;
class WindowContext;

inline constexpr const char *kKBLayoutTypeISO = "ISO";
inline constexpr const char *kKBLayoutTypeNotISO = "Not ISO";

// The window's layout type as the core last reported it: "ISO", "Not ISO", or anything else
// (typically "") while none is chosen. "" until first read.
class KBLayoutType : public reactive::Rx<QString>
{
public:
    static KBLayoutType &of(WindowContext &context);
};

// "Windows" toward a "Mac OS" peer, else "" (no choice is needed).
QString getLocalPlatformForKBLayoutType(const QString &peerPlatform);

// Reads the stored type and, toward a macOS peer without one, shows the dialog.
QCoro::Task<void> showKBLayoutTypeChooserIfNeeded(QString peerPlatform,
                                                  QPointer<OverlayDialogManager> dialogManager);

// Shows the dialog, titled with the local platform. Choosing stores the choice and keeps the
// dialog open; Close (or Escape) closes it.
void showKBLayoutTypeChooser(const QString &localPlatform, OverlayDialogManager &dialogManager);

// Stores value in the core and reads the type back; answers whether the core kept it.
QCoro::Task<bool> chooseKBLayoutType(QPointer<WindowContext> context, QString value);

// The dialog's content: the two types side by side, ISO on the left, each as a picture and a
// radio button with its name. Pressing either chooses; both follow the observable.
class KBLayoutTypeChooser : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kSize{360, 200};
    static constexpr int kDividerWidth = 4;
    static constexpr int kOptionWidth = 176;
    static constexpr int kDividerSpace = 8;
    static constexpr int kPictureWidth = 140;
    static constexpr int kFrameWidth = 4;

    KBLayoutTypeChooser(KBLayoutType &type, QSize size, int dividerWidth,
                        std::function<void(const QString &)> onChoice, QWidget *parent = nullptr);

    // The parts of one option, by its value.
    QAbstractButton *picture(const QString &value) const;
    QAbstractButton *row(const QString &value) const;
    QRadioButton *radio(const QString &value) const;
    // Whether a value's picture is framed in the highlight colour.
    bool pictureHighlighted(const QString &value) const;

    // The SVG asset of a value's picture: "kb_layout_iso.svg", "kb_layout_not_iso.svg".
    static QString pictureFile(const QString &value);

private:
    QWidget *buildOption(const QString &value);
    void choose(const QString &value);
    void follow();

    QPointer<KBLayoutType> m_type;
    std::function<void(const QString &)> m_onChoice;
};

} // namespace lv
