// The connection manager's file-transfer log page over its model, with the window's context on
// the stand-in core: each row of the selected connection's log as a card (its action, name,
// sizes, state and progress), the empty text while there is none, and the cards kept as they
// are when a record changes one row, so that a client moving thousands of files costs a card
// per file rather than a whole list per record.

#include "context/window_context.h"
#include "desktop/cm/file_transfer_log_page.h"
#include "models/cm/cm_file_model.h"
#include "models/common/common.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "support/session_harness.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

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

    void logTransfer(int id, const QString &name)
    {
        files().onFileTransferLog(
            QJsonObject{{QStringLiteral("transfer"),
                         QString::fromUtf8(QJsonDocument(QJsonObject{{"connId", kConn},
                                                                     {"id", id},
                                                                     {"dataSource", name},
                                                                     {"totalSize", 1000},
                                                                     {"finishedSize", 300},
                                                                     {"transferred", 300}})
                                               .toJson(QJsonDocument::Compact))}});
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

    // A name wider than the log is shortened at its start to the log's width (no card grows past
    // it, first or last), whole in its tooltip; a name with a line break or another control
    // character is shown on one line, the card as high as for any other name.
    void namesFitTheLogOnOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("first");
        QString deep = QStringLiteral("/home/carol/");
        for (int i = 0; i < 30; ++i)
            deep += QStringLiteral("a-rather-long-folder-%1/").arg(i);
        deep += QStringLiteral("the-end.txt");
        QTest::newRow("a name far wider than the log, last") << deep << deep << false;
        QTest::newRow("a name far wider than the log, first") << deep << deep << true;
        QTest::newRow("a line break")
            << QStringLiteral("first\nsecond.txt") << QStringLiteral("first second.txt") << false;
        QTest::newRow("a carriage return, a tab and a line separator")
            << QStringLiteral("a\r\nb\tc\u2028d") << QStringLiteral("a  b c d") << false;
    }
    void namesFitTheLogOnOneLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, line);
        QFETCH(bool, first);
        FileTransferLogPage *page = makePage();
        if (first)
            logTransfer(20, name);
        log(kSetup);
        if (!first)
            logTransfer(20, name);
        const QWidget *viewport = page->findChild<QScrollArea *>()->viewport();
        const QList<detail::FileLogRow *> cards = cardsOf(*page);
        QCOMPARE(cards.size(), 5);
        detail::FileLogRow *card = first ? cards.first() : cards.last();
        // The card under way with a short name shows the same parts.
        const detail::FileLogRow *alike = first ? cards.at(1) : cards.first();
        QCOMPARE(card->shownTexts(),
                 (QStringList{QStringLiteral("\u2193"), QStringLiteral("Receive"), line,
                              // The log's first record takes the first speed sample.
                              first ? QStringLiteral("Total 1000.00 B  Speed 300.00 B/s")
                                    : QStringLiteral("Total 1000.00 B  Speed 0.00 B/s"),
                              QStringLiteral("30%")}));
        // Every card as wide as the log shows, none past it, also once the scroll area has
        // laid out what the records asked for: the column asks for no more than the log shows.
        QTRY_COMPARE(card->width(), viewport->width());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(card->parentWidget()->minimumSizeHint().width() <= viewport->width());
        for (const detail::FileLogRow *other : cards) {
            QCOMPARE(other->width(), viewport->width());
            QCOMPARE(other->mapTo(viewport, QPoint(other->width(), 0)).x(), viewport->width());
        }
        // Painted on one line within the card's text column, keeping the name's end.
        const QString painted = card->paintedName();
        const QFontMetrics fm(card->font());
        QVERIFY2(fm.horizontalAdvance(painted) <= card->barRect().width(), qPrintable(painted));
        if (painted != line) {
            QVERIFY2(painted.startsWith(QChar(0x2026)), qPrintable(painted));
            QVERIFY2(line.endsWith(painted.mid(1)), qPrintable(painted));
        }
        // As high as a card showing the same parts with a short name.
        QCOMPARE(card->height(), alike->height());
        // The pointer on the name shows it whole.
        const QPoint onName(card->barRect().left() + 10, 7 + fm.height() / 2);
        QHelpEvent help(QEvent::ToolTip, onName, card->mapToGlobal(onName));
        QCoreApplication::sendEvent(card, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), plainToolTip(name));
        QToolTip::hideText();
    }

    // Assistive technology reads a card as its labels told: the name, then its action, sizes,
    // state and progress; a record that changes the card changes what is read.
    void cardsTellAssistiveTechnology_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<Records>("step");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("under way") << 0 << Records{} << "a.txt"
                                   << "Receive\nTotal 1000.00 B  Speed 300.00 B/s\n30%";
        QTest::newRow("finished") << 1 << Records{} << "b.bin"
                                  << "Send\nTotal 2.00 KB\nFinished";
        QTest::newRow("a new folder") << 2 << Records{} << "/p"
                                      << "Create Folder";
        QTest::newRow("after a record")
            << 0
            << Records{"transfer {'connId': 4, 'id': 7, 'dataSource': 'a.txt', "
                       "'totalSize': 1000, 'finishedSize': 300, 'error': 'disk full'}"}
            << "a.txt"
            << "Receive\nTotal 1000.00 B\nError";
    }
    void cardsTellAssistiveTechnology()
    {
        QFETCH(int, card);
        QFETCH(Records, step);
        QFETCH(QString, name);
        QFETCH(QString, description);
        FileTransferLogPage *page = makePage();
        log(kSetup);
        log(step);
        QAccessibleInterface *about =
            QAccessible::queryAccessibleInterface(cardsOf(*page).at(card));
        QVERIFY(about);
        QCOMPARE(about->text(QAccessible::Name), name);
        QCOMPARE(about->text(QAccessible::Description), description);
    }

    // The bar of a row under way: filled in the theme's accent to its part, the rest in the
    // theme's track colour, light and dark, with its percentage on it.
    void barFollowsTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void barFollowsTheTheme()
    {
        QFETCH(bool, dark);
        const Theme &theme = dark ? MyTheme::darkTheme() : MyTheme::lightTheme();
        FileTransferLogPage *page = makePage();
        MyTheme::applyTo(m_host.get(), theme);
        log(kSetup);
        detail::FileLogRow *card = cardsOf(*page).at(0);
        QCOMPARE(card->shownTexts().last(), QStringLiteral("30%"));
        const QRect bar = card->barRect();
        QVERIFY(bar.width() > 100);
        const QImage image = card->grab().toImage();
        const auto near = [&](QPoint at, const QColor &want) {
            const QColor got = image.pixelColor(at * image.devicePixelRatio());
            return std::abs(got.red() - want.red()) <= 3 &&
                   std::abs(got.green() - want.green()) <= 3 &&
                   std::abs(got.blue() - want.blue()) <= 3;
        };
        const int middle = bar.center().y();
        QVERIFY(near(QPoint(bar.left() + bar.width() * 15 / 100, middle), theme.primary));
        QVERIFY(near(QPoint(bar.left() + bar.width() * 90 / 100, middle), theme.hover));
        // The percentage: the middle of the bar is not all track.
        const int textWidth = QFontMetrics(card->font()).horizontalAdvance(QStringLiteral("30%"));
        int marks = 0;
        for (int x = bar.center().x() - textWidth / 2; x <= bar.center().x() + textWidth / 2; ++x) {
            for (int y = bar.top() + 2; y < bar.bottom() - 1; ++y)
                marks += near(QPoint(x, y), theme.hover) ? 0 : 1;
        }
        QVERIFY2(marks > 10, qPrintable(QString::number(marks)));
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
