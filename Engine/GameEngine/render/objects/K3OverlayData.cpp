/*
 * Describes the overlay resource and its nested records to the engine's meta system, and gives
 * access to the two overlays named by preferences. Each Build hands ContainerMeta a table of
 * member names, offsets, flags and type descriptions, so a record's description refers to those of
 * its member types: the overlay to its sprite and text arrays, and the object records to their
 * parameters. The two object records share one template, since both hold just a name and
 * parameters. The chore and dialog handle descriptions come from services, which must be installed
 * before the records that use them are described.
 */
#include "GameEngine/render/objects/K3OverlayData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/services/GlobalPrefs.h"

#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"

#include <cstddef>
#include <iterator>

// The records hold handles and strings: offsets are taken all the same.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

template class DCArray<K3OverlayObjectData_Sprite>;
// The header declares these instantiations extern, so other sources that include it rely on the
// definitions made here. Dropping one would leave such uses unresolved at link time.
template struct DCArrayMeta<K3OverlayObjectData_Sprite>;
template class DCArray<K3OverlayObjectData_Text>;
template struct DCArrayMeta<K3OverlayObjectData_Text>;

namespace {
GlobalPrefsObject<Handle<K3OverlayData>> gLoadingScreenOverlay(0, "Loading Screen Overlay");
GlobalPrefsObject<Handle<K3OverlayData>> gSaveOverlay(0, "Save Overlay");

// The null ends the chain of names, so a further flag name would be linked there. The object has
// static storage because a member description keeps its address.
MetaFlagDescription gSpriteFlagNames = {"eOverlaySprite_AnimationLoop",
                                        K3OverlaySpriteParams::eOverlaySprite_AnimationLoop, nullptr};

// An object record: its name and its parameters.
template <class Object, class Params>
void BuildObjectData(MetaClassDescription& description, MetaMemberDescription (&members)[2]) {
    // The array reference in the signature fixes the member count at two, which must stay equal to
    // the number of rows here.
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(Object, mName)), 0, GetMetaClassDescription<Symbol>()},
        {"mParams", uint32_t(offsetof(Object, mParams)), 0, GetMetaClassDescription<Params>()},
    };
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
} // namespace

const Handle<K3OverlayData>& K3OverlayData::GetLoadingScreenOverlay() { return gLoadingScreenOverlay.GetValue(); }

const Handle<K3OverlayData>& K3OverlayData::GetSaveOverlay() { return gSaveOverlay.GetValue(); }

// Nothing checks the types behind the pointers: object must be a K3OverlayData and name a String.
// A null in either fails before anything is written.
int32_t K3OverlayData::SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (!object || !name)
        return eMetaOp_Fail;
    static_cast<K3OverlayData*>(object)->mName = *static_cast<const String*>(name);
    return eMetaOp_Succeed;
}

void MetaClassBuilder<K3OverlayData>::Build(MetaClassDescription& description) {
    using O = K3OverlayData;
    // Both arrays are static because the description goes on using them after Build returns; the
    // layout table is only input and can live on the stack.
    static MetaOperationDescription operations[1]{};
    static MetaMemberDescription members[4];
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(O, mName)), MemberFlag_Tagged, GetMetaClassDescription<String>()},
        {"mSpriteObjects", uint32_t(offsetof(O, mSpriteObjects)), 0,
         GetMetaClassDescription<DCArray<K3OverlayObjectData_Sprite>>()},
        {"mTextObjects", uint32_t(offsetof(O, mTextObjects)), 0,
         GetMetaClassDescription<DCArray<K3OverlayObjectData_Text>>()},
        {"mParams", uint32_t(offsetof(O, mParams)), 0, GetMetaClassDescription<K3OverlayParams>()},
    };
    // A row added to the layout without enlarging members, or the reverse, stops the compile here
    // instead of letting the count passed below disagree with the array.
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = K3OverlayData::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpSetObjectName, &K3OverlayData::SetObjectName);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<K3OverlaySpriteParams>::Build(MetaClassDescription& description) {
    using P = K3OverlaySpriteParams;
    static MetaMemberDescription members[6];
    MetaClassDescription* const vector2 = GetMetaClassDescription<Vector2>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mhSprite", uint32_t(offsetof(P, mhSprite)), 0, GetMetaClassDescription<Handle<ParticleSprite>>()},
        {"mInitialPosition", uint32_t(offsetof(P, mInitialPosition)), 0, vector2},
        {"mSize", uint32_t(offsetof(P, mSize)), 0, vector2},
        {"mAnimation", uint32_t(offsetof(P, mAnimation)), 0, GetMetaClassDescription<Symbol>()},
        {"mAnimationSpeed", uint32_t(offsetof(P, mAnimationSpeed)), 0, GetMetaClassDescription<float>()},
        {"mFlags", uint32_t(offsetof(P, mFlags)), MemberFlag_FlagType, GetMetaClassDescription<Flags>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    // Index 5 is the place of mFlags in the layout above, so inserting or moving rows means
    // changing it too.
    members[5].mpNamedValues = &gSpriteFlagNames;
}

void MetaClassBuilder<K3OverlayObjectData_Sprite>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    BuildObjectData<K3OverlayObjectData_Sprite, K3OverlaySpriteParams>(description, members);
}

void MetaClassBuilder<K3OverlayTextParams>::Build(MetaClassDescription& description) {
    using P = K3OverlayTextParams;
    static MetaMemberDescription members[5];
    // The handle type is chosen while this runs: a service installed later does not alter the row
    // written here, which then describes a plain HandleBase.
    DialogHandleTypeService* const dialogs = Service<DialogHandleTypeService>::Get();
    MetaClassDescription* const dialogHandle =
        dialogs ? dialogs->GetDialogHandleType() : GetMetaClassDescription<HandleBase>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mhFont", uint32_t(offsetof(P, mhFont)), 0, GetMetaClassDescription<Handle<Font>>()},
        {"mhDlg", uint32_t(offsetof(P, mhDlg)), 0, dialogHandle},
        {"mDlgNodeName", uint32_t(offsetof(P, mDlgNodeName)), 0, GetMetaClassDescription<Symbol>()},
        {"mText", uint32_t(offsetof(P, mText)), 0, GetMetaClassDescription<String>()},
        {"mInitialPosition", uint32_t(offsetof(P, mInitialPosition)), 0, GetMetaClassDescription<Vector2>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<K3OverlayObjectData_Text>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    BuildObjectData<K3OverlayObjectData_Text, K3OverlayTextParams>(description, members);
}

void MetaClassBuilder<K3OverlayParams>::Build(MetaClassDescription& description) {
    using P = K3OverlayParams;
    static MetaMemberDescription members[4];
    // Chore is only declared in the header, so its handle description is fetched through the
    // service, with the same fallback as the dialog handle of the text parameters.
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
