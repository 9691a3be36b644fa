// The plug-in framework of a window: the plug-in list and its install results, the plug-ins' UI
// descriptions merged into their location models, option values read through the real stand-in
// core and written back by the controls' messages, message boxes raised by plug-ins, and the
// native code's requests for home-page entries.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/plugins/native_ui_handler.h"
#include "models/plugins/plugin_manager.h"
#include "models/plugins/plugin_ui.h"
#include "models/plugins/plugins.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/sim_test_support.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace lv;
using lvtest::q;
using lvtest::run;

namespace {

// Takes single-quoted JSON. A literal that does not parse gives an empty object and no error,
// which a test would see as an event without fields.
QJsonObject pluginEvt(const QByteArray &json)
{
    return QJsonDocument::fromJson(q(json.constData())).object();
}

// A list entry of "plugin_list" for a plug-in; installed is its installed version.
QString listEntry(const QString &id, const QString &installed, const QString &metaExtra = {})
{
    // metaExtra lands inside "meta" directly after the author, so it has to bring its own leading
    // comma. An empty installed version stands for a plug-in that is not installed; the offered
    // version is 2.0 in all entries.
    return QStringLiteral("{'source': {'name': 'main'}, 'meta': {'id': '%1', 'name': 'Name %1', "
                          "'version': '2.0', 'author': 'a'%3}, 'installed_version': '%2'}")
        .arg(id, installed, metaExtra);
}

// The entries are joined first and converted by q() as a whole, so they can stay in single quotes.
// No entries gives the text "[]". The list travels as a text inside the event.
QJsonObject listEvent(const QStringList &entries)
{
    const QString list =
        QString::fromUtf8(q(("[" + entries.join(QLatin1Char(',')) + "]").toUtf8().constData()));
    return {{QStringLiteral("name"), QStringLiteral("plugin_manager")},
            {QStringLiteral("plugin_list"), list}};
}

// Keeps the manager's order, because several tests check that installed plug-ins come first.
QStringList pluginIds(const PluginManager &manager)
{
    QStringList ids;
    for (const PluginInfo *plugin : manager.plugins())
        ids << plugin->meta().id;
    return ids;
}

// A "plugin_reload" description whose "ui" is the given JSON text.
QJsonObject reloadEvent(const QString &id, const QString &location, const QByteArray &ui)
{
    // The description is a text inside the event, so a test can pass malformed JSON without
    // breaking the event itself.
    return {{QStringLiteral("name"), QStringLiteral("plugin_reload")},
            {QStringLiteral("id"), id},
            {QStringLiteral("location"), location},
            {QStringLiteral("ui"), QString::fromUtf8(q(ui.constData()))}};
}

// Writes an item as kind, key and text, so a button a with text A becomes "B:a=A". Any kind other
// than a button is shown as "C:".
QStringList itemsOf(const PluginModel *model)
{
    QStringList out;
    // A missing model gives an empty list, so a test fails on the comparison and not on a null
    // pointer.
    if (!model)
        return out;
    for (const UiType &item : model->items())
        out << (item.kind == UiType::Kind::Button ? QStringLiteral("B:") : QStringLiteral("C:")) +
                   item.key + QLatin1Char('=') + item.text;
    return out;
}

} // namespace

// Drives the framework through its event entry points and checks the resulting models, the log and
// the calls recorded by the simulated core. The window and core last for the whole run, while most
// tests build their own Plugins, so what one test described does not reach the next.
class TestPlugins : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    // Built on the library that m_core loaded. Being declared after m_core, it is destroyed before
    // it.
    std::unique_ptr<lvtest::SimExtras> m_extras;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;

    // A fresh framework for each test: the window's own keeps what earlier tests described.
    std::unique_ptr<Plugins> fresh() { return std::make_unique<Plugins>(*m_window); }

