#pragma once

// Small helpers many test units share.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace lvtest {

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

// The texts a user sees in root and its visible children: labels, buttons, the text and the
// placeholder of fields, and the window title.
inline QStringList visibleTexts(QWidget *root)
{
    QStringList texts{root->windowTitle()};
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root))
            continue;
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        else if (auto *field = qobject_cast<QLineEdit *>(widget))
            texts << field->text() << field->placeholderText();
    }
    texts.removeAll(QString());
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

} // namespace lvtest
