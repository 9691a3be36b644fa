/*
 * Defines the non-template signal base's members once, outside the header.
 */
#include "reactive/rx.h"

namespace lv::reactive {

RxBase::RxBase(QObject *parent)
    : QObject(parent)
{}

RxBase::~RxBase() = default;

bool RxBase::unsubscribe(const QMetaObject::Connection &connection)
{
    // Returns false when the connection is already broken.
    return QObject::disconnect(connection);
}

} // namespace lv::reactive
