#include "models/cm/cm_file_model.h"

#include "context/json_fields.h"
#include "context/window_context.h"
#include "models/cm/chat_model.h"
#include "models/cm/server_model.h"
#include "models/session/ffi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>

#include <stdexcept>

namespace lv {

Q_LOGGING_CATEGORY(lcCmFile, "lumivane.cmfile")

namespace {

// A record key that is present with a value of another kind fails the record.
class LogRecordError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QJsonValue present(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

qint64 logInteger(const QJsonObject &o, const char *key)
{
    const QJsonValue v = present(o, key);
    if (v.isUndefined())
        return 0;
    const std::optional<qint64> n = exactInteger<qint64>(v);
    if (!n)
        throw LogRecordError(std::string("\"") + key + "\" is not an integer");
    return *n;
}

bool logBool(const QJsonObject &o, const char *key)
{
    const QJsonValue v = present(o, key);
    if (v.isUndefined())
        return false;
    if (!v.isBool())
        throw LogRecordError(std::string("\"") + key + "\" is not a boolean");
    return v.toBool();
}

QString logText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = present(o, key);
    if (v.isUndefined())
        return QString();
    if (!v.isString())
        throw LogRecordError(std::string("\"") + key + "\" is not a text");
    return v.toString();
}

// The job id may come as any value whose text form is a whole number.
int logJobId(const QJsonObject &o)
{
    const QJsonValue v = present(o, "id");
    if (const std::optional<int> n = exactInteger<int>(v))
        return *n;
    bool ok = false;
    const int parsed = v.toVariant().toString().toInt(&ok);
    return ok ? parsed : 0;
}

QJsonObject recordOf(const QString &text)
{
    QString why;
    const std::optional<QJsonObject> object = objectFromText(text, &why);
    if (!object)
        throw LogRecordError(why.toStdString());
    return *object;
}

// name lies under dir: longer, starting with it, the rest starting with a separator.
bool isChild(const QString &dir, const QString &name)
{
    return name.size() > dir.size() && name.startsWith(dir) &&
           (name.at(dir.size()) == QLatin1Char('/') || name.at(dir.size()) == QLatin1Char('\\'));
}

} // namespace

QString CmFileLog::display() const
{
    if (state == JobState::done && err == QLatin1String("skipped"))
        return QStringLiteral("Skipped");
    return jobStateText(state);
}

CmFileModel::CmFileModel(FFI *parent)
    : QObject(parent)
    , m_parent(parent)
{
    elapsedMs = [this] {
        return m_stopwatch.elapsed();
    };
}

const QList<CmFileLog> *CmFileModel::table(int connId) const
{
    const auto it = m_tables.find(connId);
    return it == m_tables.end() ? nullptr : &it->second.rows;
}

const QList<CmFileLog> &CmFileModel::currentTable() const
{
    static const QList<CmFileLog> none;
    const QList<CmFileLog> *rows = table(m_currentConnId);
    return rows ? *rows : none;
}

void CmFileModel::Table::append(const CmFileLog &row)
{
    rows.append(row);
    if (!firstRowOfId.contains(row.id))
        firstRowOfId.insert(row.id, int(rows.size()) - 1);
}

void CmFileModel::Table::reindex()
{
    firstRowOfId.clear();
    for (int i = 0; i < rows.size(); ++i) {
        if (!firstRowOfId.contains(rows[i].id))
            firstRowOfId.insert(rows[i].id, i);
    }
}

CmFileModel::Table *CmFileModel::tableOf(int connId)
{
    const auto it = m_tables.find(connId);
    if (it == m_tables.end()) {
        qCDebug(lcCmFile) << "jobTable should not be null";
        return nullptr;
    }
    return &it->second;
}

void CmFileModel::appendRow(int connId, const CmFileLog &row)
{
    Table *table = tableOf(connId);
    if (!table)
        return;
    table->append(row);
    addUnread(connId);
    if (isCurrent(connId))
        emit currentRowAdded(int(table->rows.size()) - 1);
}

void CmFileModel::onFileTransferLog(const QJsonObject &evt)
{
    const auto textOf = [&evt](const char *key) -> std::optional<QString> {
        const QJsonValue v = evt.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return v.toString();
    };
    if (const auto text = textOf("transfer")) {
        onFileTransfer(*text);
        return;
    }
    try {
        if (const auto text = textOf("remove"))
            onFileRemove(*text);
        else if (const auto text = textOf("create_dir"))
            onDirCreate(*text);
        else if (const auto text = textOf("rename"))
            onRename(*text);
    } catch (const LogRecordError &e) {
        qCDebug(lcCmFile).noquote() << QString::fromUtf8(e.what());
    }
}

void CmFileModel::onFileTransfer(const QString &text)
{
    try {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (doc.isNull())
            throw LogRecordError(error.errorString().toStdString());
        if (!m_stopwatch.isValid())
            m_stopwatch.start();
        const qint64 elapsed = elapsedMs();
        const bool sample = elapsed - m_lastElapsed > kSpeedSampleMs;
        if (sample)
            m_lastElapsed = elapsed;
        if (doc.isArray()) {
            for (const QJsonValue &job : doc.array()) {
                if (!job.isObject())
                    throw LogRecordError("a transfer is not a JSON object");
                dealOneJob(job.toObject(), sample);
            }
        } else if (doc.isObject()) {
            dealOneJob(doc.object(), sample);
        } else {
            throw LogRecordError("not a JSON object");
        }
    } catch (const LogRecordError &e) {
        qCDebug(lcCmFile).noquote() << "onFileTransferLog:" + QString::fromUtf8(e.what());
    }
}

bool CmFileModel::dealOneJob(const QJsonObject &job, bool sample)
{
    const int connId = int(logInteger(job, "connId"));
    const int id = logJobId(job);
    const QString dataSource = logText(job, "dataSource");
    const bool isRemote = logBool(job, "isRemote");
    const qint64 totalSize = logInteger(job, "totalSize");
    const qint64 finishedSize = logInteger(job, "finishedSize");
    const qint64 transferred = logInteger(job, "transferred");
    const bool done = logBool(job, "done");
    const bool cancel = logBool(job, "cancel");
    const QString error = logText(job, "error");
    Table *table = tableOf(connId);
    if (!table)
        return false;
    const auto found = table->firstRowOfId.constFind(id);
    const bool added = found == table->firstRowOfId.constEnd();
    int index = 0;
    if (added) {
        // The row counts as unread before it shows, as it always has.
        CmFileLog fresh;
        fresh.id = id;
        table->append(fresh);
        index = int(table->rows.size()) - 1;
        addUnread(connId);
    } else {
        index = found.value();
    }
    CmFileLog &row = table->rows[index];
    const CmFileLog before = row;
    row.id = id;
    row.action = isRemote ? CmFileAction::remoteToLocal : CmFileAction::localToRemote;
    row.fileName = dataSource;
    row.totalSize = totalSize;
    row.finishedSize = std::min(finishedSize, totalSize);
    if (row.finishedSize > 0)
        row.state = row.finishedSize < row.totalSize ? JobState::inProgress : JobState::done;
    if (done) {
        row.state = JobState::done;
    } else if (cancel || error == QLatin1String("skipped")) {
        row.state = JobState::done;
        row.err = QStringLiteral("skipped");
    } else if (!error.isEmpty()) {
        row.state = JobState::error;
        row.err = error;
    }
    if (sample) {
        row.speed = double(transferred - row.lastTransferred);
        row.lastTransferred = transferred;
    }
    if (!isCurrent(connId))
        return true;
    if (added)
        emit currentRowAdded(index);
    else if (!(row == before))
        emit currentRowChanged(index);
    return true;
}

void CmFileModel::onFileRemove(const QString &text)
{
    const QJsonObject record = recordOf(text);
    const int connId = int(logInteger(record, "connId"));
    const int id = int(logInteger(record, "id"));
    const QString path = logText(record, "path");
    const bool dir = logBool(record, "dir");
    ServerModel *server = m_parent ? m_parent->context().globalFFI().serverModelIfMade() : nullptr;
    const std::shared_ptr<Client> client = server ? server->clientById(connId) : nullptr;
    Table *table = tableOf(connId);
    if (!table)
        return;
    QList<int> foldedRows;
    if (dir) {
        for (int i = int(table->rows.size()) - 1; i >= 0; --i) {
            const CmFileLog &row = table->rows[i];
            if (row.action == CmFileAction::remove && isChild(path, row.fileName)) {
                table->rows.removeAt(i);
                foldedRows.append(i);
            }
        }
        if (!foldedRows.isEmpty())
            table->reindex();
    }
    const int folded = int(foldedRows.size());
    CmFileLog row;
    row.id = id;
    row.fileName = path;
    row.action = CmFileAction::remove;
    row.state = JobState::done;
    table->append(row);
    if (!isShownConnection(connId) && client) {
        if (client->unreadChatMessageCount >= folded)
            client->unreadChatMessageCount -= folded;
        client->unreadChatMessageCount += 1;
        server->notifyClientChanged(connId);
    }
    if (!isCurrent(connId))
        return;
    // Highest first: each index is still right for a view that removes them one by one.
    for (const int i : std::as_const(foldedRows))
        emit currentRowRemoved(i);
    emit currentRowAdded(int(table->rows.size()) - 1);
}

void CmFileModel::onDirCreate(const QString &text)
{
    const QJsonObject record = recordOf(text);
    const int connId = int(logInteger(record, "connId"));
    CmFileLog row;
    row.id = int(logInteger(record, "id"));
    row.fileName = logText(record, "path");
    row.action = CmFileAction::createDir;
    row.state = JobState::done;
    appendRow(connId, row);
}

void CmFileModel::onRename(const QString &text)
{
    const QJsonObject record = recordOf(text);
    const int connId = int(logInteger(record, "connId"));
    CmFileLog row;
    row.fileName = logText(record, "path") + QStringLiteral(" -> ") + logText(record, "newName");
    row.action = CmFileAction::rename;
    row.state = JobState::done;
    appendRow(connId, row);
}

bool CmFileModel::isShownConnection(int connId) const
{
    if (!m_parent)
        return false;
    FFI &global = m_parent->context().globalFFI();
    ServerModel *server = global.serverModelIfMade();
    if (!server || !global.chatModel()->isShowCMSidePage())
        return false;
    const int selected = server->selectedIndex();
    return selected >= 0 && selected < server->clients().size() &&
           server->clients()[selected]->id == connId;
}

void CmFileModel::addUnread(int connId)
{
    if (isShownConnection(connId) || !m_parent)
        return;
    ServerModel *server = m_parent->context().globalFFI().serverModelIfMade();
    if (const auto client = server ? server->clientById(connId) : nullptr) {
        client->unreadChatMessageCount += 1;
        server->notifyClientChanged(connId);
    }
}

void CmFileModel::updateCurrentClientId(int connId)
{
    m_tables.try_emplace(connId);
    QTimer::singleShot(0, this, [this, connId] {
        if (connId == m_currentConnId)
            return;
        m_currentConnId = connId;
        emit currentTableReset();
    });
}

} // namespace lv
