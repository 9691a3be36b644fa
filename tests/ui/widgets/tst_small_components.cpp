// Small shared components: the choice box, avatars from their texts, unread badges, platform
// pictures, the icon tint, the preset-password warning through the core and the future builder.

#include "context/native_model.h"
#include "context/window_context.h"
#include "platform/multi_window.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/sim_fixture.h"
#include "support/test_registry.h"
#include "ui/dialogs/preset_password_warning.h"
#include "ui/theme.h"
#include "ui/widgets/app_images.h"
#include "ui/widgets/avatar_widget.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/future_builder.h"
#include "ui/widgets/unread_badge.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QTest>

using namespace lv;
using lvtest::run;

namespace {

// Encodes a red 4 by 2 picture as PNG in memory and returns it as a data address, so the avatar
// rows need no file on disk.
QString pngDataUrl()
{
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

} // namespace

// The simulated core and the window context are made once and shared by all tests, while the
// simulation is reset before each test function and each data row. A test therefore has to script
// the replies it depends on in its own body.
class TestSmallComponents : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the context goes first and the core bridge last.
    std::unique_ptr<lvtest::SimBridge> m_core;
    platform::MultiWindow m_facility;
    std::unique_ptr<WindowContext> m_context;

    // Wraps the reply in an object with a single "value" field: script("is_preset_password", true)
    // passes {"value": true} as JSON text. The text is a temporary that lives only until the call
    // returns.
    void script(const char *op, const QJsonValue &value)
    {
        m_core->sim.script(op, QJsonDocument(QJsonObject{{"value", value}}).toJson().constData());
    }

private slots:
    void initTestCase()
    {
        m_core = std::make_unique<lvtest::SimBridge>();
        m_context = std::make_unique<WindowContext>(m_facility, 0, QStringList());
        m_context->currentDesktopType = DesktopType::main;
        run(m_context->platformFFI().init(QStringLiteral("main")));
    }

    void init() { m_core->sim.reset(); }

    void comboBoxChoices_data()
    {
        QTest::addColumn<QString>("initialKey");
        QTest::addColumn<QString>("initialValue");
        QTest::addColumn<QList<int>>("picks");
        QTest::addColumn<QStringList>("reported");
        // The unknown key falls back to index 0, so picking 0 is no change and stays silent, even
        // though the key given was not "balanced".
        QTest::newRow("unknown initial key shows the first value, reports nothing")
            << "nope"
            << "Adaptive" << QList<int>{0} << QStringList{};
        // From index 0, the first 1 reports "best", the second 1 repeats the current choice and is
        // silent, and 2 reports "low".
        QTest::newRow("another value reports its key")
            << "balanced"
            << "Adaptive" << QList<int>{1, 1, 2} << QStringList{"best", "low"};
        // With three entries, -1 and 7 are both out of range and must leave the choice alone.
        QTest::newRow("no value does nothing") << "best"
                                               << "Best" << QList<int>{-1, 7} << QStringList{};
    }

    void comboBoxChoices()
    {
        QFETCH(QString, initialKey);
        QFETCH(QString, initialValue);
        QFETCH(QList<int>, picks);
        QFETCH(QStringList, reported);
        QStringList seen;
        ComboBox box({"balanced", "best", "low"}, {"Adaptive", "Best", "Low"}, initialKey);
        // The connection is made after construction, so the list holds only what choose() reports.
        // It outlives the box because it is declared earlier.
        connect(&box, &ComboBox::keyChosen, this, [&seen](const QString &key) { seen << key; });
        QCOMPARE(box.selectedValue().value(), initialValue);
        QCOMPARE(box.dropDown()->currentText(), initialValue);
        QCOMPARE(box.dropDown()->height(), ComboBox::kHeight);
        for (int index : picks)
            box.choose(index);
        QCOMPARE(seen, reported);
    }

