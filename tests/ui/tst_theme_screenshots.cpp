// Renders a toast and a sample of themed controls in the light and the dark theme and writes them
// as PNG files for a person to look at (LV_SCREENSHOT_DIR, else the working directory).

#include "context/window_context.h"
#include "models/common/common.h"
#include "platform/multi_window.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/overlays/toast.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace lv;

namespace {

// A sample window: a dialog-like frame with a title, an input, and the three kinds of button.
QWidget *buildSample(QWidget *window)
{
    // Giving the layout the window as parent installs it there. The frame and every control below
    // are created without a parent and join the window's tree through the layouts, so the window
    // deletes them.
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(24, 24, 24, 24);

    auto *dialog = new QFrame;
    MyTheme::markDialog(dialog);
    auto *dialogLayout = new QVBoxLayout(dialog);
    const QMargins title = MyTheme::dialogTitlePadding();
    // One layout serves both title and buttons, so the bottom margin comes from the actions'
    // padding and the other three from the title's.
    dialogLayout->setContentsMargins(title.left(), title.top(), title.right(),
                                     MyTheme::dialogActionsPadding().bottom());
    auto *heading = new QLabel(QStringLiteral("Подключение к удалённому рабочему столу"));
    heading->setTextFormat(Qt::PlainText);
    // The theme is looked up through the window, because the frame and this heading are not in its
    // tree until the frame is added to the outer layout.
    heading->setFont(MyTheme::of(window).titleLarge.font(heading->font()));
    dialogLayout->addWidget(heading);

    auto *input = new QLineEdit;
    input->setPlaceholderText(QStringLiteral("Enter Remote ID"));
    dialogLayout->addWidget(input);
    auto *filledInput = new QLineEdit(QStringLiteral("123 456 789"));
    dialogLayout->addWidget(filledInput);
    dialogLayout->addWidget(new QCheckBox(QStringLiteral("Remember password")));

    auto *list = new QListWidget;
    list->addItems({QStringLiteral("Office"), QStringLiteral("Home"), QStringLiteral("Laptop")});
    list->setMaximumHeight(90);
    dialogLayout->addWidget(list);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *text = new QPushButton(QStringLiteral("Help"));
    MyTheme::markTextButton(text);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    MyTheme::markOutlinedButton(cancel);
    auto *ok = new QPushButton(QStringLiteral("Connect"));
    auto *disabled = new QPushButton(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    // The button named ok gets no mark, so it shows the default button style beside the two marked
    // ones.
    for (QPushButton *b : {text, cancel, disabled, ok})
        actions->addWidget(b);
    dialogLayout->addLayout(actions);
    outer->addWidget(dialog);
    // The trailing stretch takes the spare height and keeps the frame at its natural size at the
    // top.
    outer->addStretch();
    return dialog;
}

} // namespace

class TestThemeScreenshots : public QObject
{
    Q_OBJECT

private:
    platform::MultiWindow m_facility;
    QDir m_dir;

private slots:
    void initTestCase()
    {
        m_dir = QDir(lvtest::screenshotDir());
        QVERIFY(m_dir.exists());
    }

    void render_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void render()
    {
        QFETCH(bool, dark);
        // The context is declared before the window, so the window and its children are destroyed
        // first.
        WindowContext context(m_facility, dark ? 2 : 1, {});
        QWidget window;
        window.resize(640, 480);
        context.attachWindow(&window);
        // The theme must be set before buildSample(), which copies the heading font from it while
        // building.
        ThemeController::of(context).changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light);
        buildSample(&window);
        showToast(context, QStringLiteral("Скопировано в буфер обмена"));
        showToast(context, QStringLiteral("Top-left toast"), QPointF(-0.9, -0.95));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(lvtest::keyLikeTexts(&window), QStringList());
        const QImage image = window.grab().toImage();
        // Each row has its own file name, so the dark run does not overwrite the light picture.
        const QString path = m_dir.filePath(dark ? QStringLiteral("theme_dark.png")
                                                 : QStringLiteral("theme_light.png"));
        QVERIFY(image.save(path));
        qInfo("wrote %s", qPrintable(path));

        // The page background is the theme's, so the file shows the theme it claims to.
        const QColor corner = image.pixelColor(2, image.height() - 3);
        // The sampled pixel lies inside the 24-pixel layout margin, where no control is drawn: in
        // a 480-row image it is x 2, y 477. The row is counted from the image's own height, so it
        // also holds on scaled displays. The file is already saved, so a mismatch here still
        // leaves a picture to look at.
        QCOMPARE(corner.rgb(),
                 (dark ? QColor::fromRgba(0xFF18191E) : QColor::fromRgba(0xFFF3EFE6)).rgb());
    }
};

LV_TEST_MAIN(TestThemeScreenshots)
#include "tst_theme_screenshots.moc"
