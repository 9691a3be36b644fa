#pragma once

#include "models/common/option_helpers.h"

#include <QPointer>
#include <QWidget>

namespace lv {

namespace reactive {
template <typename T> class Rx;
}

// Shows a child and, while blocked, absorbs the pointer input meant for it and keeps the keyboard
// focus away from it.
class PreventMouseKey : public QWidget
{
    Q_OBJECT
public:
    PreventMouseKey(QWidget *child, QWidget *parent = nullptr);

    void setBlocked(bool blocked);
    bool isBlocked() const { return m_blocked; }
    QWidget *child() const { return m_child; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_child;
    QWidget *m_absorber;
    bool m_blocked = false;
};

// A part of the controlled side's interface that becomes unusable while a controlling peer is
// moving this machine's mouse: it checks when the local pointer enters it and clears the block as
// soon as the pointer leaves. With mask, a half-transparent black layer covers it while blocked.
class RemoteBlock : public QWidget
{
    Q_OBJECT
public:
    RemoteBlock(WindowContext &context, reactive::Rx<bool> *flag, QWidget *child, bool mask,
                BlockGate gate = {}, QWidget *parent = nullptr);

    bool isMaskShown() const;
    // Works the flag out again as a pointer entering would (the application came back, say).
    void recheck();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply();

    WindowContext &m_context;
    QPointer<reactive::Rx<bool>> m_flag;
    BlockGate m_gate;
    PreventMouseKey *m_content;
    QWidget *m_mask = nullptr;
};

} // namespace lv