    // A box made before it has a parent (as dialogs build them) takes the colours of the window
    // it lands in, and follows that window's theme switches.
    void comboBoxFollowsItsWindowsTheme()
    {
        QWidget window;
        MyTheme::applyTo(&window, MyTheme::darkTheme());
        auto *box = new ComboBox({"a", "b"}, {"A", "B"}, "a");
        box->setParent(&window);
        // The colour is searched for as #AARRGGBB text, for example #ff000000 for opaque black, so
        // the style sheet has to write its colours with the alpha part first.
        const auto shows = [box](const QColor &colour) {
            return box->dropDown()->styleSheet().contains(colour.name(QColor::HexArgb));
        };
        QCOMPARE(box->borderColor(), ColorThemeExtension::dark.comboBoxBorder);
        QVERIFY(shows(ColorThemeExtension::dark.comboBoxBorder));
        QVERIFY(shows(box->textColor()));
        // The same box is checked again without being rebuilt, so its border, text colour and
        // style sheet must all be refreshed by the theme change itself.
        MyTheme::applyTo(&window, MyTheme::lightTheme());
        QCOMPARE(box->borderColor(), ColorThemeExtension::light.comboBoxBorder);
        QVERIFY(shows(ColorThemeExtension::light.comboBoxBorder));
        QVERIFY(shows(box->textColor()));
    }

    void disabledComboBoxLooksDisabledAndDoesNotReport()
    {
        QWidget window;
        MyTheme::applyTo(&window, MyTheme::lightTheme());
        QStringList seen;
        // The fourth argument is the enabled flag; the box made at the end of this test passes
        // true.
        auto *box = new ComboBox({"a", "b"}, {"A", "B"}, "a", false, &window);
        connect(box, &ComboBox::keyChosen, &window, [&seen](const QString &k) { seen << k; });
        // The border is mostly transparent (alpha 0x1F is 31 of 255), so the colour is built with
        // fromRgba(); the plain QColor constructor would drop the alpha.
        QCOMPARE(box->borderColor(), QColor::fromRgba(0x1F12161C));
        QColor expected = MyTheme::lightTheme().titleLarge.color;
        // A theme may leave the title colour unset, and then there is nothing to fade. Otherwise
        // the alpha is scaled rather than replaced: 1.0 becomes 0.6, and 0.5 would become 0.3.
        if (expected.isValid()) {
            expected.setAlphaF(expected.alphaF() * 0.6);
            QCOMPARE(box->textColor(), expected);
        }
        QVERIFY(!box->dropDown()->isEnabled());
        // Calling choose() goes past the disabled drop-down, so the box itself has to refuse the
        // choice.
        box->choose(1);
        QVERIFY(seen.isEmpty());
        // For an enabled control the helper returns no colour, which leaves the normal text colour
        // in force.
        QCOMPARE(disabledTextColor(box, true), std::nullopt);
        auto *enabled = new ComboBox({"a"}, {"A"}, "a", true, &window);
        QCOMPARE(enabled->borderColor(), MyTheme::lightTheme().colors.comboBoxBorder);
    }

    void avatarTexts_data()
    {
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("blanks only") << "   " << false << "";
        // Without a comma there is no payload to decode, so this gives neither a picture nor an
        // address.
        QTest::newRow("data without a comma") << "data:image/png;base64" << false << "";
        QTest::newRow("data that does not decode") << "data:image/png;base64,@@@" << false << "";
        QTest::newRow("embedded picture") << pngDataUrl() << true << "";
        // Blanks around the text are dropped before it is examined; otherwise the leading spaces
        // would hide the data prefix.
        QTest::newRow("embedded picture with blanks") << "  " + pngDataUrl() + "\n" << true << "";
        // A web address is only returned, trimmed, in the url field; the picture stays null.
        QTest::newRow("web address")
            << " https://example.org/a.png " << false << "https://example.org/a.png";
        QTest::newRow("other scheme") << "ftp://example.org/a.png" << false << "";
    }

