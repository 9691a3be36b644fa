#pragma once

// The main window's key listener: the left Shift key, wherever the focus is in the window, sets
// and clears the peer tabs' Shift flag (for selecting several peers).

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace lv {

class PeerTabModel;

class KeyListener : public QObject
{
    Q_OBJECT
public:
    // X's key symbol of the left Shift key, as the key events carry it.
    static constexpr quint32 kLeftShiftKeysym = 0xffe1;

    // Listens to the keys of window's widgets for as long as window lives.
    static KeyListener *install(QWidget *window, PeerTabModel &model);

    static bool isLeftShift(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyListener(QWidget *window, PeerTabModel &model);

    QPointer<QWidget> m_window;
    QPointer<PeerTabModel> m_model;
};

} // namespace lv
