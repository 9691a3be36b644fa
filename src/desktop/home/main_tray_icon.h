#pragma once

#include <QObject>

class QSystemTrayIcon;

namespace lv {

class WindowContext;

// The main window's icon in the system tray: a click, or its menu's entry, brings the window
// back, also when it was hidden at start. Where the desktop has no tray there is no icon; a
// later start of the program still brings the window to the front.
class MainTrayIcon : public QObject
{
    Q_OBJECT
public:
    // Installs the icon for the window (once); nullptr where there is no tray.
    static MainTrayIcon *install(WindowContext &context);

    QSystemTrayIcon *icon() const { return m_icon; }
    // What a click on the icon does.
    void bringWindowBack();

private:
    explicit MainTrayIcon(WindowContext &context);

    WindowContext &m_context;
    QSystemTrayIcon *m_icon = nullptr;
};

} // namespace lv