    void avatarTexts()
    {
        QFETCH(QString, avatar);
        QFETCH(bool, image);
        QFETCH(QString, url);
        const AvatarSource source = parseAvatar(avatar);
        QCOMPARE(!source.image.isNull(), image);
        QCOMPARE(source.url, url);

        // The fallback has no parent yet, so who deletes it depends on what the builder returns.
        auto *fallback = new QLabel(QStringLiteral("AB"));
        QWidget *built = buildAvatarWidget(avatar, 40, std::nullopt, fallback);
        const bool usable = image || !url.isEmpty();
        // The builder hands back the fallback itself only when the text gives neither picture nor
        // address. Otherwise it returns a new widget that owns the fallback.
        QCOMPARE(built == fallback, !usable);
        if (usable) {
            QCOMPARE(built->size(), QSize(40, 40));
            delete built; // the fallback goes with it
        } else {
            // Here the returned widget is the fallback, still without a parent, so the test
            // deletes it, and only once.
            delete fallback;
        }
        std::unique_ptr<QWidget> bare(buildAvatarWidget(avatar, 40));
        QCOMPARE(bare != nullptr, usable); // no picture and no fallback: nothing
    }

    void unreadBadge()
    {
        auto count = std::make_shared<reactive::Rx<int>>(0);
        QWidget window;
        // The builder returns a plain QWidget pointer. The cast is unchecked and relies on the
        // builder making an UnreadBadge when it is given a count.
        auto *badge = static_cast<UnreadBadge *>(unreadMessageCountBuilder(count, 16, 10, &window));
        // The window is shown first because isVisible() is false for any child of a hidden window,
        // which would make the check for zero pass for the wrong reason.
        window.show();
        QVERIFY(!badge->isVisible());
        count->set(5);
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->text(), QStringLiteral("5"));
        QCOMPARE(badge->size(), QSize(16, 16));
        const QImage shot = badge->grab().toImage();
        // Pixel (8, 2) is at the top centre of the 16 by 16 badge, above the digit and away from
        // the corners, so it shows the plain fill. Comparing rgb() leaves alpha out.
        QCOMPARE(QColor(shot.pixel(8, 2)).rgb(), QColor::fromRgba(UnreadBadge::kColour).rgb());
        count->set(-1);
        QVERIFY(!badge->isVisible());

