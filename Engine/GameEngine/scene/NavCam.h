#pragma once

// Navigation cameras. No agent can carry one yet, so the frame's pass finds
// none to move and no agent answers FindForAgent; the mode wrapper is
// described so that the "NavCam - Mode" key can hold it.

#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class Agent;
class MetaClassDescription;

class NavCam {
public:
    // The mode wrapper stored in "NavCam - Mode".
    class EnumMode : public EnumBase {
    public:
        enum : int32_t {
            eNone = 1,
            eLookAt = 2,
            eOrbit = 3,
            eAnimation_Track = 4,
            eAnimation_Time = 5,
            eAnimation_Pos_ProceduralLookAt = 6,
            eScenePosition = 7,
            eDynamicConversationCamera = 8,
        };
        int32_t mVal = eLookAt;
    };

    static NavCam* FindForAgent(const Agent* agent);

    // One update, with a snap requested first when asked.
    void Settle(bool bReset);
    bool IsMoving() const { return mbMoving; }
    bool IsResetPending() const { return mbResetPending; }

    static void UpdateAll();

private:
    NavCam() = default;

    bool mbResetPending = true;
    bool mbMoving = false;
};

ENGINE_TYPE_NAME(NavCam::EnumMode, "class NavCam::EnumMode");

template <>
struct MetaClassBuilder<NavCam::EnumMode> {
    static void Build(MetaClassDescription& description);
};
