/*
 * Keeps an affector's settings, world placement and group names, and tells its groups when
 * something they read has changed. Values arrive through the setters, or through property
 * callbacks that end in the same setters. A real change sets mbChanged and a moved node sets
 * mbTransformChanged; Update turns both into dirty marks on the groups, which read the affector
 * when they rebuild. Update therefore has to run before the groups rebuild, or they work from the
 * old placement. Joining and leaving groups is not put off: it reaches them at once.
 */
#include "GameEngine/particles/ParticleAffector.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/properties/PropertySet.h"

#include <algorithm>

namespace {

// Stores the value; true when it differs from the one held before.
template <class T>
bool ReplaceValue(T& held, const T& value) {
    if (value == held)
        return false;
    held = value;
    return true;
}

// Corner i of a box is T + sx ex X + sy ey Y + sz ez Z with these signs.
constexpr float kCornerSigns[8][3] = {
    {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1},
};

// The faces by four corners a, b, c, d, so that (b - a) x (d - a) points out.
constexpr int32_t kBoxFaces[ParticleAffector::kKillBoxFaceCount][4] = {
    {7, 3, 2, 6}, {4, 5, 1, 0}, {0, 1, 2, 3}, {4, 7, 6, 5}, {0, 3, 7, 4}, {1, 5, 6, 2},
};

// One slot for each name in the table of Build below; a new type needs a larger array.
MetaEnumDescription gTypeNames[5];
EnumWrapperRecords gTypeRecords = {};

} // namespace

void MetaClassBuilder<EnumParticleAffectorType>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eParticleAffector_Force", EnumParticleAffectorType::eParticleAffector_Force},
        {"eParticleAffector_Attractor", EnumParticleAffectorType::eParticleAffector_Attractor},
        {"eParticleAffector_KillPlane", EnumParticleAffectorType::eParticleAffector_KillPlane},
        {"eParticleAffector_KillBox", EnumParticleAffectorType::eParticleAffector_KillBox},
        {"eParticleAffector_CollisionPlane", EnumParticleAffectorType::eParticleAffector_CollisionPlane},
    };
    BuildEnumWrapper(description, gTypeRecords, uint32_t(offsetof(EnumParticleAffectorType, mVal)),
                     LinkNamedValues(gTypeNames, kNames));
}

// Callbacks hold a pointer to this object, so they go first. Detaching belongs here and not in the
// base destructor, where a virtual call would no longer reach this class's LeaveSet.
ParticleAffector::~ParticleAffector() {
    StopFollowingProperties();
    Detach();
}

template <auto Member, class Value>
void ParticleAffector::SetSetting(Value value) {
    // Changes one field of a copy and hands over the whole, so that a value from a key gets the
    // same clamping and comparison as one set directly. A life drain of -1 becomes 0, and if 0 was
    // already held nothing is marked.
    ParticleAffectorSettings settings = mSettings;
    settings.*Member = value;
    SetSettings(settings);
}

void ParticleAffector::SetGroupsKey(const Set<Symbol>& names) {
    SetGroupNames(std::vector<Symbol>(names.begin(), names.end()));
}

