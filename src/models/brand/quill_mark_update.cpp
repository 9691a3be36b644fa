/*
 * Looks for a newer release on the brand host, downloads its installer, checks the signature and
 * starts it. Requests go through one helper that keeps them on the brand host and limits their
 * time and size. Looking for a release turns failures into "no update", while installing throws
 * UpdateError, which the outermost call logs and answers by opening the address in the browser.
 * The window can close during a request, so the coroutines check a guarded pointer before using
 * the context again. The installer stays in memory until its signature verifies and only then
 * reaches the disk.
 */
#include "models/brand/quill_mark_update.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/brand/brand_settings.h"
#include "platform/process_launcher.h"
#include "platform/url_launcher.h"
#include "reactive/completer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <sodium.h>

#include <memory>

namespace lv {

Q_LOGGING_CATEGORY(lcUpdate, "lumivane.update")

namespace {

// An HTTP answer with an error status is a result too, not an exception, so callers compare the
// status with 200 themselves.
struct Fetched
{
    int status = 0;
    QByteArray body;
};

// One GET on the brand host: redirects are followed only while they stay on it, the answer is
// cut off after timeoutMs and refused beyond maxBytes. Throws UpdateError without a status.
QCoro::Task<Fetched> fetchFromBrand(WindowContext &context, QUrl url, int timeoutMs,
                                    qint64 maxBytes)
{
    // Refused before a request exists, so an address elsewhere causes no network traffic.
    if (!isAllowedBrandUrl(url))
        throw UpdateError("the address is not on the brand host");
    const BrandSettings &settings = brandSettings();
    QNetworkRequest request(url);
    // Under this policy Qt holds a redirect until redirectAllowed() is emitted, which the handler
    // below does only for brand addresses.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    if (!settings.extraCaCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(settings.extraCaCertificates);
        request.setSslConfiguration(ssl);
    }
    // The manager goes with the window, and the reply with the manager.
    auto *manager = new QNetworkAccessManager(&context);
    const QPointer<QNetworkAccessManager> managerGuard(manager);
    // Gone already when the window closed during the request.
    const auto dropManager = qScopeGuard([managerGuard] {
        if (managerGuard)
            managerGuard->deleteLater();
    });
    QNetworkReply *reply = manager->get(request);
    const QPointer<QNetworkReply> guard(reply);
    // Why the request was aborted here; empty when it was not. The handlers set it before abort(),
    // which finishes the reply, so the reason is in place when the wait ends and takes precedence
    // over Qt's own error text.
    auto why = std::make_shared<QString>();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, why](const QUrl &target) {
        if (isAllowedBrandUrl(target)) {
            emit reply->redirectAllowed();
            return;
        }
        *why = QStringLiteral("a redirect left the brand host");
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, why, maxBytes](qint64 received, qint64 total) {
                         // A declared length over the limit stops the download early. When the
                         // length is unknown, total is -1 and the count of received bytes catches
                         // the excess.
                         if (received > maxBytes || total > maxBytes) {
                             *why =
                                 QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes);
                             reply->abort();
                         }
                     });
    // Started once and never restarted, so the limit covers the whole request with its redirects
    // and body, not just a pause in the data.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, why] {
        *why = QStringLiteral("the request timed out");
        reply->abort();
    });
    timer.start(timeoutMs);
    reactive::Completer<void> done;
    QObject::connect(reply, &QNetworkReply::finished, [done]() mutable { done.complete(); });
    // Destruction ends the wait as well: a closing window takes the manager and the reply with it,
    // and the coroutine could otherwise stay suspended for good.
    QObject::connect(reply, &QObject::destroyed, [done]() mutable { done.complete(); });
    co_await done.future();
    timer.stop();
    // Must come before the reply is touched again, because the raw pointer dangles once the window
    // has taken the reply down.
    if (!guard || !managerGuard)
        throw UpdateError("the window closed during the request");
    if (!why->isEmpty())
        throw UpdateError(why->toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer arrived, as with a failed connection or TLS handshake. A 404
    // has a status and is returned to the caller.
    if (!status.isValid())
        throw UpdateError(reply->errorString().toStdString());
    Fetched fetched;
    fetched.status = status.toInt();
    fetched.body = reply->readAll();
    // Measured once more on the bytes actually read, so the limit does not rest on progress
    // signals alone.
    if (fetched.body.size() > maxBytes)
        throw UpdateError("the answer is too large");
    co_return fetched;
}

