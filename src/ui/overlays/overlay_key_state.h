#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace lv {

class WindowContext;

// Names the overlay a dialog manager draws into. An overlay host (a session page, the file
// manager) attaches its widget to the key; a key attached to nothing falls back to the window's
// top-level widget, and to nothing when the window has none yet.
class OverlayKeyState : public QObject
{
    Q_OBJECT
public:
    explicit OverlayKeyState(WindowContext *context = nullptr, QObject *parent = nullptr);
    ~OverlayKeyState() override;

    // Makes host the overlay of this key; nullptr detaches it.
    void attach(QWidget *host);
    QWidget *attached() const { return m_host; }
    WindowContext *context() const { return m_context; }

    // The overlay to draw into: the attached host, else the window's top-level widget, else none.
    QWidget *state() const;

private:
    WindowContext *m_context;
    QPointer<QWidget> m_host;
};

} // namespace lv
