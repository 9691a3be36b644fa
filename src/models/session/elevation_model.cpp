/*
 * Works out anew from each peer info whether elevation can be offered.
 */
#include "models/session/elevation_model.h"

#include "models/session/session_records.h"

namespace lv {

void ElevationModel::onPeerInfo(const PeerInfo &pi)
{
    canElevate = pi.platform == QLatin1String("Windows") && !pi.sasEnabled;
    running = false;
    emit changed();
}

} // namespace lv
