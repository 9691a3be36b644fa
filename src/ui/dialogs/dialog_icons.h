#pragma once

#include <QColor>
#include <QIcon>

namespace lv {

// The small line icons of the session dialogs, drawn in one colour.
enum class DialogIconKind {
    lock,
    eye,
    eyeOff,
    account,
    close,
    done,
    password,
    info,
    warning,
    systemUpdate
};

// The icon drawn in color at size x size (and twice that for high-density screens).
QIcon dialogIcon(DialogIconKind kind, const QColor &color, int size = 20);

} // namespace lv
