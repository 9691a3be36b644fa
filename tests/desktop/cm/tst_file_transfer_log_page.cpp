// The connection manager's file-transfer log page over its model, with the window's context on
// the stand-in core: each row of the selected connection's log as a card (its action, name,
// sizes, state and progress), the empty text while there is none, and the cards kept as they
// are when a record changes one row, so that a client moving thousands of files costs a card
// per file rather than a whole list per record.

#include "context/window_context.h"
#include "desktop/cm/file_transfer_log_page.h"
#include "models/cm/cm_file_model.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace lv;
using lvtest::q;

namespace {

constexpr int kConn = 4;
constexpr int kOtherConn = 5;

QList<detail::FileLogRow *> cardsOf(const FileTransferLogPage &page)
{
    QList<detail::FileLogRow *> cards = page.findChildren<detail::FileLogRow *>();
    std::sort(cards.begin(), cards.end(),
              [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    return cards;
}

QStringList cardTexts(const FileTransferLogPage &page)
{
    QStringList out;
    for (const detail::FileLogRow *card : cardsOf(page))
        out << card->shownTexts().join(QStringLiteral(" | "));
    return out;
}

// Records as "<kind> <JSON in single quotes>".
using Records = QList<QByteArray>;

const Records kSetup{
    "transfer {'connId': 4, 'id': 7, 'dataSource': 'a.txt', 'totalSize': 1000, "
    "'finishedSize': 300, 'transferred': 300}",
    "transfer {'connId': 4, 'id': 8, 'dataSource': 'b.bin', 'isRemote': true, "
    "'totalSize': 2048, 'finishedSize': 2048, 'done': true}",
    "create_dir {'connId': 4, 'id': 9, 'path': '/p'}",
    "remove {'connId': 4, 'id': 12, 'path': '/p/f'}",
};

const QString kA30 =
    QStringLiteral("\u2193 | Receive | a.txt | Total 1000.00 B  Speed 300.00 B/s | 30%");
const QString kB = QStringLiteral("\u2191 | Send | b.bin | Total 2.00 KB | Finished");
const QString kDir = QStringLiteral("+ | Create Folder | /p");
const QString kRemoved = QStringLiteral("\u2715 | Delete | /p/f");

} // namespace

class TestFileTransferLogPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<lvtest::SimBridge> m_core;
    QTemporaryDir m_data;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_window;
    std::unique_ptr<QWidget> m_host;

    CmFileModel &files() { return *m_window->globalFFI().cmFileModel(); }

    void log(const Records &records)
    {
        for (const QByteArray &record : records) {
            const qsizetype space = record.indexOf(' ');
            files().onFileTransferLog(
                QJsonObject{{QString::fromUtf8(record.left(space)),
                             QString::fromUtf8(q(record.mid(space + 1).constData()))}});
        }
    }

    FileTransferLogPage *makePage()
    {
        m_host = std::make_unique<QWidget>();
        auto *page = new FileTransferLogPage(*m_window, files(), m_host.get());
        page->resize(400, 490);
        m_host->resize(400, 490);
        m_host->show();
        return page;
    }

    void select(int connId)
    {
        files().updateCurrentClientId(connId);
        QTRY_COMPARE(files().currentConnId(), connId);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        qputenv("LUMIVANE_DATA_DIR", m_data.path().toUtf8());
        m_core = std::make_unique<lvtest::SimBridge>();
    }

    void init()
    {
        m_core->sim.reset();
        m_window = lvtest::startCmWindowContext(m_facility);
        // Speed is sampled at the first record only.
        files().elapsedMs = [] {
            return qint64(1500);
        };
        // The other connection has a table of its own.
        select(kOtherConn);
        select(kConn);
    }

    void cleanup()
    {
        m_host.reset();
        QVERIFY(m_core->sim.settle());
        m_window.reset();
    }

    // A record changes its own card and no other; a new row adds its card at the end. survivors
    // gives, for each card of the setup, where it is afterwards (-1: gone).
    void recordTouchesOnlyItsCard_data()
    {
        QTest::addColumn<Records>("step");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QList<int>>("survivors");
        const QList<int> all{0, 1, 2, 3};
        QTest::newRow("progress of a known job")
            << Records{"transfer {'connId': 4, 'id': 7, 'dataSource': 'a.txt', "
                       "'totalSize': 1000, 'finishedSize': 600, 'transferred': 600}"}
            << QStringList{QStringLiteral(
                               "\u2193 | Receive | a.txt | Total 1000.00 B  Speed 300.00 B/s | "
                               "60%"),
                           kB, kDir, kRemoved}
            << all;
        QTest::newRow("a job done")
            << Records{"transfer {'connId': 4, 'id': 7, 'dataSource': 'a.txt', "
                       "'totalSize': 1000, 'finishedSize': 1000, 'transferred': 1000}"}
            << QStringList{QStringLiteral("\u2193 | Receive | a.txt | Total 1000.00 B | Finished"),
                           kB, kDir, kRemoved}
            << all;
        QTest::newRow("a job skipped")
            << Records{"transfer {'connId': 4, 'id': 7, 'dataSource': 'a.txt', "
                       "'totalSize': 1000, 'finishedSize': 300, 'cancel': true}"}
            << QStringList{QStringLiteral("\u2193 | Receive | a.txt | Total 1000.00 B | Skipped"),
                           kB, kDir, kRemoved}
            << all;
        QTest::newRow("a job failed")
            << Records{"transfer {'connId': 4, 'id': 7, 'dataSource': 'a.txt', "
                       "'totalSize': 1000, 'finishedSize': 300, 'error': 'disk full'}"}
            << QStringList{QStringLiteral("\u2193 | Receive | a.txt | Total 1000.00 B | Error"), kB,
                           kDir, kRemoved}
            << all;
        QTest::newRow("a new job")
            << Records{"transfer {'connId': 4, 'id': 10, 'dataSource': 'c.txt'}"}
            << QStringList{kA30, kB, kDir, kRemoved,
                           QStringLiteral("\u2193 | Receive | c.txt | Waiting")}
            << all;
        QTest::newRow("a list of a known and a new job")
            << Records{"transfer [{'connId': 4, 'id': 7, 'dataSource': 'a.txt', "
                       "'totalSize': 1000, 'finishedSize': 900}, {'connId': 4, 'id': 11, "
                       "'dataSource': 'd.txt', 'isRemote': true, 'totalSize': 10, "
                       "'finishedSize': 5}]"}
            << QStringList{QStringLiteral(
                               "\u2193 | Receive | a.txt | Total 1000.00 B  Speed 300.00 B/s | "
                               "90%"),
                           kB, kDir, kRemoved,
                           QStringLiteral(
                               "\u2191 | Send | d.txt | Total 10.00 B  Speed 0.00 B/s | 50%")}
            << all;
        QTest::newRow("a rename") << Records{"rename {'connId': 4, 'path': 'x', 'newName': 'y'}"}
                                  << QStringList{kA30, kB, kDir, kRemoved,
                                                 QStringLiteral("\u270e | Rename | x -> y")}
                                  << all;
        QTest::newRow("a folder's removal folds the removals under it")
            << Records{"remove {'connId': 4, 'id': 13, 'path': '/p', 'dir': true}"}
            << QStringList{kA30, kB, kDir, QStringLiteral("\u2715 | Delete | /p")}
            << QList<int>{0, 1, 2, -1};
        QTest::newRow("another connection's record")
            << Records{"transfer {'connId': 5, 'id': 7, 'dataSource': 'z.txt'}"}
            << QStringList{kA30, kB, kDir, kRemoved} << all;
        QTest::newRow("a record that fails to decode")
            << Records{"transfer {'connId': 4, 'id': 7, 'totalSize': 'big'}",
                       "transfer {'connId': 4, 'id': 7"}
            << QStringList{kA30, kB, kDir, kRemoved} << all;
    }
    void recordTouchesOnlyItsCard()
    {
        QFETCH(Records, step);
        QFETCH(QStringList, shown);
        QFETCH(QList<int>, survivors);

        FileTransferLogPage *page = makePage();
        log(kSetup);
        QCOMPARE(cardTexts(*page), (QStringList{kA30, kB, kDir, kRemoved}));
        QList<QPointer<detail::FileLogRow>> before;
        for (detail::FileLogRow *card : cardsOf(*page))
            before << card;

        log(step);
        // Cards a rebuild let go of would go here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(cardTexts(*page), shown);
        QCOMPARE(page->rowCount(), shown.size());
        const QList<detail::FileLogRow *> after = cardsOf(*page);
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (survivors.at(i) < 0) {
                QVERIFY2(!before.at(i), qPrintable(QStringLiteral("card %1 stayed").arg(i)));
                continue;
            }
            QVERIFY2(before.at(i), qPrintable(QStringLiteral("card %1 was made anew").arg(i)));
            QCOMPARE(after.indexOf(before.at(i).data()), survivors.at(i));
        }
    }