private slots:
    // Builds from the bottom up: the core, the extras that use its library, the window, and last
    // the platform's init, which needs the window.
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_extras = std::make_unique<lvtest::SimExtras>(m_core->lib);
        m_window = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_window->currentDesktopType = DesktopType::main;
        run(m_window->platformFFI().init(QStringLiteral("main")));
    }

    // Runs before each test and each data row. Tests that compare exact call counts of the core
    // depend on starting from a reset record.
    void init() { m_core->sim.reset(); }

    // ---- the plug-in list ----

    void pluginListKeepsEntriesUpToABadOne_data()
    {
        // The logged column tells the two kinds of bad entry apart: one that is skipped quietly
        // and one that ends the reading with a log line.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("logged");
        const QString a = listEntry(QStringLiteral("a"), QString());
        const QString b = listEntry(QStringLiteral("b"), QStringLiteral("1.0"));
        const QString d = listEntry(QStringLiteral("d"), QString());
        QTest::newRow("empty list") << QStringList() << QStringList() << false;
        // Only b has an installed version, so it moves to the front, while a and d keep their
        // order.
        QTest::newRow("installed first")
            << QStringList{a, b, d} << QStringList{"b", "a", "d"} << false;
        // An entry without "meta" is passed over and reading goes on: b after it is still found
        // and then sorted first.
        QTest::newRow("third without meta is skipped")
            << QStringList{a, d,
                           QStringLiteral("{'source': {'name': 's'}, 'installed_version': ''}"), b}
            << QStringList{"b", "a", "d"} << false;
        // A name of the wrong type ends the reading. The installed b comes after it, so it is
        // missing, and a and d stay in their order.
        QTest::newRow("third with a numeric name ends the list")
            << QStringList{a, d,
                           QStringLiteral("{'source': {'name': 's'}, 'meta': {'id': 'x', 'name': 5,"
                                          " 'version': '1', 'author': 'a'}, "
                                          "'installed_version': ''}"),
                           b}
            << QStringList{"a", "d"} << true;
        // An unreadable or absent publishing date is no reason to reject a plug-in.
        QTest::newRow("malformed and missing dates are accepted")
            << QStringList{listEntry(QStringLiteral("p"), QString(),
                                     QStringLiteral(", 'publish_info': {'published': 'soon'}")),
                           listEntry(QStringLiteral("q"), QString(),
                                     QStringLiteral(", 'publish_info': {}"))}
            << QStringList{"p", "q"} << false;
        // A field may be absent, but if present it must have the right type: the empty array as
        // description stops the reading after a.
        QTest::newRow("optional field of the wrong kind ends the list")
            << QStringList{a, listEntry(QStringLiteral("x"), QString(),
                                        QStringLiteral(", 'description': []"))}
            << QStringList{"a"} << true;
    }

    void pluginListKeepsEntriesUpToABadOne()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, ids);
        QFETCH(bool, logged);
        auto plugins = fresh();
        PluginManager &manager = plugins->manager();
        // What an earlier list held is gone.
        manager.handleEvent(listEvent({listEntry(QStringLiteral("old"), QString())}));
        // Created after the first list, so it counts the signals of the tested list alone.
        QSignalSpy changed(&manager, &PluginManager::changed);
        lvtest::LogCapture log("lumivane.plugin.manager");
        // Enters through the framework, while other tests call the manager directly.
        plugins->handleManagerEvent(listEvent(entries));
        QCOMPARE(pluginIds(manager), ids);
        // One signal per list event, even if the reading stopped early, so that views show the
        // shortened list.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Failed to decode ")).size(), logged ? 1 : 0);
    }

    // Text that is not JSON drops the plug-ins known before and writes a single log line.
    void notJsonEmptiesTheList()
    {
        auto plugins = fresh();
        plugins->manager().handleEvent(listEvent({listEntry(QStringLiteral("a"), QString())}));
        lvtest::LogCapture log("lumivane.plugin.manager");
        // The manager looks at which fields are present, so the event works here without a name.
        plugins->manager().handleEvent(
            {{QStringLiteral("plugin_list"), QStringLiteral("{not json")}});
        QVERIFY(plugins->manager().plugins().isEmpty());
        QCOMPARE(log.lines().size(), 1);
        // The received text is quoted at the end of the line, after the parser's own message.
        QVERIFY(log.lines().first().endsWith(QStringLiteral(",  plugin list '{not json'")));
    }

    // The plug-in server's texts reach the log escaped: a line break in them would start a line
    // the server wrote itself.
    void serverTextsStayOnOneLogLine_data()
    {
        // The expected texts contain a backslash followed by a letter, not a real line break:
        // "\\n" here is two characters in the log.
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plugin list")
            << QJsonObject{{"plugin_list", "{not\njson"}} << ",  plugin list '{not\\njson'";
        // The ID is escaped like the message. With its carriage return it matches no listed
        // plug-in, and the line is logged all the same.
        QTest::newRow("install message")
            << QJsonObject{{"plugin_install", "disk\nfull"}, {"id", "b\r"}}
            << "Plugin 'b\\r' install msg disk\\nfull";
        // U+2028 is a line separator that some viewers break at, so it must be escaped just like a
        // newline.
        QTest::newRow("uninstall message")
            << QJsonObject{{"plugin_uninstall", "busy\u2028now"}, {"id", "b"}}
            << "Plugin 'b' uninstall msg busy\\u2028now";
    }
    void serverTextsStayOnOneLogLine()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QString, logged);
        auto plugins = fresh();
        plugins->manager().handleEvent(listEvent({listEntry(QStringLiteral("b"), QString())}));
        lvtest::LogCapture log("lumivane.plugin.manager");
        plugins->manager().handleEvent(event);
        // Looks for a part of the log only, as the wording around it can include the parser's
        // message.
        QVERIFY2(log.lines().join('|').contains(logged), qPrintable(log.lines().join('|')));
        // No captured line may hold a raw break of any of the three kinds, whichever part of the
        // line it came from.
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains('\n') && !line.contains('\r') && !line.contains(QChar(0x2028)),
                     qPrintable(line));
    }

    void installResults_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("bVersion");
        QTest::addColumn<int>("recordSignals");
        // a is installed at 1.0, b and c are not.
        QTest::newRow("finished installs at the meta version")
            << QByteArray("{'plugin_install': 'finished', 'id': 'b'}") << QStringList{"a", "b", "c"}
            << "2.0" << 1;
        // An empty message means the same as "finished": b gets version 2.0 from its metadata as
        // the installed one.
        QTest::newRow("empty install message is success")
            << QByteArray("{'plugin_install': '', 'id': 'b'}") << QStringList{"a", "b", "c"}
            << "2.0" << 1;
        // Any other text is a failure message. The installed version stays empty, but the record
        // still signals once so that its display can update.
        QTest::newRow("failed install keeps the record")
            << QByteArray("{'plugin_install': 'disk full', 'id': 'b'}")
            << QStringList{"a", "b", "c"} << "" << 1;
        // A result for an ID that is not in the list touches no record, so b sends no signal.
        QTest::newRow("unknown id changes nothing")
            << QByteArray("{'plugin_install': 'finished', 'id': 'zz'}")
            << QStringList{"a", "b", "c"} << "" << 0;
        // The event lacks the field that says which plug-in it is about. It is treated as an event
        // that could not be handled, and this is logged.
        QTest::newRow("install without id falls through")
            << QByteArray("{'plugin_install': 'finished'}") << QStringList{"a", "b", "c"} << ""
            << 0;
    }

    void installResults()
    {
        QFETCH(QByteArray, event);
        QFETCH(QStringList, order);
        QFETCH(QString, bVersion);
        QFETCH(int, recordSignals);
        auto plugins = fresh();
        PluginManager &manager = plugins->manager();
        manager.handleEvent(listEvent({listEntry(QStringLiteral("a"), QStringLiteral("1.0")),
                                       listEntry(QStringLiteral("b"), QString()),
                                       listEntry(QStringLiteral("c"), QString())}));
        // The pointer is used again after the event, so an install result has to update this
        // record in place and not replace it.
        PluginInfo *b = manager.getPlugin(QStringLiteral("b"));
        QSignalSpy recordChanged(b, &PluginInfo::changed);
        lvtest::LogCapture log("lumivane.plugin.manager");
        manager.handleEvent(pluginEvt(event));
        // Empty for the rows in which nothing was installed, and 2.0 once the install succeeded.
        QCOMPARE(b->installedVersion(), bVersion);
        QCOMPARE(recordChanged.size(), recordSignals);
        QCOMPARE(pluginIds(manager).first(), order.first());
        // Only the row without an ID gets here. The failure has to be the last line logged.
        if (!pluginEvt(event).contains(QStringLiteral("id")))
            QVERIFY(
                log.lines().last().startsWith(QStringLiteral("Failed to handle manager event: ")));
    }

    void uninstallResults()
    {
        auto plugins = fresh();
        PluginManager &manager = plugins->manager();
        manager.handleEvent(listEvent({listEntry(QStringLiteral("a"), QString()),
                                       listEntry(QStringLiteral("b"), QStringLiteral("1.0"))}));
        QCOMPARE(pluginIds(manager), (QStringList{"b", "a"}));
        // Any non-empty message means that the removal failed, so version 1.0 stays.
        manager.handleEvent(pluginEvt("{'plugin_uninstall': 'busy', 'id': 'b'}"));
        QCOMPARE(manager.getPlugin(QStringLiteral("b"))->installedVersion(), "1.0");
        // An empty message reports success and clears the installed version, which is what
        // installed() goes by.
        manager.handleEvent(pluginEvt("{'plugin_uninstall': '', 'id': 'b'}"));
        QVERIFY(!manager.getPlugin(QStringLiteral("b"))->installed());
    }

    // ---- descriptions ----

    void descriptionsMergeIntoTheModels_data()
    {
        // Each row applies two descriptions for the same plug-in and location, then compares the
        // items left after both.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QStringList>("items");
        // After the first description the items are a, b. The second one turns a from a button
        // into a checkbox with text A2 without moving it, and adds c at the end.
        QTest::newRow("existing key replaced in place, new key appended")
            << QByteArray("[{'t': 'Button', 'c': {'key': 'a', 'text': 'A'}},"
                          " {'t': 'Checkbox', 'c': {'key': 'b', 'text': 'B'}}]")
            << QByteArray("[{'t': 'Button', 'c': {'key': 'c', 'text': 'C'}},"
                          " {'t': 'Checkbox', 'c': {'key': 'a', 'text': 'A2'}}]")
            << QStringList{"C:a=A2", "C:b=B", "B:c=C"};
        // A description adds and replaces but does not remove: a stays though the second text
        // leaves it out. The button without a text gets an empty one.
        QTest::newRow("omitted keys stay")
            << QByteArray("[{'t': 'Button', 'c': {'key': 'a', 'text': 'A'}}]")
            << QByteArray("[{'t': 'Button', 'c': {'key': 'b'}}]") << QStringList{"B:a=A", "B:b="};
        // The rule also holds inside a single description, so the key k ends up once, with the
        // later text 2.
        QTest::newRow("two new items of one key: the later one takes the first's place")
            << QByteArray("[]")
            << QByteArray("[{'t': 'Button', 'c': {'key': 'k', 'text': '1'}},"
                          " {'t': 'Button', 'c': {'key': 'k', 'text': '2'}}]")
            << QStringList{"B:k=2"};
        // The content of the unknown kind is a number, which would be an error for a button. It
        // passes because the kind is looked at first.
        QTest::newRow("unknown kinds skipped, tooltip and icon dropped")
            << QByteArray("[{'t': 'Slider', 'c': 5}, {'t': 'Button', 'c': {'key': 'x', "
                          "'text': 'Привет', 'tooltip': 't', 'icon': 'i', 'action': 'go'}}]")
            << QByteArray("[]") << QStringList{"B:x=Привет"};
    }

    void descriptionsMergeIntoTheModels()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QStringList, items);
        auto plugins = fresh();
        PluginUi &ui = plugins->ui();
        const QString location = QStringLiteral("client|remote|toolbar|display");
        plugins->handleReloading(reloadEvent(QStringLiteral("p"), location, first));
        plugins->handleReloading(reloadEvent(QStringLiteral("p"), location, second));
        LocationModel *model = ui.locationModel(location);
        QVERIFY(model);
        // Two descriptions of one plug-in share a single model in the location and do not pile up.
        QCOMPARE(model->plugins().size(), 1);
        QCOMPARE(itemsOf(model->plugin(QStringLiteral("p"))), items);
    }

    // These rows cover two outcomes that both leave no model behind: input that is ignored without
    // a word and input that is logged as undecodable.
    void badDescriptionsChangeNothing_data()
    {
        // "ui" as a text unless it is null, in which case the field is the list itself.
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<bool>("logged");
        // A null pointer leaves the field out entirely, which is how the rows without an ID or a
        // location are made.
        const auto evt = [](const char *id, const char *location, const QJsonValue &ui) {
            QJsonObject e{{QStringLiteral("ui"), ui}};
            if (id)
                e.insert(QStringLiteral("id"), QString::fromUtf8(id));
            if (location)
                e.insert(QStringLiteral("location"), QString::fromUtf8(location));
            return e;
        };
        // Wraps the JSON as a text, the form that "ui" normally has. One row passes an array
        // directly to test the wrong type.
        const auto text = [](const char *ui) {
            return QJsonValue(QString::fromUtf8(ui));
        };
        // An event that lacks its address is dropped before "ui" is looked at, hence no log line.
        QTest::newRow("no id") << evt(nullptr, "l", text("[]")) << false;
        QTest::newRow("no location") << evt("p", nullptr, text("[]")) << false;
        QTest::newRow("ui not JSON") << evt("p", "l", text("[x")) << true;
        QTest::newRow("ui an object") << evt("p", "l", text("{}")) << true;
        QTest::newRow("ui not a text") << evt("p", "l", QJsonArray()) << true;
        QTest::newRow("c not an object")
            << evt("p", "l", text(R"([{"t": "Button", "c": 1}])")) << true;
        QTest::newRow("checkbox without c")
            << evt("p", "l", text(R"([{"t": "Checkbox"}])")) << true;
        // The first button is valid, but the bad checkbox after it makes the whole description
        // fail, so no item is added.
        QTest::newRow("numeric key after a good item")
            << evt("p", "l",
                   text(R"([{"t": "Button", "c": {}}, {"t": "Checkbox", "c": {"key": 1}}])"))
            << true;
        QTest::newRow("button icon not a text")
            << evt("p", "l", text(R"([{"t": "Button", "c": {"icon": []}}])")) << true;
        QTest::newRow("element not an object") << evt("p", "l", text("[1]")) << true;
        // Nothing is wrong with unknown kinds, and an element without "t" counts as one. With no
        // usable item, no location model is made.
        QTest::newRow("only unknown kinds")
            << evt("p", "l", text(R"([{"t": "Menu"}, {"c": {}}])")) << false;
        QTest::newRow("empty list") << evt("p", "l", text("[]")) << false;
    }

    void badDescriptionsChangeNothing()
    {
        QFETCH(QJsonObject, event);
        QFETCH(bool, logged);
        auto plugins = fresh();
        lvtest::LogCapture log("lumivane.plugin.ui");
        plugins->handleReloading(event);
        // The model of a location comes into being with its first item, so a null result shows
        // that nothing was added.
        QVERIFY(!plugins->ui().locationModel(QStringLiteral("l")));
        QCOMPARE(
            log.linesStartingWith(QStringLiteral("Failed handleReloading, json decode of ui, "))
                .size(),
            logged ? 1 : 0);
        // The quiet rows must not log anything at all in this category, not just avoid the decode
        // message.
        if (!logged)
            QVERIFY(log.lines().isEmpty());
    }

    // A malformed description leaves what an earlier one described.
    void badDescriptionKeepsEarlierItems()
    {
        auto plugins = fresh();
        plugins->handleReloading(reloadEvent(QStringLiteral("p"), QStringLiteral("l"),
                                             "[{'t': 'Button', 'c': {'key': 'a', 'text': 'A'}}]"));
        // The button b is valid and comes first. It must not appear, since the second element
        // fails and the items are taken over only when all of them have decoded.
        plugins->handleReloading(
            {{QStringLiteral("id"), QStringLiteral("p")},
             {QStringLiteral("location"), QStringLiteral("l")},
             {QStringLiteral("ui"),
              QStringLiteral(R"([{"t": "Button", "c": {"key": "b"}}, {"t": "Button", "c": 0}])")}});
        QCOMPARE(
            itemsOf(plugins->ui().locationModel(QStringLiteral("l"))->plugin(QStringLiteral("p"))),
            QStringList{"B:a=A"});
    }

    // ---- options ----

    void optionEventsReachOnlyRequestedModels()
    {
        // An option value is kept only in a model that a control has already asked for. The
        // address is location, plug-in, peer and key together.
        auto plugins = fresh();
        PluginUi &ui = plugins->ui();
        // Before any control asked, the value is lost.
        plugins->handleOption(
            pluginEvt("{'location': 'l', 'id': 'p', 'peer': '42', 'key': 'k', 'value': '1'}"));
        // The first request creates the model, and it starts without a value because the event
        // before it was not stored.
        OptionModel *model = ui.getOptionModel(QStringLiteral("l"), QStringLiteral("p"),
                                               QStringLiteral("42"), QStringLiteral("k"));
        QCOMPARE(model->value(), std::nullopt);
        QSignalSpy changed(model, &OptionModel::changed);
        plugins->handleOption(
            pluginEvt("{'location': 'l', 'id': 'p', 'peer': '42', 'key': 'k', 'value': '1'}"));
        QCOMPARE(model->value(), std::optional<QString>(QStringLiteral("1")));
        // The same value again still notifies; another peer's value does not reach it.
        plugins->handleOption(
            pluginEvt("{'location': 'l', 'id': 'p', 'peer': '42', 'key': 'k', 'value': '1'}"));
        // Neither event is for peer 42: one has no peer, and the other gives the peer as a number
        // where a text is needed.
        plugins->handleOption(pluginEvt("{'location': 'l', 'id': 'p', 'key': 'k', 'value': '0'}"));
        plugins->handleOption(pluginEvt("{'location': 'l', 'id': 'p', 'peer': 42, 'key': 'k',"
                                        " 'value': '0'}"));
        // Two signals: one for the first value and one for the same value repeated.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(model->value(), std::optional<QString>(QStringLiteral("1")));
        // The parts are joined by "|" and an empty peer keeps its place, so shared and per-peer
        // options cannot collide: "l|p||k" is not "l|p|42|k".
        QCOMPARE(OptionModel::key(QStringLiteral("l"), QStringLiteral("p"), QString(),
                                  QStringLiteral("k")),
                 QStringLiteral("l|p||k"));
    }

    // Follows one option through its two sources: the core is asked as long as the model has no
    // value, and the model answers afterwards.
    void optionsAreReadFromTheCoreUntilTheModelHasOne()
    {
        // Gives the core a shared value 1 and a value 0 for peer 42, so the answer shows which of
        // the two was read.
        m_extras->configureOrFail(
            q("{'plugin_options': {'p': {'shared': {'k': '1'}, 'peers': {'42': {'k': '0'}}}}}"));
        auto plugins = fresh();
        PluginUi &ui = plugins->ui();
        const QString l = QStringLiteral("l");
        const QString p = QStringLiteral("p");
        const QString k = QStringLiteral("k");
        // An empty peer selects the shared option, a non-empty one the option of that peer.
        QCOMPARE(ui.getOption(l, p, QString(), k), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(ui.getOption(l, p, QStringLiteral("42"), k),
                 std::optional<QString>(QStringLiteral("0")));
        // Peer 7 has no value of its own and does not fall back to the shared 1.
        QCOMPARE(ui.getOption(l, p, QStringLiteral("7"), k), std::nullopt);
        // The core is asked with the plug-in and key alone; the location is part of the model's
        // address only.
        QCOMPARE(m_core->sim.allCalls("plugin_get_shared_option"), QJsonArray({QJsonArray{p, k}}));
        QCOMPARE(m_core->sim.allCalls("plugin_get_session_option").size(), 2);
        // The core's answer is not kept: the model gets a value only from an option event.
        QCOMPARE(ui.getOptionModel(l, p, QString(), k)->value(), std::nullopt);
        // Now the model holds 0 while the core still has 1. Getting 0 with the call count still at
        // one shows that the core was not asked again.
        ui.updateOption(l, p, QString(), k, QStringLiteral("0"));
        QCOMPARE(ui.getOption(l, p, QString(), k), std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(m_core->sim.allCalls("plugin_get_shared_option").size(), 1);

        // A failed read counts as no value, with the key in the log.
        m_core->sim.script("plugin_get_shared_option",
                           q("{'error': {'message': 'no store'}}").constData());
        lvtest::LogCapture log("lumivane.plugin.ui");
        // Uses another key, because k has a value in its model by now and the scripted error would
        // not be met.
        QCOMPARE(ui.getOption(l, p, QString(), QStringLiteral("other")), std::nullopt);
        QCOMPARE(log.linesStartingWith(QStringLiteral("Failed to get option \"other\", ")).size(),
                 1);
        // Takes the values back out of the extras, which the later tests share and init() does not
        // reset.
        m_extras->configureOrFail(q("{'plugin_options': null}"));
    }

    // Texts a plug-in chooses reach the log escaped: a line break in them would start a line the
    // plug-in wrote itself. Each row: what carries the text, its log category, the line logged.
    void pluginTextsStayOnOneLogLine_data()
    {
        // The carrier decides which way the test sends the same text to the log: as the title of a
        // native entry or as an option key.
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("logged");
        // The escapes are doubled because the log must show them as visible characters, the
        // control character 7 included.
        QTest::newRow("native entry title")
            << "title" << QByteArray("lumivane.plugin.nativeui")
            << "register_ui_entry: \"Backup\\nforged line\\r\\u0007\\u2028\"";
        QTest::newRow("option key") << "key" << QByteArray("lumivane.plugin.ui")
                                    << "Failed to get option \"Backup\\nforged "
                                       "line\\r\\u0007\\u2028\", ";
    }
    void pluginTextsStayOnOneLogLine()
    {
        QFETCH(QString, carrier);
        QFETCH(QByteArray, category);
        QFETCH(QString, logged);
        // Mixes a newline, a carriage return, a control character and U+2028. The \x escape takes
        // all hex digits that follow, so it is the next backslash that ends it.
        const QString text = QStringLiteral("Backup\nforged line\r\x07\u2028");
        auto plugins = fresh();
        // The category bytes belong to the fetched local, which outlives the capture's use of them
        // in this test.
        lvtest::LogCapture log(category.constData());
        if (carrier == QLatin1String("title")) {
            QVERIFY(plugins->nativeUiHandler().onEvent(
                QJsonObject{{QStringLiteral("name"), QStringLiteral("native_ui")},
                            {QStringLiteral("action"), QStringLiteral("register_ui_entry")},
                            {QStringLiteral("on_tap_cb"), 1},
                            {QStringLiteral("title"), text}}));
        } else {
            // The core's error message also contains a line break, so the part after the key is
            // tested as well.
            m_core->sim.script("plugin_get_shared_option",
                               q("{'error': {'message': 'no\\nstore'}}").constData());
            QCOMPARE(
                plugins->ui().getOption(QStringLiteral("l"), QStringLiteral("p"), QString(), text),
                std::nullopt);
        }
        // One line in total: a text that broke the line would still be caught by the checks below,
        // which look for raw control characters.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith(logged), qPrintable(log.lines().first()));
        QVERIFY2(!log.lines().first().contains('\n') && !log.lines().first().contains('\r') &&
                     !log.lines().first().contains(QChar(0x2028)) &&
                     !log.lines().first().contains(QChar(0x07)),
                 qPrintable(log.lines().first()));
    }

    // ---- messages to the plug-in ----

    void messagesCarryTheDisplayNameAndState_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key");
        // An int, because the message knows three cases: no state at all, off and on.
        QTest::addColumn<int>("state"); // -1 none, 0 off, 1 on
        QTest::addColumn<QByteArray>("json");
        // The display name is looked up from the plug-in list by ID. A button has no state, so its
        // value is empty.
        QTest::newRow("button of a listed plug-in")
            << "a"
            << "go" << -1
            << QByteArray(R"({"id":"a","name":"Name a","location":"l","key":"go","value":"",)"
                          R"("action":""})");
        // A plug-in that is not in the list still gets its message, with an empty name. Off is
        // sent as "0", which differs from the empty value of a button.
        QTest::newRow("checkbox turned off, unlisted plug-in")
            << "zz"
            << "k" << 0
            << QByteArray(R"({"id":"zz","name":"","location":"l","key":"k","value":"0",)"
                          R"("action":""})");
        QTest::newRow("non-Latin key survives as UTF-8")
            << "a"
            << "ключ" << 1
            << QByteArray(R"({"id":"a","name":"Name a","location":"l","key":")") +
                   QStringLiteral("ключ").toUtf8() + QByteArray(R"(","value":"1","action":""})");
    }

    void messagesCarryTheDisplayNameAndState()
    {
        QFETCH(QString, id);
        QFETCH(QString, key);
        QFETCH(int, state);
        QFETCH(QByteArray, json);
        auto plugins = fresh();
        plugins->manager().handleEvent(listEvent({listEntry(QStringLiteral("a"), QString())}));
        // Stays empty for -1, otherwise 0 becomes false and 1 becomes true.
        std::optional<bool> v;
        if (state >= 0)
            v = state == 1;
        const MsgFromUi msg = plugins->ui().makeEvent(id, QStringLiteral("l"), key, v);
        // Compared byte by byte, so the order of the keys is part of the expected form.
        QCOMPARE(msg.toJson(), json);
        plugins->ui().sendEvent(id, QStringLiteral("42"), msg);
        // Sending does not wait for the core. Without settling, the call might not be recorded yet
        // when it is looked up.
        QVERIFY(m_core->sim.settle());
        const QJsonArray call = m_core->sim.lastCall("plugin_event");
        QCOMPARE(call.at(0).toString(), id);
        QCOMPARE(call.at(1).toString(), QStringLiteral("42"));
        QByteArray bytes;
        // The record holds the payload as an array of numbers, one per byte. The Cyrillic letter
        // "к", for example, arrives as 208 and 186, and the cast turns them back into UTF-8.
        for (const QJsonValue &b : call.at(2).toArray())
            bytes.append(char(b.toInt()));
        QCOMPARE(bytes, json);
    }

    // A switch's message becomes the plug-in's stored option, read back through the core.
    void switchStateRoundTripsThroughTheCore()
    {
        // Gives the test an empty store for as long as it runs; the first read in the loop expects
        // to find no value.
        lvtest::FreshDataDir data(*m_extras);
        auto plugins = fresh();
        PluginUi &ui = plugins->ui();
        const QString l = QStringLiteral("l");
        const QString p = QStringLiteral("p");
        // Runs the shared option first and then peer 42. The second round again starts with no
        // value, so the shared 1 just stored does not count for the peer.
        for (const QString &peer : {QString(), QStringLiteral("42")}) {
            QCOMPARE(ui.getOption(l, p, peer, QStringLiteral("k")), std::nullopt);
            ui.sendEvent(p, peer, ui.makeEvent(p, l, QStringLiteral("k"), true));
            QVERIFY(m_core->sim.settle());
            // No option event was delivered, so this 1 comes from the core and proves that the
            // message was stored.
            QCOMPARE(ui.getOption(l, p, peer, QStringLiteral("k")),
                     std::optional<QString>(QStringLiteral("1")));
        }
        // Asked directly at the bridge: the value stored for peer 42 must not show up for another
        // peer.
        QCOMPARE(
            m_core->bridge->pluginGetSessionOption(p, QStringLiteral("7"), QStringLiteral("k")),
            std::nullopt);
    }

    // The content column is a JSON value and not a text, so that one row can pass a number.
    void pluginEventsRaiseMessageBoxes_data()
    {
        QTest::addColumn<QJsonValue>("content");
        QTest::addColumn<bool>("box");
        QTest::addColumn<bool>("logged");
        QTest::newRow("message box")
            << QJsonValue(QStringLiteral(R"({"t": "MsgBox", "c": {"type": "info", "title": "T",)"
                                         R"( "text": "Привет", "link": ""}})"))
            << true << false;
        // A kind other than "MsgBox" is valid input that raises no box, so it is not logged.
        QTest::newRow("another kind")
            << QJsonValue(QStringLiteral(R"({"t": "Toast"})")) << false << false;
        QTest::newRow("not JSON") << QJsonValue(QStringLiteral("{oops")) << false << true;
        // Valid JSON, but the content has to be an object, so this is logged like text that does
        // not parse.
        QTest::newRow("a list") << QJsonValue(QStringLiteral("[]")) << false << true;
        QTest::newRow("not a text") << QJsonValue(5) << false << true;
    }

    void pluginEventsRaiseMessageBoxes()
    {
        QFETCH(QJsonValue, content);
        QFETCH(bool, box);
        QFETCH(bool, logged);
        auto plugins = fresh();
        QList<QJsonObject> boxes;
        lvtest::LogCapture log("lumivane.plugin.ui");
        // The callback takes the place of what shows the box, which lets the test collect the
        // box's fields without any window on screen.
        plugins->handlePluginEvent({{QStringLiteral("name"), QStringLiteral("plugin_event")},
                                    {QStringLiteral("content"), content}},
                                   [&boxes](const QJsonObject &b) { boxes << b; });
        QCOMPARE(boxes.size(), box ? 1 : 0);
        if (box)
            QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(),
                     QStringLiteral("Привет"));
        QCOMPARE(log.linesStartingWith(QStringLiteral("Json decode plugin event content failed: "))
                     .size(),
                 logged ? 1 : 0);
    }

    // ---- native UI requests ----

    void nativeUiRequests_data()
    {
        // The handled column is the return value of onEvent(), and titles are the home-page
        // entries that exist afterwards.
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("entry") << QByteArray("{'name': 'native_ui', 'action': 'register_ui_entry',"
                                             " 'on_tap_cb': 140000000, 'title': 'Backup'}")
                               << true << QStringList{"Backup"};
        // A title is optional and becomes empty. The integer user data is accepted as well.
        QTest::newRow("entry without title")
            << QByteArray("{'name': 'native_ui', 'action': 'register_ui_entry', 'on_tap_cb': 1,"
                          " 'user_data': 7}")
            << true << QStringList{""};
        // The callback address must be a JSON integer. An address written as a hexadecimal text is
        // refused.
        QTest::newRow("address not an integer")
            << QByteArray("{'name': 'native_ui', 'action': 'register_ui_entry', "
                          "'on_tap_cb': '0x1000', 'title': 'X'}")
            << false << QStringList();
        // A number with a fraction is no valid user data, and it makes the whole request fail
        // though the callback is fine.
        QTest::newRow("fractional user data")
            << QByteArray("{'name': 'native_ui', 'action': 'register_ui_entry', "
                          "'on_tap_cb': 1, 'user_data': 1.5, 'title': 'X'}")
            << false << QStringList();
        QTest::newRow("title not a text")
            << QByteArray("{'name': 'native_ui', 'action': 'register_ui_entry', "
                          "'on_tap_cb': 1, 'title': 3}")
            << false << QStringList();
        // Handled without adding an entry: the request is accepted as long as its callback is
        // there, which the next row leaves out.
        QTest::newRow("peer picker shows nothing")
            << QByteArray("{'name': 'native_ui', 'action': 'select_peers', 'cb': 4096}") << true
            << QStringList();
        QTest::newRow("peer picker without callback")
            << QByteArray("{'name': 'native_ui', 'action': 'select_peers'}") << false
            << QStringList();
        QTest::newRow("unknown action")
            << QByteArray("{'name': 'native_ui', 'action': 'open_window', 'cb': 1}") << false
            << QStringList();
        // The event name is checked as well: a valid action under another name is not taken.
        QTest::newRow("another event")
            << QByteArray("{'name': 'theme', 'action': 'register_ui_entry', 'on_tap_cb': 1}")
            << false << QStringList();
    }

    void nativeUiRequests()
    {
        QFETCH(QByteArray, event);
        QFETCH(bool, handled);
        QFETCH(QStringList, titles);
        auto plugins = fresh();
        QCOMPARE(plugins->nativeUiHandler().onEvent(pluginEvt(event)), handled);
        QStringList shown;
        // Read from the manager of the same framework, so a refused request that still left an
        // entry would be noticed.
        for (const PluginUiEntry &entry : plugins->uiManager().entries())
            shown << entry.title;
        QCOMPARE(shown, titles);
    }

    // The title identifies an entry. The third request repeats title A, so it overwrites the
    // callback and user data of the first entry and leaves B in second place.
    void reRegisteredEntryKeepsItsPlace()
    {
        auto plugins = fresh();
        NativeUiHandler &handler = plugins->nativeUiHandler();
        QVERIFY(handler.onEvent(pluginEvt(
            "{'name': 'native_ui', 'action': 'register_ui_entry', 'on_tap_cb': 1, 'title': 'A'}")));
        QVERIFY(handler.onEvent(pluginEvt(
            "{'name': 'native_ui', 'action': 'register_ui_entry', 'on_tap_cb': 2, 'title': 'B'}")));
        QVERIFY(handler.onEvent(pluginEvt("{'name': 'native_ui', 'action': 'register_ui_entry',"
                                          " 'on_tap_cb': 3, 'user_data': 9, 'title': 'A'}")));
        const QList<PluginUiEntry> entries = plugins->uiManager().entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).title, QStringLiteral("A"));
        // The values 3 and 9 come from the third request; the callback 1 of the first is gone.
        QCOMPARE(entries.at(0).onTapCallback, 3);
        QCOMPARE(entries.at(0).userData, 9);
        QCOMPARE(entries.at(1).title, QStringLiteral("B"));
    }

    // The window's dispatcher hands the plug-in events to the framework of the window.
    void windowFrameworkIsTheSessionTarget()
    {
        // The one test that uses the window's own framework and not a fresh one, since it checks
        // that the window always hands out the same object.
        Plugins &plugins = Plugins::of(*m_window);
        QCOMPARE(&Plugins::of(*m_window), &plugins);
        // The cast makes both sides pointers to the same base type. Casting a derived pointer may
        // change the address, so the raw addresses must not be compared.
        QCOMPARE(m_window->globalFFI().eventTargets.plugins.get(),
                 static_cast<PluginEventTarget *>(&plugins));
    }

    void cleanupTestCase()
    {
        // Lets pending calls finish while the window still exists; only then is it released, with
        // the extras and the core still in place.
        QVERIFY(m_core->sim.settle());
        m_window.reset();
    }
};

LV_TEST_MAIN(TestPlugins)
#include "tst_plugins.moc"
