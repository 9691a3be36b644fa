// The plug-ins' controls as widgets: a location's controls in plain form (outside a session,
// reading shared options) follow their models, send what the user does to the stand-in core,
// show the plug-in's texts whole without an Alt shortcut made of them, and hide a switch that
// has no value; the home page's entry column shows the entries native code registered and hides
// itself while there is none.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/plugins/plugin_entries.h"
#include "desktop/plugins/plugin_item.h"
#include "models/plugins/native_ui_handler.h"
#include "models/plugins/plugin_ui.h"
#include "models/plugins/plugins.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/sim_fixture.h"
#include "support/sim_test_support.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace lv;
using lvtest::q;
using lvtest::run;

namespace {

QJsonObject pluginItemsReload(const char *ui)
{
    return {{QStringLiteral("id"), QStringLiteral("p")},
            {QStringLiteral("location"), QStringLiteral("main|home")},
            {QStringLiteral("ui"), QString::fromUtf8(q(ui))}};
}

// The message of the last plugin_event the core received.
QJsonObject lastPluginMessage(const lvtest::SimBridge &core)
{
    const QJsonArray call = core.sim.lastCall("plugin_event");
    QByteArray bytes;
    for (const QJsonValue &b : call.at(2).toArray())
        bytes.append(char(b.toInt()));
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace

class TestPluginItems : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SimExtras> m_extras;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_extras = std::make_unique<lvtest::SimExtras>(m_core->lib);
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_window->currentDesktopType = DesktopType::main;
        run(m_window->platformFFI().init(QStringLiteral("main")));
    }

    void plainControlsFollowTheModelsAndTalkToTheCore()
    {
        lvtest::FreshDataDir data(*m_extras);
        m_extras->configureOrFail(q("{'plugin_options': {'p': {'shared': {'on': '1'}}}}"));
        Plugins &plugins = Plugins::of(*m_window);
        plugins.handleReloading(
            pluginItemsReload("[{'t': 'Button', 'c': {'key': 'go', 'text': 'Go'}},"
                              " {'t': 'Checkbox', 'c': {'key': 'on', 'text': 'Enabled'}},"
                              " {'t': 'Checkbox', 'c': {'key': 'unset', 'text': 'Unset'}}]"));
        LocationModel *model = plugins.ui().locationModel(QStringLiteral("main|home"));
        QVERIFY(model);
        LocationItem item(*m_window, QString(), nullptr, QStringLiteral("main|home"), *model,
                          nullptr);
        item.show();

        QList<QPushButton *> buttons = item.findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Go"));
        // The switch without a value anywhere is not shown; the other shows the core's "1".
        QList<QCheckBox *> boxes = item.findChildren<QCheckBox *>();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first()->isChecked());
        QCOMPARE(m_core->sim.allCalls("plugin_get_shared_option").size(), 2);

        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        QVERIFY(m_core->sim.settle());
        QCOMPARE(m_core->sim.lastCall("plugin_event").at(1).toString(), QString());
        QJsonObject sent = lastPluginMessage(*m_core);
        QCOMPARE(sent.value(QStringLiteral("key")).toString(), QStringLiteral("go"));
        QCOMPARE(sent.value(QStringLiteral("value")).toString(), QString());

        // A tap on the row of a checked switch asks for "0"; the core keeps it.
        QWidget *row = item.findChild<QWidget *>(QStringLiteral("PluginCheckboxRow"));
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
        QVERIFY(m_core->sim.settle());
        sent = lastPluginMessage(*m_core);
        QCOMPARE(sent.value(QStringLiteral("key")).toString(), QStringLiteral("on"));
        QCOMPARE(sent.value(QStringLiteral("value")).toString(), QStringLiteral("0"));
        QCOMPARE(m_core->bridge->pluginGetSharedOption(QStringLiteral("p"), QStringLiteral("on")),
                 std::optional<QString>(QStringLiteral("0")));

