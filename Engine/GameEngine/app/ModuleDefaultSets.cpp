#include "GameEngine/app/ModuleDefaultSets.h"

#include "GameEngine/acting/LipSync.h"
#include "GameEngine/acting/LipSync2.h"
#include "GameEngine/acting/Style.h"
#include "GameEngine/animation/procedural/ProceduralServices.h"
#include "GameEngine/animation/procedural/WalkAnimatorDefaults.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/DlgScriptSupport.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/resources/ResourceConcreteLocation_Memory.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/services/EngineMounts.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/soundmodules/SoundModulesServices.h"

namespace {

// The location in memory that holds the built sets, mounted into "<>"
// below every location a game maps, so that any file of the game wins.
constexpr const char* kBuiltSetsLocation = "<ModuleDefaults>/";
constexpr int32_t kBuiltSetsPriority = -0x7fffffff;

} // namespace

void ModuleDefaultSets::BuildAll(ResourceConcreteLocation& location) {
    const Ptr<ResourceConcreteLocation> held(&location);
    AgentModules::WriteDefaultFiles(held);
    InstallWalkAnimatorDefaults(location);
    WriteProceduralModuleFiles(location);
    Style::CreateModuleProperties(held);
    LipSync::CreateModuleProperties(held);
    Animation::CreateModuleProperties(location);
    CreateSoundModuleProperties(held);
    SaveDefaultPropertySet(held, SoundKeys::FileText::kSoundData, &SoundData::BuildModuleProperties);
    CreateChoicePresentationModuleFile(location);
    DialogUI::CreateChoiceModuleFile(location);
    CreateDlgPropertyModuleFiles(location);
}

void ModuleDefaultSets::Register() {
    if (const Ptr<ResourceConcreteLocation> settings = EngineMounts::FindProjectSettings()) {
        BuildAll(*settings);
        LipSync2::CreateProjectProperties(settings);
    }
    const Ptr<ResourceConcreteLocation_Memory> built =
        ResourceConcreteLocation_Memory::FindOrCreate(Symbol(kBuiltSetsLocation));
    const Ptr<ResourceLogicalLocation> master = GetMasterLocation();
    if (!built || !master)
        return;
    built->SetDataOnly(true);
    built->Clear();
    // Mounted before the builders run: a set built earlier is a parent a
    // later one finds, as a game's file is.
    const Symbol mount(kBuiltSetsLocation);
    master->RemoveChild(mount, Ptr<ResourceLogicalLocation>(built.Get()));
    master->AddChild(mount, kBuiltSetsPriority, built.Get());
    BuildAll(*built);
    // The builders looked up sets (parents, a common set) that a game may
    // still write: those look-ups are not remembered as failures.
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
        cache->ResetFailedLoads();
}

void ModuleDefaultSets::Release() {
    const Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::Find(Symbol(kBuiltSetsLocation));
    auto* const built = dynamic_cast<ResourceConcreteLocation_Memory*>(found.Get());
    if (!built)
        return;
    if (const Ptr<ResourceLogicalLocation> master = GetMasterLocation())
        master->RemoveChild(Symbol(kBuiltSetsLocation), Ptr<ResourceLogicalLocation>(built));
    built->Clear();
}
