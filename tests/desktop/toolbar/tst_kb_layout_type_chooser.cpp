// The keyboard layout chooser against the stand-in core: shown only toward a macOS peer while no
// type is stored, titled with the local platform; pressing a type's picture, row or radio button
// stores it, highlights its picture and checks its radio button while the dialog stays open; a
// choice the core does not keep leaves the dialog showing what the core holds; Close and Escape
// close it.

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/toolbar/kb_layout_type_chooser.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "support/coro_test.h"
#include "support/dialog_host_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/dialogs/custom_alert_dialog.h"
#include "ui/overlays/overlay_dialog_manager.h"
#include "ui/widgets/app_images.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace lv;

class TestKbLayoutTypeChooser : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lvtest::DialogHostFixture> m_host;

    bridge::LumivaneImpl &bind() { return m_host->context().platformFFI().ffiBind(); }
    KBLayoutType &type() { return KBLayoutType::of(m_host->context()); }

    void store(const QString &value)
    {
        lvtest::await(bind().setLocalKbLayoutType(value));
        QCOMPARE(bind().getLocalKbLayoutType(), value);
    }

    CustomAlertDialog *dialog() const
    {
        const QStringList tags = m_host->manager().tags();
        if (tags.isEmpty())
            return nullptr;
        return qobject_cast<CustomAlertDialog *>(m_host->manager().entryOf(tags.last())->content());
    }
    KBLayoutTypeChooser *chooser() const
    {
        CustomAlertDialog *open = dialog();
        return open ? open->findChild<KBLayoutTypeChooser *>() : nullptr;
    }

