#pragma once

// Inside the stand-in: the gains the mixer applies (LowLevel.h gives the
// formulas), shared with getAudibility.

#include "Platform/audio/LowLevel.h"

namespace AudioStandIn {

struct ControlState;
class SystemState;

// The distance factor of a 3D channel or group (1 for 2D).
float DistanceGain(const SystemState& system, const ControlState& control);
// Volume products up to the master, times the distance factor; 0 when muted
// anywhere on the way or when the channel stopped.
float Audibility(FMOD::ChannelControl* control);

} // namespace AudioStandIn