void ParticleAffector::FollowProperties(PropertySet* properties) {
    // Comes before the null check, so that following null still drops the set followed until now.
    StopFollowingProperties();
    if (!properties)
        return;
    mhProperties = properties->GetHandle();
    using A = ParticleAffector;
    using S = ParticleAffectorSettings;
    namespace K = ParticleKeys;
    properties->AddKeyCallback(K::kAffectorGroups, CreateMethodCallback(this, this, &A::SetGroupsKey));
    properties->AddKeyCallback(K::kAffectorEnabled, CreateMethodCallback(this, this, &A::SetEnabled));
    const struct {
        const Symbol& mKey;
        void (A::*mpSetter)(float);
    } floats[] = {
        {K::kForceStrength, &A::SetSetting<&S::mForceStrength, float>},
        {K::kAttractorStrength, &A::SetSetting<&S::mAttractorStrength, float>},
        {K::kAttractorLifeDrain, &A::SetSetting<&S::mAttractorLifeDrain, float>},
        {K::kAttractorMaxDistance, &A::SetSetting<&S::mAttractorMaxDistance, float>},
    };
    for (const auto& key : floats)
        properties->AddKeyCallback(key.mKey, CreateMethodCallback(this, this, key.mpSetter));
    properties->AddKeyCallback(K::kAffectorType, CreateMethodCallback(this, this, &A::SetTypeKey));
    properties->AddKeyCallback(K::kKillVolumeExtents, CreateMethodCallback(this, this, &A::SetExtentsKey));
    properties->AddKeyCallback(K::kKillVolumeKillInside,
                               CreateMethodCallback(this, this, &A::SetSetting<&S::mbKillInside, bool>));
    properties->AddKeyCallback(K::kColliderBounce,
                               CreateMethodCallback(this, this, &A::SetSetting<&S::mColliderBounce, float>));
    properties->AddKeyCallback(K::kColliderLifeDrain,
                               CreateMethodCallback(this, this, &A::SetSetting<&S::mColliderLifeDrain, float>));
    // Registering alone delivers nothing; this call brings in the current values, and so has to
    // follow the last registration.
    properties->CallAllCallbacks(this);
}

void ParticleAffector::BuildModuleProperties(PropertySet& set) {
    namespace K = ParticleKeys;
    // The defaults come from a fresh settings struct, so the keys and the fields cannot drift
    // apart. The type is wrapped in its enum class because SetTypeKey takes that class, not a
    // plain integer.
    const ParticleAffectorSettings defaults;
    EnumParticleAffectorType type;
    type.mVal = defaults.mType;
    set.SetKeyValue(K::kAffectorGroups, Set<Symbol>());
    set.SetKeyValue(K::kAffectorEnabled, defaults.mbEnabled);
    set.SetKeyValue(K::kAffectorType, type);
    set.SetKeyValue(K::kKillVolumeExtents, defaults.mKillVolumeExtents);
    set.SetKeyValue(K::kAttractorStrength, defaults.mAttractorStrength);
    set.SetKeyValue(K::kAttractorLifeDrain, defaults.mAttractorLifeDrain);
    set.SetKeyValue(K::kColliderBounce, defaults.mColliderBounce);
    set.SetKeyValue(K::kColliderLifeDrain, defaults.mColliderLifeDrain);
    set.SetKeyValue(K::kAttractorMaxDistance, defaults.mAttractorMaxDistance);
    set.SetKeyValue(K::kForceStrength, defaults.mForceStrength);
    set.SetKeyValue(K::kKillVolumeKillInside, defaults.mbKillInside);
}

void ParticleAffector::SetExtentsKey(const Vector3& extents) {
    // The limit is on the squared length, so it stands for a move of 0.0001. A move of 0.00005
    // gives 2.5e-9 and is ignored. The comparison is with the extents held, not with the last ones
    // offered, so small steps add up until they pass the limit.
    if ((extents - mSettings.mKillVolumeExtents).LengthSquared() < kMinExtentsChangeSquared)
        return;
    SetSetting<&ParticleAffectorSettings::mKillVolumeExtents, const Vector3&>(extents);
}

void ParticleAffector::StopFollowingProperties() {
    // The handle may outlive the loaded set, in which case there are no callbacks left to remove.
    if (mhProperties.IsLoaded())
        mhProperties.Get()->RemoveCallbacksOf(this, Symbol());
    mhProperties.Clear();
}

void ParticleAffector::MarkChanged() {
    mbChanged = true;
    // The faces are kept up only for a kill box. Since SetType also comes through here, an
    // affector that turns into a box gets fresh faces before a group can copy them.
    if (mSettings.mType == EnumParticleAffectorType::eParticleAffector_KillBox)
        RefreshKillBoxFaces();
}

