#include "GameEngine/animation/procedural/ProceduralServices.h"

#include "GameEngine/animation/procedural/BlockingValue.h"
#include "GameEngine/animation/procedural/IKTreeSkeleton.h"
#include "GameEngine/animation/procedural/InverseKinematics.h"
#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/chores/ChoreBlockingFactory.h"
#include "GameEngine/chores/SkeletonIKObject.h"
#include "GameEngine/core/Service.h"

#include <memory>

namespace {

class TreeSkeletonFactory final : public IKSkeletonFactory {
public:
    IKSkeleton* CreateIKSkeleton() override { return IKTreeSkeleton::Create(); }
};

class BlockingValueFactory final : public ChoreBlockingFactory {
public:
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

TreeSkeletonFactory gTreeSkeletons;
BlockingValueFactory gBlockingValues;

} // namespace

void InstallProceduralServices() {
    Service<IKSkeletonFactory>::Install(gTreeSkeletons);
    Service<ChoreBlockingFactory>::Install(gBlockingValues);
}

void RemoveProceduralServices() {
    Service<ChoreBlockingFactory>::Remove(gBlockingValues);
    Service<IKSkeletonFactory>::Remove(gTreeSkeletons);
}

void WriteProceduralModuleFiles(ResourceConcreteLocation& location) {
    Procedural_LookAt::CreateModuleProperties(location);
    InverseKinematics::CreateModuleProperties(location);
    InverseKinematicsAttach::CreateModuleProperties(location);
}