        // The count is still -1, so this badge is hidden; only its size and place are checked.
        auto *corner = unreadTopRightBuilder(count, {}, &window);
        auto *small = corner->findChild<UnreadBadge *>();
        QCOMPARE(small->size(), QSize(12, 12));
        // QRect counts its right edge inclusively, hence the minus one: in a corner widget 40
        // wide, a 12-pixel badge starts at x 28 and its right edge is 39.
        QCOMPARE(small->geometry().topRight(), QPoint(corner->width() - 1, 0));
        // A null count still yields a widget, just a hidden one, so callers can add the result to
        // a layout without testing it.
        QVERIFY(!unreadMessageCountBuilder(nullptr, 16, 10, &window)->isVisibleTo(&window));
    }

    void platformPictures_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("name");
        QTest::newRow("mac") << "Mac OS"
                             << "mac";
        QTest::newRow("linux") << "Linux"
                               << "linux";
        QTest::newRow("android") << "Android"
                                 << "android";
        QTest::newRow("windows") << "Windows"
                                 << "win";
        // Names that match none of the known platforms fall back to the "win" picture. The match
        // is exact, which is why lower-case "linux" in the next row ends up there too.
        QTest::newRow("anything else") << "Haiku"
                                       << "win";
        QTest::newRow("case matters") << "linux"
                                      << "win";
    }

    void platformPictures()
    {
        QFETCH(QString, platform);
        QFETCH(QString, name);
        QCOMPARE(platformImageName(platform), name);
        std::unique_ptr<QWidget> image(getPlatformImage(platform, 24));
        QCOMPARE(image->size(), QSize(24, 24));
        QCOMPARE(image->property("asset").toString(), name + ".svg");
        // The picture ships with the program and is drawn, not just named.
        auto *label = qobject_cast<QLabel *>(image.get());
        QVERIFY(label);
        const QPixmap shown = label->pixmap();
        QVERIFY(!shown.isNull());
        const QImage pixels = shown.toImage();
        int painted = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                painted += qAlpha(pixels.pixel(x, y)) > 0;
        // More than a fifth of the pixels must have some alpha. For a 24 by 24 pixmap that is 576
        // / 5 = 115, so at least 116 painted pixels; a blank pixmap of the right size would fail.
        QVERIFY2(painted > pixels.width() * pixels.height() / 5,
                 qPrintable(QString::number(painted)));
    }

    void emptyPlatformGivesAnEmptyBox()
    {
        // The size is left out, so this also pins the default of 50.
        std::unique_ptr<QWidget> image(getPlatformImage(QString()));
        QCOMPARE(image->size(), QSize(50, 50));
        QVERIFY(!image->property("asset").isValid());
    }

    void tint()
    {
        QCOMPARE(svgColor(std::nullopt).has_value(), false);
        QPixmap shape(4, 4);
        shape.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is read; a pixmap should not be
            // used as a source while a painter is still active on it.
            QPainter p(&shape);
            p.fillRect(0, 0, 2, 4, Qt::black);
        }
        // The left half of the shape is black and the right half is clear. Black turning white
        // shows that the tint replaces the colour and does not multiply it, since black times
        // white would stay black.
        const QImage tinted = svgColor(QColor(Qt::white))->apply(shape).toImage();
        QCOMPARE(QColor::fromRgba(tinted.pixel(0, 0)), QColor(Qt::white));
        QCOMPARE(qAlpha(tinted.pixel(3, 0)), 0); // the picture's empty parts stay empty
        QCOMPARE(iconHardDrive().size(), QSize(200, 200));
        // Comparing addresses shows that the function returns a reference to one kept object, not
        // a fresh copy per call.
        QCOMPARE(&iconHardDrive(), &iconHardDrive()); // made once
    }

    void presetPasswordWarning_data()
    {
        QTest::addColumn<bool>("preset");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("shown");
        // The enum values travel through the data table as int, so the enum does not have to be
        // registered as a meta-type.
        const int warning = int(PresetPasswordWarning::Shown::warning);
        const int nothing = int(PresetPasswordWarning::Shown::nothing);
        // The warning appears only when the password is preset and the option is "N"; each of the
        // other rows changes one of the two and expects nothing.
        QTest::newRow("preset and not removed") << true << "N" << warning;
        QTest::newRow("empty option shows nothing") << true << "" << nothing;
        QTest::newRow("removed") << true << "Y" << nothing;
        QTest::newRow("not preset") << false << "N" << nothing;
    }

    void presetPasswordWarning()
    {
        QFETCH(bool, preset);
        QFETCH(QString, option);
        QFETCH(int, shown);
        // Both replies are scripted before the widget exists, because constructing it starts the
        // check.
        script("is_preset_password", preset);
        script("main_get_buildin_option", option);
        PresetPasswordWarning widget(*m_context);
        // This has to come straight after construction, before the event loop runs: the answer
        // arrives later, while QTRY_VERIFY below processes events.
        QCOMPARE(widget.shown(), PresetPasswordWarning::Shown::waiting);
        QTRY_VERIFY(widget.shown() != PresetPasswordWarning::Shown::waiting);
        QCOMPARE(int(widget.shown()), shown);
        // With nothing to say, the widget shrinks to zero size and takes no room; otherwise the
        // warning box must be found by its object name.
        if (shown == int(PresetPasswordWarning::Shown::nothing))
            QCOMPARE(widget.size(), QSize(0, 0));
        else
            QVERIFY(widget.findChild<QWidget *>(QStringLiteral("presetPasswordWarningBox")));
    }

    // A check the core cannot answer says so in the program's words, in the user's language;
    // the core's words (the operation, the reply's fate) go to the log only.
    void presetPasswordCheckFailure_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("error reply") << "error";
        QTest::newRow("reply closed without an answer") << "closed";
        QTest::newRow("answer of the wrong kind") << "wrong_kind";
        QTest::newRow("reply of an unknown kind") << "unsupported";
    }

    void presetPasswordCheckFailure()
    {
        QFETCH(QString, form);
        // The function is looked up by name in the loaded library, so the compiler cannot check
        // the cast. The signature written here has to match the library's, and a failed lookup is
        // caught by the next line.
        const auto configure =
            reinterpret_cast<int (*)(const char *)>(m_core->lib.lookup("lvsim_configure"));
        QVERIFY(configure);
        // The form is pasted between quotes without escaping, so row values must stay plain words.
        // The first row gives {"is_preset_password": "error"}. The translation key must equal the
        // program's English sentence exactly, or the label would not show the French text.
        const QByteArray scenario =
            "{\"fail_operations\": {\"is_preset_password\": \"" + form.toUtf8() +
            "\"}, "
            "\"translations\": {\"*\": {\"The preset password could not be checked\": "
            "\"Le mot de passe prédéfini n'a pas pu être vérifié\"}}}";
        QCOMPARE(configure(scenario.constData()), 0);
        // The capture starts before the widget is made, so it is in place when the failed check is
        // logged.
        lvtest::LogCapture log("lumivane.dialogs");
        PresetPasswordWarning widget(*m_context);
        QTRY_VERIFY(widget.shown() != PresetPasswordWarning::Shown::waiting);
        QCOMPARE(widget.shown(), PresetPasswordWarning::Shown::error);
        auto *line = widget.findChild<QLabel *>(QStringLiteral("presetPasswordCheckFailed"));
        QVERIFY(line);
        QCOMPARE(line->text(), QStringLiteral("Le mot de passe prédéfini n'a pas pu être vérifié"));
        // Exactly one label means that no second line with the core's own words is shown beside
        // the translated one.
        QCOMPARE(widget.findChildren<QLabel *>().size(), 1);
        const QStringList lines =
            log.linesStartingWith(QStringLiteral("The preset-password check"));
        QCOMPARE(lines.size(), 1);
        // The line has to be longer than its fixed beginning, which proves that a reason follows
        // the colon without tying the test to its wording.
        QVERIFY2(lines.first().size() > QStringLiteral("The preset-password check failed: ").size(),
                 qPrintable(lines.first()));
    }

    void futureBuilderShowsTheValueOrStaysEmpty()
    {
        reactive::Future<QString> good;
        std::unique_ptr<QWidget> box(futureBuilder<QString>(
            good, [](const QString &v, QWidget *parent) { return new QLabel(v, parent); }));
        // The future is still pending, so the box exists but has no label.
        QVERIFY(!box->findChild<QLabel *>());
        // The label is looked for right after resolve(), with no event loop in between, so the
        // builder must run synchronously. It gets the box as parent, which lets findChild() reach
        // the label.
        good.state()->resolve(QStringLiteral("ready"));
        QCOMPARE(box->findChild<QLabel *>()->text(), QStringLiteral("ready"));

        reactive::Future<QString> bad;
        std::unique_ptr<QWidget> empty(futureBuilder<QString>(
            bad, [](const QString &v, QWidget *parent) { return new QLabel(v, parent); }));
        // The expected message is announced before fail(), because it is logged during that call.
        // Qt Test also fails the test if the message never comes, so this checks that the failure
        // is logged.
        QTest::ignoreMessage(QtDebugMsg, "future failed: refused");
        bad.state()->fail(std::make_exception_ptr(std::runtime_error("refused")));
        QVERIFY(!empty->findChild<QLabel *>());
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code is included
// below, after the full class definition it needs.
LV_TEST_MAIN(TestSmallComponents)
#include "tst_small_components.moc"
