/*
 * Turns the lights a group offers around a bounding sphere into the sorted result that batches
 * read. The owner builds the bounds, then calls Gather, which places the sphere, has the group
 * fill the scratch collection, hands candidates out to key slots or further lights, and copies the
 * rest across. Gather leaves needs-gather as it finds it, so the owner has to call MarkGathered
 * afterwards or it will gather again. Light pointers are plain and not owned, which is why leaving
 * or losing a group drops them all.
 */
#include "GameEngine/render/objects/LightGroupInstance.h"

#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/LightParameterBuffer.h"

#include <algorithm>
#include <iterator>

namespace {

// Every caller of the parameter buffers passes usage 1.
constexpr int32_t kParameterBufferUsage = 1;

} // namespace

// Bounds, group, dirty word, parameter buffers and feature words survive a reset.
void LightGroupInstance::Reset() {
    for (KeyLight& slot : mKeyLights)
        slot = KeyLight();
    mFurtherLights.clear();
    mDirectionalLights.clear();
    mpLocalAmbient = nullptr;
    mpShadowLight = nullptr;
    mpLightmapSpecular = nullptr;
    mbNeedsGather = true;
}

// Joining the group it is already in still removes, resets and adds again, which forces a fresh
// gather.
void LightGroupInstance::AttachToGroup(LightGroup* group) {
    if (mpGroup) {
        mpGroup->RemoveInstance(this);
        Reset();
    }
    mpGroup = group;
    if (mpGroup)
        mpGroup->AddInstance(this);
}

void LightGroupInstance::CopyFrom(const LightGroupInstance& other) {
    // Membership moves without the reset of AttachToGroup: the gathered
    // lights are copied below.
    if (mpGroup != other.mpGroup) {
        // The old group must be left while mpGroup still names it.
        if (mpGroup)
            mpGroup->RemoveInstance(this);
        mpGroup = other.mpGroup;
        if (mpGroup)
            mpGroup->AddInstance(this);
    }
    std::copy(std::begin(other.mKeyLights), std::end(other.mKeyLights), std::begin(mKeyLights));
    mFurtherLights = other.mFurtherLights;
    mDirectionalLights = other.mDirectionalLights;
    mpLocalAmbient = other.mpLocalAmbient;
    mpShadowLight = other.mpShadowLight;
    mpLightmapSpecular = other.mpLightmapSpecular;
    mGroupName = other.mGroupName;
    mSphereCentre = other.mSphereCentre;
    mSphereRadius = other.mSphereRadius;
    mBoxMin = other.mBoxMin;
    mBoxMax = other.mBoxMax;
    mDirtyFlags = other.mDirtyFlags;
    // The buffers are shared from here on but the feature words are separate copies: a write into
    // a buffer shows in both instances, a changed word in one.
    for (int32_t index = 0; index < kParameterBufferCount; ++index) {
        mpParameterBuffers[index] = other.mpParameterBuffers[index];
        mFeatureWords[index] = other.mFeatureWords[index];
    }
    mbNeedsGather = other.mbNeedsGather;
    mbToonOrdering = other.mbToonOrdering;
}

// With mpGroup cleared, the destructor's detach finds no group and never calls into the destroyed
// one.
void LightGroupInstance::OnGroupDestroyed() {
    mpGroup = nullptr;
    Reset();
}

void LightGroupInstance::MarkGathered() {
    mDirtyFlags |= kGatheredDirtyFlag;
    mbNeedsGather = false;
}

// Reading clears: a second call returns 0 until MarkGathered runs again.
uint32_t LightGroupInstance::TakeDirtyFlags() {
    const uint32_t flags = mDirtyFlags;
    mDirtyFlags = 0;
    return flags;
}

// An empty box rather than a zero one: a zero box would always reach the
// origin of the owner's frame.
void LightGroupInstance::ClearBounds() {
    mBoxMin = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    mBoxMax = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    mSphereCentre = Vector3(0.0f, 0.0f, 0.0f);
    mSphereRadius = 0.0f;
    mbToonOrdering = false;
}

void LightGroupInstance::ExtendSphere(const Sphere& sphere) {
    Sphere merged;
    merged.mCenter = mSphereCentre;
    merged.mRadius = mSphereRadius;
    merged.Merge(sphere);
    mSphereCentre = merged.mCenter;
    mSphereRadius = merged.mRadius;
}

// Sizing happens once, at creation; a buffer put in by SetParameterBuffer comes back as it is. The
// index must be 0 or 1.
K3EffectParameterBuffer* LightGroupInstance::EnsureParameterBuffer(int32_t index) {
    Ptr<K3EffectParameterBuffer>& buffer = mpParameterBuffers[index];
    if (!buffer) {
        buffer = new K3EffectParameterBuffer();
        if (buffer)
            buffer->SetSize(kLightBlockFloats, kParameterBufferUsage);
    }
    return buffer.Get();
}

