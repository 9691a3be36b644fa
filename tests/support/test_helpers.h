#pragma once

// Small helpers many test units share.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace lvtest {

// A tooltip as the user reads it: markup rendered, plain text as it is.
inline QString shownToolTip(const QString &tip)
{
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

inline QString shownToolTip(const QWidget *widget)
{
    return shownToolTip(widget->toolTip());
}

// The text of a button, menu entry, tab or check box as the toolkit draws it: "&&" shows as one
// "&", and a lone "&" is not drawn but marks the next character as the entry's Alt shortcut.
inline QString shownButtonText(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && ++i == text.size())
            break;
        shown += text.at(i);
    }
    return shown;
}

// Turns the event loop until condition holds or timeoutMs pass; whether it came to hold.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Handles what is posted to the event loop round after round (what is handled may post more)
// until a round delivers no event at all, then deletes what was let go of with deleteLater(): for
// checks that something did not happen, or survived. beforeRound runs at the start of every
// round. False when it never became quiet.
inline bool processPostedEvents(const std::function<void()> &beforeRound = {})
{
    // Counts every event delivered to any object, posted ones included.
    struct Deliveries : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *) override
        {
            ++count;
            return false;
        }
    } deliveries;
    QCoreApplication::instance()->installEventFilter(&deliveries);
    bool quiet = false;
    for (int round = 0; round < 100 && !quiet; ++round) {
        if (beforeRound)
            beforeRound();
        const int before = deliveries.count;
        QCoreApplication::sendPostedEvents();
        quiet = deliveries.count == before;
    }
    QCoreApplication::instance()->removeEventFilter(&deliveries);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return quiet;
}

// Turns the event loop until every timer of this thread that falls due within `within` from now
// has fired: timers fire in the order they fall due, so a precise one of that length started now
// fires after them. For checks that a pending timer did nothing (more); `within` must cover the
// awaited timer's slack (a coarse timer may fire up to 5 % late). False when the loop never got
// there.
inline bool runTimersDueWithin(std::chrono::milliseconds within)
{
    bool passed = false;
    QTimer mark;
    mark.setSingleShot(true);
    mark.setTimerType(Qt::PreciseTimer);
    QObject::connect(&mark, &QTimer::timeout, [&passed] { passed = true; });
    mark.start(within);
    return QTest::qWaitFor([&passed] { return passed; }, int(within.count()) + 20000);
}

// One text a user sees: the widget showing it, which of its texts it is ("text", "placeholder",
// "toolTip", "windowTitle") and the text.
struct ShownText
{
    QWidget *widget = nullptr;
    QString what;
    QString text;
};

// The texts a user sees in root and its visible children: labels, buttons and the tooltips of
// buttons, the text and the placeholder of fields, and the window title. Empty ones are left out.
inline QList<ShownText> shownTexts(QWidget *root)
{
    QList<ShownText> shown{{root, QStringLiteral("windowTitle"), root->windowTitle()}};
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root))
            continue;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            shown.append({widget, QStringLiteral("text"), label->text()});
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            shown.append({widget, QStringLiteral("text"), button->text()});
            shown.append({widget, QStringLiteral("toolTip"), button->toolTip()});
        } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            shown.append({widget, QStringLiteral("text"), field->text()});
            shown.append({widget, QStringLiteral("placeholder"), field->placeholderText()});
        } else if (auto *edit = qobject_cast<QPlainTextEdit *>(widget)) {
            shown.append({widget, QStringLiteral("text"), edit->toPlainText()});
            shown.append({widget, QStringLiteral("placeholder"), edit->placeholderText()});
        }
    }
    shown.removeIf([](const ShownText &entry) { return entry.text.isEmpty(); });
    return shown;
}

// The texts of shownTexts alone.
inline QStringList visibleTexts(QWidget *root)
{
    QStringList texts;
    for (const ShownText &entry : shownTexts(root))
        texts << entry.text;
    return texts;
}

// The visible texts that look like a translation key nobody translated: lowercase words joined
// by dashes or underscores, such as "enter-2fa-title" or "verify_password_tip".
inline QStringList keyLikeTexts(QWidget *root)
{
    static const QRegularExpression key(
        QStringLiteral("^(?=[a-z0-9{}+]*[a-z])[a-z0-9{}+]+(?:[_-][a-zA-Z0-9{}+]+)+$"));
    QStringList found;
    for (const QString &text : visibleTexts(root))
        if (key.match(text.trimmed()).hasMatch())
            found << text;
    return found;
}

// Where pictures for a person go: LV_SCREENSHOT_DIR, else the working directory (made if missing).
inline QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("LV_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return dir;
}

// With LV_SCREENSHOT_DIR set, widget as it is now, as <name>.png there, for a person to look at.
inline void writeScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("LV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QCOMPARE(keyLikeTexts(widget), QStringList());
    QVERIFY(widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

// The contrast ratio of two colours as screen readability guidelines measure it: 1 (alike) to
// 21 (black on white).
inline double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How far what is drawn in area of shot (a text, a mark) stands out from its background: the
// background is the colour most of the area has, and the ratio is that of the pixel that
// differs most from it. 1 when the area holds nothing but its background.
inline double drawnContrast(const QImage &shot, const QRect &area)
{
    const QImage part = shot.copy(area).convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            ++counts[part.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastRatio(QColor(background), QColor(it.key())));
    return best;
}

} // namespace lvtest