void ParticleAffector::RefreshKillBoxFaces() {
    const Vector3& extents = mSettings.mKillVolumeExtents;
    const Vector3 axes[3] = {mWorldTransform.mRot.Rotate(Vector3(extents.x, 0.0f, 0.0f)),
                             mWorldTransform.mRot.Rotate(Vector3(0.0f, extents.y, 0.0f)),
                             mWorldTransform.mRot.Rotate(Vector3(0.0f, 0.0f, extents.z))};
    Vector3 corners[8];
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = mWorldTransform.mTrans + axes[0] * kCornerSigns[i][0] + axes[1] * kCornerSigns[i][1] +
                     axes[2] * kCornerSigns[i][2];
    // A particle counts against a plane on its positive side. For half extents of 0.5 at the
    // origin, the top face has normal (0, 1, 0) and distance -0.5, positive above the box. Killing
    // inside flips it to (0, -1, 0) and 0.5, positive below that face, where the centre gives 0.5.
    const float sign = mSettings.mbKillInside ? -1.0f : 1.0f;
    for (int32_t face = 0; face < kKillBoxFaceCount; ++face) {
        const Vector3& a = corners[kBoxFaces[face][0]];
        const Vector3 normal =
            (corners[kBoxFaces[face][1]] - a).Cross(corners[kBoxFaces[face][3]] - a).Normalized() * sign;
        mKillBoxFaces[size_t(face)] = {normal.x, normal.y, normal.z, -normal.Dot(a)};
    }
}

void ParticleAffector::JoinSet(SceneParticleSet& set) {
    set.AddAffector(this);
    JoinGroups(set);
    // The placement may date from before the affector joined, so the next Update reads the node
    // again.
    mbTransformChanged = true;
    MarkChanged();
}

void ParticleAffector::LeaveSet(SceneParticleSet& set) {
    LeaveGroups(set);
    set.RemoveAffector(this);
}

void ParticleAffector::JoinGroups(SceneParticleSet& set) {
    for (const Symbol& name : mGroupNames)
        if (ParticleAffectorGroup* const group = set.FindAffectorGroup(name, true))
            group->AddAffector(this);
}

void ParticleAffector::LeaveGroups(SceneParticleSet& set) {
    // Looks groups up without making them. It walks the current names, so it has to run before
    // mGroupNames changes.
    for (const Symbol& name : mGroupNames)
        if (ParticleAffectorGroup* const group = set.FindAffectorGroup(name, false))
            group->RemoveAffector(this);
}

void ParticleAffector::SetGroupNames(const std::vector<Symbol>& names) {
    SceneParticleSet* const set = GetParticleSet();
    if (set)
        LeaveGroups(*set);
    // Repeated names are dropped because a group does not check for a member it already has: with
    // {a, b, a} a force would count twice in a. No change mark is needed here, as adding and
    // removing make the groups dirty themselves.
    mGroupNames.clear();
    for (const Symbol& name : names)
        if (std::find(mGroupNames.begin(), mGroupNames.end(), name) == mGroupNames.end())
            mGroupNames.push_back(name);
    if (set)
        JoinGroups(*set);
}

void ParticleAffector::Update() {
    if (mbTransformChanged) {
        if (Node* const node = GetNode()) {
            mWorldTransform = node->GetGlobalTransform();
            mWorldDirection = mWorldTransform.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
        }
        // Cleared even without a node; the last placement then stays in use.
        mbTransformChanged = false;
        MarkChanged();
    }
    SceneParticleSet* const set = GetParticleSet();
    // Without a set mbChanged stays true, so the change is not lost and is passed on once there is
    // a set.
    if (!mbChanged || !set)
        return;
    for (const Symbol& name : mGroupNames)
        if (ParticleAffectorGroup* const group = set->FindAffectorGroup(name, false))
            group->MarkDirty();
    mbChanged = false;
}

void ParticleAffector::SetSettings(const ParticleAffectorSettings& settings) {
    // Clamped before the comparison, so that a negative drain does not look like a change from a
    // held 0.
    ParticleAffectorSettings kept = settings;
    kept.mAttractorLifeDrain = std::max(kept.mAttractorLifeDrain, 0.0f);
    kept.mColliderLifeDrain = std::max(kept.mColliderLifeDrain, 0.0f);
    if (ReplaceValue(mSettings, kept))
        MarkChanged();
}

void ParticleAffector::SetType(int32_t type) {
    if (ReplaceValue(mSettings.mType, type))
        MarkChanged();
}

void ParticleAffector::SetEnabled(bool bEnabled) {
    if (ReplaceValue(mSettings.mbEnabled, bEnabled))
        MarkChanged();
}
