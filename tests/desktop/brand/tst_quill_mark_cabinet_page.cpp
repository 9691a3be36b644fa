// The cabinet tab of the main window: the rule that keeps its web view on the brand host, the
// tab opened from the home page, the loading, ready and fall-back states and the toolbar. The
// web engine is the program's alone (it is large); here a recording view stands in its place.

#include "context/window_context.h"
#include "desktop/brand/quill_mark_cabinet_page.h"
#include "desktop/tabs/desktop_tab_controller.h"
#include "desktop/tabs/desktop_tab_page.h"
#include "models/brand/brand_settings.h"
#include "platform/url_launcher.h"
#include "platform/web_view.h"
#include "support/main_window_fixture.h"
#include "support/test_registry.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace lv;

namespace {

// The cabinet as the browser gets it.
const QString kBrowserCabinet = QStringLiteral("https://cabinet.example/cabinet/");

} // namespace

// Stands at global scope because the macro specialises a Qt template. addColumn and QFETCH in
// navigationRule pass the enum through QVariant, which needs the type known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(lv::CabinetNavigation)

namespace {

// Records what the page asks of its view; the test plays the engine's side.
class RecordingWebView : public platform::WebView
{
public:
    // Keeps the filter the page hands over, so that a test can call it the way an engine would
    // before following a link. The parent widget owns the view.
    RecordingWebView(NavigationFilter filter, QWidget *parent)
        : WebView(parent)
        , filter(std::move(filter))
    {}

    void setBackgroundColor(const QColor &color) override { background = color; }
    void load(const QUrl &url) override { loads << url; }
    void reload() override { ++reloads; }
    // The address of the latest load, or an empty QUrl before the first one. It does not change
    // when finish() reports a failure.
    QUrl url() const override { return loads.isEmpty() ? QUrl() : loads.last(); }

    // Plays the end of a load. Nothing here emits loadFinished by itself, so the page stays in its
    // loading state until a case calls this.
    void finish(bool ok, const QString &error) { emit loadFinished(ok, error); }

    NavigationFilter filter;
    QColor background;
    QList<QUrl> loads;
    int reloads = 0;
};

} // namespace

// The brand host is set once for the whole class, while init() gives each case a fresh window, an
// opener that records into m_opened and a factory that records into m_views. The cases compare
// these two lists with what the page should have asked for.
class TestQuillMarkCabinetPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::MainWindowFixture> m_fx;
    // Addresses handed to the launcher, in order. Cases clear it between steps so that a
    // comparison covers the latest step alone.
    QList<QUrl> m_opened;
    // Guarded pointers: an entry turns null when its view is destroyed but stays in the list. The
    // size therefore counts the views made, and a null entry shows that the page let one go.
    QList<QPointer<RecordingWebView>> m_views;
    // False makes the factory return no view. It must be set before the cabinet is opened, since
    // the page asks for its view then.
    bool m_engine = true;
    QString m_unavailable; // why the engine makes no view
    // The settings in force before this class ran, put back by cleanupTestCase().
    BrandSettings m_brand;

    // The page is a child of the window, which owns it. No layout sizes it, so it gets the
    // window's size by hand. The window has to be shown, as isVisible() is false for children of a
    // hidden one.
    DesktopTabPage *makeTabPage()
    {
        auto *page = new DesktopTabPage(m_fx->main(), m_fx->window());
        m_fx->window()->resize(960, 860);
        page->resize(960, 860);
        m_fx->window()->show();
        return page;
    }

    // Looks the tab up by its key, not its position. Gives null when there is no such tab, when
    // its page is already gone, or when the page is of another class.
    QuillMarkCabinetPage *cabinetOf(DesktopTabPage *page)
    {
        for (const TabInfo &tab : page->controller().tabs())
            if (tab.key == QLatin1String(kQuillMarkCabinetKey))
                return qobject_cast<QuillMarkCabinetPage *>(tab.page.data());
        return nullptr;
    }

    // Null in two cases: no view was made, or the last one has been destroyed since.
    RecordingWebView *lastView() const
    {
        return m_views.isEmpty() ? nullptr : m_views.last().data();
    }

