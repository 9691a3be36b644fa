#pragma once

namespace lv {

// A session's voice call as the core reports it: asked for by this side and waiting, connected,
// or offered by the peer (connection manager only).
enum class VoiceCallStatus { notStarted, waitingForResponse, connected, incoming };

} // namespace lv
