#pragma once

// The brand's update feed, version comparison and installer download. Only an installer whose
// detached Ed25519 signature verifies against the brand's public key is ever started.

#include "reactive/coro_task.h"

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class QJsonObject;

namespace lv {

// The update's debug lines.
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

class WindowContext;

struct QuillMarkUpdateInfo
{
    QString version;
    QString downloadUrl;
    bool mandatory = false;
    QString releaseNotes;
    bool available = true;

    bool hasDownload() const;
};

class UpdateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One platform object of the feed; none when it has no version.
std::optional<QuillMarkUpdateInfo> parseUpdatePlatform(const QJsonObject &platform);

QString qmNormalizeVersion(const QString &version);
qint64 qmVersionNumber(const QString &version);
bool qmIsNewerVersion(const QString &remote, const QString &local);

// Whether info offers an update to install over local: it has a download and a newer version.
bool qmOffersUpdate(const std::optional<QuillMarkUpdateInfo> &info, const QString &local);

// The offered release for Windows: the brand's update service, else its fall-back file. Never
// fails.
QCoro::Task<std::optional<QuillMarkUpdateInfo>> qmFetchUpdateInfo(WindowContext &context);

// The core's version, trimmed; "1.0" when empty or the query failed.
QCoro::Task<QString> qmLocalAppVersion(WindowContext &context);

// Downloads the installer at url and its signature (url + ".sig", 64 raw bytes) from the brand
// host, verifies it, writes it under a fixed name into a fresh private temporary folder and
// starts it. Throws UpdateError on any failure; nothing is started then. beforeStart runs once
// the installer is verified and written, just before it starts.
QCoro::Task<void> qmDownloadVerifyAndStart(WindowContext &context, QString url,
                                           std::function<void()> beforeStart = {});

// qmDownloadVerifyAndStart, and on any failure the debug line "QuillMark direct update failed: "
// with the error and, while the window is still there, the url in the system browser so the
// user can fetch the installer by hand. whenDone runs in every case.
QCoro::Task<void> qmDownloadAndExecute(WindowContext &context, QString url,
                                       std::function<void()> beforeStart = {},
                                       std::function<void()> whenDone = {});

// Whether signature is a valid Ed25519 signature of data under the base64 public key.
bool verifyInstallerSignature(const QByteArray &data, const QByteArray &signature,
                              const QByteArray &publicKeyBase64);

// The file name every installer is saved under.
QString installerFileName();

} // namespace lv
