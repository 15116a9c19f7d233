/*
 * Supplies three small service implementations for the animation and chore layers: one makes
 * tree-based IK skeletons, one makes ready-initialised blocking values, and one overrides the
 * constraint weight of the look-at values in a mixer. Each lives as a single file-scope object,
 * and the install function registers it under its abstract interface, so callers reach it through
 * Service without knowing the procedural types. Removal takes the same objects back in the
 * opposite order. Writing the module files is a separate job that uses none of these objects.
 */
#include "GameEngine/animation/procedural/ProceduralServices.h"

#include "GameEngine/animation/procedural/BlockingValue.h"
#include "GameEngine/animation/procedural/IKTreeSkeleton.h"
#include "GameEngine/animation/procedural/InverseKinematics.h"
#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/chores/ChoreBlockingFactory.h"
#include "GameEngine/chores/LookAtConstraintService.h"
#include "GameEngine/chores/SkeletonIKObject.h"
#include "GameEngine/core/Service.h"

#include <initializer_list>
#include <memory>

namespace {

class TreeSkeletonFactory final : public IKSkeletonFactory {
public:
    IKSkeleton* CreateIKSkeleton() override { return IKTreeSkeleton::Create(); }
};

class BlockingValueFactory final : public ChoreBlockingFactory {
public:
    // The caller owns the returned value. The references are passed on to Init as pointers, and
    // only the attachment may be null.
    std::unique_ptr<AnimationValueInterfaceBase> CreateBlockingValue(const String& agentName,
                                                                     AnimationValueInterfaceBase& value,
                                                                     AnimationValueInterfaceBase& blockingTransform,
                                                                     AnimationValueInterfaceBase* attachment,
                                                                     PlaybackController& controller) override {
        std::unique_ptr<BlockingValue> blocking(new BlockingValue);
        if (!blocking)
            return nullptr;
        blocking->Init(agentName, &value, &blockingTransform, attachment, &controller);
        blocking->SetFlagBits(AnimationValueInterfaceBase::kFlagRuntime);
        return blocking;
    }
};

class LookAtConstraints final : public LookAtConstraintService {
public:
    // Walks the active list and then the inactive one, so values that are not playing at the
    // moment get the weight too. Entries of other types, or with no value, fail the cast and are
    // passed over. Two look-ats in the active list and one in the inactive list return 3; a mixer
    // without any returns 0.
    int32_t SetConstraintOverride(AnimationMixerBase& mixer, float weight) override {
        int32_t count = 0;
        for (const AnimationMixerValueList* list : {&mixer.GetActiveList(), &mixer.GetInactiveList()}) {
            for (AnimationMixerValueInfo* entry = list->mpHead; entry; entry = entry->mpNext) {
                auto* const lookAt = dynamic_cast<Procedural_LookAt_Value*>(entry->mpValue);
                if (!lookAt)
                    continue;
                lookAt->SetConstraintOverrideWeight(weight);
                ++count;
            }
        }
        return count;
    }
};

// Install and Remove must be given the same objects, so they are kept at file scope rather than
// made inside the install function.
TreeSkeletonFactory gTreeSkeletons;
BlockingValueFactory gBlockingValues;
LookAtConstraints gLookAtConstraints;

} // namespace

void InstallProceduralServices() {
    Service<IKSkeletonFactory>::Install(gTreeSkeletons);
    Service<ChoreBlockingFactory>::Install(gBlockingValues);
    Service<LookAtConstraintService>::Install(gLookAtConstraints);
}

void RemoveProceduralServices() {
    Service<LookAtConstraintService>::Remove(gLookAtConstraints);
    Service<ChoreBlockingFactory>::Remove(gBlockingValues);
    Service<IKSkeletonFactory>::Remove(gTreeSkeletons);
}

void WriteProceduralModuleFiles(ResourceConcreteLocation& location) {
    Procedural_LookAt::CreateModuleProperties(location);
    InverseKinematics::CreateModuleProperties(location);
    InverseKinematicsAttach::CreateModuleProperties(location);
}
