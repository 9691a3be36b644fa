#pragma once

#include "reactive/future.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace lv::reactive {

// One-shot result of a dialog or any other asynchronous question: the first complete() or
// completeWithError() counts, later ones are ignored. Copies share the result, so a button's
// handler can hold one while a coroutine awaits future().
//
// The awaiting coroutine resumes from the event loop, not inside complete(): a dialog that
// completes from its own click handler must not be destroyed under that handler by a coroutine
// that closes it.
template <typename T> class Completer
{
    using Future = reactive::Future<T>;

public:
    Completer()
        : m_shared(std::make_shared<Shared>())
    {}

    template <typename U = T>
    requires(!std::is_void_v<U>) bool complete(U value)
    {
        return finish(
            [value = std::move(value)](auto &state) mutable { state.resolve(std::move(value)); });
    }

    template <typename U = T>
    requires std::is_void_v<U>
    bool complete()
    {
        return finish([](auto &state) { state.resolve({}); });
    }

    bool completeWithError(std::exception_ptr error)
    {
        return finish([error = std::move(error)](auto &state) { state.fail(error); });
    }

    // True from the first completion on, even before the future has finished.
    bool isCompleted() const { return m_shared->completed; }

    Future future() const { return m_shared->future; }

private:
    struct Shared
    {
        Future future;
        bool completed = false;
    };

    template <typename F> bool finish(F settle)
    {
        if (m_shared->completed)
            return false;
        m_shared->completed = true;
        auto state = m_shared->future.state();
        auto *app = QCoreApplication::instance();
        if (!app) {
            settle(*state);
            return true;
        }
        QMetaObject::invokeMethod(
            app, [state, settle = std::move(settle)]() mutable { settle(*state); },
            Qt::QueuedConnection);
        return true;
    }

    std::shared_ptr<Shared> m_shared;
};

} // namespace lv::reactive
