#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lv::platform {

// The links of the product's URI scheme given to the program: the one it was started with, and
// those that arrive while it runs (forwarded by later starts through the single-instance socket),
// with the command-line arguments of later starts that had no link.
// The entry point keeps one in the main window's registry.
class UriLinkStream : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void setInitialLink(std::optional<QString> link) { m_initial = std::move(link); }
    const std::optional<QString> &initialLink() const { return m_initial; }

    // A link that arrived while the program runs.
    void push(const QString &link) { emit linkReceived(link); }
    // The arguments of a later start without a link (none for a plain start).
    void pushArguments(const QStringList &args) { emit argumentsReceived(args); }
    void fail(const QString &error) { emit errorOccurred(error); }

signals:
    void linkReceived(const QString &link);
    void argumentsReceived(const QStringList &args);
    void errorOccurred(const QString &error);

private:
    std::optional<QString> m_initial;
};

} // namespace lv::platform
