// The stand-in core's control FIFO as a test in another process uses it: each command written by
// a writer of its own, one right after another, is carried out, and no writer finds the FIFO
// without its reader while the core runs.

#include "support/sim_test_support.h"
#include "support/test_registry.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using lvtest::await;

namespace {

// How one writer's line fared.
struct Written
{
    bool done = false;
    // Tries that found no reader (ENXIO) or a reader that went before the write (EPIPE).
    int gaps = 0;
};

// Opens the FIFO, writes the line in one write and closes it again, as ProgramHome::control does
// from the test's process; a try that meets no reader is made again.
Written writeLine(const QByteArray &fifo, const QByteArray &line)
{
    Written out;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENXIO)
                return out;
            ++out.gaps;
            ::usleep(50);
            continue;
        }
        const ssize_t n = ::write(fd, line.constData(), size_t(line.size()));
        const int error = errno;
        ::close(fd);
        out.done = n == line.size();
        if (out.done)
            break;
        if (error == EPIPE) {
            ++out.gaps;
        } else if (error == EAGAIN) {
            // The core has not read the lines before it yet: a full FIFO waits for it.
            ::usleep(1000);
        } else {
            return out;
        }
    }
    return out;
}

} // namespace

class TestSimControl : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_fifo;
    std::unique_ptr<lvtest::SimBridge> m_core;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fifo = QFile::encodeName(m_dir.filePath(QStringLiteral("control.fifo")));
        QCOMPARE(::mkfifo(m_fifo.constData(), 0600), 0);
        // A write to a reader that went must fail, not end the test.
        QVERIFY(::signal(SIGPIPE, SIG_IGN) != SIG_ERR);
        // Named before the core starts: it reads the FIFO from its start.
        qputenv("LUMIVANE_SIM_CONTROL", m_fifo);
        m_core = std::make_unique<lvtest::SimBridge>();
        m_core->sim.reset();
    }

    // Clients added one command at a time, each by a writer of its own right after the last:
    // every one arrives, and once the first write went through no writer waits for a reader.
    void everyWriterIsRead()
    {
        constexpr int kLines = 2000;
        int gapsAfterTheFirst = 0;
        for (int id = 1; id <= kLines; ++id) {
            const QJsonObject command{
                {QStringLiteral("hook"), QStringLiteral("cm")},
                {QStringLiteral("command"),
                 QJsonObject{{QStringLiteral("op"), QStringLiteral("add")},
                             {QStringLiteral("client"),
                              QJsonObject{{QStringLiteral("id"), id},
                                          {QStringLiteral("name"), QStringLiteral("writer")}}}}}};
            const Written written =
                writeLine(m_fifo, QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
            QVERIFY2(written.done, qPrintable(QStringLiteral("line %1 not written").arg(id)));
            if (id > 1)
                gapsAfterTheFirst += written.gaps;
            // The next writer comes at another moment of the core's reading each time, as a
            // test's next command does: at once, or a little later, up to a millisecond.
            ::usleep(useconds_t(id % 40) * 25);
        }
        QCOMPARE(gapsAfterTheFirst, 0);
        // The core's thread answers once it has added what it was handed before.
        const auto listed = [&] {
            return await(m_core->bridge->cmGetClientsLength(), 30000);
        };
        QTRY_COMPARE_WITH_TIMEOUT(listed(), qint64(kLines), 30000);
    }

    // Whatever the core still has to do with the lines is done before the process ends.
    void cleanupTestCase() { QVERIFY(m_core->sim.settle()); }
};

LV_TEST_MAIN(TestSimControl)
#include "tst_sim_control.moc"
