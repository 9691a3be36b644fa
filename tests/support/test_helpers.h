#pragma once

// Small helpers many test units share.

#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>

#include <functional>

namespace lvtest {

// Turns the event loop until condition holds or timeoutMs pass; whether it came to hold.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// With LV_SCREENSHOT_DIR set, widget as it is now, as <name>.png there, for a person to look at.
inline void writeScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("LV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

} // namespace lvtest