        // The plug-in's option event redraws the switch; a later description adds a button.
        plugins.handleOption(
            QJsonDocument::fromJson(
                q("{'location': 'main|home', 'id': 'p', 'key': 'on', 'value': '0'}"))
                .object());
        plugins.handleReloading(
            pluginItemsReload("[{'t': 'Button', 'c': {'key': 'more', 'text': 'More'}}]"));
        QTRY_COMPARE(item.findChildren<QPushButton *>().size(), 1 + 1);
        QTRY_COMPARE(item.findChildren<QCheckBox *>().size(), 1);
        QTRY_VERIFY(!item.findChildren<QCheckBox *>().first()->isChecked());
        m_extras->configureOrFail(q("{'plugin_options': null}"));
    }

    // A plug-in's button and switch show its texts whole: no "&" in them becomes an Alt shortcut,
    // and the button still sends its own key when clicked.
    void plainControlsShowTextsAsTheyAre_data()
    {
        QTest::addColumn<QString>("text");
        // The key an "&" in the text would make an Alt shortcut of; 0 for none.
        QTest::addColumn<int>("key");
        QTest::newRow("R&D") << "R&D" << int(Qt::Key_D);
        QTest::newRow("A&&B") << "A&&B" << 0;
        QTest::newRow("Tom & Jerry") << "Tom & Jerry" << int(Qt::Key_Space);
    }
    void plainControlsShowTextsAsTheyAre()
    {
        QFETCH(QString, text);
        QFETCH(int, key);
        lvtest::FreshDataDir data(*m_extras);
        m_extras->configureOrFail(q("{'plugin_options': {'p': {'shared': {'on': '1'}}}}"));
        Plugins &plugins = Plugins::of(*m_window);
        const QJsonArray ui{
            QJsonObject{{"t", "Button"}, {"c", QJsonObject{{"key", "go"}, {"text", text}}}},
            QJsonObject{{"t", "Checkbox"}, {"c", QJsonObject{{"key", "on"}, {"text", text}}}}};
        plugins.handleReloading(
            {{QStringLiteral("id"), QStringLiteral("p")},
             {QStringLiteral("location"), QStringLiteral("main|home")},
             {QStringLiteral("ui"), QString::fromUtf8(QJsonDocument(ui).toJson())}});
        LocationModel *model = plugins.ui().locationModel(QStringLiteral("main|home"));
        QVERIFY(model);
        LocationItem item(*m_window, QString(), nullptr, QStringLiteral("main|home"), *model,
                          nullptr);
        item.show();
        item.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&item));

        auto *button = item.findChild<QPushButton *>(QStringLiteral("PluginButton"));
        QVERIFY(button);
        QCOMPARE(lvtest::shownButtonText(button->text()), text);
        QCOMPARE(QKeySequence::mnemonic(button->text()), QKeySequence());
        // The switch's text stands beside its box, in a label that takes no shortcut.
        QWidget *row = item.findChild<QWidget *>(QStringLiteral("PluginCheckboxRow"));
        QVERIFY(row);
        QCOMPARE(row->findChild<QCheckBox *>()->text(), QString());
        auto *label = row->findChild<QLabel *>();
        QCOMPARE(label->text(), text);
        QVERIFY(!label->buddy());

        const qsizetype sent = m_core->sim.allCalls("plugin_event").size();
        if (key) {
            QTest::keyClick(&item, Qt::Key(key), Qt::AltModifier);
            // A button's shortcut clicks it a moment later.
            QVERIFY(lvtest::runTimersDueWithin(std::chrono::milliseconds(200)));
            QVERIFY(m_core->sim.settle());
            QCOMPARE(m_core->sim.allCalls("plugin_event").size(), sent);
        }
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(m_core->sim.settle());
        QCOMPARE(m_core->sim.allCalls("plugin_event").size(), sent + 1);
        QCOMPARE(lastPluginMessage(*m_core).value(QStringLiteral("key")).toString(),
                 QStringLiteral("go"));
        m_extras->configureOrFail(q("{'plugin_options': null}"));
    }

    void entryColumnShowsRegisteredEntries()
    {
        PluginUiManager manager;
        QWidget host;
        auto *column = new PluginEntryColumn(manager, &host);
        host.show();
        QVERIFY(!column->isVisible());
        NativeUiHandler handler(manager);
        QVERIFY(handler.onEvent(
            QJsonDocument::fromJson(q("{'name': 'native_ui', 'action': 'register_ui_entry',"
                                      " 'on_tap_cb': 1, 'title': 'Журнал'}"))
                .object()));
        QVERIFY(column->isVisible());
        const QList<PluginEntryRow *> rows = column->findChildren<PluginEntryRow *>();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->title(), QStringLiteral("Журнал"));
        QCOMPARE(rows.first()->height(), 25);
        // A tap gives feedback only.
        QTest::mouseClick(rows.first(), Qt::LeftButton);
        QCOMPARE(manager.entries().size(), 1);
    }

    void cleanupTestCase()
    {
        QVERIFY(m_core->sim.settle());
        m_window.reset();
    }
};

LV_TEST_MAIN(TestPluginItems)
#include "tst_plugin_items.moc"
