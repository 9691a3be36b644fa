#pragma once

// One tab of the port-forward window: a connection to one peer made for forwarding TCP ports.
// The page lists the forwards the core keeps in the peer's record, adds and removes them; the RDP
// variant offers the tunnel to the peer's remote-desktop service and a button that starts a local
// RDP client through it. A port the fields refuse and a core call that fails both show their
// message on the page.

#include "reactive/coro_task.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace lv {

class DesktopTabController;
class FFI;
class WindowContext;

class PortForwardPage : public QWidget
{
    Q_OBJECT
public:
    struct Args
    {
        QString id;
        QString password;
        bool isRDP = false;
        std::optional<bool> forceRelay;
        std::optional<bool> isSharedPassword;
        std::optional<QString> connToken;
    };

    // One forward as the peer record holds it.
    struct Forward
    {
        int localPort = 0;
        QString remoteHost;
        int remotePort = 0;
        bool operator==(const Forward &) const = default;
    };

    PortForwardPage(WindowContext &context, Args args, DesktopTabController *tabController,
                    QWidget *parent = nullptr);
    ~PortForwardPage() override;

    const QString &id() const { return m_args.id; }
    bool isRDP() const { return m_args.isRDP; }
    FFI *ffi() const { return m_ffi.get(); }
    const QList<Forward> &forwards() const { return m_pfs; }
    // The message shown for a refused port or a failed core call; empty when none shows.
    QString message() const;

    // The registry tag of a peer's port-forward session.
    static QString registryTag(const QString &peerId);
    // Whether text is a port the fields keep: a whole decimal number 0 to 65535 without leading
    // zeros, or nothing.
    static bool isPortText(const QString &text);
    // The forwards of a peer record's JSON ("port_forwards": [[local, host, remote], ...]);
    // malformed entries are skipped.
    static QList<Forward> parsePeerForwards(const QString &peerJson);

    // The add row's action (the "Add" button).
    static QCoro::Task<void> add(QPointer<PortForwardPage> self);
    // A row's close button.
    static QCoro::Task<void> remove(QPointer<PortForwardPage> self, int localPort);
    // The "New RDP" button.
    static QCoro::Task<void> newRdp(QPointer<PortForwardPage> self);

signals:
    // The list was read again from the peer record.
    void forwardsChanged();
    void messageChanged();

private:
    void buildBody();
    QWidget *buildTunnelTable();
    QWidget *buildRdpTable();
    void refreshTunnelConfig();
    void rebuildRows();
    void updateBand();
    void showMessage(const QString &text);
    // Shows "<what>: <reason>" (translated what), or clears the message when there is no
    // reason; answers whether it was a failure.
    bool showFailure(const char *what, const QString &reason);
    void filterPort(QLineEdit *field, const QString &text);
    QString text(const char *key) const;

    WindowContext &m_context;
    Args m_args;
    QPointer<DesktopTabController> m_tabController;
    std::shared_ptr<FFI> m_ffi;
    QList<Forward> m_pfs;
    QWidget *m_band = nullptr;
    QLabel *m_message = nullptr;
    QLineEdit *m_localPort = nullptr;
    QLineEdit *m_remoteHost = nullptr;
    QLineEdit *m_remotePort = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace lv
