#pragma once

#include "reactive/coro_task.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lv {

class WindowContext;

// An on/off switch in the brand's gold: a rounded track with a round knob.
class BrandSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit BrandSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The brand's own settings in the main window's settings tab: the start-up switches (autostart,
// start in the tray, start maximised), the maximise toggle, the manual update check and the
// About card. The switches show what was stored when the page was made and the changes made
// on it.
class QuillMarkSettingsPage : public QWidget
{
    Q_OBJECT
public:
    struct State
    {
        bool autostart = false;
        bool startInTray = false;
        bool startMaximised = true;
        // An autostart change is running; its switch is disabled meanwhile.
        bool busy = false;
    };

    explicit QuillMarkSettingsPage(WindowContext &context, QWidget *parent = nullptr);
    ~QuillMarkSettingsPage() override;

    const State &state() const { return m_state; }

    BrandSwitch *autostartSwitch() const { return m_autostart; }
    BrandSwitch *startInTraySwitch() const { return m_startInTray; }
    BrandSwitch *startMaximisedSwitch() const { return m_startMaximised; }
    QPushButton *toggleNowButton() const { return m_toggleNow; }
    QPushButton *checkUpdateButton() const { return m_checkUpdate; }
    QLabel *versionLabel() const { return m_version; }
    QLabel *buildLabel() const { return m_build; }
    QLabel *browserNotice() const { return m_browserNotice; }
    // The autostart switch's text: it names the system the program runs on.
    static QString autostartHint();

    // Until the core answers, and when it cannot, the About card shows this version.
    static constexpr const char *kFallbackVersion = "1.1.0";

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The steps of building the page, in order.
    QVBoxLayout *buildFrame();
    void buildStartCard(QVBoxLayout *column);
    void buildUpdateCard(QVBoxLayout *column);
    void buildAboutCard(QVBoxLayout *column);
    void connectControls();

    void load();
    void showState();
    void applyThemeColors();
    QCoro::Task<void> changeAutostart(bool on);
    QCoro::Task<void> changeStartInTray(bool on);
    QCoro::Task<void> changeStartMaximised(bool on);
    QCoro::Task<void> changeStartChoice(QString key, QString otherKey, bool on);
    QCoro::Task<void> loadAbout();
    void showAbout(const QString &version, const QString &buildDate);
    void openCabinet(const QString &path, const QString &title);
    void openGuide();

    WindowContext &m_context;
    State m_state;
    BrandSwitch *m_autostart = nullptr;
    BrandSwitch *m_startInTray = nullptr;
    BrandSwitch *m_startMaximised = nullptr;
    QPushButton *m_toggleNow = nullptr;
    QPushButton *m_checkUpdate = nullptr;
    QLabel *m_version = nullptr;
    QLabel *m_build = nullptr;
    QLabel *m_browserNotice = nullptr;
    QWidget *m_content = nullptr;
};

} // namespace lv
