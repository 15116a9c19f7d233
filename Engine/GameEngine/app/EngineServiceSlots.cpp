/*
 * Collects the state of the engine's service slots into one list, so that a caller can look over
 * them together. Each slot is identified by its service type, and the type is a template argument,
 * so the list is fixed when the code is built and not discovered at run time. The code only asks
 * for states and installs or removes nothing itself. The headers of many folders meet here because
 * the service types are declared beside the code that uses them.
 */
#include "GameEngine/app/EngineServiceSlots.h"

#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/acting/LegacyDialogService.h"
#include "GameEngine/animation/values/LocationSceneService.h"
#include "GameEngine/audio/SoundChoreService.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/chores/AgentStyleService.h"
#include "GameEngine/chores/ChoreBlockingFactory.h"
#include "GameEngine/chores/LookAtConstraintService.h"
#include "GameEngine/chores/SkeletonIKObject.h"
#include "GameEngine/animation/values/PathBlockingSceneService.h"
#include "GameEngine/animation/values/SkeletonInstanceFactory.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/content/ContentServices.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/language/LanguageServices.h"
#include "GameEngine/language/SubtitleServices.h"
#include "GameEngine/language/VoiceLinePlayback.h"
#include "GameEngine/particles/ParticleAgentPositionService.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/particles/ParticleSceneService.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/CameraSetupService.h"
#include "GameEngine/render/core/EffectTextureService.h"
#include "GameEngine/render/core/OverlayInstanceService.h"
#include "GameEngine/render/core/RenderFrameStepService.h"
#include "GameEngine/render/core/RenderPreferenceService.h"
#include "GameEngine/render/core/RenderTargetTextureService.h"
#include "GameEngine/render/core/TextureUploadService.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/OverlayChoreService.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/objects/TextDialogService.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/scene/AgentAnimationService.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/SceneServices.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/services/EngineMounts.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/GameWindowServices.h"
#include "GameEngine/services/InputDeviceService.h"
#include "GameEngine/services/ViewSizeService.h"

// Builds a new vector on each call and hands it to the caller; nothing is cached here. To compare
// the slots at two moments, such as before start-up and after shutdown, call it at both. A service
// type missing from the list still compiles and is simply absent from the result, so a new service
// needs its header included above and an entry below. Listing a type twice would give two entries,
// as nothing filters duplicates.
std::vector<ServiceSlotState> GetEngineServiceSlots() {
    // A braced list is evaluated from left to right, so the result follows the written order: the
    // core slots take positions 0 to 3, the meta slots 4 to 6 and the containers slot 7. An entry
    // inserted in the middle moves all later positions, so callers should not rely on an index.
    // The group comments do not always name the folder of the header: ParticleAgentPositionService
    // stands under scene, though its header is in the particles folder. The vector copies its
    // elements from the list, so the state type must stay copyable.
    return {
        // core
        GetServiceSlotState<CallbackScriptService>(),
        GetServiceSlotState<FramePauseService>(),
        GetServiceSlotState<HandleLoadService>(),
        GetServiceSlotState<RenderingThreadService>(),
        // meta
        GetServiceSlotState<MetaStoredLayoutService>(),
        GetServiceSlotState<MetaContainerService>(),
        GetServiceSlotState<VersionInfoFileService>(),
        // containers
        GetServiceSlotState<ContainerScriptService>(),
        // resources
        GetServiceSlotState<ResourceHandleService>(),
        // handles
        GetServiceSlotState<HandleAsyncLoadService>(),
        GetServiceSlotState<ObjectCacheMeters>(),
        GetServiceSlotState<ObjectCacheRenderService>(),
        GetServiceSlotState<ObjectCacheScriptService>(),
        // properties
        GetServiceSlotState<PropertyScriptService>(),
        // script
        GetServiceSlotState<ScriptAgentService>(),
        GetServiceSlotState<ScriptCursorService>(),
        GetServiceSlotState<ScriptInputService>(),
        GetServiceSlotState<ScriptApplicationService>(),
        GetServiceSlotState<ScriptReloadService>(),
        GetServiceSlotState<ScriptDlgWaitService>(),
        GetServiceSlotState<ScriptLegacyDialogWaitService>(),
        // content
        GetServiceSlotState<PatchSetPreferencesService>(),
        GetServiceSlotState<CurrentSaveService>(),
        GetServiceSlotState<GameFolderService>(),
        GetServiceSlotState<ContentSoundService>(),
        // services
        GetServiceSlotState<PreferencesSceneService>(),
        GetServiceSlotState<GamePauseService>(),
        GetServiceSlotState<UserSpaceService>(),
        GetServiceSlotState<ViewSizeService>(),
        GetServiceSlotState<WindowDeviceService>(),
        GetServiceSlotState<GameInputService>(),
        GetServiceSlotState<InputDeviceService>(),
        GetServiceSlotState<GameWindowSceneService>(),
        GetServiceSlotState<PlaybackSceneClock>(),
        // audio
        GetServiceSlotState<SoundSceneService>(),
        GetServiceSlotState<SoundChoreService>(),
        // particles
        GetServiceSlotState<ParticleSceneService>(),
        // render/core
        GetServiceSlotState<TextureUploadService>(),
        GetServiceSlotState<RenderPreferenceService>(),
        GetServiceSlotState<EffectTextureService>(),
        GetServiceSlotState<CameraSetupService>(),
        GetServiceSlotState<BuiltInTextureService>(),
        GetServiceSlotState<RenderTargetTextureService>(),
        GetServiceSlotState<RenderTargetSurfaceService>(),
        GetServiceSlotState<OverlayInstanceService>(),
        GetServiceSlotState<RenderFrameStepService>(),
        // render/objects
        GetServiceSlotState<ChoreHandleTypeService>(),
        GetServiceSlotState<DialogHandleTypeService>(),
        GetServiceSlotState<RenderObjectSceneService>(),
        GetServiceSlotState<MaterialRenderTextureService>(),
        GetServiceSlotState<RenderSkeletonService>(),
        GetServiceSlotState<TextDialogService>(),
        GetServiceSlotState<OverlayChoreService>(),
        // scene
        GetServiceSlotState<SceneDialogService>(),
        GetServiceSlotState<SceneActingService>(),
        GetServiceSlotState<SceneFrameService>(),
        GetServiceSlotState<ParticleAgentPositionService>(),
        GetServiceSlotState<AgentAnimationService>(),
        GetServiceSlotState<IKSkeletonFactory>(),
        GetServiceSlotState<ChoreBlockingFactory>(),
        GetServiceSlotState<NavCamTrackService>(),
        GetServiceSlotState<WalkAnimationService>(),
        // chores
        GetServiceSlotState<AgentStyleService>(),
        GetServiceSlotState<LookAtConstraintService>(),
        // acting
        GetServiceSlotState<ActorAgentService>(),
        GetServiceSlotState<LegacyDialogService>(),
        // animation/values
        GetServiceSlotState<LocationSceneService>(),
        GetServiceSlotState<PathBlockingSceneService>(),
        GetServiceSlotState<SkeletonInstanceFactory>(),
        // language
        GetServiceSlotState<VoiceLineLipSyncService>(),
        GetServiceSlotState<VoiceLineHost>(),
        GetServiceSlotState<LanguageActingService>(),
        GetServiceSlotState<LanguageDialogService>(),
        GetServiceSlotState<SubtitleDisplayService>(),
        GetServiceSlotState<SubtitleDialogService>(),
    };
}
