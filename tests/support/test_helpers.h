#pragma once

// Small helpers many test units share.

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>

namespace lvtest {

// Turns the event loop until condition holds or timeoutMs pass; whether it came to hold.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    return QTest::qWaitFor(condition, timeoutMs);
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
