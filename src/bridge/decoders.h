#pragma once

#include "bridge/event_to_ui.h"
#include "bridge/wire_value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lv::bridge {

// Result decoders, one per result type of the operation table. A value of another kind throws
// BridgeException.
void wire2apiUnit(const WireValue &v);
QString wire2apiString(const WireValue &v);
std::optional<QString> wire2apiOptString(const WireValue &v);
bool wire2apiBool(const WireValue &v);
std::optional<bool> wire2apiOptBoxAutoaddBool(const WireValue &v);
qint32 wire2apiI32(const WireValue &v);
std::optional<qint32> wire2apiOptBoxAutoaddI32(const WireValue &v);
qint64 wire2apiI64(const WireValue &v);
qint64 wire2apiUsize(const WireValue &v);
double wire2apiF64(const WireValue &v);
QStringList wire2apiStringList(const WireValue &v);
std::optional<QList<qint32>> wire2apiOptInt32List(const WireValue &v);
EventToUI wire2apiEventToUi(const WireValue &v);

} // namespace lv::bridge