private slots:
    void initTestCase()
    {
        m_fx = std::make_unique<lvtest::MainWindowFixture>();
        BrandSettings brand = brandSettings();
        brand.webHost = QStringLiteral("cabinet.example");
        // QUrl uses -1 for "no port", so the expected addresses carry no port part.
        brand.webPort = -1;
        m_brand = setBrandSettings(brand);
    }

    void cleanupTestCase() { setBrandSettings(m_brand); }

    void init()
    {
        m_opened.clear();
        m_views.clear();
        // Cases switch the engine off, and the test object is shared by them, so it is switched on
        // again here.
        m_engine = true;
        m_fx->sim().reset();
        m_fx->open();
        // Returning true tells the page that a browser started. noBrowserIsSaidInThePage puts in
        // an opener that can also return false.
        platform::UrlLauncher::setOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
        platform::WebView::setFactory([this](platform::WebView::NavigationFilter filter,
                                             QWidget *parent,
                                             QString *unavailable) -> platform::WebView * {
            // A missing engine is reported the way the page expects it: a null view, with the
            // reason, possibly empty, written through the third argument.
            if (!m_engine) {
                *unavailable = m_unavailable;
                return nullptr;
            }
            auto *view = new RecordingWebView(std::move(filter), parent);
            m_views << view;
            return view;
        });
    }

    void cleanup()
    {
        // Both callbacks capture this test object, so they are taken out again after each case,
        // before the window closes.
        platform::WebView::setFactory({});
        platform::UrlLauncher::setOpener({});
        m_fx->close();
    }

    void navigationRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<CabinetNavigation>("expected");
        const auto follow = CabinetNavigation::follow;
        const auto browser = CabinetNavigation::browser;
        const auto refuse = CabinetNavigation::refuse;
        QTest::newRow("the cabinet") << "https://cabinet.example/cabinet/?embed=1" << follow;
        QTest::newRow("another page of the host") << "https://cabinet.example/pay#top" << follow;
        // QUrl lower-cases the host while parsing, so this address has the same host as the
        // brand's.
        QTest::newRow("host in capitals") << "https://CABINET.example/x" << follow;
        // 443 is the default for https. Comparing raw port numbers would set 443 against -1 and
        // wrongly turn this address away.
        QTest::newRow("the explicit https port") << "https://cabinet.example:443/" << follow;
        QTest::newRow("plain http on the host") << "http://cabinet.example/cabinet/" << browser;
        QTest::newRow("another port on the host") << "https://cabinet.example:8443/" << browser;
        QTest::newRow("another host") << "https://payments.example.org/checkout" << browser;
        // The whole host has to match. A test on the ending "cabinet.example" would let this row
        // through, and a test on the beginning would let the next one through.
        QTest::newRow("a sub-domain") << "https://evil.cabinet.example/" << browser;
        QTest::newRow("the host as a prefix") << "https://cabinet.example.evil.org/" << browser;
        // What stands before the @ is the user name; the host of this address is evil.org.
        QTest::newRow("the host as user name") << "https://cabinet.example@evil.org/" << browser;
        QTest::newRow("javascript") << "javascript:alert(1)" << refuse;
        QTest::newRow("a local file") << "file:///etc/passwd" << refuse;
        QTest::newRow("mail") << "mailto:help@cabinet.example" << refuse;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << refuse;
        QTest::newRow("the product's own links") << "lumivane://connect/123" << refuse;
        // Without a scheme QUrl reads the text as a relative path with an empty host, so there is
        // nothing to compare with the brand host.
        QTest::newRow("no scheme") << "cabinet.example/cabinet" << refuse;
        QTest::newRow("about:blank") << "about:blank" << refuse;
    }
    // Checks the same address twice: against the plain function, then through the filter of a live
    // page, which must turn the three answers into "follow or not" plus an opened browser.
    void navigationRule()
    {
        QFETCH(QString, url);
        QFETCH(CabinetNavigation, expected);
        QCOMPARE(cabinetNavigation(QUrl(url)), expected);

        // The live page's view: what it follows, what goes to the browser, what nobody opens.
        DesktopTabPage *page = makeTabPage();
        openQuillMarkCabinet(m_fx->main());
        QVERIFY(cabinetOf(page));
        RecordingWebView *view = lastView();
        QVERIFY(view);
        QCOMPARE(view->filter(QUrl(url), true), expected == CabinetNavigation::follow);
        const QList<QUrl> toBrowser =
            expected == CabinetNavigation::browser ? QList<QUrl>{QUrl(url)} : QList<QUrl>();
        QCOMPARE(m_opened, toBrowser);
        // A frame inside the cabinet never sends the user anywhere.
        m_opened.clear();
        QCOMPARE(view->filter(QUrl(url), false), expected == CabinetNavigation::follow);
        QVERIFY(m_opened.isEmpty());
    }

    void homePageOpensOneCabinetTab()
    {
        DesktopTabPage *page = makeTabPage();
        auto *button = page->findChild<QPushButton *>(QStringLiteral("cabinetButton"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QuillMarkCabinetPage *cabinet = cabinetOf(page);
        QVERIFY(cabinet);
        const QString address = QStringLiteral("https://cabinet.example/cabinet/?embed=1");
        QCOMPARE(cabinet->url(), address);
        QCOMPARE(cabinet->title(), QStringLiteral("Личный кабинет"));
        // Opening the cabinet also selects it; a tab added in the background would fail here.
        QCOMPARE(page->controller().selectedTab()->key, QLatin1String(kQuillMarkCabinetKey));
        QCOMPARE(page->controller().selectedTab()->label, QStringLiteral("Личный кабинет"));
        QVERIFY(page->controller().selectedTab()->closable);
        RecordingWebView *view = lastView();
        // One load with the embed item still in place: it is dropped only on the way to the
        // browser.
        QCOMPARE(view->loads, QList<QUrl>{QUrl(address)});
        QCOMPARE(view->background, QColor::fromRgba(QuillMarkCabinetPage::kBackground));

        // Again, and the tariffs: the one tab is selected and keeps what it shows.
        page->controller().jumpTo(0);
        QTest::mouseClick(button, Qt::LeftButton);
        // The tab already exists under the same key, so the other title and address passed here
        // must not replace what it shows.
        openQuillMarkCabinet(m_fx->main(), QStringLiteral("Тарифы"),
                             brandUrl(QLatin1String(kQuillMarkTariffsPath)).toString());
        // The home tab at index 0 and the cabinet at index 1. A third tab would mean that a
        // repeated open added one.
        QCOMPARE(page->controller().tabs().size(), 2);
        QCOMPARE(cabinetOf(page), cabinet);
        QCOMPARE(cabinet->url(), address);
        QCOMPARE(page->controller().selectedTab()->label, QStringLiteral("Личный кабинет"));
        QCOMPARE(m_views.size(), 1);

        // Closing the tab lets the view go.
        page->controller().remove(1);
        // The view may be destroyed on a later turn of the event loop, so the check retries until
        // the guarded pointer is null.
        QTRY_VERIFY(!m_views.first());
    }

    void loadingReadyAndFallBack_data()
    {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("loaded") << true << true << QString();
        QTest::newRow("load failed") << true << false << QStringLiteral("Host not found");
        QTest::newRow("failed without a text") << true << false << QString();
        QTest::newRow("no web engine") << false << false << QString();
        QTest::newRow("the engine cannot run here, and says why")
            << false << false << QStringLiteral("Runs as root");
    }
    // With an engine the case passes through loading and ends it with finish(). Without one the
    // page must have failed already, with no signal to wait for. Both paths then share the checks
    // that follow.
    void loadingReadyAndFallBack()
    {
        QFETCH(bool, engine);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        m_engine = engine;
        // The factory reads this when the page asks for a view, so it has to be set before the
        // cabinet is opened.
        m_unavailable = engine ? QString() : error;
        DesktopTabPage *page = makeTabPage();
        openQuillMarkCabinet(m_fx->main());
        QuillMarkCabinetPage *cabinet = cabinetOf(page);
        QVERIFY(cabinet);
        // The page area moves to the new tab on its own turn.
        QTRY_VERIFY(cabinet->isVisible());
        auto *reload = cabinet->findChild<QPushButton *>(QStringLiteral("cabinetReload"));
        auto *spinner = cabinet->findChild<QWidget *>(QStringLiteral("cabinetSpinner"));
        auto *fallback = cabinet->findChild<QWidget *>(QStringLiteral("cabinetFallback"));
        // Null when there is no engine. The branches that use it run only in rows that have one.
        QPointer<RecordingWebView> view = lastView();
        if (engine) {
            // Loading: the spinner, and "Обновить" does nothing yet.
            QVERIFY(spinner->isVisible());
            QTest::mouseClick(reload, Qt::LeftButton);
            QCOMPARE(view->reloads, 0);
            view->finish(ok, error);
        }
        // A page is either ready or failed once loading is over, so both flags follow from ok.
        QCOMPARE(cabinet->isReady(), ok);
        QCOMPARE(cabinet->isFailed(), !ok);
        QVERIFY(!spinner->isVisible());
        QCOMPARE(fallback->isVisible(), !ok);
        if (ok) {
            QVERIFY(view->isVisible());
            QTest::mouseClick(reload, Qt::LeftButton);
            // The click made while loading was dropped, not queued: the count is 1, not 2.
            QCOMPARE(view->reloads, 1);
            // A later failure (a page inside the cabinet) is the view's own to show.
            view->finish(false, QStringLiteral("later"));
            // Ready is kept once reached. Otherwise one broken link inside the cabinet would
            // replace the whole tab with the fall-back.
            QVERIFY(cabinet->isReady());
            QVERIFY(!fallback->isVisible());
        } else {
            QCOMPARE(cabinet->errorText(), error);
            auto *grey = cabinet->findChild<QLabel *>(QStringLiteral("cabinetError"));
            // With no reason to give, the label is hidden rather than shown empty.
            QCOMPARE(grey->isVisible(), !error.isEmpty());
            QCOMPARE(grey->text(), error);
            // A failed page gives its view up. In the rows without an engine the pointer is null
            // from the start and this passes at once.
            QTRY_VERIFY(!view);
            // The view is gone by now. The comparison after the next click expects a single
            // address, so this click must not open anything either.
            QTest::mouseClick(reload, Qt::LeftButton);
            auto *open = cabinet->findChild<QPushButton *>(QStringLiteral("cabinetFallbackOpen"));
            QTest::mouseClick(open, Qt::LeftButton);
            QCOMPARE(m_opened, QList<QUrl>{QUrl(kBrowserCabinet)});
        }
        // The failed rows have already recorded one address; without clearing, the toolbar's would
        // be the second.
        m_opened.clear();
        QTest::mouseClick(cabinet->findChild<QPushButton *>(QStringLiteral("cabinetOpenExternal")),
                          Qt::LeftButton);
        QCOMPARE(m_opened, QList<QUrl>{QUrl(kBrowserCabinet)});
    }

    // The host matches but the scheme is plain http, so the navigation rule does not answer
    // follow. The page must fail before it asks for a view, which is why the factory has recorded
    // none.
    void anAddressOffTheBrandHostIsNeverLoaded()
    {
        DesktopTabPage *page = makeTabPage();
        openQuillMarkCabinet(m_fx->main(), QStringLiteral("Тарифы"),
                             QStringLiteral("http://cabinet.example/cabinet/billing?embed=1"));
        QuillMarkCabinetPage *cabinet = cabinetOf(page);
        QVERIFY(cabinet);
        QVERIFY(cabinet->isFailed());
        QVERIFY(m_views.isEmpty());
    }

    // makeTabPage() is not called, so the window has no tab controller to take the cabinet, and
    // the request goes to the browser instead.
    void aWindowWithoutTabsOpensTheBrowser()
    {
        openQuillMarkCabinet(m_fx->main());
        QCOMPARE(m_opened, QList<QUrl>{QUrl(kBrowserCabinet)});
        QVERIFY(m_views.isEmpty());
    }

    // The browser gets the site's own page, not the one made to sit inside the program.
    void theBrowserGetsTheAddressWithoutEmbed_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("browser");
        // When embed is the sole query item, the question mark goes with it.
        QTest::newRow("cabinet") << "https://cabinet.example/cabinet/?embed=1"
                                 << "https://cabinet.example/cabinet/";
        // The item is taken from the middle: a=1 and b=2 keep their order, with one & between
        // them.
        QTest::newRow("with other items")
            << "https://cabinet.example/cabinet/billing?a=1&embed=1&b=2"
            << "https://cabinet.example/cabinet/billing?a=1&b=2";
        QTest::newRow("nothing to take") << "https://cabinet.example/guide"
                                         << "https://cabinet.example/guide";
        // The item's name has to match in full; a search for the text "embed" would damage this
        // address.
        QTest::newRow("an item only named alike") << "https://cabinet.example/x?embedded=1"
                                                  << "https://cabinet.example/x?embedded=1";
    }

    void theBrowserGetsTheAddressWithoutEmbed()
    {
        QFETCH(QString, address);
        QFETCH(QString, browser);
        QCOMPARE(browserAddress(QUrl(address)), QUrl(browser));
    }

    // Without a browser to start, the page says so and shows the address, whether the cabinet
    // still loads, shows or failed; a later open that works takes the notice away.
    void noBrowserIsSaidInThePage_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("button");
        QTest::newRow("failed, open the cabinet") << "failed"
                                                  << "cabinetFallbackOpen";
        QTest::newRow("failed, in the browser") << "failed"
                                                << "cabinetOpenExternal";
        QTest::newRow("loading, in the browser") << "loading"
                                                 << "cabinetOpenExternal";
        QTest::newRow("shown, in the browser") << "shown"
                                               << "cabinetOpenExternal";
    }

    void noBrowserIsSaidInThePage()
    {
        QFETCH(QString, state);
        QFETCH(QString, button);
        // The failed state comes from having no engine. The other two get a view, which stays
        // loading unless the case finishes it.
        m_engine = state != QLatin1String("failed");
        DesktopTabPage *page = makeTabPage();
        openQuillMarkCabinet(m_fx->main());
        QuillMarkCabinetPage *cabinet = cabinetOf(page);
        QVERIFY(cabinet);
        QTRY_VERIFY(cabinet->isVisible());
        if (state == QLatin1String("shown")) {
            QVERIFY(lastView());
            lastView()->finish(true, QString());
            QVERIFY(cabinet->isReady());
            QTRY_VERIFY(lastView()->isVisible());
        }
        QCOMPARE(cabinet->isFailed(), state == QLatin1String("failed"));
        bool browser = false;
        // This opener holds a reference to the local flag, so it must not outlive the case; the
        // last statement replaces it.
        platform::UrlLauncher::setOpener([this, &browser](const QUrl &url) {
            m_opened << url;
            return browser;
        });
        QLabel *notice = cabinet->browserNotice();
        QVERIFY(!notice->isVisible());
        QTest::mouseClick(cabinet->findChild<QPushButton *>(button), Qt::LeftButton);
        // The attempt is recorded although the opener answers false, which shows that the page did
        // try before giving its notice.
        QCOMPARE(m_opened, QList<QUrl>{QUrl(kBrowserCabinet)});
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().contains(QStringLiteral("Не удалось запустить браузер")) &&
                     notice->text().contains(kBrowserCabinet),
                 qPrintable(notice->text()));
        // The opener reads the flag at call time, so the same button now succeeds and the notice
        // must go.
        browser = true;
        QTest::mouseClick(cabinet->findChild<QPushButton *>(button), Qt::LeftButton);
        QVERIFY(!notice->isVisible());
        platform::UrlLauncher::setOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }
};

LV_TEST_MAIN(TestQuillMarkCabinetPage)
#include "tst_quill_mark_cabinet_page.moc"
