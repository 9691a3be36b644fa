// Renders a message box of each type, and the loading dialog, in the light and the dark theme and
// writes them as PNG files for a person to look at (LV_SCREENSHOT_DIR, else the working
// directory).

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/msg_box.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/theme.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace lv;
using lvtest::run;

// Each test opens its dialog through an OverlayDialogManager of its own on one shared window and
// context, which initTestCase() builds once. save() lets the dialog settle, takes the picture and
// writes it, and the tests then check the box's geometry and the pixels of the returned image. The
// window's theme is shared state: eachType() sets it for each pass and puts the light one back at
// the end.
class TestMsgBoxScreenshots : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it is destroyed last: the context and the window still have the core when
    // they go.
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<QWidget> m_topLevel;

    // Writes the window and answers the image.
    QImage save(const QString &name)
    {
        // What the box put off is done: its posted steps, and the focus its fields take late.
        if (!lvtest::processPostedEvents() ||
            !lvtest::waitFor([this] { return !lvtest::focusPending(m_topLevel.get()); }))
            QTest::qFail("the box never settled", __FILE__, __LINE__);
        // The "wait-uac" row passes the key wait_accept_uac_tip as its text, so a box that showed
        // it raw would be named here. qFail() records the failure without leaving the function, so
        // the picture is still written and can be looked at.
        if (const QStringList keys = lvtest::keyLikeTexts(m_topLevel.get()); !keys.isEmpty())
            QTest::qFail(qPrintable("untranslated: " + keys.join(", ")), __FILE__, __LINE__);
        // grab() paints the top-level widget together with its children, so the mask and the box
        // over it are in the picture.
        const QImage image = m_topLevel->grab().toImage();
        const QString path = QDir(lvtest::screenshotDir()).filePath(name + QStringLiteral(".png"));
        // A file that cannot be written gives only a warning; the checks in the tests work on the
        // returned image and need no file.
        if (!image.save(path))
            qWarning() << "could not write" << path;
        return image;
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_window->currentDesktopType = DesktopType::remote;
        run(m_window->platformFFI().init(QStringLiteral("remote")));
        m_topLevel = std::make_unique<QWidget>();
        // The widest box that eachType() accepts is 550, so a width of 760 leaves 210 free beside
        // it.
        m_topLevel->resize(760, 420);
        m_window->attachWindow(m_topLevel.get());
        m_topLevel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_topLevel.get()));
    }

    // The widget goes before the context it was attached to. m_core is left for the destructor, so
    // it is there during both steps.
    void cleanupTestCase()
    {
        m_topLevel.reset();
        m_window.reset();
    }

    // The row's name ends up in the file name, so two rows must not differ only by a space against
    // an underscore. "type" is what msgBox() receives and may differ from the row's name.
    void eachType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("reconnect");
        // The only row that hands the box a reconnect callback and a timeout.
        QTest::newRow("error") << "error"
                               << "Connection Error"
                               << "Failed to connect via relay server: Connection timed out"
                               << "" << true;
        QTest::newRow("input-password") << "input-password"
                                        << "Password Required"
                                        << "Please enter the password of the remote device."
                                        << "" << false;
        QTest::newRow("re-input-password") << "re-input-password"
                                           << "Wrong Password"
                                           << "Do you want to enter again?"
                                           << "" << false;
        QTest::newRow("wait-remote-accept-nook")
            << "wait-remote-accept-nook"
            << "Prompt"
            << "Please wait for the remote side to accept your session request..."
            << "" << false;
        // The text is a translation key, not a sentence; the box has to translate it, or save()
        // reports it.
        QTest::newRow("wait-uac") << "wait-uac"
                                  << "Wait"
                                  << "wait_accept_uac_tip"
                                  << "" << false;
        QTest::newRow("on-uac") << "on-uac"
                                << "Prompt"
                                << "The remote side is showing an elevation prompt."
                                << "" << false;
        QTest::newRow("success") << "success"
                                 << "Successful"
                                 << "Connected."
                                 << "" << false;
        // Cyrillic text, so the pictures also show how another script is drawn and wrapped.
        QTest::newRow("info") << "info"
                              << "Prompt"
                              << "Подключение к удалённому рабочему столу установлено."
                              << "" << false;
        QTest::newRow("restarting") << "restarting"
                                    << "Restarting remote device"
                                    << "The remote device is restarting, please wait."
                                    << "" << false;
        QTest::newRow("custom-nook-nocancel-hasclose") << "custom-nook-nocancel-hasclose"
                                                       << "info"
                                                       << "Please switch to Display 1 first"
                                                       << "" << false;
        // The link also stands inside the text, with a full stop directly after it that is not
        // part of the address. The type is "custom-error", since "error" already has a row.
        QTest::newRow("error with link") << "custom-error"
                                         << "Error"
                                         << "Read https://example.com/help. Then try again."
                                         << "https://example.com/help" << false;
    }
    // Makes two pictures for each row, light first and then dark. The row "error with link" gives
    // msgbox_error_with_link_light.png and msgbox_error_with_link_dark.png.
    void eachType()
    {
        QFETCH(QString, type);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, link);
        QFETCH(bool, reconnect);
        for (bool dark : {false, true}) {
            // Set before the box is built, so that the box is made under the theme it is pictured
            // in.
            MyTheme::applyTo(m_topLevel.get(), dark ? MyTheme::darkTheme() : MyTheme::lightTheme());
            // A new manager for each pass starts without entries, which is what the count of
            // exactly one tag below rests on.
            OverlayDialogManager manager(*m_window);
            MsgBoxOptions options;
            if (reconnect) {
                // Does nothing: the picture needs a callback to be present, not a real
                // reconnection.
                options.reconnect = [](OverlayDialogManager &, const QUuid &, bool) {
                };
                options.reconnectTimeout = 8;
            }
            msgBox(QUuid::createUuid(), type, title, text, link, manager, options);
            // Also guards the next line, because first() must not be called on an empty list; a
            // failed QCOMPARE leaves the test here.
            QCOMPARE(manager.tags().size(), 1);
            auto *box = manager.entryOf(manager.tags().first())->content();
            const QImage image = save(QStringLiteral("msgbox_%1_%2")
                                          .arg(QString(QTest::currentDataTag()).replace(' ', '_'),
                                               dark ? "dark" : "light"));
            // The box lies inside the window with room around it, over the mask.
            QVERIFY(QRect(QPoint(), m_topLevel->size()).contains(box->geometry()));
            // The limit works out at 550.
            QVERIFY(box->width() <= 500 + 48 + 2);
            // A pixel close to the window's corner, outside the box, shows the mask alone over the
            // page.
            const QColor corner = image.pixelColor(2, 2);
            const QColor page = MyTheme::of(m_topLevel.get()).scaffoldBackground;
            // The mask must make the page darker. A page of lightness 0 cannot get any darker, so
            // there the check passes without a difference.
            QVERIFY(corner.lightness() < page.lightness() || page.lightness() == 0);
            manager.dismissAll();
        }
        // Later rows set the theme themselves, but loadingDialog() does not and names its picture
        // "light".
        MyTheme::applyTo(m_topLevel.get(), MyTheme::lightTheme());
    }

    void loadingDialog()
    {
        OverlayDialogManager manager(*m_window);
        manager.showLoading(QStringLiteral("Connecting..."));
        // showLoading() is given no tag here; in this new manager its entry is found under "0".
        auto *box = manager.entryOf(QStringLiteral("0"))->content();
        save(QStringLiteral("loading_light"));
        // The limit works out at 290.
        QVERIFY(box->width() <= 240 + 48 + 2);
    }
};

LV_TEST_MAIN(TestMsgBoxScreenshots)
#include "tst_msg_box_screenshots.moc"
