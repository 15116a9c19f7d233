#include "GameEngine/scene/NavCam.h"

#include "GameEngine/meta/MetaClassDescription.h"

#include <cstddef>
#include <iterator>

NavCam* NavCam::FindForAgent(const Agent*) { return nullptr; }

void NavCam::Settle(bool bReset) { mbResetPending = bReset; }

void NavCam::UpdateAll() {}

namespace {

MetaEnumDescription gModeNames[8];
EnumWrapperRecords gModeRecords = {};

} // namespace

void MetaClassBuilder<NavCam::EnumMode>::Build(MetaClassDescription& description) {
    static constexpr struct {
        const char* mpName;
        int32_t mValue;
    } kNames[] = {
        {"eNone", NavCam::EnumMode::eNone},
        {"eLookAt", NavCam::EnumMode::eLookAt},
        {"eOrbit", NavCam::EnumMode::eOrbit},
        {"eAnimation_Track", NavCam::EnumMode::eAnimation_Track},
        {"eAnimation_Time", NavCam::EnumMode::eAnimation_Time},
        {"eAnimation_Pos_ProceduralLookAt", NavCam::EnumMode::eAnimation_Pos_ProceduralLookAt},
        {"eScenePosition", NavCam::EnumMode::eScenePosition},
        {"eDynamicConversationCamera", NavCam::EnumMode::eDynamicConversationCamera},
    };
    static_assert(std::size(kNames) == std::size(gModeNames));
    MetaEnumDescription* head = nullptr;
    for (size_t i = 0; i < std::size(kNames); ++i) {
        gModeNames[i] = {kNames[i].mpName, 0, kNames[i].mValue, head};
        head = &gModeNames[i];
    }
    BuildEnumWrapper(description, gModeRecords, uint32_t(offsetof(NavCam::EnumMode, mVal)), head);
}
