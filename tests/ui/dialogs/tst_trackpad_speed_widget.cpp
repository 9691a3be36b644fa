// The trackpad speed control: typed values clamped to 10..1000, the slider's steps of 10, text
// that is no whole number ignored, and the settled speed reported only once the value has been
// still (the debouncer is flushed in place of waiting out its second), and the number field
// showing the widest value whole, with or without a window theme.

#include "support/test_registry.h"
#include "ui/dialogs/trackpad_speed_widget.h"

#include "ui/theme.h"

#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

using namespace lv;

class TestTrackpadSpeedWidget : public QObject
{
    Q_OBJECT

private slots:
    void typedValues_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<int>>("reported");
        QTest::newRow("5 gives 10") << "5" << 10 << QList<int>({10});
        QTest::newRow("2000 gives 1000") << "2000" << 1000 << QList<int>({1000});
        QTest::newRow("250 is kept") << "250" << 250 << QList<int>({250});
        QTest::newRow("letters are ignored") << "fast" << 100 << QList<int>();
        QTest::newRow("a fraction is ignored") << "12.5" << 100 << QList<int>();
    }
    void typedValues()
    {
        QFETCH(QString, typed);
        QFETCH(int, value);
        QFETCH(QList<int>, reported);
        auto holder = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{100});
        QList<int> heard;
        TrackpadSpeedWidget widget(holder);
        connect(&widget, &TrackpadSpeedWidget::speedSettled, this, [&heard](int v) { heard << v; });
        QCOMPARE(widget.numberField()->text(), QStringLiteral("100"));
        widget.numberField()->setText(typed);
        QTest::keyClick(widget.numberField(), Qt::Key_Return);
        QCOMPARE(holder->value, value);
        QCOMPARE(widget.slider()->value(), value);
        QCOMPARE(widget.debouncerSpeed().isPending(), !reported.isEmpty());
        QVERIFY(heard.isEmpty());
        widget.debouncerSpeed().flush();
        QCOMPARE(heard, reported);
        if (!reported.isEmpty())
            QCOMPARE(widget.numberField()->text(), QString::number(value));
    }

    void sliderMovesReportTheLastValue()
    {
        auto holder = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{100});
        QList<int> heard;
        TrackpadSpeedWidget widget(holder);
        connect(&widget, &TrackpadSpeedWidget::speedSettled, this, [&heard](int v) { heard << v; });
        widget.slider()->setValue(200);
        widget.slider()->setValue(250);
        QCOMPARE(holder->value, 250);
        QCOMPARE(widget.numberField()->text(), QStringLiteral("250"));
        QVERIFY(heard.isEmpty());
        widget.debouncerSpeed().flush();
        QCOMPARE(heard, QList<int>({250}));
    }

    // The slider moves in steps of 10: a value between two steps goes to the nearest one (the
    // upper one halfway) before it reaches the holder, the field or the listener.
    void sliderKeepsToItsSteps_data()
    {
        QTest::addColumn<int>("movedTo");
        QTest::addColumn<int>("value");
        QTest::newRow("37 gives 40") << 37 << 40;
        QTest::newRow("104 gives 100") << 104 << 100;
        QTest::newRow("15 gives 20") << 15 << 20;
        QTest::newRow("996 gives 1000") << 996 << 1000;
        QTest::newRow("on a step is kept") << 550 << 550;
    }
    void sliderKeepsToItsSteps()
    {
        QFETCH(int, movedTo);
        QFETCH(int, value);
        auto holder = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{100});
        QList<int> heard;
        TrackpadSpeedWidget widget(holder);
        connect(&widget, &TrackpadSpeedWidget::speedSettled, this, [&heard](int v) { heard << v; });
        widget.slider()->setValue(movedTo);
        QCOMPARE(widget.slider()->value(), value);
        QCOMPARE(holder->value, value);
        QCOMPARE(widget.numberField()->text(), QString::number(value));
        widget.debouncerSpeed().flush();
        QCOMPARE(heard.isEmpty() ? 0 : heard.last(), value);
    }

    void widestValueShowsWhole_data()
    {
        QTest::addColumn<int>("theme");
        QTest::newRow("no window theme") << 0;
        QTest::newRow("light window") << 1;
        QTest::newRow("dark window") << 2;
    }

    void widestValueShowsWhole()
    {
        QFETCH(int, theme);
        auto holder = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{1000});
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *widget = new TrackpadSpeedWidget(holder, &window);
        layout->addWidget(widget);
        if (theme > 0)
            MyTheme::applyTo(&window, theme == 2 ? MyTheme::darkTheme() : MyTheme::lightTheme());
        window.resize(420, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLineEdit *field = widget->numberField();
        QCOMPARE(field->text(), QStringLiteral("1000"));
        // The caret at each end of the text, with the scroll the field took for the caret at the
        // end: a field too narrow scrolls the first digits out, so the two carets stand closer
        // than the text is wide.
        field->setCursorPosition(4);
        field->grab();
        const QRect end = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        field->setCursorPosition(0);
        const QRect start = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int textWidth = field->fontMetrics().horizontalAdvance(QStringLiteral("1000"));
        QVERIFY2(end.x() - start.x() >= textWidth - 1,
                 qPrintable(
                     QStringLiteral("%1 of %2 px shown").arg(end.x() - start.x()).arg(textWidth)));
        QVERIFY(start.x() >= 0);
        QVERIFY(end.right() < field->width());
    }

    void withoutListenerOnlyTheHolderChanges()
    {
        auto holder = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{100});
        TrackpadSpeedWidget widget(holder);
        widget.updateValue(5000);
        QCOMPARE(holder->value, 1000);
        QVERIFY(!widget.debouncerSpeed().isPending());
    }
};

LV_TEST_MAIN(TestTrackpadSpeedWidget)
#include "tst_trackpad_speed_widget.moc"
