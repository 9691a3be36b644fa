#pragma once

// What a component that asked for a session does once the request is made: a child of it that
// holds the focus lets go of it (the component keeps its own). Nothing once the component is
// gone. The models take it as the "when requested" step of their requests.

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace lv {

inline std::function<void()> releaseChildFocus(QWidget *caller)
{
    return [caller = QPointer<QWidget>(caller)] {
        if (!caller)
            return;
        QWidget *focused = QApplication::focusWidget();
        if (focused && focused != caller && caller->isAncestorOf(focused))
            focused->clearFocus();
    };
}

} // namespace lv
