#include "GameEngine/animation/procedural/ProceduralServices.h"

#include "GameEngine/animation/procedural/IKTreeSkeleton.h"
#include "GameEngine/animation/procedural/InverseKinematics.h"
#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/chores/SkeletonIKObject.h"
#include "GameEngine/core/Service.h"

namespace {

class TreeSkeletonFactory final : public IKSkeletonFactory {
public:
    IKSkeleton* CreateIKSkeleton() override { return IKTreeSkeleton::Create(); }
};

TreeSkeletonFactory gTreeSkeletons;

} // namespace

void InstallProceduralServices() { Service<IKSkeletonFactory>::Install(gTreeSkeletons); }

void RemoveProceduralServices() { Service<IKSkeletonFactory>::Remove(gTreeSkeletons); }

void WriteProceduralModuleFiles(ResourceConcreteLocation& location) {
    Procedural_LookAt::CreateModuleProperties(location);
    InverseKinematics::CreateModuleProperties(location);
    InverseKinematicsAttach::CreateModuleProperties(location);
}
