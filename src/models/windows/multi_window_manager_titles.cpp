// Window titles and tab labels made from the peer and the window kind.

#include "models/windows/multi_window_manager.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"

#include <QJsonObject>

namespace lv {

// An explicit kind wins over the context's own, and with neither the title is just the application
// name.
QString LumiVaneMultiWindowManager::getWindowName(std::optional<WindowType> overrideType) const
{
    const std::optional<WindowType> type =
        overrideType ? overrideType : m_context.currentWindowType;
    const QString name = appName(m_context);
    switch (type.value_or(WindowType::Unknown)) {
    case WindowType::FileTransfer:
        return QStringLiteral("File Transfer - ") + name;
    case WindowType::ViewCamera:
        return QStringLiteral("View Camera - ") + name;
    case WindowType::PortForward:
        return QStringLiteral("Port Forward - ") + name;
    case WindowType::RemoteDesktop:
        return QStringLiteral("Remote Desktop - ") + name;
    // Kinds without a case of their own, such as Terminal and Main, also get the bare application
    // name.
    default:
        return name;
    }
}

// Joins the tab label and the window name. Alias "office", host "pc7" and a file transfer give
// "office@pc7 - File Transfer - " followed by the application name.
QString
LumiVaneMultiWindowManager::getWindowNameWithId(const QString &peerId,
                                                std::optional<WindowType> overrideType) const
{
    QString alias;
    try {
        alias = m_context.platformFFI().ffiBind().mainGetPeerOptionSync(peerId,
                                                                        QStringLiteral("alias"));
    } catch (const std::exception &e) {
        // The alias stays empty after a failure, so the label falls back to the peer id.
        qCDebug(lcWinManager) << "Failed to get alias:" << e.what();
    }
    return getDesktopTabLabel(peerId, alias) + QStringLiteral(" - ") + getWindowName(overrideType);
}

QString LumiVaneMultiWindowManager::getDesktopTabLabel(const QString &peerId,
                                                       const QString &alias) const
{
    const QString label = alias.isEmpty() ? peerId : alias;
    try {
        const QString record = m_context.platformFFI().ffiBind().mainGetPeerSync(peerId);
        // An unreadable record or a missing "info" becomes an empty object, which leaves the host
        // name absent and the label plain.
        const QJsonObject peer = objectFromText(record).value_or(QJsonObject());
        const QJsonObject info = objectField(peer, "info").value_or(QJsonObject());
        const std::optional<QString> hostname = textField(info, "hostname");
        // The host name is added only if the label does not contain it already, ignoring case:
        // "Office-PC7" with host "pc7" stays as it is.
        if (hostname && !hostname->isEmpty() && !label.toLower().contains(hostname->toLower()))
            return label + QLatin1Char('@') + *hostname;
    } catch (const std::exception &e) {
        qCDebug(lcWinManager).noquote() << "Failed to get hostname:" + QString::fromUtf8(e.what());
    }
    return label;
}

} // namespace lv
