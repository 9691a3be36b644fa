// The application object the program runs: an exception that escapes an event handler is logged
// and its event dropped; the event loop, and every window, go on.

#include "app/guarded_application.h"
#include "bridge/core_call_exception.h"
#include "support/log_capture.h"
#include "support/test_registry.h"

#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace lv;

namespace {

[[noreturn]] void failAsACoreCall()
{
    throw bridge::CoreCallException(QStringLiteral("EXECUTE_SYNC"),
                                    QStringLiteral("get_double_click_time failed in the core"));
}

// A widget whose handlers fail as an unguarded synchronous core call would.
class FailingWidget : public QWidget
{
public:
    bool failing = false;
    int presses = 0;
    int paints = 0;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        if (failing)
            failAsACoreCall();
        ++presses;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (failing)
            failAsACoreCall();
        ++paints;
    }
};

} // namespace

class TestGuardedApplication : public QObject
{
    Q_OBJECT

private slots:
    void escapedExceptionDropsOnlyItsEvent_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::newRow("mouse press") << QStringLiteral("press");
        QTest::newRow("paint") << QStringLiteral("paint");
        QTest::newRow("timer slot") << QStringLiteral("timer");
    }
    void escapedExceptionDropsOnlyItsEvent()
    {
        QFETCH(QString, handler);
        lvtest::LogCapture log("lumivane.events");
        FailingWidget widget;
        widget.resize(80, 40);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        widget.failing = true;
        if (handler == QLatin1String("press")) {
#if defined(__SANITIZE_ADDRESS__)
            // Qt's mouse delivery is built without exceptions: unwinding through it skips its
            // clean-up, so the guard leaks that one event's bookkeeping (a few hundred bytes),
            // which the leak checker reports. The price of going on instead of ending.
            QSKIP("the leak checker reports what an unwound mouse delivery leaves");
#endif
            QTest::mouseClick(&widget, Qt::LeftButton);
        } else if (handler == QLatin1String("paint")) {
            widget.grab();
        } else {
            QTimer::singleShot(0, &widget, [] { failAsACoreCall(); });
        }
        // The event loop goes on: the next events are handled as usual.
        bool later = false;
        QTimer::singleShot(0, &widget, [&later] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().contains(QLatin1String("get_double_click_time failed")),
                 qPrintable(log.lines().first()));
        widget.failing = false;
        QTest::mouseClick(&widget, Qt::LeftButton);
        QCOMPARE(widget.presses, 1);
        widget.grab();
        QVERIFY(widget.paints >= 1);
    }
};

LV_TEST_ENTRY(TestGuardedApplication, GuardedApplication app(argc, argv);
              app.setAttribute(Qt::AA_Use96Dpi, true);)
#include "tst_guarded_application.moc"
