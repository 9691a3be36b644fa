#pragma once

// QCoro's task type, for headers that moc also reads: moc cannot parse the standard <concepts>
// header that QCoro pulls in, and needs nothing of it.
#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#endif
