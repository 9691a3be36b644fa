#pragma once

// The brand's customer cabinet in a tab of the main window: the cabinet's web application on the
// brand web host in an embedded web view, under a thin toolbar. The view stays on the brand host:
// links to anywhere else open in the browser.

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace lv {

class WindowContext;

namespace platform {
class WebView;
}

// What the cabinet's view does with an address it is asked to show.
enum class CabinetNavigation {
    follow,  // https on the brand web host: the view shows it
    browser, // another web address: the system browser opens it
    refuse,  // anything else (another scheme, no host): nothing opens it
};
CabinetNavigation cabinetNavigation(const QUrl &url);

inline constexpr const char *kQuillMarkCabinetKey = "quillmark-cabinet";
// On the brand web host.
inline constexpr const char *kQuillMarkCabinetPath = "/cabinet/?embed=1";
inline constexpr const char *kQuillMarkTariffsPath = "/cabinet/billing?embed=1";

class QuillMarkCabinetPage : public QWidget
{
    Q_OBJECT
public:
    // The page background, also the web view's until the cabinet paints.
    static constexpr unsigned kBackground = 0xFFF3EFE6;

    QuillMarkCabinetPage(WindowContext &context, QString url, QString title,
                         QWidget *parent = nullptr);
    ~QuillMarkCabinetPage() override;

    const QString &url() const { return m_url; }
    const QString &title() const { return m_title; }
    bool isReady() const { return m_ready; }
    bool isFailed() const { return m_failed; }
    const QString &errorText() const { return m_errorText; }
    platform::WebView *webView() const;

    // "Обновить": reloads the view once it is ready; nothing before.
    void reload();
    // Opens the page's address in the system browser; when no browser starts, the page says so
    // and shows the address.
    void openExternal();
    QLabel *browserNotice() const { return m_browserNotice; }

private:
    void init();
    void setFailed(const QString &errorText);
    // The view's decision on one navigation.
    bool allowNavigation(const QUrl &url, bool isMainFrame);

    WindowContext &m_context;
    const QString m_url;
    const QString m_title;
    bool m_ready = false;
    bool m_failed = false;
    QString m_errorText;
    QPointer<platform::WebView> m_webView;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_spinner = nullptr;
    QWidget *m_fallback = nullptr;
    QLabel *m_fallbackError = nullptr;
    QLabel *m_browserNotice = nullptr;
};

// What a page shows when no browser could be started for address.
QString browserFailedText(WindowContext &context, const QUrl &address);

// Opens the cabinet tab with url and title in the window's tabs, or selects it when it is open
// (it keeps what it shows). A window without tabs opens url in the browser instead.
void openQuillMarkCabinet(WindowContext &context,
                          const QString &title = QStringLiteral("Личный кабинет"),
                          const QString &url = QString());

} // namespace lv
