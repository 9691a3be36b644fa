#pragma once

// The root of a terminal window: its tab page of terminals, made from the window's arguments.

#include <QJsonObject>

class QWidget;

namespace lv {

class WindowContext;

QWidget *makeTerminalSessionScreen(WindowContext &context, const QJsonObject &arguments,
                                   QWidget *parent);

} // namespace lv
