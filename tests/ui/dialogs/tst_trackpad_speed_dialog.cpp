// The trackpad speed dialog: Close stores a changed speed and reloads the session's input model;
// an unchanged speed, or Escape, stores nothing.

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/input/input_model.h"
#include "models/session/ffi.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/dialogs/trackpad_speed_dialog.h"
#include "ui/dialogs/trackpad_speed_widget.h"
#include "ui/overlays/overlay_dialog_manager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace lv;

namespace {

// Opens the trackpad speed dialog for a session object made anew in each row, enters a speed, ends
// the dialog and compares the core's recorded calls with the input model. A changed speed goes to
// the core by session_set_trackpad_speed and comes back by session_get_trackpad_speed, so the
// model ends up with what the core answers and not with what was typed. The tests therefore script
// that answer or make one of the two calls fail, and they do so before the dialog opens. The host
// is shared, so each row resets the simulator first.
const QUuid kTrackpadSession =
    QUuid::fromString(QStringLiteral("{7a6b5c4d-3e2f-4a1b-9c0d-8e7f6a5b4c3d}"));

} // namespace

class TestTrackpadSpeedDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::DialogHostFixture> m_host;

    // Returns the content of the last entry in the session's manager, or null when nothing is
    // open. It is looked up at each use, as the dialog is gone once it has been closed.
    CustomAlertDialog *shown(FFI &ffi) const
    {
        const QStringList tags = sessionDialogManager(ffi).tags();
        return tags.isEmpty() ? nullptr
                              : qobject_cast<CustomAlertDialog *>(
                                    sessionDialogManager(ffi).entryOf(tags.last())->content());
    }

