/*
 * Walks an animation's values once and passes each to the playing target, as it is or in a changed
 * form. Bone values without a mixer are gathered into one compound, which is handed over after the
 * walk; location values whose agent names map to other names go as renamed clones; the rest go
 * straight through. The controller is kept alive and made to hold the animation's record before
 * the first value moves.
 */
#include "GameEngine/animation/values/AnimationInstancing.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/playback/PlaybackController.h"

#include <vector>

namespace {

using InstancedValue = AnimationValueInterfaceBase;

// A reference and a lock on a resource's record: it stays loaded.
class ResourceHold final : public PlaybackHold {
public:
    explicit ResourceHold(HandleObjectInfo& info) : mInfo(info) {
        mInfo.ModifyRefCount(1);
        mInfo.ModifyLockCount(1);
    }
    // Releases in the reverse order of the constructor, so the lock is held only while the
    // reference is.
    ~ResourceHold() override {
        mInfo.ModifyLockCount(-1);
        mInfo.ModifyRefCount(-1);
    }
    ResourceHold(const ResourceHold&) = delete;
    ResourceHold& operator=(const ResourceHold&) = delete;

    // Two holds are equal when they refer to the same record object; a hold of another class fails
    // the cast and compares unequal.
    bool HoldsSameAs(const PlaybackHold& other) const override {
        const auto* const resource = dynamic_cast<const ResourceHold*>(&other);
        return resource && &resource->mInfo == &mInfo;
    }

private:
    HandleObjectInfo& mInfo;
};

// A keyframed value's samples, when the value keys locations: the sample
// access of the value and where each location keeps its attachment agent.
struct LocationKeys {
    KeyframedValueInterface* mpKeys = nullptr;
    uint32_t mAgentOffset = 0;

    // Plain address arithmetic on the sample, valid only with the offset FindLocationKeys took
    // from the value type after checking that the member is a String.
    String& AgentOf(int32_t sample) const {
        return *reinterpret_cast<String*>(static_cast<uint8_t*>(mpKeys->GetSampleValue(sample)) + mAgentOffset);
    }
};

// Only keyframed values of locations (whose "mAttachmentAgent" is a String)
// answer; null keys otherwise.
LocationKeys FindLocationKeys(InstancedValue& value) {
    static const Symbol kLocation("LocationInfo");
    MetaClassDescription* const valueType = value.GetValueType();
    MetaClassDescription* const type = value.GetMetaClassDescription();
    if (!valueType || !type || valueType->GetTypeSymbol() != kLocation)
        return {};
    const MetaMemberDescription* const agent = valueType->FindMember("mAttachmentAgent");
    if (!agent || agent->mpMemberDesc != GetMetaClassDescription<String>())
        return {};
    // The cast goes through the class description because the value's concrete class is known only
    // at run time; a value that is not keyframed gives null and is handled as an ordinary value.
    auto* const keys = static_cast<KeyframedValueInterface*>(
        type->CastToBase(value.GetObjectPointer(), GetMetaClassDescription<KeyframedValueInterface>()));
    if (!keys || keys->GetNumSamples() <= 0)
        return {};
    return {keys, agent->mOffset};
}

class Instancer {
public:
    // Both pointers of the record are dereferenced here, so InstanceAnimation must have checked
    // them first.
    Instancer(Animation& animation, const AnimationInstancing& record)
        : mAnimation(animation), mTarget(*record.mpTarget), mController(*record.mpController),
          mbNoMovement((record.mOptions & AnimationInstancing::kOptionNoMovement) != 0) {}

    void Run() {
        for (uint32_t i = 0; i < mAnimation.GetValueCount(); ++i)
            Hand(*mAnimation.GetValue(i));
        // Handed over last, because bones may stand anywhere in the list and the pose is complete
        // only after the walk.
        if (mpCompound)
            GiveOwned(mpCompound);
    }

private:
    void Hand(InstancedValue& value) {
        if ((mController.GetFlags() & PlaybackController::kFlagNoPose) && value.IsConstant())
            return;
        if (mbNoMovement &&
            (value.GetKind() == InstancedValue::eKindNodeTransform || value.TestFlags(InstancedValue::kFlagAgentNames)))
            return;
        // Must come before the general hand-over: a bone that already has a mixer falls through
        // and reaches the target as a single value.
        if (value.GetKind() == InstancedValue::eKindSkeletonBone && !value.GetMixer()) {
            GatherBone(value);
            return;
        }
        if (value.TestFlags(InstancedValue::kFlagAgentNames)) {
            if (const LocationKeys keys = FindLocationKeys(value); keys.mpKeys) {
                HandLocations(value, keys);
                return;
            }
        }
        mTarget.TakeValue(value, mController);
    }