    // An action's name wider than the symbol column ("Create Folder") wraps there, and its card
    // is high enough for the symbol and every line of it: no word is cut off.
    void actionNamesWrapWhole()
    {
        FileTransferLogPage *page = makePage();
        log(kSetup);
        QCOMPARE(cardTexts(*page).at(2), kDir);
        const detail::FileLogRow *card = cardsOf(*page).at(2);
        const QFontMetrics fm(card->font());
        const QString action = card->shownTexts().at(1);
        QVERIFY(fm.horizontalAdvance(action) > 50);
        const int lines =
            fm.boundingRect(QRect(0, 0, 50, 10000), Qt::TextWordWrap, action).height() /
            fm.height();
        QCOMPARE(lines, 2);
        // The removal's card is alike but for its one-line name ("Delete"): a line lower.
        const detail::FileLogRow *removal = cardsOf(*page).at(3);
        QCOMPARE(cardTexts(*page).at(3), kRemoved);
        QCOMPARE(card->sizeHint().height() - removal->sizeHint().height(), fm.height());
    }

    // The empty text while the selected connection has no row; another connection's table
    // shows its own rows.
    void emptyTextWhileNoRows()
    {
        FileTransferLogPage *page = makePage();
        const auto emptyShown = [page] {
            const auto *empty = page->findChild<QLabel *>(QStringLiteral("NoTransfers"));
            return empty && empty->isVisibleTo(page) &&
                   empty->text() == QStringLiteral("No transfers in progress");
        };
        QVERIFY(emptyShown());
        QCOMPARE(cardTexts(*page), QStringList());

        log({kSetup.first()});
        QVERIFY(!emptyShown());
        QCOMPARE(cardTexts(*page), QStringList{kA30});

        select(kOtherConn);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(emptyShown());
        QCOMPARE(cardTexts(*page), QStringList());
        log({"create_dir {'connId': 5, 'id': 1, 'path': '/q'}"});
        QCOMPARE(cardTexts(*page), QStringList{QStringLiteral("+ | Create Folder | /q")});

        select(kConn);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!emptyShown());
        QCOMPARE(cardTexts(*page), QStringList{kA30});
    }
};

LV_TEST_MAIN(TestFileTransferLogPage)
#include "tst_file_transfer_log_page.moc"