private slots:
    void initTestCase() { m_host = std::make_unique<lvtest::DialogHostFixture>(); }

    void cleanupTestCase() { m_host.reset(); }

    // Each row: what is typed ("" for nothing), how the dialog ends, the speed stored (0: none)
    // and the input model's speed afterwards.
    void close_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("modelSpeed");
        QTest::newRow("100 to 250 is stored and reloaded") << "250" << false << 250 << 250;
        QTest::newRow("unchanged stores nothing") << "" << false << 0 << 100;
        QTest::newRow("typed back to the start stores nothing") << "100" << false << 0 << 100;
        // Typing 2000 and Return leaves 1000 in the widget; 1000 is stored, the scripted core
        // answers 1000, and the model ends at 1000 with a factor of 10.0.
        QTest::newRow("2000 is clamped to 1000") << "2000" << false << 1000 << 1000;
        QTest::newRow("Escape stores nothing") << "250" << true << 0 << 100;
    }
    void close()
    {
        QFETCH(QString, typed);
        QFETCH(bool, escape);
        QFETCH(int, stored);
        QFETCH(int, modelSpeed);
        m_host->sim().reset();
        // The stand-in keeps no speed for a session it never started: it answers what was stored.
        if (stored)
            QCOMPARE(m_host->sim().script("session_get_trackpad_speed",
                                          QJsonDocument(QJsonObject{{"value", stored}}).toJson()),
                     0);
        FFI ffi(m_host->context(), kTrackpadSession);
        // The start value the rows rest on: typing 100 counts as no change only because the model
        // begins at 100.
        QCOMPARE(ffi.inputModel->trackpadSpeed(), 100);
        lvtest::run(trackpadSpeedDialog(kTrackpadSession, ffi));
        QVERIFY(shown(ffi));
        auto *widget = shown(ffi)->findChild<TrackpadSpeedWidget *>();
        QVERIFY(widget);
        QCOMPARE(widget->slider()->value(), 100);
        if (!typed.isEmpty()) {
            widget->numberField()->setText(typed);
            // setText() does not emit editingFinished(); the Return key does, as it would for a
            // person typing.
            QTest::keyClick(widget->numberField(), Qt::Key_Return);
        }
        if (escape) {
            // Escape goes to the dialog itself, with the focus taken off the number field, so that
            // the field does not get the key.
            shown(ffi)->setFocus();
            QTest::keyClick(shown(ffi), Qt::Key_Escape);
        } else {
            static_cast<QPushButton *>(shown(ffi)->actions().first())->click();
        }
        QTRY_VERIFY(sessionDialogManager(ffi).tags().isEmpty());
        // Comes before the counting, as the rows that expect no call could otherwise pass before a
        // late one was recorded.
        m_host->sim().drain();
        const QJsonArray calls = m_host->sim().allCalls("session_set_trackpad_speed");
        QCOMPARE(calls.size(), stored ? 1 : 0);
        if (stored)
            QCOMPARE(calls[0].toArray()[1].toInt(), stored);
        // The speed is read back only after a write; an unchanged or abandoned dialog does not ask
        // the core at all.
        QCOMPARE(m_host->sim().allCalls("session_get_trackpad_speed").size(), stored ? 1 : 0);
        // Retried, because the dialog may be gone before the value read back has reached the
        // model.
        QTRY_COMPARE(ffi.inputModel->trackpadSpeed(), modelSpeed);
        // The factor is the speed in hundredths: 250 gives 2.5 and the untouched 100 gives 1.0.
        QCOMPARE(ffi.inputModel->trackpadSpeedFactor(), modelSpeed / 100.0);
    }

    // Close dismisses the dialog whatever the core does with the speed or its reading back, also
    // when it never answers (the write is waited for only so long); the model keeps the speed it
    // had.
    void closeWhenTheCoreRefuses_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failure");
        // A value of another kind is no failure for the write, which answers none.
        for (const char *form : {"error", "closed", "unsupported", "never_answer"})
            QTest::addRow("session_set_trackpad_speed %s", form)
                << QStringLiteral("session_set_trackpad_speed") << QString::fromLatin1(form);
        for (const char *form : {"error", "closed", "wrong_kind", "unsupported", "never_answer"})
            QTest::addRow("session_get_trackpad_speed %s", form)
                << QStringLiteral("session_get_trackpad_speed") << QString::fromLatin1(form);
    }
    // Lets one of the two calls fail per row and leaves the other as it is. For a refused write
    // the row checks that the failure does not hold the dialog open; for a refused reading, that
    // it does not disturb the model.
    void closeWhenTheCoreRefuses()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failure);
        m_host->sim().reset();
        // For the first row this is {"fail_operations": {"session_set_trackpad_speed": "error"}}.
        QVERIFY(m_host->configure("{\"fail_operations\": {\"" + operation.toUtf8() + "\": \"" +
                                  failure.toUtf8() + "\"}}"));
        FFI ffi(m_host->context(), kTrackpadSession);
        lvtest::run(trackpadSpeedDialog(kTrackpadSession, ffi));
        QVERIFY(shown(ffi));
        auto *widget = shown(ffi)->findChild<TrackpadSpeedWidget *>();
        QVERIFY(widget);
        widget->numberField()->setText(QStringLiteral("250"));
        QTest::keyClick(widget->numberField(), Qt::Key_Return);
        static_cast<QPushButton *>(shown(ffi)->actions().first())->click();
        // The rows that never get an answer have to pass here too, so the dialog's own limit on
        // waiting must be shorter than the time QTRY_VERIFY allows.
        QTRY_VERIFY(sessionDialogManager(ffi).tags().isEmpty());
        // Shows that the failing call was really made, and made once; without it a dialog that
        // skipped the core would pass.
        QCOMPARE(m_host->sim().allCalls(operation.toUtf8().constData()).size(), 1);
        // Steps already posted run first, so that a late change to the model would be seen by the
        // comparison below.
        QVERIFY(lvtest::processPostedEvents());
        QCOMPARE(ffi.inputModel->trackpadSpeed(), 100);
    }

    // What the core holds decides the model's speed; nonsense counts as 100.
    void reload_data()
    {
        // A JSON value, since the answer can be a number or, as in the row "none", null.
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<int>("speed");
        QTest::newRow("stored 400") << QJsonValue(400) << 400;
        QTest::newRow("none") << QJsonValue() << 100;
        // Values outside 10 to 1000 fall back to 100 and are not moved to the nearest limit: 5
        // does not become 10, nor 1001 become 1000. A typed speed is treated otherwise, as close()
        // shows with 2000.
        QTest::newRow("below 10") << QJsonValue(5) << 100;
        QTest::newRow("above 1000") << QJsonValue(1001) << 100;
    }
    void reload()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(int, speed);
        m_host->sim().reset();
        QCOMPARE(m_host->sim().script("session_get_trackpad_speed",
                                      QJsonDocument(QJsonObject{{"value", answer}}).toJson()),
                 0);
        FFI ffi(m_host->context(), kTrackpadSession);
        // A speed that no row expects, so a result of 100 proves that the reload set it and did
        // not just leave the model alone.
        ffi.inputModel->setTrackpadSpeed(321);
        lvtest::run(ffi.inputModel->updateTrackpadSpeed());
        QCOMPARE(ffi.inputModel->trackpadSpeed(), speed);
        QCOMPARE(ffi.inputModel->trackpadSpeedFactor(), speed / 100.0);
    }
};

LV_TEST_MAIN(TestTrackpadSpeedDialog)
#include "tst_trackpad_speed_dialog.moc"
