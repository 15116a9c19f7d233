#pragma once

// A particle affector: a force or a boundary that follows its agent's node
// and acts on the particles of the affector groups it names (a force, an
// attractor, a kill plane, a kill box or a collision plane). While attached
// it stands in its scene's particle set and in each of its groups. Main
// thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/particles/ParticleSetMember.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class PropertySet;

// What an affector does: the value type of "Affector - Type".
class EnumParticleAffectorType : public EnumBase {
public:
    enum : int32_t {
        eParticleAffector_Force = 1,
        eParticleAffector_Attractor = 2,
        eParticleAffector_KillPlane = 3,
        eParticleAffector_KillBox = 4,
        eParticleAffector_CollisionPlane = 5,
    };
    int32_t mVal = eParticleAffector_Attractor;
    bool operator==(const EnumParticleAffectorType& other) const { return mVal == other.mVal; }
};

// The settings an affector group reads, one field per module key, each
// starting at its key's default.
struct ParticleAffectorSettings {
    int32_t mType = EnumParticleAffectorType::eParticleAffector_Attractor;  // "Affector - Type"
    bool mbEnabled = true;                                     // "Affector - Enabled"
    float mForceStrength = 1.0f;                               // "Force - Strength"
    float mAttractorStrength = 1.0f;                           // "Attractor - Strength"
    float mAttractorLifeDrain = 0.0f;                          // "Attractor - Life Drain", at least 0
    float mAttractorMaxDistance = 10.0f;                       // "Attractor - Max Distance"
    Vector3 mKillVolumeExtents{0.5f, 0.5f, 0.5f};              // "KillVolume - Extents", half extents
    bool mbKillInside = true;                                  // "KillVolume - Kill Inside"
    float mColliderBounce = 1.0f;                              // "Collider - Bounce"
    float mColliderLifeDrain = 0.0f;                           // "Collider - Life Drain", at least 0

    bool operator==(const ParticleAffectorSettings&) const = default;
};

class ParticleAffector : public ParticleSetMember, public ListNode<ParticleAffector, 0> {
public:
    static constexpr int32_t kKillBoxFaceCount = 6;
    // Smaller moves of "KillVolume - Extents" (squared) are ignored.
    static constexpr float kMinExtentsChangeSquared = 1e-8f;
    // A plane (normal x, y, z, distance d); a point p is on its positive side
    // when n . p + d >= 0.
    using Plane = std::array<float, 4>;

    ParticleAffector() = default;
    // Detaches.
    ~ParticleAffector() override;

    // The node moved.
    void NodeInvalidated() override { mbTransformChanged = true; }

    // Refreshes the world placement when the node moved; a changed affector
    // marks its groups dirty.
    void Update();

    const ParticleAffectorSettings& GetSettings() const { return mSettings; }
    // The life drains are kept at 0 or above. A change marks the affector
    // changed; its groups hear of it at its next update.
    void SetSettings(const ParticleAffectorSettings& settings);
    int32_t GetType() const { return mSettings.mType; }
    void SetType(int32_t type);
    bool IsEnabled() const { return mSettings.mbEnabled; }
    void SetEnabled(bool bEnabled);

    // Follows the keys of an agent's property set ("Affector - Groups",
    // "Affector - Enabled", "Affector - Type" and the settings' keys),
    // taking their current values at once; leaves a set followed before.
    // Null follows nothing. Destroying the affector leaves the set.
    void FollowProperties(PropertySet* properties);
    // Every key of the module with its default, in the default set's order.
    static void BuildModuleProperties(PropertySet& set);

    // The groups it acts on ("Affector - Groups"); a repeated name counts once.
    const std::vector<Symbol>& GetGroupNames() const { return mGroupNames; }
    void SetGroupNames(const std::vector<Symbol>& names);

    const Vector3& GetWorldPosition() const { return mWorldTransform.mTrans; }
    // The node's +Z in world space.
    const Vector3& GetWorldDirection() const { return mWorldDirection; }
    const Transform& GetWorldTransform() const { return mWorldTransform; }
    // The faces of a kill box in world space, +Y, -Y, -X, +X, -Z, +Z, each
    // facing out of the box, or into it when the box kills inside. Kept
    // while the affector is a kill box, refreshed when it moves or its
    // settings change, so that its groups only copy them.
    const std::array<Plane, kKillBoxFaceCount>& GetKillBoxFaces() const { return mKillBoxFaces; }

private:
    // Also the set's groups of its names, made when missing.
    void JoinSet(SceneParticleSet& set) override;
    void LeaveSet(SceneParticleSet& set) override;
    void JoinGroups(SceneParticleSet& set);
    void LeaveGroups(SceneParticleSet& set);
    void MarkChanged();
    void RefreshKillBoxFaces();
    void StopFollowingProperties();
    // The key setters.
    template <auto Member, class Value>
    void SetSetting(Value value);
    void SetTypeKey(const EnumParticleAffectorType& type) { SetType(type.mVal); }
    // Ignores a move of the extents below a squared length of 1e-8.
    void SetExtentsKey(const Vector3& extents);
    void SetGroupsKey(const Set<Symbol>& names);

    ParticleAffectorSettings mSettings;
    bool mbTransformChanged = true;
    bool mbChanged = true;
    std::vector<Symbol> mGroupNames;
    Handle<PropertySet> mhProperties;
    Vector3 mWorldDirection{0.0f, 0.0f, 1.0f};
    Transform mWorldTransform;
    std::array<Plane, kKillBoxFaceCount> mKillBoxFaces{};
};

ENGINE_CLASS_TYPE_NAME(EnumParticleAffectorType);
ENGINE_CLASS_TYPE_NAME(ParticleAffector);

template <>
struct MetaClassBuilder<EnumParticleAffectorType> {
    static void Build(MetaClassDescription& description);
};
