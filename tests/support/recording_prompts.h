/*
 * Answers a session's prompts without any UI: the overrides turn their arguments into a Call and
 * return at once. Nearly all go through record(), which feeds the two lists that tests read:
 * calls, the full history, and open, the prompts currently up. Showing a message box or dismissing
 * removes entries from open, while a toast enters the history alone. Two prompts also give an
 * answer: relayHint hands out a future that the test completes through relayAnswer, and
 * askConnectionNote returns the value of noteCancelsClose.
 */
#pragma once

#include "models/session/ffi.h"
#include "models/session/session_prompts.h"
#include "reactive/completer.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace lvtest {

// Stands in for the presenter of a session's prompts: records what the models ask instead of
// drawing it, and keeps the tags of the prompts still "up" the way the presenter would (a message
// box replaces every other prompt; dismiss and dismissAll close them). The relay hint and the
// connection note wait for the test's answer.
class RecordingPrompts : public lv::SessionPrompts
{
public:
    // Fields that a kind does not use keep their defaults. Some are borrowed: chooseWindowsSession
    // puts its sessions JSON in type, and askOsAccount puts a flag in tag.
    struct Call
    {
        QString kind; // the method's name
        QUuid sessionId;
        QString type, title, text, tag;
        lv::MessageBoxPrompt box;
        lv::ToastPrompt toast;
        std::function<void()> onCancel;
    };

    // A relay hint still waiting goes unanswered, as when its box is closed.
    ~RecordingPrompts() override { relayAnswer.complete(std::nullopt); }

    // The caller gets the same object that ffi was given, so it can read the calls and set the
    // answers while the session runs.
    static std::shared_ptr<RecordingPrompts> install(lv::FFI &ffi)
    {
        auto prompts = std::make_shared<RecordingPrompts>();
        ffi.setPrompts(prompts);
        return prompts;
    }

    QList<Call> calls;
    // Tags of the prompts up, in the order shown; untagged prompts are up under their kind.
    QStringList open;
    // Complete it after relayHint was called: each hint puts a new completer here, so an answer
    // given earlier does not reach it.
    lv::reactive::Completer<std::optional<lv::RelayHintAnswer>> relayAnswer;
    bool noteCancelsClose = false;

    QStringList kinds() const
    {
        QStringList out;
        for (const Call &call : calls)
            out << call.kind;
        return out;
    }
    int count(const QString &kind) const { return int(kinds().count(kind)); }
    // The last call of kind (a default call when there is none).
    Call last(const QString &kind) const
    {
        // Searches backwards so that the newest call wins: after loading, toast, loading,
        // last("loading") is the third call.
        for (auto it = calls.crbegin(); it != calls.crend(); ++it)
            if (it->kind == kind)
                return *it;
        // Its kind is empty, which tells it from a recorded call.
        return {};
    }
    bool isOpen(const QString &tag) const { return open.contains(tag); }
    // Forgets the history only; a relay hint still waiting stays unanswered and noteCancelsClose
    // keeps its value.
    void clear()
    {
        calls.clear();
        open.clear();
    }

    void messageBox(const lv::MessageBoxPrompt &box) override
    {
        // Must come before record(), which adds the box's own entry; the other way round the box
        // would not count as up.
        open.clear();
        record({.kind = "messageBox",
                .sessionId = box.sessionId,
                .type = box.type,
                .title = box.title,
                .text = box.text,
                .box = box});
    }
    void toast(const lv::ToastPrompt &toast) override
    {
        // Bypasses record() so that a toast does not count as an open prompt: isOpen("toast")
        // stays false.
        calls << Call{.kind = "toast", .text = toast.text, .toast = toast};
    }
    void loading(const QString &text, std::function<void()> onCancel) override
    {
        // The callback is only kept; a test plays the user's cancel by calling
        // last("loading").onCancel().
        record({.kind = "loading", .text = text, .onCancel = std::move(onCancel)});
    }
    void dismissAll() override
    {
        calls << Call{.kind = "dismissAll"};
        open.clear();
    }
    void dismiss(const QString &tag) override
    {
        calls << Call{.kind = "dismiss", .tag = tag};
        // A prompt shown twice has two entries under the same key, and one dismissal takes away
        // both.
        open.removeAll(tag);
    }
    void askPassword(const QUuid &sessionId) override
    {
        record({.kind = "askPassword", .sessionId = sessionId});
    }
    void askSecondFactor(const QUuid &sessionId) override
    {
        record({.kind = "askSecondFactor", .sessionId = sessionId});
    }
    void askOsAccount(const QUuid &sessionId, const QString &tip, bool canRemember,
                      bool withPassword) override
    {
        // With canRemember true the prompt is listed in open as "canRemember"; otherwise the tag
        // is empty and it is listed under its kind.
        record({.kind = withPassword ? "askOsAccountAndPassword" : "askOsAccount",
                .sessionId = sessionId,
                .text = tip,
                .tag = canRemember ? "canRemember" : ""});
    }
    void wrongPassword(const QUuid &sessionId, const QString &type, const QString &title,
                       const QString &text) override
    {
        record({.kind = "wrongPassword",
                .sessionId = sessionId,
                .type = type,
                .title = title,
                .text = text});
    }
    void waitForAccept(const QString &type, const QString &title, const QString &text) override
    {
        record({.kind = "waitForAccept", .type = type, .title = title, .text = text});
    }
    void blockedByElevation(const QUuid &sessionId, const QString &type, const QString &title,
                            const QString &text) override
    {
        record({.kind = "blockedByElevation",
                .sessionId = sessionId,
                .type = type,
                .title = title,
                .text = text});
    }
    void waitForUac(const QUuid &sessionId, const QString &type) override
    {
        record({.kind = "waitForUac", .sessionId = sessionId, .type = type});
    }
    void elevationError(const QUuid &sessionId, const QString &type, const QString &title,
                        const QString &text) override
    {
        record({.kind = "elevationError",
                .sessionId = sessionId,
                .type = type,
                .title = title,
                .text = text});
    }
    void chooseWindowsSession(const QUuid &sessionId, const QString &title, const QString &text,
                              const QString &sessionsJson) override
    {
        record({.kind = "chooseWindowsSession",
                .sessionId = sessionId,
                .type = sessionsJson,
                .title = title,
                .text = text});
    }
    void waitingForImage(const QString &tag, const QString &type, const QString &title,
                         const QString &text, std::function<void()> onCancel) override
    {
        record({.kind = "waitingForImage",
                .type = type,
                .title = title,
                .text = text,
                .tag = tag,
                .onCancel = std::move(onCancel)});
    }
    lv::reactive::Future<std::optional<lv::RelayHintAnswer>>
    relayHint(const QString &tag, const QString &type, const QString &title,
              const QString &message) override
    {
        record({.kind = "relayHint", .type = type, .title = title, .text = message, .tag = tag});
        // An earlier hint that is still waiting gets "no answer" first, because the next line
        // replaces the only completer that could answer it.
        relayAnswer.complete(std::nullopt);
        relayAnswer = {};
        return relayAnswer.future();
    }
    QCoro::Task<bool> askConnectionNote(QString type, QString title, QString text) override
    {
        record({.kind = "askConnectionNote", .type = type, .title = title, .text = text});
        // Read when the prompt is asked, so a test sets the flag before it triggers the close.
        co_return noteCancelsClose;
    }

private:
    void record(Call call)
    {
        // The key is taken before the move below empties call. A hint with tag "r1" is listed as
        // "r1", an untagged loading prompt as "loading".
        open << (call.tag.isEmpty() ? call.kind : call.tag);
        calls << std::move(call);
    }
};

} // namespace lvtest
