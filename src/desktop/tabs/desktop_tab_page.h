#pragma once

#include <QSize>
#include <QWidget>

#include <memory>

namespace lv {

class DesktopTab;
class DesktopTabController;
class WindowContext;

// The last measured size of the home page's content in an incoming-only installation, shared by
// the whole process; 280 x 300 until the page first measures it.
extern QSize imcomingOnlyHomeSize;
// The incoming-only main window's sizes: the home content with the window's frame and tab bar
// around it, and the size any other tab opens the window at.
QSize getIncomingOnlyHomeSize();
QSize getIncomingOnlySettingsSize();
// Whether the main window's first tab (its home tab) is the selected one.
bool isInHomePage(WindowContext &context);

// The settings page to open first; only the general page exists.
enum class SettingsTabKey { general };

// The main window's root page: its tab bar with the home tab, and the settings tab on demand.
class DesktopTabPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *kHomeKey = "Home";
    static constexpr const char *kSettingsKey = "Settings";

    explicit DesktopTabPage(WindowContext &context, QWidget *parent = nullptr);
    ~DesktopTabPage() override;

    // Adds the settings tab to the window's tab controller, or selects it when it is there.
    static void onAddSetting(WindowContext &context,
                             SettingsTabKey initialPage = SettingsTabKey::general);

    DesktopTab *tab() const { return m_tab; }
    DesktopTabController &controller() const { return *m_controller; }
    // The bar's settings button; nullptr when the installation shows none.
    QWidget *settingsButton() const { return m_settingsButton; }

private:
    WindowContext &m_context;
    std::shared_ptr<DesktopTabController> m_controller;
    DesktopTab *m_tab = nullptr;
    QWidget *m_settingsButton = nullptr;
};

} // namespace lv
