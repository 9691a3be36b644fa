#pragma once

// Catches every key event over the remote session and hands it to the session's input model.
// Every key is answered as handled, so none reaches an enclosing widget, a shortcut or focus
// navigation (Tab belongs to the peer).
//
// Only the keys pressed while the scope had the keyboard are the peer's: the repeats and the
// release of a key pressed elsewhere (the Escape that closed a menu over the session, whose
// release comes here once the menu has gone) stay here. When the scope loses the keyboard, the
// keys still held are released for the peer at once: their own releases may go elsewhere.

#include "models/input/input_keys.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace lv {

class InputModel;

class RawKeyFocusScope : public QWidget
{
    Q_OBJECT
public:
    // The scope is the focus node: it takes the keyboard focus when shown.
    RawKeyFocusScope(InputModel *inputModel, QWidget *child, QWidget *parent = nullptr);

    QWidget *focusNode() { return this; }
    // Whether the scope takes the keys when it shows (it does unless told otherwise): a page
    // that only moves it into another layer leaves the keys where the user put them.
    void setTakesKeysWhenShown(bool takes) { m_takesKeysWhenShown = takes; }
    QWidget *child() const { return m_child; }

signals:
    // The scope gained (true) or lost (false) the keyboard focus.
    void focusChanged(bool hasFocus);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // A key pressed here and not yet released, with the release the peer is owed for it.
    struct HeldKey
    {
        quint64 id = 0;
        RemoteKeyEvent release;
    };

    // A key event's own key: its native scan code, which a release shares with its press
    // whatever the modifiers made of the key; Qt's key where the platform gives no scan code.
    static quint64 keyId(const QKeyEvent &event);
    // Whether the event is one the peer gets: every press; a repeat or release of a held key.
    bool track(const QKeyEvent &event, const RemoteKeyEvent &remote);
    void releaseHeldKeys();

    QPointer<InputModel> m_inputModel;
    QPointer<QWidget> m_child;
    QList<HeldKey> m_held; // in the order pressed
    bool m_takesKeysWhenShown = true;
};

} // namespace lv
