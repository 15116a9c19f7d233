#pragma once

// The payloads of the messages that steer one channel by its owner id, and
// of the two reports a channel sends back. Both threads read and write them
// as these records, so their sizes are fixed here.

#include "GameEngine/core/Vector.h"

#include <cstdint>

// "StopChannel".
struct ChannelOwnerPayload {
    int32_t mOwnerId = -1;
};

// "PauseChannel", "SetChannelLooped", and the reports "ChannelPlayed" (the
// sound started, or failed to) and "ChannelStopped".
struct ChannelFlagPayload {
    int32_t mOwnerId = -1;
    uint8_t mFlag = 0;
    uint8_t mPadding[3] = {};
};

// "ChangeChannelParameter".
struct ChannelParameterPayload {
    int32_t mOwnerId = -1;
    int32_t mNumber = 0;
    float mValue = 0.0f;
};

// "ChangeChannel3dPostion".
struct ChannelPositionPayload {
    int32_t mOwnerId = -1;
    Vector3 mPosition;
};

static_assert(sizeof(ChannelOwnerPayload) == 4);
static_assert(sizeof(ChannelFlagPayload) == 8);
static_assert(sizeof(ChannelParameterPayload) == 12);
static_assert(sizeof(ChannelPositionPayload) == 16);
