#pragma once

// What the core may send the connection manager while its window's close is under way, as rows of
// a Qt Test data table: each arrival before the close and while closing. The model's and the
// page's tests take the same rows, so that both hear the same arrivals.

#include <QByteArray>
#include <QList>
#include <QTest>

#include <utility>

namespace lvtest {

// Adds the columns "arrival" (what the core sends, for the stand-in's "cm" hook) and "closing".
inline void addCmArrivalRows()
{
    QTest::addColumn<QByteArray>("arrival");
    QTest::addColumn<bool>("closing");
    const QList<std::pair<const char *, QByteArray>> arrivals = {
        {"a chat message", "{'op': 'chat', 'id': 3, 'text': 'still there?'}"},
        {"an offered call", "{'op': 'voice_call', 'id': 3}"},
        {"a new client", "{'op': 'add', 'client': {'id': 5, 'name': 'Bob', 'peer_id': "
                         "'705', 'authorized': true}}"}};
    for (const auto &[name, arrival] : arrivals) {
        QTest::addRow("%s before the close", name) << arrival << false;
        QTest::addRow("%s while closing", name) << arrival << true;
    }
}

} // namespace lvtest