void LightGroupInstance::ExtendBox(const Vector3& boxMin, const Vector3& boxMax) {
    mBoxMin = Vector3(std::min(mBoxMin.x, boxMin.x), std::min(mBoxMin.y, boxMin.y), std::min(mBoxMin.z, boxMin.z));
    mBoxMax = Vector3(std::max(mBoxMax.x, boxMax.x), std::max(mBoxMax.y, boxMax.y), std::max(mBoxMax.z, boxMax.z));
}

// Relies on FillKeySlots packing the slots from 0 and clearing the tail, since the first empty
// slot ends the count.
int32_t LightGroupInstance::GetKeyLightCount() const {
    int32_t count = 0;
    while (count < kKeyLightCount && mKeyLights[count].mpLight)
        ++count;
    return count;
}

void LightGroupInstance::Gather(const Transform& transform, float radiusScale) {
    if (!mpGroup) {
        Reset();
        return;
    }
    // The transform places the centre alone. Any scale has to come through radiusScale: radius 2
    // with scale 1.5 searches 3 units.
    const Vector3 point = transform.TransformPoint(mSphereCentre);
    const float radius = mSphereRadius * radiusScale;
    // Slot 0 still holds the light of the previous gather here, so this call has to come before
    // FillKeySlots.
    mpGroup->CollectLightCandidates(point, radius, mKeyLights[0].mpLight,
                                    RenderDevice::GetRenderPrefs().mbLegacyLightLimits, mCollection);
    // Cleared before FillKeySlots, which appends demoted candidates; the simple lights then follow
    // them.
    mFurtherLights.clear();
    FillKeySlots();
    for (const LightCandidate& entry : mCollection.mSimple)
        mFurtherLights.push_back(entry.mpLight);
    mDirectionalLights.clear();
    for (const LightCandidate& entry : mCollection.mDirectional)
        mDirectionalLights.push_back(entry.mpLight);
    mpLocalAmbient = mCollection.mpLocalAmbient;
    mpShadowLight = mCollection.mpShadowLight;
    mpLightmapSpecular = mCollection.mpLightmapSpecular;
}

// The fourth slot fades as the candidate after it comes close: weight
// (I - I2) / (N - I2), N the importance before it when of the same kind.
// A candidate that ties the next one is demoted to the further lights.
void LightGroupInstance::FillKeySlots() {
    // Example for the last slot: importance 10 before it, 6 in it and 4 after it, all of one kind,
    // gives (6 - 4) / (10 - 4) = 0.33.
    const std::vector<LightCandidate>& candidates = mCollection.mCandidates;
    float previousImportance = 100000.0f;
    bool bPreviousKey = true;
    int32_t count = 0;
    size_t next = 0;
    while (next < candidates.size() && count < kKeyLightCount) {
        const LightCandidate& entry = candidates[next++];
        float weight = 1.0f;
        if (count == kKeyLightCount - 1 && next < candidates.size() &&
            candidates[next].mbKeyLight == entry.mbKeyLight) {
            const float following = candidates[next].mValue;
            // Across kinds the previous importance is no measure, so the ceiling sits just above
            // the entry's own: 6 followed by 4 gives 2 / 2.1 = 0.95.
            const float ceiling = bPreviousKey == entry.mbKeyLight ? previousImportance : entry.mValue + 0.1f;
            // Avoids dividing by zero: when the previous, current and next importance are equal,
            // the weight stays 1.
            if (ceiling - following > 0.0f)
                weight = std::min(weight, (entry.mValue - following) / (ceiling - following));
        }
        if (weight > kMinKeyWeight)
            mKeyLights[count++] = {entry.mpLight, std::min(weight, 1.0f)};
        else
            mFurtherLights.push_back(entry.mpLight);
        // Updated for a demoted entry too. With 10, 6, 6, 4 the first 6 gets weight 0, then the
        // second is measured against 6 and gets 1.
        previousImportance = entry.mValue;
        bPreviousKey = entry.mbKeyLight;
    }
    for (; next < candidates.size(); ++next)
        mFurtherLights.push_back(candidates[next].mpLight);
    OrderKeySlots(count);
    // Wipes lights left over from an earlier, fuller gather.
    for (int32_t slot = count; slot < kKeyLightCount; ++slot)
        mKeyLights[slot] = KeyLight();
}

// Weights travel with their lights, so a faded one may leave the last slot. Toon ordering may also
// move the primary out of slot 0. Ties keep their gathered order.
void LightGroupInstance::OrderKeySlots(int32_t count) {
    if (mbToonOrdering && count > 1) {
        std::stable_sort(mKeyLights, mKeyLights + count, [](const KeyLight& a, const KeyLight& b) {
            return a.mpLight->GetToonPriority() > b.mpLight->GetToonPriority();
        });
    } else if (count > 2) {
        // Slot 0 keeps the primary light; the others by their agent's name.
        std::stable_sort(mKeyLights + 1, mKeyLights + count, [](const KeyLight& a, const KeyLight& b) {
            return a.mpLight->GetName().GetCRC() < b.mpLight->GetName().GetCRC();
        });
    }
}
