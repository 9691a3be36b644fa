#include "platform/web_view.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <unistd.h>

namespace lv::platform {

namespace {

WebView::Factory &factory()
{
    static WebView::Factory current;
    return current;
}

} // namespace

WebView *WebView::create(NavigationFilter filter, QWidget *parent, QString *unavailable)
{
    if (unavailable)
        unavailable->clear();
    if (!factory())
        return nullptr;
    QString why;
    WebView *view = factory()(std::move(filter), parent, &why);
    if (!view && unavailable)
        *unavailable = why;
    return view;
}

WebView::Factory WebView::setFactory(Factory next)
{
    Factory previous = std::move(factory());
    factory() = std::move(next);
    return previous;
}

namespace {

// The engine's own switch, also with a value ("--no-sandbox=1" counts as well).
bool isNoSandboxSwitch(QString word)
{
    if (word.size() >= 2 &&
        (word.front() == QLatin1Char('"') || word.front() == QLatin1Char('\'')) &&
        word.back() == word.front())
        word = word.mid(1, word.size() - 2);
    return word == QLatin1String("--no-sandbox") || word.startsWith(QLatin1String("--no-sandbox="));
}

} // namespace

WebEngineStart currentWebEngineStart()
{
    WebEngineStart start;
    start.root = ::getuid() == 0 || ::geteuid() == 0;
    start.chromiumFlags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    start.arguments = QCoreApplication::arguments();
    start.disableSandboxSwitch = qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX");
    return start;
}

QString webEngineUnavailableReason(const WebEngineStart &start)
{
    if (!start.root)
        return {};
    // An empty value is not taken as switching the sandbox off: a wrong guess here ends the
    // program, a cautious one only offers the browser.
    if (!start.disableSandboxSwitch.trimmed().isEmpty())
        return {};
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString &word : start.chromiumFlags.split(space, Qt::SkipEmptyParts)) {
        if (isNoSandboxSwitch(word))
            return {};
    }
    // The engine reads the command line only after this marker.
    const qsizetype marker = start.arguments.indexOf(QStringLiteral("--webEngineArgs"));
    if (marker >= 0) {
        for (const QString &word : start.arguments.mid(marker + 1)) {
            if (isNoSandboxSwitch(word))
                return {};
        }
    }
    return QString::fromUtf8("Программа запущена от имени root: встроенный браузер не работает "
                             "под root с включённой песочницей.");
}

} // namespace lv::platform