// The body as a JSON object when it is UTF-8 JSON with an object at the top.
std::optional<QJsonObject> objectOfBody(const QByteArray &body)
{
    // Stateless decoding reports a UTF-8 sequence cut off at the end of the body as an error
    // instead of keeping it for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The file nests the Windows entry under "platforms" and "windows", whereas the update service
// answers with the platform object itself. A missing level or one of another type gives no update;
// network failures are thrown to the caller.
QCoro::Task<std::optional<QuillMarkUpdateInfo>> fetchFallback(WindowContext &context)
{
    const BrandSettings &settings = brandSettings();
    const Fetched fetched =
        co_await fetchFromBrand(context, brandUrl(QStringLiteral("/downloads/update.json")),
                                settings.feedTimeoutMs, settings.maxFeedBytes);
    if (fetched.status != 200)
        co_return std::nullopt;
    const std::optional<QJsonObject> top = objectOfBody(fetched.body);
    if (!top)
        co_return std::nullopt;
    const QJsonValue platforms = top->value(QLatin1String("platforms"));
    if (!platforms.isObject())
        co_return std::nullopt;
    const QJsonValue windows = platforms.toObject().value(QLatin1String("windows"));
    if (!windows.isObject())
        co_return std::nullopt;
    co_return parseUpdatePlatform(windows.toObject());
}

bool sodiumReady()
{
    // Initialised on first use and remembered. sodium_init() answers 1 when the library was
    // already set up, which counts as ready too; only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

bool QuillMarkUpdateInfo::hasDownload() const
{
    // The host is checked here again, since downloadUrl is a public field and need not have come
    // from parseUpdatePlatform().
    return available && !downloadUrl.isEmpty() && isAllowedBrandUrl(downloadUrl);
}

std::optional<QuillMarkUpdateInfo> parseUpdatePlatform(const QJsonObject &platform)
{
    const QString version = jsonValueText(platform.value(QLatin1String("version"))).trimmed();
    if (version.isEmpty())
        return std::nullopt;
    QuillMarkUpdateInfo info;
    info.version = version;
    QString url = jsonValueText(platform.value(QLatin1String("download_url"))).trimmed();
    if (url.isEmpty()) {
        const QJsonValue urls = platform.value(QLatin1String("download_urls"));
        if (urls.isObject()) {
            const QJsonObject o = urls.toObject();
            // The order of this list decides, not the order in the feed: with both "zip" and "exe"
            // filled in, "exe" is taken. Blank entries are passed over.
            for (const char *key : {"exe", "apk", "deb", "appimage", "zip"}) {
                const QString candidate = jsonValueText(o.value(QLatin1String(key))).trimmed();
                if (!candidate.isEmpty()) {
                    url = candidate;
                    break;
                }
            }
        }
    }
    // Only the chosen address is checked. If it is off the brand host the field stays empty and no
    // other candidate is tried, but the version and notes are still reported.
    info.downloadUrl = isAllowedBrandUrl(url) ? url : QString();
    info.mandatory = platform.value(QLatin1String("mandatory")) == QJsonValue(true);
    info.releaseNotes = jsonValueText(platform.value(QLatin1String("release_notes"))).trimmed();
    // The two flags lean opposite ways: mandatory needs a literal true, while available is lost
    // only through a literal false. With both keys missing, the release is available and not
    // mandatory.
    info.available = platform.value(QLatin1String("available")) != QJsonValue(false);
    return info;
}

QString qmNormalizeVersion(const QString &version)
{
    const QString head = version.section(QLatin1Char('-'), 0, 0).trimmed();
    QStringList parts = head.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    while (parts.size() < 3)
        parts << QStringLiteral("0");
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

// Packs a version into one number for comparing: "1.4.2-5" gives 1000000 + 4000 + 20 + 5 =
// 1004025.
qint64 qmVersionNumber(const QString &version)
{
    const QStringList parts = qmNormalizeVersion(version).split(QLatin1Char('.'));
    const auto partValue = [&](int i) -> qint64 {
        bool ok = false;
        const qint64 v = parts.value(i).toLongLong(&ok);
        // A part that is not a number counts as 0, so "1.x.3" compares like "1.0.3".
        return ok ? v : 0;
    };
    qint64 number = partValue(0) * 1000000 + partValue(1) * 1000 + partValue(2) * 10;
    const int dash = version.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        // Only the leading digits between the first dash and the next one count: "-12beta-3" adds
        // 12, and "-beta" adds nothing because converting an empty text fails.
        QString build = version.mid(dash + 1).section(QLatin1Char('-'), 0, 0);
        int digits = 0;
        while (digits < build.size() && build.at(digits).isDigit())
            ++digits;
        bool ok = false;
        const qint64 b = build.left(digits).toLongLong(&ok);
        if (ok)
            number += b;
    }
    return number;
}

bool qmIsNewerVersion(const QString &remote, const QString &local)
{
    // Strictly greater, so "1.4" and "1.4.0", which give the same number, are no update for each
    // other.
    return qmVersionNumber(remote) > qmVersionNumber(local);
}

bool qmOffersUpdate(const std::optional<QuillMarkUpdateInfo> &info, const QString &local)
{
    return info && info->hasDownload() && qmIsNewerVersion(info->version, local);
}

QCoro::Task<std::optional<QuillMarkUpdateInfo>> qmFetchUpdateInfo(WindowContext &context)
{
    const QPointer<WindowContext> guard(&context);
    const BrandSettings &settings = brandSettings();
    try {
        QUrl url = brandUrl(QStringLiteral("/api/client/update"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("platform"), QStringLiteral("windows"));
        url.setQuery(query);
        const Fetched fetched =
            co_await fetchFromBrand(context, url, settings.feedTimeoutMs, settings.maxFeedBytes);
        if (fetched.status == 200) {
            // A JSON object from the service settles the matter, even when it has no version and
            // the result is none. Another status, an unreadable body or an exception leads on to
            // the fall-back file.
            if (const std::optional<QJsonObject> top = objectOfBody(fetched.body))
                co_return parseUpdatePlatform(*top);
        }
    } catch (const std::exception &e) {
        qCDebug(lcUpdate).noquote()
            << QStringLiteral("QuillMark update feed: ") + QString::fromUtf8(e.what());
    }
    // The window may have closed during the first request, whose error was only logged above.
    if (!guard)
        co_return std::nullopt;
    try {
        co_return co_await fetchFallback(*guard);
    } catch (const std::exception &e) {
        qCDebug(lcUpdate).noquote()
            << QStringLiteral("QuillMark update fall-back: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<QString> qmLocalAppVersion(WindowContext &context)
{
    QString version;
    try {
        version = (co_await context.platformFFI().ffiBind().mainGetVersion()).trimmed();
    } catch (const std::exception &) {
        version.clear();
    }
    co_return version.isEmpty() ? QStringLiteral("1.0") : version;
}

bool verifyInstallerSignature(const QByteArray &data, const QByteArray &signature,
                              const QByteArray &publicKeyBase64)
{
    if (!sodiumReady())
        return false;
    // Strict decoding: a foreign character inside the key fails the whole key instead of being
    // skipped. Only white space around it is tolerated.
    const auto decoded = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    // Both lengths must be checked before the call below, since libsodium gets bare pointers and
    // reads a fixed 32 bytes of key and 64 bytes of signature.
    if (signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(data.constData()),
               static_cast<unsigned long long>(data.size()),
               reinterpret_cast<const unsigned char *>(decoded.decoded.constData())) == 0;
}

QString installerFileName()
{
    return QStringLiteral("QuillMarkSetup.exe");
}

QCoro::Task<void> qmDownloadVerifyAndStart(WindowContext &context, QString url,
                                           std::function<void()> beforeStart)
{
    // Strict parsing rejects a malformed address instead of repairing it.
    const QUrl target(url, QUrl::StrictMode);
    if (!isAllowedBrandUrl(target))
        throw UpdateError("the installer is not on the brand host");
    if (target.fileName().isEmpty())
        throw UpdateError("the address names no file");
    const QPointer<WindowContext> guard(&context);
    const BrandSettings &settings = brandSettings();
    const Fetched installer = co_await fetchFromBrand(context, target, settings.downloadTimeoutMs,
                                                      settings.maxInstallerBytes);
    if (installer.status != 200)
        throw UpdateError(QStringLiteral("HTTP %1").arg(installer.status).toStdString());
    if (!guard)
        throw UpdateError("the window closed during the download");
    QUrl signatureUrl = target;
    // The suffix goes on the path and a query stays behind it: "/a.exe?v=2" becomes
    // "/a.exe.sig?v=2".
    signatureUrl.setPath(target.path() + QStringLiteral(".sig"));
    const Fetched signature =
        co_await fetchFromBrand(*guard, signatureUrl, settings.downloadTimeoutMs, 4096);
    if (signature.status != 200)
        throw UpdateError(QStringLiteral("signature: HTTP %1").arg(signature.status).toStdString());
    // The bytes verified here are the same ones written below; nothing is downloaded again in
    // between.
    if (!verifyInstallerSignature(installer.body, signature.body, brandSettings().updatePublicKey))
        throw UpdateError("the installer's signature does not verify");

    // A folder of its own that only this user can enter, so nothing can swap the file between
    // the check and the start. It goes again with the file unless the installer started: a
    // started installer reads it after this returns.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quillmark-update-XXXXXX"));
    if (!folder.isValid())
        throw UpdateError(folder.errorString().toStdString());
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = QDir(folder.path()).filePath(installerFileName());
    QFile file(path);
    // NewOnly fails if the file already exists, so the installer is never written into a file
    // somebody else made.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw UpdateError(file.errorString().toStdString());
    // write() may only fill Qt's buffer; flushing brings an error such as a full disk to light
    // before the start.
    if (file.write(installer.body) != installer.body.size() || !file.flush())
        throw UpdateError(file.errorString().toStdString());
    // Windows does not run a file that is still open for writing, so it is closed first.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Called before the outcome of the start is known, so it has run even if the start then fails.
    // If it throws, nothing is started and the folder is removed.
    if (beforeStart)
        beforeStart();
    if (!platform::ProcessLauncher::startDetached(path))
        throw UpdateError("the installer did not start");
    folder.setAutoRemove(false);
}

QCoro::Task<void> qmDownloadAndExecute(WindowContext &context, QString url,
                                       std::function<void()> beforeStart,
                                       std::function<void()> whenDone)
{
    const QPointer<WindowContext> guard(&context);
    // Carries the failure out of the handler as text; empty means the installer was started.
    QString error;
    try {
        co_await qmDownloadVerifyAndStart(context, url, std::move(beforeStart));
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty()) {
        qCDebug(lcUpdate).noquote() << QStringLiteral("QuillMark direct update failed: ") + error;
        if (guard)
            platform::UrlLauncher::launch(url);
    }
    if (whenDone)
        whenDone();
}

} // namespace lv
