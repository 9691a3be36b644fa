// The file-transfer questions through a real dialog manager: the rename dialog refuses a name
// its check rejects, shows why, and forgets the reason once the name is edited.

#include "models/common/text_editing_controller.h"
#include "models/session/ffi.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/test_registry.h"
#include "ui/dialogs/dialog_text_field.h"
#include "ui/dialogs/file_dialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace lv;

// Starts one rename in an open session with a check that refuses a single name, and follows it
// until the returned future finishes. The refused name is typed and confirmed, then edited, then
// confirmed again, and the two rows differ only in that edit. The field and the OK button are
// found in the fixture's window by object name and by text.
class TestFileDialogs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::DialogHostFixture> m_host;

    // Null until the dialog has been built, so the case polls this and does not call it once.
    DialogTextField *renameField() const
    {
        return m_host->window()->findChild<DialogTextField *>(QStringLiteral("renameField"));
    }
    // Clicks the first visible button reading OK. If there is none, the failure message lists the
    // buttons found, "+" after a visible one and "-" after a hidden one.
    void pressOk() const
    {
        for (QPushButton *button : m_host->window()->findChildren<QPushButton *>()) {
            if (button->isVisible() && button->text() == QLatin1String("OK"))
                return button->click();
        }
        QStringList seen;
        for (QPushButton *button : m_host->window()->findChildren<QPushButton *>())
            seen << button->text() + (button->isVisible() ? "+" : "-");
        QFAIL(qPrintable("no OK button: " + seen.join(", ")));
    }

private slots:
    void initTestCase() { m_host = std::make_unique<lvtest::DialogHostFixture>(); }
    void cleanupTestCase() { m_host.reset(); }

    void renameErrorGoesWhenTheNameIsEdited_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer");
        QTest::newRow("a character added") << "x"
                                           << "taken.txtx";
        // "\b" is only a marker: the case turns it into a press of the Backspace key and does not
        // type it.
        QTest::newRow("a character removed") << "\b"
                                             << "taken.tx";
    }
    void renameErrorGoesWhenTheNameIsEdited()
    {
        QFETCH(QString, typed);
        FFI &ffi = m_host->openSession(QStringLiteral("700100200"));
        m_host->newManager();
        const std::shared_ptr<FileDialogs> dialogs = FileDialogs::install(ffi);
        // An empty string means that the name is accepted; other text is the reason shown to the
        // user.
        const auto check = [](const QString &name) {
            return name == QLatin1String("taken.txt") ? QStringLiteral("The name is taken")
                                                      : QString();
        };
        const auto answer =
            dialogs->rename(QStringLiteral("Rename"), QStringLiteral("a.txt"), check);
        DialogTextField *field = nullptr;
        QTRY_VERIFY((field = renameField()));
        // Typed as a user types: the whole name replaced.
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), QStringLiteral("taken.txt"));
        pressOk();
        QCOMPARE(field->errorText(), std::optional<QString>(QStringLiteral("The name is taken")));
        // A refused OK must leave the question open, so the future may not have finished.
        QVERIFY(!answer.isFinished());

        // Puts the cursor at the end with nothing selected, so the key changes only the last
        // place: "taken.txt" becomes "taken.txtx" or "taken.tx".
        field->lineEdit()->end(false);
        if (typed == QLatin1String("\b"))
            QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        else
            QTest::keyClicks(field->lineEdit(), typed);
        // Checked before the next OK: the edit alone has to remove the message.
        QCOMPARE(field->errorText(), std::nullopt);

        pressOk();
        QTRY_VERIFY(answer.isFinished());
        // QTEST reads the expected value from the column named "answer", as the local variable of
        // that name is the future. A rename ending without a name reads as empty and fails.
        QTEST(answer.result().value_or(QString()), "answer");
        m_host->closeSession();
    }
};

LV_TEST_MAIN(TestFileDialogs)
#include "tst_file_dialogs.moc"
