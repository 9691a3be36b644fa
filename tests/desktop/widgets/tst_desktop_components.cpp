// Small desktop components: the type-ahead buffer and its key listener, the window root that
// redraws its tree in place, the audio input chooser through the core, the split line, the
// turning icon button and the hover button.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/files/list_search_action_listener.h"
#include "desktop/files/timeout_string_buffer.h"
#include "desktop/home/animated_rotation_widget.h"
#include "desktop/menus/menu_button.h"
#include "desktop/widgets/audio_input.h"
#include "desktop/widgets/draggable_divider.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "platform/multi_window.h"
#include "reactive/registry.h"
#include "reactive/rx.h"
#include "support/coro_test.h"
#include "support/manual_clock.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/theme.h"
#include "ui/widgets/language_follower.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace lv;
using lvtest::run;

// Drives small desktop widgets and helpers with synthetic input and checks the signals, texts and
// core calls that come out. One simulated core and one main-window context are made before the
// first case and shared by the rest, while the core's scripted answers and recorded calls are
// reset before each run. The audio cases script the core first and then let the chooser load by
// itself, so they wait with the QTRY macros. The window cases build a real widget tree, reload the
// window and compare the same widgets before and after. The metatype declared here lets a list of
// times be a test data column.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// A label with a retranslate hook, as a widget whose text follows the language has.
class RetranslatedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // Counted since the label was made. Other causes may raise it too, so a test compares it with
    // a value taken just before the step it checks.
    int retranslations = 0;

protected:
    void changeEvent(QEvent *event) override
    {
        // Only language changes count; font, style and other change events pass by uncounted.
        if (event->type() == QEvent::LanguageChange)
            ++retranslations;
        // The base class still gets the event, so the label behaves as a plain QLabel would.
        QLabel::changeEvent(event);
    }
};

} // namespace

// QTest runs what stands under "private slots" as cases; the helpers under plain "private" are not
// run by themselves. A slot whose name ends in _data fills the table for the slot of the same
// name, which then runs once per row.
class TestDesktopComponents : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    // Built on m_facility, so it is declared after it: members are destroyed in reverse order, and
    // the context goes first.
    std::unique_ptr<WindowContext> m_context;

    // Sets the answer the simulated core gives to one operation. The value is wrapped in an object
    // because a QJsonDocument holds only an object or an array at its top: true becomes {"value":
    // true}.
    void script(const char *op, const QJsonValue &value)
    {
        m_core->sim.script(op, QJsonDocument(QJsonObject{{"value", value}}).toJson().constData());
    }

    // Merges a JSON text (single quotes allowed) into the core's configuration.
    bool configure(const char *json)
    {
        using Configure = int (*)(const char *);
        // The function is looked up by name in the loaded core, so the compiler cannot check it:
        // the cast must match the exported signature exactly.
        const auto fn = reinterpret_cast<Configure>(m_core->lib.lookup("lvsim_configure"));
        // A missing export gives false instead of a call through a null pointer, and so does a
        // result other than 0. Callers wrap this in QVERIFY, so either one ends the case.
        return fn && fn(lvtest::q(json).constData()) == 0;
    }

