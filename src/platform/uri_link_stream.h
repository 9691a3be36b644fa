#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lv::platform {

// What reaches the running program from outside: the command-line arguments of later starts,
// forwarded through the single-instance socket (a link start's link is its first argument), and
// link texts handed over on their own. The initial link is one the program was started with apart
// from its arguments; on this platform a link comes among the arguments, which the main window
// reads itself. Whether a text is a link of the product's scheme is decided by whoever handles it,
// with the core's prefix. The entry point keeps one in the main window's registry.
//
// What arrives before the stream is opened is kept, and delivered in order when it opens: the main
// window opens it once it has followed its own start's arguments, so that a later start that came
// while the core was loading is carried out then, after the first start's request.
class UriLinkStream : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void setInitialLink(std::optional<QString> link) { m_initial = std::move(link); }
    const std::optional<QString> &initialLink() const { return m_initial; }

    // A link that arrived while the program runs. Answers why its receiver refused it, when it
    // was delivered at once and refused; empty when it was taken, or kept until the stream opens
    // (judging it then takes the core, which is still loading).
    QString push(const QString &link);
    // The arguments of a later start without a link (none for a plain start); answers as push.
    QString pushArguments(const QStringList &args);
    // Called by a receiver of linkReceived or argumentsReceived while it handles them: it refuses
    // them, for why (a text for the user who made the request, never quoting what it refuses).
    void refuseDelivered(const QString &why);
    void fail(const QString &error) { emit errorOccurred(error); }

    // Delivers what was kept, then everything as it comes.
    void open();
    bool isOpen() const { return m_open; }

signals:
    void linkReceived(const QString &link);
    void argumentsReceived(const QStringList &args);
    void errorOccurred(const QString &error);

private:
    struct Kept
    {
        std::optional<QString> link; // else arguments
        QStringList args;
    };

    std::optional<QString> m_initial;
    bool m_open = false;
    // The refusal of what is being delivered, set through refuseDelivered.
    QString m_refusal;
    QList<Kept> m_kept;
};

} // namespace lv::platform
