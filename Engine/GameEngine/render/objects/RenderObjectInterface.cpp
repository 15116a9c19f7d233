/*
 * Ties an object's lifetime to its scene: construction enters it in the scene's render list
 * through the scene service, destruction gives back its feature counts and takes it out again. In
 * between, mpScene decides whether the service is called for this object, so an object without a
 * scene still keeps its bits but reports nothing. The rest handles the dirty and category masks
 * and describes the base's five members to the meta system.
 */
#include "GameEngine/render/objects/RenderObjectInterface.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/render/objects/RenderObjectServices.h"

#include <iterator>

// The visible bit is added to whatever kind is passed, so kCategory_Mesh (0x1) starts as 0x10001.
// Without a service the scene pointer is dropped, since the object is on no list and must not be
// counted or removed later.
RenderObjectInterface::RenderObjectInterface(Scene* scene, int32_t category, int32_t placement)
    : mpScene(scene), mRenderCategory(uint32_t(category) | kCategory_Visible) {
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (!service)
        mpScene = nullptr;
    else if (mpScene)
        service->AddRenderObject(mpScene, this, placement);
}

RenderObjectInterface::~RenderObjectInterface() {
    // After ForgetScene the pointer is null, so an object that outlives its scene returns here
    // without touching it.
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (!service || !mpScene)
        return;
    // Gives back just the features whose bit is set: a mask of 0x2 lowers the count of index 1
    // alone.
    for (int32_t index = 0; index < kSceneFeatureCount; ++index)
        if (HoldsSceneFeature(index))
            service->AdjustFeatureCount(mpScene, index, false);
    service->RemoveRenderObject(mpScene, this);
}

uint32_t RenderObjectInterface::TakeRenderDirty() {
    const uint32_t bits = mRenderDirty;
    mRenderDirty = 0;
    return bits;
}

// Takes a mask, so several bits can change at once and the others stay: clearing 0x10000 from
// 0x10001 leaves 0x1.
void RenderObjectInterface::SetRenderCategoryFlags(uint32_t bits, bool bOn) {
    if (bOn)
        mRenderCategory |= bits;
    else
        mRenderCategory &= ~bits;
}

bool RenderObjectInterface::HoldsSceneFeature(int32_t index) const {
    // The range test comes first to keep the shift valid; an index outside it counts as not held.
    return index >= 0 && index < kSceneFeatureCount && (mSceneFeatures & (1u << index)) != 0;
}

void RenderObjectInterface::SetSceneFeature(int32_t index, bool bOn) {
    // Returning when nothing changes keeps the scene's count at one per object: setting a feature
    // twice adjusts it once.
    if (index < 0 || index >= kSceneFeatureCount || HoldsSceneFeature(index) == bOn)
        return;
    // Without a scene there is nothing to count; the bit still says what the
    // object would hold.
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (service && mpScene)
        service->AdjustFeatureCount(mpScene, index, bOn);
    if (bOn)
        mSceneFeatures |= 1u << index;
    else
        mSceneFeatures &= ~(1u << index);
}

MetaClassDescription* RenderObjectInterface::GetDescription() const {
    return ::GetMetaClassDescription<RenderObjectInterface>();
}

void RenderObjectBase_PerView::Render(const RenderObjectFrameContext& context, const RenderObjectViews& views) {
    // Dirty bits are cleared after the loop, not inside it, so that a later view isn't denied the
    // bits an earlier one saw.
    views.ForEach([&](RenderView* view) { RenderPerView(context, view); });
    ClearAllRenderDirty();
}

void MetaClassBuilder<RenderObjectInterface>::AddBaseMembers(MetaClassDescription& description,
                                                             MetaMemberDescription (&members)[5]) {
    // The list links make the class not standard layout; its members sit at
    // fixed offsets all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mpScene", META_MEMBER_OFFSET(RenderObjectInterface, mpScene), 0, GetSharedPtrDescription()},
        {"mName", META_MEMBER_OFFSET(RenderObjectInterface, mName), 0, GetMetaClassDescription<Symbol>()},
        {"mRenderLayer", META_MEMBER_OFFSET(RenderObjectInterface, mRenderLayer), 0,
         GetMetaClassDescription<int32_t>()},
        {"mRenderDirty", META_MEMBER_OFFSET(RenderObjectInterface, mRenderDirty), 0,
         GetMetaClassDescription<uint32_t>()},
        {"mRenderCategory", META_MEMBER_OFFSET(RenderObjectInterface, mRenderCategory), 0,
         GetMetaClassDescription<uint32_t>()},
    };
#pragma GCC diagnostic pop
    // A row added to the layout without enlarging the members array stops the build here.
    static_assert(std::size(layout) == 5);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<RenderObjectInterface>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[5];
    AddBaseMembers(description, members);
}