private slots:
    // Runs once, before all cases. The core is created before the context whose FFI is
    // initialised, and the run() call finishes that initialisation before a case can use it.
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_context = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_context->currentDesktopType = DesktopType::main;
        run(m_context->platformFFI().init(QStringLiteral("main")));
    }

    // Runs before each case and each data row. Without it, checks for exactly one recorded call,
    // as in choosingTheDefaultStoresEmpty, would also count the calls of earlier rows.
    void init() { m_core->sim.reset(); }

    void typeAhead_data()
    {
        QTest::addColumn<QString>("typed");
        // Clock readings in milliseconds, one for each character of the typed text; typeAhead
        // indexes both with the same counter, so the lengths must agree.
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QStringList>("expected"); // action:buffer after each character
        // The gap is 600 - 100 = 500 ms, within the limit, so "b" joins "a" and the search goes on
        // with "ab".
        QTest::newRow("quick letters make one word")
            << "ab" << QList<qint64>{100, 600} << QStringList{"search:a", "search:ab"};
        // The buffer holds just "a" when the second "a" comes, so the action is next and the
        // buffer stays "a" rather than growing to "aa".
        QTest::newRow("the same letter again moves on")
            << "aa" << QList<qint64>{100, 600} << QStringList{"search:a", "next:a"};
        // The gap is 2100 - 100 = 2000 ms, past the limit, so "a" is dropped and "B" starts a new
        // buffer as "b".
        QTest::newRow("a pause starts a new word, lower-cased")
            << "aB" << QList<qint64>{100, 2100} << QStringList{"search:a", "search:b"};
        // 1600 - 100 = 1500 ms: the limit itself still belongs to the same word. The next row, one
        // millisecond longer, pins the other side of the boundary.
        QTest::newRow("exactly 1500 ms still continues")
            << "ab" << QList<qint64>{100, 1600} << QStringList{"search:a", "search:ab"};
        QTest::newRow("1501 ms starts again")
            << "ab" << QList<qint64>{100, 1601} << QStringList{"search:a", "search:b"};
        // When the second "b" arrives the buffer is "ab", not a lone "b", so it is appended. Only
        // the repeat of a one-letter buffer means next.
        QTest::newRow("repeat of a longer word appends")
            << "abb" << QList<qint64>{100, 200, 300}
            << QStringList{"search:a", "search:ab", "search:abb"};
    }

    void typeAhead()
    {
        QFETCH(QString, typed);
        QFETCH(QList<qint64>, times);
        QFETCH(QStringList, expected);
        // Time moves only when the test sets it, so the 1500 and 1501 ms rows are exact and do not
        // depend on the speed of the machine.
        lvtest::ManualClock clock;
        clock.setMonotonicMs(0);
        TimeoutStringBuffer buffer;
        QStringList seen;
        for (int i = 0; i < typed.size(); ++i) {
            // Set before the input, because the gap to the previous character is judged while that
            // character is taken in.
            clock.setMonotonicMs(times[i]);
            const auto action = buffer.input(typed[i]);
            // Action and buffer are joined into one text, so a single comparison covers both after
            // each character, and a failure shows the whole sequence.
            seen << (action == ListSearchAction::next ? QStringLiteral("next:")
                                                      : QStringLiteral("search:")) +
                        buffer.buffer();
        }
        QCOMPARE(seen, expected);
    }

    // No manual clock is used here, so the second D counts as a repeat only because it follows the
    // first within the time limit.
    void keyListenerPassesTypedCharactersOnly()
    {
        QListWidget list;
        TimeoutStringBuffer buffer;
        QStringList calls;
        // The first callback is for moving to the next match, the second for a new search. Both
        // write into one list, so their order is checked as well.
        new ListSearchActionListener(
            &list, buffer, [&](const QString &b) { calls << QStringLiteral("next ") + b; },
            [&](const QString &b) { calls << QStringLiteral("search ") + b; });
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTRY_VERIFY(list.hasFocus()); // it takes the focus when nothing else holds it

        QTest::keyClick(&list, Qt::Key_D);
        QTest::keyRelease(&list, Qt::Key_O); // a release carries no typed character
        // Return and Shift must leave the buffer alone too: had either got into it, the D that
        // follows would not repeat a lone "d" and would come out as a search.
        QTest::keyClick(&list, Qt::Key_Return);
        QTest::keyClick(&list, Qt::Key_Shift);
        QTest::keyClick(&list, Qt::Key_D);
        QCOMPARE(calls, (QStringList{QStringLiteral("search d"), QStringLiteral("next d")}));
    }

    // Reloads the window and checks that the widget tree is kept rather than built anew, then
    // tries the two cases in which no wrapper can be found.
    void refreshWrapperRedrawsInPlace()
    {
        auto window = std::make_unique<QWidget>();
        m_context->attachWindow(window.get());
        auto *wrapper = new RefreshWrapper(
            m_context.get(),
            [](QWidget *parent) -> QWidget * {
                auto *root = new QWidget(parent);
                auto *column = new QVBoxLayout(root);
                column->addWidget(new QLineEdit(root));
                column->addWidget(new RetranslatedLabel(root));
                return root;
            },
            window.get());
        // A QPointer turns null when its widget is destroyed. If the reload replaced the tree, the
        // later comparison with child() would fail even if a new widget got the old address.
        QPointer<QWidget> root = wrapper->child();
        QCOMPARE(RefreshWrapper::of(root), wrapper);
        auto *field = root->findChild<QLineEdit *>();
        QTest::keyClicks(field, QStringLiteral("typed"));
        auto *label = root->findChild<RetranslatedLabel *>();
        // Taken just before the reload, so that only the language change caused by the reload is
        // measured.
        const int retranslatedBefore = label->retranslations;
        QSignalSpy themed(&ThemeController::of(*m_context), &ThemeController::changed);

        // Has to be registered before the reload. QTest fails the case if the message does not
        // appear, so this also checks that it is logged.
        QTest::ignoreMessage(QtDebugMsg, "=====Global State Rebuild (win-main)=====");
        reloadCurrentWindow(*m_context);
        QCOMPARE(wrapper->rebuildCount(), 1);
        // The same widgets, with what was typed into them, now retranslated and re-themed.
        QCOMPARE(wrapper->child(), root.data());
        QCOMPARE(field->text(), QStringLiteral("typed"));
        QCOMPARE(label->retranslations, retranslatedBefore + 1);
        QCOMPARE(themed.count(), 1);
        // The signal's first argument is the dark flag, which must agree with what the controller
        // reports.
        QCOMPARE(themed.first().first().toBool(), ThemeController::of(*m_context).isDark());

        // A widget without a parent, so a search up through its ancestors can find no wrapper and
        // the answer is null.
        QWidget outside;
        QTest::ignoreMessage(QtDebugMsg, "RefreshWrapperState not exists in this context, perhaps "
                                         "RefreshWrapper is not exists?");
        QCOMPARE(RefreshWrapper::of(&outside), nullptr);

        // A window without the wrapper says so and redraws nothing.
        delete wrapper;
        QTest::ignoreMessage(QtDebugMsg,
                             "reload current window failed, global BuildContext does not exist");
        reloadCurrentWindow(*m_context);
    }

    // A redraw of the window translates every text that follows the language again: in the
    // wrapper's tree, beside it on the window (where overlays sit) and in a child window; a text
    // follows only its latest key, and one that shows data now no longer follows.
    void textsFollowTheLanguageAcrossTheWindow()
    {
        // Starts with no translations, so the texts show their keys until the reload below.
        QVERIFY(configure("{'translations': null}"));
        auto window = std::make_unique<QWidget>();
        m_context->attachWindow(window.get());
        QLabel *inTree = nullptr;
        auto *wrapper = new RefreshWrapper(
            m_context.get(),
            [&](QWidget *parent) -> QWidget * {
                // setTranslatedText returns the widget it was given, so the label is made,
                // registered and kept for the checks in one expression.
                inTree = setTranslatedText(new QLabel(parent), *m_context, "Close");
                return inTree;
            },
            window.get());
        Q_UNUSED(wrapper);
        auto *beside = setTranslatedText(new QLabel(window.get()), *m_context, "Cancel");
        // The Qt::Dialog flag makes this a window of its own although it is a child, so its button
        // lies outside the wrapper's tree.
        auto *dialog = new QWidget(window.get(), Qt::Dialog);
        auto *button = setTranslatedText(new QPushButton(dialog), *m_context, "OK");
        // The button now follows two keys at once, "OK" for its text and "Close" for its tooltip;
        // one must not replace the other.
        setTranslatedToolTip(button, *m_context, "Close");
        auto *toggle = setTranslatedText(new QLabel(window.get()), *m_context, "Show Toolbar");
        setTranslatedText(toggle, *m_context, "Hide Toolbar");
        auto *id = setTranslatedText(new QLabel(window.get()), *m_context, "Generating ...");
        // The text has to stop following before data is put in, or the reload would write the
        // translation of "Generating ..." over the ID.
        stopFollowingLanguage(id, kTextSlot);
        id->setText(QStringLiteral("123 456 789"));
        QCOMPARE(inTree->text(), QStringLiteral("Close"));
        QCOMPARE(toggle->text(), QStringLiteral("Hide Toolbar"));

        // "Show Toolbar" and "Generating ..." are translated too, although neither result may
        // appear: a label still bound to its old key would show "Montrer" or "En cours ..." and
        // fail.
        QVERIFY(configure("{'translations': {'*': {'Close': 'Fermer', 'Cancel': 'Annuler', "
                          "'OK': 'D<accord>', 'Show Toolbar': 'Montrer', 'Hide Toolbar': "
                          "'Cacher', 'Generating ...': 'En cours ...'}}}"));
        QTest::ignoreMessage(QtDebugMsg, "=====Global State Rebuild (win-main)=====");
        reloadCurrentWindow(*m_context);
        QCOMPARE(inTree->text(), QStringLiteral("Fermer"));
        QCOMPARE(beside->text(), QStringLiteral("Annuler"));
        QCOMPARE(button->text(), QStringLiteral("D<accord>"));
        QCOMPARE(lvtest::shownToolTip(button), QStringLiteral("Fermer"));
        QCOMPARE(toggle->text(), QStringLiteral("Cacher"));
        QCOMPARE(id->text(), QStringLiteral("123 456 789"));
        // Takes the translations out again, so that they do not carry over into later cases.
        QVERIFY(configure("{'translations': null}"));
    }

    void audioDevices_data()
    {
        QTest::addColumn<bool>("voiceCall");
        QTest::addColumn<bool>("loopback");
        QTest::addColumn<QJsonArray>("inputs");
        // What is written to the core before the devices are read; "current" is what the chooser
        // should then report.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("current");
        const QString system = QStringLiteral("System Sound");
        const QString mic = QStringLiteral("USB Mic");
        // With loopback, "System Sound" is put before the core's inputs, and it is the current
        // device when none is stored.
        QTest::newRow("loopback first, default current")
            << false << true << QJsonArray{mic} << "" << QStringList{system, mic} << system;
        QTest::newRow("stored device")
            << false << true << QJsonArray{mic} << mic << QStringList{system, mic} << mic;
        // Without loopback there is no system entry to fall back on: the current device stays
        // empty and is not replaced by the first microphone.
        QTest::newRow("no loopback, nothing stored")
            << false << false << QJsonArray{mic} << "" << QStringList{mic} << "";
        QTest::newRow("voice call device")
            << true << true << QJsonArray{mic} << mic << QStringList{system, mic} << mic;
    }

    void audioDevices()
    {
        QFETCH(bool, voiceCall);
        QFETCH(bool, loopback);
        QFETCH(QJsonArray, inputs);
        QFETCH(QString, stored);
        QFETCH(QStringList, devices);
        QFETCH(QString, current);
        script("main_audio_support_loopback", loopback);
        script("main_get_sound_inputs", inputs);
        auto &bridge = m_context->platformFFI().ffiBind();
        // The voice call keeps its device apart from the general "audio-input" option, so each row
        // writes to the place that getDevicesInfo reads for the same flag.
        if (voiceCall)
            lvtest::await(bridge.setVoiceCallInputDevice(false, stored));
        else
            lvtest::await(bridge.mainSetOption(QStringLiteral("audio-input"), stored));
        const auto info = run(AudioInput::getDevicesInfo(m_context.get(), false, voiceCall));
        QCOMPARE(info.devices, devices);
        QCOMPARE(info.current, current);
    }

    // "chosen" is the name handed to the chooser's setter, "written" is what the core must
    // receive: "System Sound" turns into the empty text, other names pass unchanged.
    void choosingTheDefaultStoresEmpty_data()
    {
        QTest::addColumn<bool>("voiceCall");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("default device") << false << "System Sound"
                                        << "";
        QTest::newRow("named device") << false << "USB Mic"
                                      << "USB Mic";
        QTest::newRow("voice call default") << true << "System Sound"
                                            << "";
    }

    void choosingTheDefaultStoresEmpty()
    {
        QFETCH(bool, voiceCall);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        script("main_audio_support_loopback", true);
        script("main_get_sound_inputs", QJsonArray{QStringLiteral("USB Mic")});
        // Empty until the builder runs. The builder hands the chooser's setter out through it, and
        // the test calls that in place of a user's click.
        AudioInput::SetDevice set;
        AudioInput chooser(
            *m_context,
            [&](const QStringList &, const QString &, AudioInput::SetDevice setDevice,
                QWidget *parent) -> QWidget * {
                set = setDevice;
                return new QLabel(parent);
            },
            false, voiceCall);
        // The devices load asynchronously and the builder is called after that, so a filled setter
        // is the sign that the chooser is ready.
        QTRY_VERIFY(set);
        QVERIFY(!chooser.isHidden());
        set(chosen);
        if (voiceCall) {
            // The write goes to the core asynchronously, so its arrival is waited for before the
            // arguments are compared.
            QTRY_COMPARE(m_core->sim.allCalls("set_voice_call_input_device").size(), 1);
            QCOMPARE(m_core->sim.lastCall("set_voice_call_input_device"),
                     (QJsonArray{false, written}));
        } else {
            QTRY_COMPARE(m_core->sim.allCalls("main_set_option").size(), 1);
            QCOMPARE(m_core->sim.lastCall("main_set_option"),
                     (QJsonArray{QStringLiteral("audio-input"), written}));
        }
    }

    void noDevicesShowsNothing()
    {
        script("main_audio_support_loopback", false);
        script("main_get_sound_inputs", QJsonArray{});
        bool built = false;
        AudioInput chooser(
            *m_context,
            [&](const QStringList &, const QString &, AudioInput::SetDevice,
                QWidget *parent) -> QWidget * {
                built = true;
                return new QLabel(parent);
            },
            false, true);
        // Waited for first: before loading ends nothing is built either, and the two checks below
        // would pass without proving anything.
        QTRY_VERIFY(chooser.isLoaded());
        QVERIFY(!built);
        QVERIFY(chooser.isHidden());
    }

    void dividerReportsHorizontalMovesWhilePressed()
    {
        QWidget window;
        window.resize(200, 100);
        QList<double> moves;
        auto *divider =
            new DraggableDivider({}, 1, QColor::fromRgba(DraggableDivider::kColour), &window);
        connect(divider, &DraggableDivider::dragged, &window, [&](double dx) { moves << dx; });
        // The divider keeps its own width and is only moved to x = 100 and stretched to the height
        // of the window.
        divider->setGeometry(100, 0, divider->width(), 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(divider->cursor().shape(), Qt::SplitHCursor);
        QTest::mouseMove(divider, QPoint(0, 10)); // hovering reports nothing
        QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(0, 10));
        // Built by hand so that it reports the left button as held. From the press at (0, 10) to
        // (7, 40) the horizontal move is 7; the 30 pixels downwards must not show.
        QMouseEvent move(QEvent::MouseMove, QPointF(7, 40), divider->mapTo(&window, QPointF(7, 40)),
                         divider->mapToGlobal(QPointF(7, 40)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(divider, &move);
        QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(7, 40));
        // Exactly one entry: neither the hovering before the press nor the release adds a move.
        QCOMPARE(moves, QList<double>{7});
    }

    void rotationAddsOneTurnPerPress()
    {
        AnimatedRotationWidget button(QIcon(), QSize(16, 16));
        QSignalSpy presses(&button, &AnimatedRotationWidget::clicked);
        button.resize(24, 24);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(presses.count(), 3);
        // Read straight after the clicks with no wait for an animation: the value counts the turns
        // asked for, one per press, even when presses follow each other quickly.
        QCOMPARE(button.turns(), 3.0);
        QSignalSpy hovers(&button, &AnimatedRotationWidget::hoverChanged);
        // Enter and leave are sent as events, so the result does not depend on where the real
        // pointer is.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&button, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QCOMPARE(hovers.count(), 2);
        QCOMPARE(hovers.at(0).at(0).toBool(), true);
        QCOMPARE(hovers.at(1).at(0).toBool(), false);
    }

    void menuButtonTakesTheHoverColour()
    {
        // The two colours differ only in alpha, 0xFF against 0xAA. fromRgba keeps the alpha, which
        // the plain QColor constructor for a QRgb would drop, making them equal.
        const QColor normal = QColor::fromRgba(0xFFB8892A);
        const QColor hover = QColor::fromRgba(0xAAB8892A);
        MenuButton button(normal, hover, new QLabel(QStringLiteral("x")),
                          QStringLiteral("<b>Refresh</b>"));
        QSignalSpy presses(&button, &MenuButton::clicked);
        // Shown as written, never as markup.
        QCOMPARE(lvtest::shownToolTip(&button), QStringLiteral("<b>Refresh</b>"));
        QCOMPARE(button.currentBackground(), normal);
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&button, &enter);
        QCOMPARE(button.currentBackground(), hover);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QCOMPARE(button.currentBackground(), normal);
        button.resize(30, 30);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(presses.count(), 1);
    }
};

// The class with Q_OBJECT stands in a .cpp file, so its generated moc code has to be included
// after it, as the next line does.
LV_TEST_MAIN(TestDesktopComponents)
#include "tst_desktop_components.moc"
