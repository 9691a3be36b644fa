#pragma once

#include "reactive/future.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>
#include <functional>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcFutureBuilder)

void logFutureBuilderError(std::exception_ptr error);

// An empty container until the future has a value, then the builder's widget for it. A failure
// is written to the debug log and the container stays empty.
template <typename T>
QWidget *futureBuilder(reactive::Future<T> future,
                       std::function<QWidget *(const T &value, QWidget *parent)> builder,
                       QWidget *parent = nullptr)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QWidget> guard(box);
    future.onFinished([guard, builder = std::move(builder)](const reactive::Future<T> &done) {
        if (!guard)
            return;
        if (done.hasError())
            return logFutureBuilderError(done.error());
        if (QWidget *child = builder(done.result(), guard))
            guard->layout()->addWidget(child);
    });
    return box;
}

} // namespace lv
