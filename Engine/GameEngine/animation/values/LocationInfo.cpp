/*
 * Describes LocationInfo to the meta system and blends one location toward another in world space.
 * WorldTransform lifts a location out of its attachment, BlendToward interpolates there and
 * converts back, and ComputedValueBlend feeds weighted contributions into it.
 */
#include "GameEngine/animation/values/LocationInfo.h"

#include "GameEngine/animation/values/LocationSceneService.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>

// Read by the code that attaches agents; the stored form does not see it.
constexpr uint32_t kAttachmentAgentFlag = 0x1000;

void MetaClassBuilder<LocationInfo>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    // Static, because AddMember is handed their addresses and they must outlive this call.
    static MetaMemberDescription agent{}, node{}, transform{};
    ContainerMeta::SetMember(agent, "mAttachmentAgent", uint32_t(offsetof(LocationInfo, mAttachmentAgent)),
                             kAttachmentAgentFlag,
                             GetMetaClassDescription<String>());
    ContainerMeta::SetMember(node, "mAttachmentNode", uint32_t(offsetof(LocationInfo, mAttachmentNode)), 0,
                             GetMetaClassDescription<Symbol>());
    ContainerMeta::SetMember(transform, "mInitialLocalTransform",
                             uint32_t(offsetof(LocationInfo, mInitialLocalTransform)), 0,
                             GetMetaClassDescription<Transform>());
    for (MetaMemberDescription* member : {&agent, &node, &transform})
        description.AddMember(member);
}

namespace {

// The location's world transform; true, with the attachment node's global
// transform, when the attachment resolves.
bool WorldTransform(const LocationInfo& location, Transform& world, Transform& attachment) {
    // A missing service and an unresolved attachment take the same fallback: the local transform
    // counts as world, and the false result tells the caller not to use `attachment`.
    LocationSceneService* const scene = Service<LocationSceneService>::Get();
    if (scene && scene->GetAttachmentGlobalTransform(location, attachment)) {
        world = attachment * location.mInitialLocalTransform;
        return true;
    }
    world = location.mInitialLocalTransform;
    return false;
}

} // namespace

// With no rotation, r at local x 2 under a node at x 10 is at world 12; moving halfway to an
// unattached v at x 20 gives world 16, stored as local 6.
void LocationInfo::BlendToward(LocationInfo& r, const LocationInfo& v, float t) {
    Transform world, attachment, target, targetAttachment;
    const bool bAttached = WorldTransform(r, world, attachment);
    // The result is ignored because v's attachment plays no part in the conversion back.
    WorldTransform(v, target, targetAttachment);
    ::BlendToward(world, target, t, t);
    r.mInitialLocalTransform = bAttached ? world.RelativeTo(attachment) : world;
}

void ComputedValueBlend<LocationInfo>::BlendInto(const ComputedValue<LocationInfo>& computed, LocationInfo& out,
                                                 float factor) {
    LocationInfo::BlendToward(out, computed.mValue, computed.mContribution * factor);
}
ENGINE_COMPUTED_VALUE_INSTANCE(LocationInfo);