private slots:
    void initTestCase()
    {
        m_host = std::make_unique<lvtest::DialogHostFixture>(
            lvtest::DialogHostFixture::Options{.freshStores = true});
        QVERIFY(m_host->storesValid());
    }
    void init()
    {
        m_host->sim().reset();
        m_host->newManager();
    }
    void cleanupTestCase() { m_host.reset(); }

    // Each row: the peer's platform and the type stored; whether the dialog shows.
    void shownWhenNeeded_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Linux peer") << "Linux"
                                    << "" << false;
        QTest::newRow("Windows peer") << "Windows"
                                      << "" << false;
        QTest::newRow("Mac peer, ISO stored") << "Mac OS"
                                              << "ISO" << false;
        QTest::newRow("Mac peer, Not ISO stored") << "Mac OS"
                                                  << "Not ISO" << false;
        QTest::newRow("Mac peer, nothing stored") << "Mac OS"
                                                  << "" << true;
        QTest::newRow("Mac peer, something else stored") << "Mac OS"
                                                         << "ANSI" << true;
    }
    void shownWhenNeeded()
    {
        QFETCH(QString, platform);
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        store(stored);
        type().set(QStringLiteral("before"));
        QCOMPARE(getLocalPlatformForKBLayoutType(platform),
                 platform == "Mac OS" ? QStringLiteral("Windows") : QString());
        lvtest::run(showKBLayoutTypeChooserIfNeeded(platform, &m_host->manager()));
        QCOMPARE(m_host->manager().tags().size(), shown ? 1 : 0);
        // Only a macOS peer makes the window read the type.
        QCOMPARE(type().value(), platform == "Mac OS" ? stored : QStringLiteral("before"));
        if (!shown)
            return;
        QVERIFY(chooser());
        QCOMPARE(chooser()->size(), KBLayoutTypeChooser::kSize);
        auto *title = qobject_cast<QLabel *>(dialog()->title());
        QVERIFY(title);
        QCOMPARE(title->text(),
                 translate(m_host->context(), QStringLiteral("Select local keyboard type")) +
                     QStringLiteral(" (Windows)"));
        QCOMPARE(dialog()->actions().size(), 1);
        QCOMPARE(static_cast<QPushButton *>(dialog()->actions().first())->text(),
                 translate(m_host->context(), QStringLiteral("Close")));
        // Nothing is chosen yet: no picture framed, no radio button checked.
        for (const char *value : {kKBLayoutTypeISO, kKBLayoutTypeNotISO}) {
            QVERIFY(!chooser()->pictureHighlighted(value));
            QVERIFY(!chooser()->radio(value)->isChecked());
        }
        m_host->manager().dismissAll();
    }

    // Each row: the type stored before, whether the core keeps the next choice, the part
    // pressed and its type; the type shown and stored afterwards, and how the dialog closes.
    void choosing_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("escape");
        QTest::newRow("Not ISO by its picture") << "" << true << "picture"
                                                << "Not ISO"
                                                << "Not ISO" << false;
        QTest::newRow("ISO by its row") << "" << true << "row"
                                        << "ISO"
                                        << "ISO" << false;
        QTest::newRow("Not ISO by its radio button, over ISO") << "ISO" << true << "radio"
                                                               << "Not ISO"
                                                               << "Not ISO" << true;
        QTest::newRow("a choice the core does not keep") << "ISO" << false << "picture"
                                                         << "Not ISO"
                                                         << "ISO" << false;
    }
    void choosing()
    {
        QFETCH(QString, before);
        QFETCH(bool, kept);
        QFETCH(QString, part);
        QFETCH(QString, value);
        QFETCH(QString, after);
        QFETCH(bool, escape);
        store(before);
        type().set(before);
        const qsizetype stores = m_host->sim().allCalls("set_local_kb_layout_type").size();
        if (!kept)
            QCOMPARE(m_host->sim().script("set_local_kb_layout_type", "{\"value\": null}"), 0);
        showKBLayoutTypeChooser(QStringLiteral("Windows"), m_host->manager());
        QVERIFY(chooser());
        QCOMPARE(chooser()->pictureHighlighted(kKBLayoutTypeISO), before == kKBLayoutTypeISO);

        QAbstractButton *pressed = part == "picture" ? chooser()->picture(value)
                                   : part == "row"   ? chooser()->row(value)
                                                     : chooser()->radio(value);
        QVERIFY(pressed);
        // The row is pressed beside its radio button.
        const QPoint at = part == "row" ? QPoint(pressed->width() - 3, pressed->height() / 2)
                                        : pressed->rect().center();
        QTest::mouseClick(pressed, Qt::LeftButton, {}, at);
        QVERIFY(m_host->sim().settle());
        QTRY_COMPARE(m_host->sim().allCalls("set_local_kb_layout_type").size(), stores + 1);
        QCOMPARE(m_host->sim().lastCall("set_local_kb_layout_type"), QJsonArray({value}));
        QTRY_COMPARE(type().value(), after);
        QCOMPARE(bind().getLocalKbLayoutType(), after);
        // The picture and the radio button of what the core holds are the marked ones.
        for (const char *v : {kKBLayoutTypeISO, kKBLayoutTypeNotISO}) {
            QCOMPARE(chooser()->pictureHighlighted(v), after == v);
            QCOMPARE(chooser()->radio(v)->isChecked(), after == v);
        }
        // Choosing leaves the dialog open.
        QCOMPARE(m_host->manager().tags().size(), 1);
        if (escape) {
            dialog()->setFocus();
            QTest::keyClick(dialog(), Qt::Key_Escape);
        } else {
            static_cast<QPushButton *>(dialog()->actions().first())->click();
        }
        QTRY_VERIFY(m_host->manager().tags().isEmpty());
    }

    // The dialog as the user sees it, with Not ISO chosen.
    void screenshot()
    {
        store(QStringLiteral("Not ISO"));
        type().set(QStringLiteral("Not ISO"));
        showKBLayoutTypeChooser(QStringLiteral("Windows"), m_host->manager());
        QVERIFY(chooser());
        // The pictures ship with the program.
        for (const char *v : {kKBLayoutTypeISO, kKBLayoutTypeNotISO})
            QVERIFY2(QFileInfo::exists(assetPath(KBLayoutTypeChooser::pictureFile(v))),
                     qPrintable(KBLayoutTypeChooser::pictureFile(v)));
        const QString dir = qEnvironmentVariable("LV_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(m_host->window()->grab().save(QDir(dir).filePath("kb_layout_chooser.png")));
        }
        m_host->manager().dismissAll();
    }
};

LV_TEST_MAIN(TestKbLayoutTypeChooser)
#include "tst_kb_layout_type_chooser.moc"
