// The connection-manager window's body against the stand-in core: the remote blocks around the
// card area and the side page, which keep a controlling peer that moves this machine's mouse
// from using them unless the user allows it, and the client tabs with their unread badge and the
// connection id shown when the pointer rests on a tab; the tab bar's minimise and close buttons
// (several clients are closed only after the shared confirmation) and the window title; the
// audio input menu names the devices as they are.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/cm/chat_page.h"
#include "desktop/cm/connection_card.h"
#include "desktop/cm/file_transfer_log_page.h"
#include "desktop/cm/server_page.h"
#include "desktop/tabs/desktop_tab_strip.h"
#include "desktop/tabs/window_action_panel.h"
#include "generated_bridge.h"
#include "models/cm/chat_model.h"
#include "models/cm/cm_file_model.h"
#include "models/cm/server_model.h"
#include "models/common/option_helpers.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "models/windows/multi_window_manager.h"
#include "platform/multi_window.h"
#include "platform/window_controller.h"
#include "reactive/tasks.h"
#include "support/cm_arrivals.h"
#include "support/coro_test.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/overlays/overlay_dialog_entry.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/overlays/remote_block.h"
#include "ui/theme.h"
#include "ui/tooltip_wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

using namespace lv;
using lvtest::q;

class TestServerPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    std::unique_ptr<lvtest::SessionHooks> m_hooks;
    lvtest::CmControl m_cm = nullptr;
    QTemporaryDir m_data;
    int m_closes = 0;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<QWidget> m_host;

    ServerModel &server() { return *m_window->globalFFI().serverModel(); }
    void cm(const QByteArray &command) { QCOMPARE(m_cm(q(command.constData()).constData()), 0); }

    DesktopServerPage *makePage(const QString &allowModification, bool asWindow = false)
    {
        lvtest::await(m_window->platformFFI().ffiBind().mainSetLocalOption(
            QStringLiteral("allow-remote-cm-modification"), allowModification));
        m_host = std::make_unique<QWidget>();
        // As the window's root: its title, minimise and dialogs act on the host.
        if (asWindow)
            m_window->attachWindow(m_host.get());
        auto *page = new DesktopServerPage(*m_window, m_host.get());
        page->resize(700, 490);
        m_host->resize(700, 490);
        m_host->show();
        return page;
    }

    // A client of peer "70<id>" arrives through the core; it asks to be accepted unless
    // authorised.
    void addClient(int id, const char *name, bool authorized = true, bool fileTransfer = false)
    {
        cm(QByteArray("{'op': 'add', 'client': {'id': ") + QByteArray::number(id) + ", 'name': '" +
           name + "', 'peer_id': '70" + QByteArray::number(id) +
           "', 'authorized': " + (authorized ? "true" : "false") +
           ", 'is_file_transfer': " + (fileTransfer ? "true" : "false") + "}}");
    }

    // The "add_connection" event of the same client, as the core sends it, for the model to hear
    // at once.
    static QJsonObject arrivalOf(int id, const char *name, bool authorized = true,
                                 bool fileTransfer = false)
    {
        const QByteArray record =
            q("{'id': ID, 'authorized': AUTHORIZED, 'is_file_transfer': FILE, 'is_view_camera': "
              "false, 'port_forward': '', 'name': 'NAME', 'peer_id': '70ID', 'keyboard': true, "
              "'clipboard': true, 'audio': true, 'file': true, 'restart': true, 'recording': "
              "true, 'block_input': false, 'disconnected': false, 'from_switch': false, "
              "'in_voice_call': false, 'incoming_voice_call': false}")
                .replace("ID", QByteArray::number(id))
                .replace("AUTHORIZED", authorized ? "true" : "false")
                .replace("FILE", fileTransfer ? "true" : "false")
                .replace("NAME", name);
        return QJsonObject{{QStringLiteral("client"), QString::fromUtf8(record)}};
    }

    // Which client each part of the page shows, "model tab card chat log title": the model's
    // selected client, the selected tab's key, the shown card's client, the chat's (-1 for a
    // key whose peer is not its client's), the file log's and the client of the peer the
    // window's title names (0 for none).
    QString shownClients(DesktopServerPage *page)
    {
        const auto idOfPeer = [](const QString &peer) {
            return peer.mid(2).toInt();
        };
        const int index = server().selectedIndex();
        QStringList parts;
        parts << QString::number(index >= 0 ? server().clients().at(index)->id : 0);
        const int tab = page->frame()->controller().selected();
        const auto &tabList = page->frame()->controller().tabs();
        parts << (tab >= 0 && tab < tabList.size() ? tabList.at(tab).key : QStringLiteral("0"));
        const auto *card =
            qobject_cast<ConnectionCard *>(page->frame()->pageStack()->currentWidget());
        parts << QString::number(card ? card->connId() : 0);
        const MessageKey chat = m_window->globalFFI().chatModel()->currentKey();
        parts << QString::number(chat.connId == idOfPeer(chat.peerId) ? chat.connId : -1);
        parts << QString::number(m_window->globalFFI().cmFileModel()->currentConnId());
        const QString title = m_window->controller().title();
        parts << QString::number(idOfPeer(title.section(QLatin1Char(' '), 0, 0)));
        return parts.join(QLatin1Char(' '));
    }
    // What shownClients answers when every part shows the client.
    static QString allShow(int id) { return QStringList(6, QString::number(id)).join(' '); }

    bool confirmClosingTabs()
    {
        return mainGetLocalBoolOptionSync(*m_window, QStringLiteral("enable-confirm-closing-tabs"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        qputenv("LUMIVANE_DATA_DIR", m_data.path().toUtf8());
        m_core = std::make_unique<lvtest::SimBridge>();
        m_cm = lvtest::cmControl(*m_core);
        QVERIFY(m_cm);
        m_hooks = std::make_unique<lvtest::SessionHooks>(m_core->lib);
    }

    void init()
    {
        m_core->sim.reset();
        m_window = lvtest::startCmWindowContext(m_facility);
        m_closes = 0;
        server().cmWindowHooks.close = [this] {
            ++m_closes;
        };
        server().cmWindowHooks.hide = [] {
        };
        server().cmWindowHooks.minimise = [] {
        };
    }

    void cleanup()
    {
        m_host.reset();
        QVERIFY(m_core->sim.settle());
        m_window.reset();
        // Calls the core never answered learn that their window went, and what waited on them
        // ends.
        QVERIFY(lvtest::processPostedEvents());
    }

    void panesBlockedWhileAPeerMovesTheMouse_data()
    {
        QTest::addColumn<QString>("allowModification");
        QTest::addColumn<bool>("blocks");
        QTest::newRow("not allowed") << QString() << true;
        QTest::newRow("allowed") << QStringLiteral("Y") << false;
    }
    void panesBlockedWhileAPeerMovesTheMouse()
    {
        QFETCH(QString, allowModification);
        QFETCH(bool, blocks);
        DesktopServerPage *page = makePage(allowModification);
        addClient(3, "Ann");
        QTRY_COMPARE(server().clients().size(), 1);
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(page->cardBlock() != nullptr, blocks);
        QCOMPARE(page->sidePageBlock() != nullptr, blocks);
        auto *accept = page->cardOf(3)->findChild<QAbstractButton *>();
        QVERIFY(accept);
        // The card's buttons are reached with the mouse only while a peer could be using it.
        QCOMPARE(bool(accept->focusPolicy() & Qt::TabFocus), !blocks);
        if (!blocks)
            return;

        // The peer moved this machine's mouse just now: entering a pane blocks it; the side
        // page shows its mask, the card area none.
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        m_core->sim.script("main_get_mouse_time",
                           QJsonDocument(QJsonObject{{"value", now}}).toJson().constData());
        page->sidePageBlock()->recheck();
        page->cardBlock()->recheck();
        QTRY_VERIFY(page->sidePageBlock()->isMaskShown());
        auto *cardContent = page->cardBlock()->findChild<PreventMouseKey *>();
        QTRY_VERIFY(cardContent->isBlocked());
        QVERIFY(!page->cardBlock()->isMaskShown());
        // Leaving frees it at once.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(page->sidePageBlock(), &leave);
        QCoreApplication::sendEvent(page->cardBlock(), &leave);
        QVERIFY(!page->sidePageBlock()->isMaskShown());
        QVERIFY(!cardContent->isBlocked());
    }

    // A reload of the client list from the core keeps the card of a client still connected, so
    // its connected time goes on counting instead of starting again at 0.
    void connectedTimeSurvivesAReload()
    {
        DesktopServerPage *page = makePage(QString());
        addClient(3, "Ann");
        QTRY_VERIFY(page->cardOf(3));
        QPointer<ConnectionCard> card = page->cardOf(3);
        QTRY_VERIFY(card->connectedSeconds() >= 1);
        const int before = card->connectedSeconds();
        lvtest::run(server().updateClientState());
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(card);
        QCOMPARE(page->cardOf(3), card.data());
        QVERIFY(card->connectedSeconds() >= before);
    }

    // The card's part of the given name that it shows (a part made anew hides the old one at
    // once and shows once the posted events are handled), or nullptr.
    static QWidget *shownPart(ConnectionCard *card, const QString &name)
    {
        for (QWidget *part : card->findChildren<QWidget *>(name)) {
            if (part->isVisibleTo(card))
                return part;
        }
        return nullptr;
    }

    // A card given its record again after the reload wrote the core's into it shows what
    // changed (the name in the header, a right on the board, a voice call on the panel); the
    // parts that show the same are kept as they were.
    void cardFollowsItsChangedRecord_data()
    {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("remade"); // the part made anew, if any
        QTest::addColumn<QString>("probe");  // a widget of the changed part
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("ending"); // how the probe's property ends
        QTest::newRow("renamed") << QByteArray("{'name': 'Ann Lee'}") << "CmHeader"
                                 << "CmName" << QByteArray("text") << "Ann Lee";
        QTest::newRow("a right withdrawn")
            << QByteArray("{'keyboard': false}") << "CmPermissions"
            << "CmPermission_keyboard" << QByteArray("toolTip") << ": OFF";
        QTest::newRow("in a voice call")
            << QByteArray("{'in_voice_call': true}") << "CmControlPanel"
            << "CmStopVoiceCall" << QByteArray("objectName") << "CmStopVoiceCall";
        QTest::newRow("nothing changed")
            << QByteArray("{}") << QString() << "CmName" << QByteArray("text") << "Ann";
    }

    void cardFollowsItsChangedRecord()
    {
        QFETCH(QByteArray, patch);
        QFETCH(QString, remade);
        QFETCH(QString, probe);
        QFETCH(QByteArray, property);
        QFETCH(QString, ending);
        DesktopServerPage *page = makePage(QString());
        addClient(3, "Ann");
        QTRY_VERIFY(page->cardOf(3));
        // The page's first reload of the clients has ended: one still on its way would bring the
        // core's record back over the one changed here.
        QVERIFY(m_core->sim.settle());
        QVERIFY(lvtest::processPostedEvents());
        ConnectionCard *card = page->cardOf(3);
        const QStringList parts{"CmHeader", "CmPermissions", "CmControlPanel"};
        QList<QPointer<QWidget>> before;
        for (const QString &part : parts) {
            before << shownPart(card, part);
            QVERIFY2(before.last(), qPrintable(part));
        }
        const std::shared_ptr<Client> record = server().clientById(3);
        QJsonObject json = record->toJson();
        const QJsonObject changes = QJsonDocument::fromJson(q(patch.constData())).object();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            json.insert(it.key(), it.value());
        *record = Client::fromJson(json);
        card->setClient(record);
        QVERIFY(lvtest::processPostedEvents());
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const bool kept = parts[i] != remade;
            QVERIFY2(shownPart(card, parts[i]), qPrintable(parts[i]));
            QVERIFY2((shownPart(card, parts[i]) == before[i].data()) == kept, qPrintable(parts[i]));
        }
        QWidget *shown = shownPart(card, probe);
        QVERIFY(shown);
        QVERIFY2(shown->property(property.constData()).toString().endsWith(ending),
                 qPrintable(shown->property(property.constData()).toString()));
    }

    // A reload that keeps the number of clients but brings a changed record: the card of that
    // client, kept, shows the new name and rights; another client's card, unchanged, keeps its
    // parts.
    void reloadRefreshesTheChangedCardOnly()
    {
        DesktopServerPage *page = makePage(QString());
        addClient(3, "Ann");
        addClient(4, "Bob");
        QTRY_VERIFY(page->cardOf(3) && page->cardOf(4));
        QVERIFY(m_core->sim.settle());
        QVERIFY(lvtest::processPostedEvents());
        QPointer<ConnectionCard> ann = page->cardOf(3);
        QPointer<ConnectionCard> bob = page->cardOf(4);
        QList<QPointer<QWidget>> bobParts;
        for (const char *part : {"CmHeader", "CmPermissions", "CmControlPanel"})
            bobParts << shownPart(bob, QLatin1String(part));
        // The model and the card hold an older record of Ann than the core's.
        const std::shared_ptr<Client> record = server().clientById(3);
        record->name = QStringLiteral("Ann Old");
        record->keyboard = false;
        emit server().clientChanged(3);
        QVERIFY(lvtest::processPostedEvents());
        auto nameShown = [&ann] {
            const auto *label = qobject_cast<QLabel *>(shownPart(ann, QStringLiteral("CmName")));
            return label ? label->text() : QString();
        };
        auto keyboardTip = [&ann] {
            const QWidget *toggle = shownPart(ann, QStringLiteral("CmPermission_keyboard"));
            return toggle ? toggle->toolTip() : QString();
        };
        QCOMPARE(nameShown(), QStringLiteral("Ann Old"));
        QVERIFY(keyboardTip().endsWith(QStringLiteral(": OFF")));
        lvtest::run(server().updateClientState());
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(page->cardOf(3), ann.data());
        QCOMPARE(page->cardOf(4), bob.data());
        QCOMPARE(nameShown(), QStringLiteral("Ann"));
        QVERIFY(keyboardTip().endsWith(QStringLiteral(": ON")));
        for (const QPointer<QWidget> &part : std::as_const(bobParts))
            QVERIFY(part && part->isVisibleTo(bob));
    }

    // A pending request's card reads in either theme: its outlined "Cancel" takes the theme's
    // text colour, as do the card's texts.
    void pendingRequestReadsInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void pendingRequestReadsInBothThemes()
    {
        QFETCH(bool, dark);
        DesktopServerPage *page = makePage(QString(), true);
        ThemeController::of(*m_window).changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light);
        cm("{'op': 'add', 'client': {'id': 4, 'name': 'Bo', 'peer_id': '704', 'authorized': "
           "false}}");
        QTRY_VERIFY(page->cardOf(4));
        QVERIFY(lvtest::processPostedEvents());
        auto *cancel = page->cardOf(4)->findChild<QPushButton *>(QStringLiteral("CmCancel"));
        QVERIFY(cancel);
        QTRY_VERIFY(cancel->isVisible());
        const QImage shot = m_host->grab().toImage();
        const QRect area(cancel->mapTo(m_host.get(), QPoint(4, 4)), cancel->size() - QSize(8, 8));
        const double contrast = lvtest::drawnContrast(shot, area);
        QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
        ThemeController::of(*m_window).changeDarkMode(ThemeMode::light);
    }

    // The file-transfer log's empty text reads in either theme, whichever the window had when
    // the log was made.
    void emptyTransferLogReadsInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("switched"); // the theme changed once the log was shown
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("dark after light") << true << true;
        QTest::newRow("light after dark") << false << true;
    }

    void emptyTransferLogReadsInBothThemes()
    {
        QFETCH(bool, dark);
        QFETCH(bool, switched);
        DesktopServerPage *page = makePage(QString(), true);
        ThemeController &theme = ThemeController::of(*m_window);
        theme.changeDarkMode((dark != switched) ? ThemeMode::dark : ThemeMode::light);
        cm("{'op': 'add', 'client': {'id': 5, 'name': 'Fay', 'peer_id': '705', 'authorized': "
           "true, 'is_file_transfer': true}}");
        QTRY_VERIFY(page->cardOf(5));
        // The side page is made anew as the tabs settle: the label read is the one shown last.
        const auto shownLabel = [page] {
            for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("NoTransfers"))) {
                if (label->isVisible())
                    return label;
            }
            return static_cast<QLabel *>(nullptr);
        };
        QTRY_VERIFY(shownLabel());
        if (switched)
            theme.changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light);
        QVERIFY(lvtest::processPostedEvents());
        QLabel *empty = shownLabel();
        QVERIFY(empty);
        const QImage shot = m_host->grab().toImage();
        const QRect area(empty->mapTo(m_host.get(), QPoint(0, 0)), empty->size());
        const double contrast = lvtest::drawnContrast(shot, area);
        QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
        theme.changeDarkMode(ThemeMode::light);
    }

    // A card of the file-transfer log reads in either theme, whichever the window had when the
    // card was made.
    void transferLogCardReadsInBothThemes_data() { emptyTransferLogReadsInBothThemes_data(); }
    void transferLogCardReadsInBothThemes()
    {
        QFETCH(bool, dark);
        QFETCH(bool, switched);
        DesktopServerPage *page = makePage(QString(), true);
        ThemeController &theme = ThemeController::of(*m_window);
        theme.changeDarkMode((dark != switched) ? ThemeMode::dark : ThemeMode::light);
        cm("{'op': 'add', 'client': {'id': 5, 'name': 'Fay', 'peer_id': '705', 'authorized': "
           "true, 'is_file_transfer': true}}");
        QTRY_VERIFY(page->cardOf(5));
        cm("{'op': 'file_log', 'transfer': {'connId': 5, 'id': 7, 'dataSource': "
           "'/home/fay/report.pdf', 'totalSize': 2048000, 'finishedSize': 819200, "
           "'transferred': 819200}}");
        const auto shownRow = [page] {
            for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("FileLogRow"))) {
                if (row->isVisible())
                    return row;
            }
            return static_cast<QWidget *>(nullptr);
        };
        QTRY_VERIFY(shownRow());
        if (switched)
            theme.changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light);
        QVERIFY(lvtest::processPostedEvents());
        QWidget *row = shownRow();
        QVERIFY(row);
        const QImage shot = m_host->grab().toImage();
        // The row's texts: the action on its left and the file's name and sizes beside it.
        const QRect area(row->mapTo(m_host.get(), QPoint(0, 0)), QSize(row->width(), 24));
        const double contrast = lvtest::drawnContrast(shot, area);
        QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
        if (!qEnvironmentVariableIsEmpty("LV_SCREENSHOT_DIR"))
            shot.save(
                QDir(qEnvironmentVariable("LV_SCREENSHOT_DIR"))
                    .filePath(QStringLiteral("cm_transfer_log_%1%2.png")
                                  .arg(dark ? "dark" : "light", switched ? "_switched" : "")));
        theme.changeDarkMode(ThemeMode::light);
    }

    // Each permission toggle shows its own white icon (no letter) on the accent when on, its
    // state in a tooltip that comes at once.
    void permissionTogglesShowTheirIcons()
    {
        DesktopServerPage *page = makePage(QString());
        addClient(3, "Ann");
        QTRY_VERIFY(page->cardOf(3));
        const QStringList keys{"keyboard", "clipboard", "audio",      "file",
                               "restart",  "recording", "block_input"};
        QList<QImage> icons;
        for (const QString &key : keys) {
            auto *toggle = page->cardOf(3)->findChild<QToolButton *>("CmPermission_" + key);
            QVERIFY2(toggle, qPrintable(key));
            QVERIFY(toggle->text().isEmpty());
            QCOMPARE(tooltips::waitFor(toggle), 0);
            QVERIFY(toggle->toolTip().endsWith(QStringLiteral(": ON")) ||
                    toggle->toolTip().endsWith(QStringLiteral(": OFF")));
            const QImage shot = toggle->grab().toImage();
            int white = 0;
            for (int y = 8; y < shot.height() - 8; ++y)
                for (int x = 8; x < shot.width() - 8; ++x)
                    white += qGray(shot.pixel(x, y)) > 240;
            QVERIFY2(white > 40, qPrintable(key + ": " + QString::number(white)));
            QVERIFY2(!icons.contains(shot), qPrintable(key));
            icons << shot;
        }
    }

    // The server model reports many changes (the connect status, the password, a reload of the
    // list); a part of the card that shows the same is not made anew between a press and its
    // release, or the user's click is lost.
    void cardClickSurvivesChangesBetweenPressAndRelease_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("call");
        QTest::newRow("permission toggle")
            << QStringLiteral("CmPermission_keyboard") << QStringLiteral("cm_switch_permission");
        QTest::newRow("panel button")
            << QStringLiteral("CmDisconnect") << QStringLiteral("cm_close_connection");
    }
    void cardClickSurvivesChangesBetweenPressAndRelease()
    {
        QFETCH(QString, name);
        QFETCH(QString, call);
        DesktopServerPage *page = makePage(QStringLiteral("Y"));
        addClient(3, "Ann");
        QTRY_VERIFY(page->cardOf(3));
        QPointer<QAbstractButton> button = page->cardOf(3)->findChild<QAbstractButton *>(name);
        QVERIFY(button);
        const QPoint centre = button->rect().center();
        QTest::mousePress(button, Qt::LeftButton, {}, centre);
        emit server().changed();
        emit server().clientChanged(3);
        lvtest::run(server().updateClientState());
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY2(button && button->isVisible(), "the part was made anew under the press");
        QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
        const QByteArray op = call.toUtf8();
        QTRY_VERIFY(!m_core->sim.lastCall(op.constData()).isEmpty());
        QCOMPARE(m_core->sim.lastCall(op.constData()).first().toInt(), 3);
    }

    // Whether this host can elevate is read whenever a client's panel is built. A core that
    // cannot say offers no elevation; the card is built and its buttons work.
    void noElevationWhenTheCoreCannotSay_data()
    {
        QTest::addColumn<QByteArray>("form");
        for (const char *form : {"error", "closed", "wrong_kind", "unsupported"})
            QTest::newRow(form) << QByteArray(form);
    }
    void noElevationWhenTheCoreCannotSay()
    {
        QFETCH(QByteArray, form);
        QCOMPARE(m_hooks->configure(
                     ("{\"fail_operations\": {\"cm_can_elevate\": \"" + form + "\"}}").constData()),
                 0);
        DesktopServerPage *page = makePage(QStringLiteral("Y"));
        server().setShowElevation(true);
        addClient(3, "Ann");
        QTRY_VERIFY(page->cardOf(3));
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(!m_host->grab().isNull());
        QVERIFY(!m_core->sim.allCalls("cm_can_elevate").isEmpty());
        QVERIFY(!page->cardOf(3)->findChild<QAbstractButton *>(QStringLiteral("CmElevate")));
        auto *disconnect =
            page->cardOf(3)->findChild<QAbstractButton *>(QStringLiteral("CmDisconnect"));
        QVERIFY(disconnect);
        QTest::mouseClick(disconnect, Qt::LeftButton);
        QTRY_VERIFY(!m_core->sim.lastCall("cm_close_connection").isEmpty());
    }

    // Each tab shows its client's unread count beside the label, hidden at 0, and the client's
    // connection id once the pointer has rested on the tab.
    void tabsShowTheUnreadCountAndTheirKey()
    {
        DesktopServerPage *page = makePage(QString());
        addClient(3, "Ann");
        addClient(5, "Bob");
        QTRY_COMPARE(page->tabBar()->entries().size(), 2);
        DesktopTabStrip *tabs = page->tabBar();
        const auto badgeOf = [tabs](int index) {
            return tabs->entries().at(index).badgeRect;
        };
        const auto unreadShown = [tabs](int index) {
            const std::optional<TabDecoration> decoration = tabs->decorationAt(index);
            return decoration ? decoration->unread : 0;
        };
        QVERIFY(badgeOf(0).isEmpty() && badgeOf(1).isEmpty());
        // Each new card selects its client once it shows, which would clear an unread count.
        QVERIFY(lvtest::processPostedEvents());

        const std::shared_ptr<Client> bob = server().clientById(5);
        bob->unreadChatMessageCount = 3;
        server().notifyClientChanged(5);
        QCOMPARE(page->unreadCountOf(5)->value(), 3);
        QTRY_VERIFY(!badgeOf(1).isEmpty());
        QCOMPARE(unreadShown(1), 3);
        // Shown whole, inside its tab.
        QVERIFY(tabs->entries().at(1).rect.contains(badgeOf(1)));
        QVERIFY(badgeOf(0).isEmpty());
        bob->unreadChatMessageCount = 0;
        server().notifyClientChanged(5);
        QTRY_VERIFY(badgeOf(1).isEmpty());

        const auto centre = [tabs](int index) {
            return tabs->entries().at(index).rect.translated(-tabs->offset(), 0).center();
        };
        // The strip's own tooltip (the label) is not used; resting on Bob's tab shows his
        // connection id.
        QHelpEvent help(QEvent::ToolTip, centre(1).toPoint(),
                        tabs->mapToGlobal(centre(1).toPoint()));
        QCoreApplication::sendEvent(tabs, &help);
        QVERIFY(!QToolTip::isVisible());
        const auto rest = [tabs, centre](int index) {
            const QPointF at = centre(index);
            QMouseEvent move(QEvent::MouseMove, at, tabs->mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(tabs, &move);
        };
        rest(1);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("5"));
        rest(0);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("3"));
        QToolTip::hideText();
    }
    // The window close button of the tab bar closes a single client's window at once; with
    // several clients it asks first through the shared confirmation while the user wants it,
    // and never through a box of its own that would stop the event loop.
    void closeButtonAsksBeforeClosingSeveralClients_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<QString>("confirmOption");
        // What the user does in the dialog: "" when none is expected.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("confirmAfter");
        // The core refuses to store the checkbox: OK closes all the same.
        QTest::addColumn<bool>("storeRefused");
        QTest::newRow("one client") << 1 << QString() << QString() << true << true << false;
        QTest::newRow("two, not asked")
            << 2 << QStringLiteral("N") << QString() << true << false << false;
        QTest::newRow("two, OK") << 2 << QString() << QStringLiteral("ok") << true << true << false;
        QTest::newRow("two, OK unticked")
            << 2 << QString() << QStringLiteral("untick ok") << true << false << false;
        QTest::newRow("two, Cancel")
            << 2 << QString() << QStringLiteral("cancel") << false << true << false;
        QTest::newRow("two, OK unticked, store refused")
            << 2 << QString() << QStringLiteral("untick ok") << true << true << true;
    }
    void closeButtonAsksBeforeClosingSeveralClients()
    {
        QFETCH(int, clients);
        QFETCH(QString, confirmOption);
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        QFETCH(bool, confirmAfter);
        QFETCH(bool, storeRefused);
        lvtest::await(m_window->platformFFI().ffiBind().mainSetLocalOption(
            QStringLiteral("enable-confirm-closing-tabs"), confirmOption));
        DesktopServerPage *page = makePage(QString(), true);
        addClient(3, "Ann");
        if (clients > 1)
            addClient(5, "Bob");
        QTRY_COMPARE(page->tabBar()->entries().size(), clients);
        if (storeRefused)
            QCOMPARE(m_hooks->configure(
                         q("{'fail_operations': {'main_set_local_option': 'error'}}").constData()),
                     0);

        // A modal box would hold the test inside its own loop: one that shows is noted and shut.
        bool sawModal = false;
        QTimer modalGuard;
        connect(&modalGuard, &QTimer::timeout, this, [&sawModal] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                sawModal = true;
                modal->close();
            }
        });
        modalGuard.start(20);
        auto *close = page->findChild<QWidget *>(QStringLiteral("CmTabsClose"));
        QVERIFY(close && close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!sawModal);

        OverlayDialogManager &dialogs = sessionDialogManager(m_window->globalFFI());
        if (answer.isEmpty()) {
            QTRY_COMPARE(m_closes, 1);
            QVERIFY(dialogs.tags().isEmpty());
        } else {
            QTRY_COMPARE(dialogs.tags().size(), 1);
            QWidget *dialog = dialogs.entryOf(dialogs.tags().first());
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->findChild<QCheckBox *>());
            auto *box = dialog->findChild<QCheckBox *>();
            // The box's words wrap beside it (a narrow window cuts no word off); a click on
            // them toggles it.
            auto *words = dialog->findChild<QLabel *>(QStringLiteral("CheckBoxText"));
            QVERIFY(words && words->wordWrap());
            QCOMPARE(words->text(), QStringLiteral("Confirm before closing multiple tabs"));
            QVERIFY(box->isChecked());
            if (answer.startsWith(QLatin1String("untick")))
                QTest::mouseClick(words, Qt::LeftButton);
            const QString pressed = answer.endsWith(QLatin1String("ok")) ? QStringLiteral("OK")
                                                                         : QStringLiteral("Cancel");
            QPushButton *button = nullptr;
            for (QPushButton *candidate : dialog->findChildren<QPushButton *>()) {
                if (candidate->text() == pressed)
                    button = candidate;
            }
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY(dialogs.tags().isEmpty());
            if (closes)
                QTRY_COMPARE(m_closes, 1);
        }
        QVERIFY(m_core->sim.settle());
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(m_closes, closes ? 1 : 0);
        QCOMPARE(confirmClosingTabs(), confirmAfter);
        QCOMPARE(server().clients().size(), clients);
    }

    // The window's close hides it at once; the program's end waits for the core to close the
    // connections and the window's session only so long: closes the core never answers, or
    // refuses, do not keep the process; the window closes and the process is told to end.
    void windowClosesWhateverTheCoreAnswers_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failure");
        QTest::newRow("connection close never answered")
            << QStringLiteral("cm_close_connection") << QStringLiteral("never_answer");
        QTest::newRow("session close never answered")
            << QStringLiteral("session_close") << QStringLiteral("never_answer");
        QTest::newRow("connection close refused")
            << QStringLiteral("cm_close_connection") << QStringLiteral("error");
        QTest::newRow("session close refused")
            << QStringLiteral("session_close") << QStringLiteral("error");
    }
    void windowClosesWhateverTheCoreAnswers()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failure);
        reactive::setClosingWaitLimitForTesting(std::chrono::milliseconds(200));
        const auto restoreLimit =
            qScopeGuard([] { reactive::setClosingWaitLimitForTesting(std::chrono::seconds(10)); });
        int quits = 0;
        m_window->lumiVaneWinManager().setQuitApplication([&quits] { ++quits; });
        DesktopServerPage *page = makePage(QString(), true);
        addClient(3, "Ann");
        QTRY_COMPARE(page->tabBar()->entries().size(), 1);
        QCOMPARE(m_hooks->configure(
                     ("{\"fail_operations\": {\"" + operation + "\": \"" + failure + "\"}}")
                         .toUtf8()
                         .constData()),
                 0);

        DesktopServerPage::closeWindow(*m_window);
        // Gone at once: the connections close out of sight, and the program ends after them.
        QVERIFY(!m_host->isVisible());
        QCOMPARE(quits, 0);
        QTRY_COMPARE(quits, 1);
        QVERIFY(!m_host->isVisible());
        QCOMPARE(m_core->sim.allCalls(operation.toUtf8().constData()).size(), 1);
        // A later request starts no second close.
        DesktopServerPage::closeWindow(*m_window);
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(quits, 1);
    }

    // The audio input menu of a client in a voice call is a popup that waits for nothing: the
    // client going while it is open takes the card and the menu with it, and the window goes on.
    void audioInputMenuGoesWithItsClient()
    {
        DesktopServerPage *page = makePage(QStringLiteral("Y"));
        cm("{'op': 'add', 'client': {'id': 3, 'name': 'Ann', 'peer_id': '703', 'authorized': "
           "true, 'in_voice_call': true}}");
        addClient(5, "Bob");
        QTRY_VERIFY(page->cardOf(3));
        QPointer<ConnectionCard> card = page->cardOf(3);
        QAbstractButton *audio = nullptr;
        QTRY_VERIFY((audio = card->findChild<QAbstractButton *>(QStringLiteral("CmAudioInput"))));

        // The client goes as soon as a menu shows; a menu with a loop of its own would be
        // running that loop then.
        QPointer<QMenu> menu;
        QStringList entries;
        QTimer removeWhenShown;
        connect(&removeWhenShown, &QTimer::timeout, this, [&] {
            auto *shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!shown || !entries.isEmpty())
                return;
            menu = shown;
            for (const QAction *action : shown->actions())
                entries << action->text();
            cm("{'op': 'remove', 'id': 3}");
        });
        removeWhenShown.start(10);
        QTest::mouseClick(audio, Qt::LeftButton);
        QTRY_VERIFY(!entries.isEmpty());
        QVERIFY(entries.contains(QStringLiteral("Built-in Microphone")));
        QTRY_VERIFY(!card);
        QTRY_VERIFY(!menu);
        removeWhenShown.stop();
        QVERIFY(!QApplication::activePopupWidget());
        QTRY_COMPARE(server().clients().size(), 1);

        // The window goes on: Bob's card is there and answers.
        QTRY_VERIFY(page->cardOf(5));
        QVERIFY(!page->cardOf(3));
        auto *disconnect =
            page->cardOf(5)->findChild<QAbstractButton *>(QStringLiteral("CmDisconnect"));
        QVERIFY(disconnect);
        QTest::mouseClick(disconnect, Qt::LeftButton);
        QTRY_COMPARE(m_core->sim.lastCall("cm_close_connection").first().toInt(), 5);
    }

    // The audio input menu shows each device's name whole, with no entry's shortcut made of an
    // "&" in it, and the entry chosen sets that device by its name.
    void audioInputMenuShowsNamesAsTheyAre_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("R&D") << "R&D";
        QTest::newRow("A&&B") << "A&&B";
        QTest::newRow("Tom & Jerry") << "Tom & Jerry";
    }
    void audioInputMenuShowsNamesAsTheyAre()
    {
        QFETCH(QString, device);
        QCOMPARE(m_core->sim.scriptValue("main_get_sound_inputs",
                                         QJsonArray{"Built-in Microphone", device}),
                 0);
        DesktopServerPage *page = makePage(QStringLiteral("Y"));
        cm("{'op': 'add', 'client': {'id': 3, 'name': 'Ann', 'peer_id': '703', 'authorized': "
           "true, 'in_voice_call': true}}");
        QTRY_VERIFY(page->cardOf(3));
        QAbstractButton *audio = nullptr;
        QTRY_VERIFY((
            audio = page->cardOf(3)->findChild<QAbstractButton *>(QStringLiteral("CmAudioInput"))));
        QTest::mouseClick(audio, Qt::LeftButton);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QStringList shown;
        QAction *entry = nullptr;
        for (QAction *action : menu->actions()) {
            shown << lvtest::shownButtonText(action->text());
            QCOMPARE(QKeySequence::mnemonic(action->text()), QKeySequence());
            if (shown.last() == device)
                entry = action;
        }
        QVERIFY2(shown.contains("Built-in Microphone") && entry, qPrintable(shown.join(" | ")));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        QTRY_COMPARE(m_core->sim.lastCall("set_voice_call_input_device"),
                     (QJsonArray{true, device}));
    }

    // Three clients, the second selected and typed to: the third's request withdrawn takes its
    // card away, and the second stays selected, its card shown, the typed text in the chat's
    // input, which Return sends to the second client's peer.
    void typedTextGoesToItsClientWhenAnotherLeaves()
    {
        DesktopServerPage *page = makePage(QString());
        QSignalSpy pageJumps(&page->frame()->controller(), &DesktopTabController::pageJumped);
        addClient(3, "Ann");
        addClient(5, "Bob");
        cm("{'op': 'add', 'client': {'id': 7, 'name': 'Cy', 'peer_id': '707', 'authorized': "
           "false}}");
        DesktopTabStrip *tabs = page->tabBar();
        QTRY_COMPARE(tabs->entries().size(), 3);
        // Each new card selects its client once it shows; the page follows the last, Cy's, a
        // moment later.
        QVERIFY(lvtest::processPostedEvents());
        QTRY_VERIFY(!pageJumps.isEmpty() && pageJumps.last().at(0).toInt() == 2);
        QTest::mouseClick(
            tabs, Qt::LeftButton, {},
            tabs->entries().at(1).rect.translated(-tabs->offset(), 0).center().toPoint());
        QTRY_COMPARE(page->frame()->pageStack()->currentWidget(), page->cardOf(5));
        ChatPage *chatPage = nullptr;
        QTRY_VERIFY((chatPage = qobject_cast<ChatPage *>(page->sidePage())));
        QPlainTextEdit *input = chatPage->input();
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("for Bob"));

        cm("{'op': 'remove', 'id': 7, 'close': true}");
        QTRY_COMPARE(tabs->entries().size(), 2);
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(server().selectedIndex(), server().indexOfClient(5));
        QCOMPARE(page->frame()->controller().selected(), 1);
        QTRY_COMPARE(page->frame()->pageStack()->currentWidget(), page->cardOf(5));
        QCOMPARE(m_window->globalFFI().chatModel()->currentKey().connId, 5);
        // The chat page may have been made again for the selection; the text stays.
        QTRY_VERIFY((chatPage = qobject_cast<ChatPage *>(page->sidePage())));
        input = chatPage->input();
        QCOMPARE(input->toPlainText(), QStringLiteral("for Bob"));
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_VERIFY(!m_core->sim.lastCall("cm_send_chat").isEmpty());
        const QJsonArray sent = m_core->sim.lastCall("cm_send_chat");
        QCOMPARE(sent.at(0).toInt(), 5);
        QCOMPARE(sent.at(1).toString(), QStringLiteral("for Bob"));
        QCOMPARE(m_core->sim.allCalls("cm_send_chat").size(), 1);
    }

    // A client writes while the window's close question asks: the chat opens beside the card
    // beneath the question, which keeps the keys. Letters typed stay out of the chat's input,
    // and the question's Escape or Return answers it: no text goes to the client. Once the
    // question has gone the chat's input has the keys, unless the user gave them to another
    // field meanwhile. Without the question the input takes them as the chat opens.
    void chatBeneathTheCloseQuestionTakesNoKeys_data()
    {
        QTest::addColumn<QString>("answer"); // "": no question
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("no question: the input") << QString() << false;
        QTest::newRow("Escape cancels the question: then the input") << "escape" << false;
        QTest::newRow("Return answers OK: then the input") << "return" << false;
        QTest::newRow("another field took the keys meanwhile: that field") << "escape" << true;
    }
    void chatBeneathTheCloseQuestionTakesNoKeys()
    {
        QFETCH(QString, answer);
        QFETCH(bool, elsewhere);
        lvtest::await(m_window->platformFFI().ffiBind().mainSetLocalOption(
            QStringLiteral("enable-confirm-closing-tabs"), QStringLiteral("Y")));
        DesktopServerPage *page = makePage(QString(), true);
        auto *field = new QLineEdit(m_host.get());
        field->setGeometry(0, 0, 40, 20);
        field->show();
        m_host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
        addClient(3, "Ann");
        addClient(5, "Bob");
        QTRY_COMPARE(page->tabBar()->entries().size(), 2);
        ChatPage *chat = nullptr;
        QTRY_VERIFY((chat = qobject_cast<ChatPage *>(page->sidePage())) && chat->isVisible());

        OverlayDialogManager &dialogs = sessionDialogManager(m_window->globalFFI());
        QWidget *question = nullptr;
        if (!answer.isEmpty()) {
            auto *close = page->findChild<QWidget *>(QStringLiteral("CmTabsClose"));
            QVERIFY(close && close->isVisible());
            QTest::mouseClick(close, Qt::LeftButton);
            QTRY_COMPARE(dialogs.tags().size(), 1);
            question = dialogs.entryOf(dialogs.tags().first());
            QVERIFY(question);
            QTRY_VERIFY(question->isAncestorOf(QApplication::focusWidget()));
        }
        cm("{'op': 'chat', 'id': 3, 'text': 'still there?'}");
        QTRY_VERIFY(chat->view()->model()->rowCount() == 2 && !chat->inputFocusPending());
        QVERIFY(lvtest::processPostedEvents());

        QWindow *window = m_host->windowHandle();
        QTest::keyClick(window, 'o');
        QTest::keyClick(window, 'k');
        if (answer.isEmpty()) {
            QVERIFY(chat->input()->hasFocus());
            QCOMPARE(chat->input()->toPlainText(), QStringLiteral("ok"));
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_COMPARE(m_core->sim.allCalls("cm_send_chat").size(), 1);
            QCOMPARE(m_core->sim.lastCall("cm_send_chat").at(1).toString(), QStringLiteral("ok"));
            return;
        }
        QVERIFY(question->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(chat->input()->toPlainText(), QString());
        if (elsewhere)
            field->setFocus();
        QTest::keyClick(window,
                        answer == QLatin1String("return") ? Qt::Key_Return : Qt::Key_Escape);
        if (elsewhere) {
            // The Escape was the field's: the question goes as a dismissal.
            dialogs.dismissAll();
        }
        QTRY_VERIFY(dialogs.tags().isEmpty());
        QTRY_VERIFY(m_host->findChildren<OverlayDialogEntry *>().isEmpty());
        QTRY_COMPARE(m_closes, answer == QLatin1String("return") ? 1 : 0);
        QVERIFY(lvtest::processPostedEvents());
        QWidget *const holder = elsewhere ? static_cast<QWidget *>(field) : chat->input();
        QVERIFY2(holder->hasFocus(),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                        : QStringLiteral("none")));
        QTest::keyClick(window, 'x');
        QCOMPARE(chat->input()->toPlainText(), elsewhere ? QString() : QStringLiteral("x"));
        QVERIFY(m_core->sim.settle());
        QCOMPARE(m_core->sim.allCalls("cm_send_chat").size(), 0);
    }

    // A fresh window with one client, 300 wide: the card's chat button grows the window and the
    // chat shows beside the card once the window has grown. Letters typed at once then are in
    // the chat's input (its own later request for the keys has not come yet), unless the user
    // put the keys elsewhere meanwhile. Beneath the window's close question they stay with the
    // question, and the input has them once it went.
    void keysTypedAsTheChatFirstOpens_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing else: the input") << QString();
        QTest::newRow("another field took the keys: that field") << "field";
        QTest::newRow("the close question asks: the question, then the input") << "question";
    }
    void keysTypedAsTheChatFirstOpens()
    {
        QFETCH(QString, meanwhile);
        DesktopServerPage *page = makePage(QString(), true);
        auto *field = new QLineEdit(m_host.get());
        field->setGeometry(0, 0, 40, 20);
        field->show();
        const auto widen = [this, page](int width) {
            m_host->resize(width, 490);
            page->resize(width, 490);
        };
        widen(300);
        addClient(3, "Ann");
        QTRY_VERIFY(page->cardOf(3));
        ChatPage *chat = nullptr;
        QTRY_VERIFY((chat = qobject_cast<ChatPage *>(page->sidePage())));
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(!chat->isVisible());
        // The window system answers the program's resize a moment later.
        ChatModel &model = *m_window->globalFFI().chatModel();
        model.viewHooks.setCmSidePage = [page, widen](bool shown) {
            QMetaObject::invokeMethod(
                page, [widen, shown] { widen(shown ? 700 : 300); }, Qt::QueuedConnection);
        };
        const auto noHook = qScopeGuard([&model] { model.viewHooks.setCmSidePage = nullptr; });
        m_host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
        OverlayDialogManager &dialogs = sessionDialogManager(m_window->globalFFI());
        std::optional<reactive::Future<bool>> answer;
        QWidget *question = nullptr;
        if (meanwhile == QLatin1String("question")) {
            answer = reactive::toFuture(closeConfirmDialog(&dialogs));
            QTRY_COMPARE(dialogs.tags().size(), 1);
            question = dialogs.entryOf(dialogs.tags().first());
            QTRY_VERIFY(question && question->isAncestorOf(QApplication::focusWidget()));
        }
        // What the chat button does once the core let the click through (a client's message
        // opens the chat the same way).
        model.toggleCMChatPage(MessageKey{QStringLiteral("703"), 3});
        if (meanwhile == QLatin1String("field"))
            field->setFocus();
        // Posted events only: no timer runs meanwhile.
        QVERIFY(lvtest::processPostedEvents());
        QVERIFY(chat->isVisible());
        QVERIFY(chat->inputFocusPending());
        QWindow *window = m_host->windowHandle();
        QTest::keyClick(window, 'h');
        QTest::keyClick(window, 'i');
        QCOMPARE(chat->input()->toPlainText(),
                 meanwhile.isEmpty() ? QStringLiteral("hi") : QString());
        QCOMPARE(field->text(),
                 meanwhile == QLatin1String("field") ? QStringLiteral("hi") : QString());
        // The chat's own request, when it comes, leaves them where they are.
        QTRY_VERIFY(!chat->inputFocusPending());
        if (question) {
            QVERIFY(question->isAncestorOf(QApplication::focusWidget()));
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY(answer->isFinished());
            QCOMPARE(answer->result(), false);
            QTRY_VERIFY(m_host->findChildren<OverlayDialogEntry *>().isEmpty());
            QTest::keyClick(window, 'h');
            QTest::keyClick(window, 'i');
            QCOMPARE(chat->input()->toPlainText(), QStringLiteral("hi"));
        }
        QVERIFY(
            (meanwhile == QLatin1String("field") ? static_cast<QWidget *>(field) : chat->input())
                ->hasFocus());
    }

    // A reload from the core keeps the page on one client: the selected one while it is still
    // listed, else the one a tab closed would leave selected; its tab, card, chat, file log and
    // the window's title all show it.
    void reloadKeepsThePageOnOneClient_data()
    {
        // Selected before the reload: Ann by a click on her tab, or Eve, a client the core
        // never had, by her arrival.
        QTest::addColumn<bool>("eve");
        QTest::addColumn<int>("selectedAfter");
        QTest::newRow("the selected client stays") << false << 3;
        QTest::newRow("the selected client gone") << true << 7;
    }
    void reloadKeepsThePageOnOneClient()
    {
        QFETCH(bool, eve);
        QFETCH(int, selectedAfter);
        // The model's own poll agrees with whatever it has: only the test reloads.
        QCOMPARE(m_core->sim.scriptValue("cm_check_clients_length", QJsonValue()), 0);
        DesktopServerPage *page = makePage(QString(), true);
        addClient(3, "Ann");
        addClient(5, "Bob");
        addClient(7, "Cy");
        DesktopTabStrip *tabs = page->tabBar();
        QTRY_COMPARE(tabs->entries().size(), 3);
        QVERIFY(m_core->sim.settle());
        QVERIFY(lvtest::processPostedEvents());
        if (eve) {
            server().addConnection(arrivalOf(9, "Eve"));
            QTRY_COMPARE(tabs->entries().size(), 4);
        } else {
            QTest::mouseClick(
                tabs, Qt::LeftButton, {},
                tabs->entries().at(0).rect.translated(-tabs->offset(), 0).center().toPoint());
        }
        QTRY_COMPARE(shownClients(page), allShow(eve ? 9 : 3));

        lvtest::run(server().updateClientState());
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(server().clients().size(), 3);
        QTRY_COMPARE(shownClients(page), allShow(selectedAfter));
    }

    // Bob, a listed client who asks to be accepted, is authorised by the core (as by his
    // password): his tab is selected, and his card, his chat or transfer log and the window's
    // title show him with it, whichever client the page showed before.
    void authorisedClientTakesThePage_data()
    {
        QTest::addColumn<int>("before");  // the client the page shows before: Ann 3, Bob 5, Cy 7
        QTest::addColumn<QString>("how"); // "click" on Ann's tab, or Cy's "arrival"
        QTest::addColumn<bool>("fileTransfer"); // Bob's connection
        // Cy arrives in the same turn as Bob's authorisation: her card is made, and shows for
        // the first time, after both were heard.
        QTest::addColumn<bool>("arrivalAlongside");
        QTest::newRow("he was selected, by his arrival") << 5 << QString() << false << false;
        QTest::newRow("another selected, by the user's click") << 3 << "click" << false << false;
        QTest::newRow("another selected, by a later arrival") << 7 << "arrival" << false << false;
        QTest::newRow("a file transfer, another selected by the user's click")
            << 3 << "click" << true << false;
        QTest::newRow("another selected by the user's click, a new client alongside")
            << 3 << "click" << false << true;
    }
    void authorisedClientTakesThePage()
    {
        QFETCH(int, before);
        QFETCH(QString, how);
        QFETCH(bool, fileTransfer);
        QFETCH(bool, arrivalAlongside);
        // The model's own poll agrees with whatever it has: a client the core never had stays.
        QCOMPARE(m_core->sim.scriptValue("cm_check_clients_length", QJsonValue()), 0);
        DesktopServerPage *page = makePage(QString(), true);
        addClient(3, "Ann");
        addClient(5, "Bob", false, fileTransfer);
        DesktopTabStrip *tabs = page->tabBar();
        QTRY_COMPARE(tabs->entries().size(), 2);
        QVERIFY(m_core->sim.settle());
        QVERIFY(lvtest::processPostedEvents());
        if (how == QLatin1String("click")) {
            QTest::mouseClick(
                tabs, Qt::LeftButton, {},
                tabs->entries().at(0).rect.translated(-tabs->offset(), 0).center().toPoint());
        } else if (how == QLatin1String("arrival")) {
            addClient(7, "Cy");
            QTRY_COMPARE(tabs->entries().size(), 3);
        }
        QTRY_COMPARE(shownClients(page), allShow(before));
        QVERIFY(!server().clientById(5)->authorized);

        if (arrivalAlongside) {
            server().addConnection(arrivalOf(7, "Cy"));
            server().addConnection(arrivalOf(5, "Bob", true, fileTransfer));
        } else {
            cm("{'op': 'authorize', 'id': 5}");
        }
        QTRY_VERIFY(server().clientById(5)->authorized);
        // What the page still had to do for the clients it heard of is done.
        QVERIFY(m_core->sim.settle());
        QVERIFY(lvtest::processPostedEvents());
        QTRY_COMPARE(shownClients(page), allShow(5));
        const bool withCy = how == QLatin1String("arrival") || arrivalAlongside;
        QCOMPARE(server().clients().size(), withCy ? 3 : 2);
        QCOMPARE(tabs->entries().size(), withCy ? 3 : 2);
        if (fileTransfer)
            QVERIFY(qobject_cast<FileTransferLogPage *>(page->sidePage()));
        else
            QVERIFY(qobject_cast<ChatPage *>(page->sidePage()));
    }

    // Once the window's close has begun, while the core still closes its connections, a chat
    // message, an offered call or a new client leaves the window hidden (before the close each
    // shows it), and the new client's connection is closed too.
    void windowStaysHiddenWhileItsConnectionsClose_data() { lvtest::addCmArrivalRows(); }
    void windowStaysHiddenWhileItsConnectionsClose()
    {
        QFETCH(QByteArray, arrival);
        QFETCH(bool, closing);
        reactive::setClosingWaitLimitForTesting(std::chrono::milliseconds(200));
        const auto restoreLimit =
            qScopeGuard([] { reactive::setClosingWaitLimitForTesting(std::chrono::seconds(10)); });
        int quits = 0;
        m_window->lumiVaneWinManager().setQuitApplication([&quits] { ++quits; });
        DesktopServerPage *page = makePage(QString(), true);
        // What the program's start-up has the models do to the window.
        CmWindowHooks &hooks = server().cmWindowHooks;
        const auto show = [this] {
            m_window->controller().show();
        };
        hooks.show = show;
        hooks.onTop = show;
        hooks.close = [this] {
            DesktopServerPage::closeWindow(*m_window);
        };
        m_window->globalFFI().chatModel()->viewHooks.setCmSidePage = [show](bool) {
            show();
        };
        const auto forgetHooks = qScopeGuard([this] {
            server().cmWindowHooks = CmWindowHooks{};
            m_window->globalFFI().chatModel()->viewHooks.setCmSidePage = nullptr;
        });
        addClient(3, "Ann");
        QTRY_COMPARE(page->tabBar()->entries().size(), 1);
        QVERIFY(m_core->sim.settle());
        QVERIFY(lvtest::processPostedEvents());

        if (closing) {
            QCOMPARE(
                m_hooks->configure(
                    q("{'fail_operations': {'cm_close_connection': 'never_answer'}}").constData()),
                0);
            DesktopServerPage::closeWindow(*m_window);
        } else {
            m_window->controller().hide();
        }
        QVERIFY(!m_host->isVisible());
        struct ShowCounter : QObject
        {
            int shows = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                shows += event->type() == QEvent::Show ? 1 : 0;
                return false;
            }
        } counter;
        m_host->installEventFilter(&counter);

        cm(arrival);
        const auto closeAsked = [this](int id) {
            for (const QJsonValue &call : m_core->sim.allCalls("cm_close_connection")) {
                if (call.toArray().at(0).toInt() == id)
                    return true;
            }
            return false;
        };
        const bool newClient = arrival.contains("'add'");
        if (!closing) {
            QTRY_VERIFY(counter.shows > 0);
            QVERIFY(m_host->isVisible());
            return;
        }
        if (arrival.contains("'chat'"))
            QTRY_VERIFY(m_window->globalFFI().chatModel()->conversation(MessageKey{"703", 3}));
        else if (arrival.contains("'voice_call'"))
            QTRY_VERIFY(server().clientById(3)->incomingVoiceCall);
        else
            QTRY_VERIFY(closeAsked(5));
        QVERIFY(closeAsked(3));
        QTRY_COMPARE(quits, 1);
        QVERIFY(m_core->sim.settle());
        QVERIFY(lvtest::processPostedEvents());
        m_host->removeEventFilter(&counter);
        QCOMPARE(counter.shows, 0);
        QVERIFY(!m_host->isVisible());
        QCOMPARE(server().clientById(5) != nullptr, false);
        QCOMPARE(m_core->sim.allCalls("cm_close_connection").size(), newClient ? 2 : 1);
    }

    // The tab bar minimises the window like every other tabbed window's bar, and selecting a
    // client's tab names the window after the client's peer as every window does.
    void tabBarMinimisesAndTitlesTheWindow()
    {
        DesktopServerPage *page = makePage(QString(), true);
        addClient(3, "Ann");
        addClient(5, "Bob");
        QTRY_COMPARE(page->tabBar()->entries().size(), 2);
        DesktopTabStrip *tabs = page->tabBar();
        QTest::mouseClick(
            tabs, Qt::LeftButton, {},
            tabs->entries().at(1).rect.translated(-tabs->offset(), 0).center().toPoint());
        const QString expected =
            m_window->lumiVaneWinManager().getWindowNameWithId(QStringLiteral("705"));
        QVERIFY(expected.startsWith(QStringLiteral("705 - ")));
        QTRY_COMPARE(m_window->controller().title(), expected);

        auto *minimize = page->findChild<QWidget *>(QStringLiteral("CmMinimize"));
        QVERIFY(minimize);
        QVERIFY(minimize->isVisible());
        QVERIFY(!m_window->controller().isMinimized());
        QTest::mouseClick(minimize, Qt::LeftButton);
        QTRY_VERIFY(m_window->controller().isMinimized());
    }
};

LV_TEST_MAIN(TestServerPage)
#include "tst_server_page.moc"