    void GatherBone(InstancedValue& bone) {
        static const Symbol kPoseName("SkeletonPose");
        static const Symbol kRoot("root");
        if (!mpCompound && !mbNoCompound) {
            mpCompound = mTarget.NewSkeletonPoseCompound();
            // Remembers a null answer, so the target is asked for a compound only once per run
            // rather than once per bone.
            mbNoCompound = !mpCompound;
            if (mpCompound) {
                mpCompound->SetName(kPoseName);
                mpCompound->SetKind(InstancedValue::eKindSkeletonPose);
                mpCompound->SetFlagBits(InstancedValue::kFlagRuntime);
            }
        }
        if (mpCompound)
            mTarget.AddToSkeletonPoseCompound(*mpCompound, bone, 1.0f);
        // The root bone also goes out as a separate clone, even when there is no compound; its own
        // kind tells it apart from the bone.
        if (bone.GetName() != kRoot)
            return;
        if (std::unique_ptr<InstancedValue> clone = bone.Clone()) {
            clone->SetKind(InstancedValue::eKindRootClone);
            clone->SetFlagBits(InstancedValue::kFlagRuntime);
            GiveOwned(clone);
        }
    }

    // The value itself when every agent name maps to itself; else a clone
    // with the mapped names.
    void HandLocations(InstancedValue& value, const LocationKeys& keys) {
        const int32_t count = keys.mpKeys->GetNumSamples();
        int32_t firstChanged = 0;
        std::vector<String> mapped;
        mapped.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i)
            mapped.push_back(mTarget.MapAgentName(keys.AgentOf(i)));
        // Stops at the first name that changes: with A, B mapped to A, C it ends at 1, below the
        // count of 2, so a clone is needed. Reaching the count means the listed value can be
        // shared unchanged.
        while (firstChanged < count && Symbol(mapped[size_t(firstChanged)]) == Symbol(keys.AgentOf(firstChanged)))
            ++firstChanged;
        if (firstChanged == count) {
            mTarget.TakeValue(value, mController);
            return;
        }
        std::unique_ptr<InstancedValue> clone = value.Clone();
        const LocationKeys cloneKeys = clone ? FindLocationKeys(*clone) : LocationKeys{};
        // The mapped names are written by sample index, so a clone with another sample count
        // cannot take them; nothing is handed over then.
        if (!cloneKeys.mpKeys || cloneKeys.mpKeys->GetNumSamples() != count)
            return;
        clone->SetFlagBits(InstancedValue::kFlagRuntime);
        // Only the clone is renamed; the animation's own samples keep their names for other agents
        // that play it.
        for (int32_t i = 0; i < count; ++i)
            cloneKeys.AgentOf(i) = mapped[size_t(i)];
        GiveOwned(clone);
    }

    void GiveOwned(std::unique_ptr<InstancedValue>& value) {
        mTarget.TakeOwnedValue(value, mController);
        // Destroys a value the target refused; one it kept has been moved out, which leaves
        // nothing to destroy.
        value.reset();
    }

    Animation& mAnimation;
    AnimationInstancingTarget& mTarget;
    PlaybackController& mController;
    const bool mbNoMovement;
    std::unique_ptr<InstancedValue> mpCompound;
    bool mbNoCompound = false;
};

} // namespace

void HoldPlayedResource(PlaybackController& controller, HandleObjectInfo& resource) {
    controller.HoldResource(std::make_unique<ResourceHold>(resource));
}

int32_t InstanceAnimation(Animation& animation, const AnimationInstancing& record) {
    if (!record.mpTarget || !record.mpController)
        return eMetaOp_Fail;
    // The controller lives, and holds the animation's resource, while the
    // values reach the target.
    const Ptr<PlaybackController> controller(record.mpController);
    // An animation not loaded under a record has nothing to hold and is still instanced.
    if (HandleObjectInfo* const info = animation.GetHandleObjectInfo())
        HoldPlayedResource(*controller, *info);
    Instancer(animation, record).Run();
    // Success means the values were offered; the target's refusals do not change the answer.
    return eMetaOp_Succeed;
}
