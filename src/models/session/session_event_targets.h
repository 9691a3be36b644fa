#pragma once

// The receivers of session events whose models live outside the session state: chat, file
// transfer, the host side, plug-ins, address books, the host-side file log, the cursor shapes,
// the local input and the capture dialogs. Each model implements its interface and connects
// itself to its session object (SessionEventTargets); until one is connected, the events meant
// for it are logged and dropped.

#include "reactive/coro_task.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace lv {

class ChatEventTarget
{
public:
    virtual ~ChatEventTarget() = default;
    // The id under which the controlling side's messages arrive.
    virtual int clientModeID() const = 0;
    // Empty texts are the model's to ignore.
    virtual void receive(int id, const QString &text) = 0;
    virtual void onVoiceCallWaiting() = 0;
    virtual void onVoiceCallStarted() = 0;
    virtual void onVoiceCallClosed() = 0;
    virtual void onVoiceCallIncoming() = 0;
};

class FileEventTarget
{
public:
    virtual ~FileEventTarget() = default;
    // The peer's information arrived on a file-transfer connection: the panes start.
    virtual void onReady() {}
    virtual void receiveFileDir(const QJsonObject &evt) = 0;
    virtual void receiveEmptyDirs(const QJsonObject &evt) = 0;
    virtual void handleJobError(const QJsonObject &evt) = 0;
    virtual void postOverrideFileConfirm(const QJsonObject &evt) = 0;
    virtual void refreshAll() = 0;
};

class JobEventTarget
{
public:
    virtual ~JobEventTarget() = default;
    virtual void tryUpdateJobProgress(const QJsonObject &evt) = 0;
    // True when the listings should be refreshed.
    virtual QCoro::Task<bool> jobDone(QJsonObject evt) = 0;
    virtual void loadLastJob(const QJsonObject &evt) = 0;
    virtual void updateFolderFiles(const QJsonObject &evt) = 0;
};

class ServerEventTarget
{
public:
    virtual ~ServerEventTarget() = default;
    virtual void addConnection(const QJsonObject &evt) = 0;
    virtual void onClientRemove(const QJsonObject &evt) = 0;
    virtual void setShowElevation(bool show) = 0;
    virtual void updateVoiceCallState(const QJsonObject &evt) = 0;
};

class PluginEventTarget
{
public:
    virtual ~PluginEventTarget() = default;
    // A message box a plug-in raises goes to the session's message-box router.
    using MsgBoxCallback = std::function<void(const QJsonObject &msgBox)>;
    virtual void handleManagerEvent(const QJsonObject &evt) = 0;
    virtual void handlePluginEvent(const QJsonObject &evt, MsgBoxCallback onMsgBox) = 0;
    virtual void handleReloading(const QJsonObject &evt) = 0;
    virtual void handleOption(const QJsonObject &evt) = 0;
};

class AbEventTarget
{
public:
    virtual ~AbEventTarget() = default;
    virtual void changePersonalHashPassword(const QString &id, const QString &hash) = 0;
};

class CmFileEventTarget
{
public:
    virtual ~CmFileEventTarget() = default;
    virtual void onFileTransferLog(const QJsonObject &evt) = 0;
};

// The cursor model's shape and position handling; the session's current cursor id is set
// before these run. A malformed number throws SessionEventError, failing that one event.
class CursorEventTarget
{
public:
    virtual ~CursorEventTarget() = default;
    virtual void updateCursorPosition(const QJsonObject &evt, const QString &peerId) = 0;
    virtual void updateCursorData(const QJsonObject &evt) = 0;
    virtual void updateCursorId() = 0;
};

class InputEventTarget
{
public:
    virtual ~InputEventTarget() = default;
    virtual bool isRelativeMouseMode() const = 0;
    // Answers whether the change took effect.
    virtual bool setRelativeMouseMode(bool on) = 0;
    virtual void exitRelativeMouseModeWithKeyRelease() = 0;
    // The shown displays changed: the pointer lock of relative mouse mode follows them.
    virtual void updatePointerLockCenter() = 0;
    // Reads the session's keyboard mode from the core.
    virtual QCoro::Task<void> updateKeyboardMode() = 0;
};

// The screenshot result and the incoming print job.
class CaptureEventTarget
{
public:
    virtual ~CaptureEventTarget() = default;
    virtual void handlePrinterRequest(const QJsonObject &evt, const QUuid &sessionId) = 0;
    virtual void handleScreenshot(const QJsonObject &evt, const QUuid &sessionId) = 0;
};

struct SessionEventTargets
{
    std::shared_ptr<ChatEventTarget> chat;
    std::shared_ptr<FileEventTarget> file;
    std::shared_ptr<JobEventTarget> jobs;
    std::shared_ptr<ServerEventTarget> server;
    std::shared_ptr<PluginEventTarget> plugins;
    std::shared_ptr<AbEventTarget> ab;
    std::shared_ptr<CmFileEventTarget> cmFile;
    std::shared_ptr<CursorEventTarget> cursor;
    std::shared_ptr<InputEventTarget> input;
    std::shared_ptr<CaptureEventTarget> capture;
};

} // namespace lv
