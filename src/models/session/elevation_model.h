#pragma once

#include <QObject>

namespace lv {

class PeerInfo;

// Whether the peer's portable service runs and whether elevation may be asked for.
class ElevationModel : public QObject
{
    Q_OBJECT
public:
    bool running = false;
    bool canElevate = false;

    // Elevation is offered to Windows peers without the secure attention sequence.
    void onPeerInfo(const PeerInfo &pi);

signals:
    void changed();
};

} // namespace lv
