#include "GameEngine/render/objects/K3OverlayData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/services/GlobalPrefs.h"

#include <cstddef>
#include <iterator>

namespace {
GlobalPrefsObject<Handle<K3OverlayData>> gLoadingScreenOverlay(0, "Loading Screen Overlay");
GlobalPrefsObject<Handle<K3OverlayData>> gSaveOverlay(0, "Save Overlay");
} // namespace

const Handle<K3OverlayData>& K3OverlayData::GetLoadingScreenOverlay() { return gLoadingScreenOverlay.GetValue(); }

const Handle<K3OverlayData>& K3OverlayData::GetSaveOverlay() { return gSaveOverlay.GetValue(); }

void MetaClassBuilder<K3OverlayParams>::Build(MetaClassDescription& description) {
    using P = K3OverlayParams;
    static MetaMemberDescription members[4];
    ChoreHandleTypeService* const chores = Service<ChoreHandleTypeService>::Get();
    MetaClassDescription* const choreHandle =
        chores ? chores->GetChoreHandleType() : GetMetaClassDescription<HandleBase>();
    MetaClassDescription* const floating = GetMetaClassDescription<float>();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mhBackgroundTexture", uint32_t(offsetof(P, mhBackgroundTexture)), 0,
         GetMetaClassDescription<Handle<K3Texture>>()},
        {"mhChore", uint32_t(offsetof(P, mhChore)), 0, choreHandle},
        {"mMinDisplayTime", uint32_t(offsetof(P, mMinDisplayTime)), 0, floating},
        {"mFadeTime", uint32_t(offsetof(P, mFadeTime)), 0, floating},
    };
#pragma GCC diagnostic pop
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
