// The services the layers below ask of the scene layer.

#include "GameEngine/scene/SceneServices.h"

#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/content/ContentServices.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/particles/ParticleAgentPositionService.h"
#include "GameEngine/particles/ParticleEmitterState.h"
#include "GameEngine/render/core/CameraSetupService.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/RenderCameraState.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/core/RenderPreferenceService.h"
#include "GameEngine/language/SubtitleServices.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentRenderObjects.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/PhysicsMovement.h"
#include "GameEngine/scene/SaveLoadManager.h"
#include "GameEngine/scene/RenderTexture.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneObjectSets.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/SoundPlaybackModules.h"
#include "GameEngine/scene/SoundMusicModules.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/services/GameWindowServices.h"
#include "GameEngine/services/ViewSizeService.h"

namespace {

// One stateless object answers thirteen service interfaces, so lower layers reach scenes, agents,
// cameras and cursors without including their headers. Each method forwards to the scene classes
// and turns a missing scene or agent into false, null or an empty value where it checks for one.
// Sound and playback queries pass their scene address through OpenScene before reading it. The
// render-object calls dereference their scene directly, so their callers must pass a live one. The
// object becomes reachable in InstallSceneServices and is withdrawn in RemoveSceneServices.
class SceneLayerServices final : public ScriptAgentService,
                                 public ScriptCursorService,
                                 public PreferencesSceneService,
                                 public CurrentSaveService,
                                 public ViewSizeService,
                                 public RenderObjectSceneService,
                                 public MaterialRenderTextureService,
                                 public RenderPreferenceService,
                                 public CameraSetupService,
                                 public GameWindowSceneService,
                                 public PlaybackSceneClock,
                                 public SoundSceneService,
                                 public ParticleAgentPositionService {
public:
    // The emitter state refers to its target weakly, so the agent may be gone by now. In that case
    // the result is false and out keeps what the caller had in it.
    bool GetTargetPosition(const ParticleEmitterState& state, Vector3& out) override {
        Agent* const agent = state.mpTargetAgent.Get();
        if (!agent)
            return false;
        out = agent->GetWorldPosition();
        return true;
    }
    // Only an open scene has a clock; a closed one runs at 1.
    float GetSceneTimeScale(const Scene* scene) const override {
        // The address is looked up among the open scenes before the time scale is read, so a
        // controller that outlived its scene gets 1.0 and plays at normal speed.
        const Scene* const open = OpenScene(scene);
        return open ? open->GetTimeScale() : 1.0f;
    }
    // Unlike its neighbours this does not look the scene up: it passes the same pointer back as
    // its weak-pointer base, with const removed. The caller must therefore ask while the scene
    // still exists.
    WeakPointerID* GetSceneLife(const Scene* scene) const override { return const_cast<Scene*>(scene); }
    // A controller keeps its scene's address after the scene closes: only
    // an open scene is read.
    PropertySet* GetSceneAgentProperties(const Scene* scene) override {
        Scene* const open = OpenScene(scene);
        // The Ptr keeps hold of the agent while its properties are fetched. The pointer returned
        // is plain, so the caller gains no ownership of the property set.
        const Ptr<Agent> agent = open ? open->GetSceneAgent() : Ptr<Agent>();
        return agent ? agent->GetAgentProperties() : nullptr;
    }
    // The typed suite handle is converted to the untyped HandleBase, so the sound layer needs no
    // knowledge of the scene's handle type. A closed scene gives an empty handle.
    HandleBase GetSceneSnapshotSuite(const Scene* scene) override {
        Scene* const open = OpenScene(scene);
        return open ? HandleBase(open->GetAudioSnapshotSuite()) : HandleBase();
    }
    // The result is a bare address that does not hold the scene. A caller that stores it should
    // pass it back through the queries here that look it up among the open scenes.
    const Scene* GetTopScene() override { return Scene::GetTopScene().Get(); }
    // A weak pointer is returned so that the sound layer never keeps a listener agent alive. A
    // closed scene, like a scene without a listener, gives a null one.
    WeakPtr<Agent> GetListenerAgent(const Scene* scene) override {
        Scene* const open = OpenScene(scene);
        return open ? WeakPtr<Agent>(open->GetAudioListenerAgent().Get()) : WeakPtr<Agent>();
    }
    // Works as GetListenerAgent does, for the agent that the "Scene Audio: Player Origin" key
    // selects.
    WeakPtr<Agent> GetPlayerOriginAgent(const Scene* scene) override {
        Scene* const open = OpenScene(scene);
        return open ? WeakPtr<Agent>(open->GetAudioPlayerOriginAgent().Get()) : WeakPtr<Agent>();
    }
    // The bool separates a dead agent from a live one whose rotation happens to be the identity.
    // On false the caller's rotation is left alone.
    bool GetAgentWorldRotation(const WeakPtr<Agent>& agent, Quaternion& rotation) override {
        Agent* const live = agent.Get();
        if (!live)
            return false;
        rotation = live->GetWorldRotation();
        return true;
    }
    // The distance is not a field of the scene: it is a property of the separate agent holding the
    // listener settings. False covers a closed scene, a missing agent and a property that could
    // not be read, so the caller needs its own default.
    bool GetListenerLerpDistance(const Scene* scene, float& distance) override {
        Scene* const open = OpenScene(scene);
        return open && ReadAgentFloat(open->GetSoundListenerSettingsAgent(), SoundKeys::kListenerMaxMoveDistance,
                                      distance);
    }
    // Follows the same path as the listener distance, but reads from the scene's reverb agent. The
    // && stops before the scene is touched when it is not open.
    bool GetReverbIntensity(const Scene* scene, float& intensity) override {
        Scene* const open = OpenScene(scene);
        return open && ReadAgentFloat(open->GetSoundReverbAgent(), SoundKeys::kReverbIntensity, intensity);
    }
    // A closed scene yields a default-constructed event name, not an error, so the caller has to
    // treat that value as no snapshot.
    SoundEventName<1> GetReverbSnapshotName(const Scene* scene) override {
        Scene* const open = OpenScene(scene);
        return open ? open->GetAudioReverbSnapshot() : SoundEventName<1>();
    }
    HandleBase GetReverbDefinition(const Scene* scene) override {
        Scene* const open = OpenScene(scene);
        return open ? HandleBase(open->GetAudioReverbDefinition()) : HandleBase();
    }
    // The counter belongs to the Scene class and not to one scene, which is why no scene is
    // passed.
    uint32_t GetSceneGeneration() override { return Scene::GetGeneration(); }
    // Appends in list order and does not clear the vector first: a vector that already holds two
    // entries ends with those two followed by the open scenes. The addresses are not owning.
    void GetOpenScenes(std::vector<const Scene*>& scenes) override {
        for (Scene* open = Scene::GetOpenScenes().GetHead(); open; open = LinkedList<Scene, 0>::Next(open))
            scenes.push_back(open);
    }
    // The Ptr from the lookup is dropped on return, so the caller receives an address without a
    // share in the scene's lifetime.
    const Scene* FindOpenScene(Symbol name) override { return Scene::FindOpenScene(name).Get(); }
    // The order of a scene's sound is its render priority.
    bool GetSceneInfo(const Scene* scene, SceneInfo& info) override {
        // The check comes before any write, so a closed scene leaves info wholly untouched and no
        // half-filled record can be seen.
        const Scene* const open = OpenScene(scene);
        if (!open)
            return false;
        // The text must be stored first, because the symbol on the next line is built from this
        // copy. Swapping the two would make the symbol from whatever text info held before.
        info.mNameText = open->GetName();
        info.mName = Symbol(info.mNameText.c_str());
        info.mOrder = open->GetRenderPriority();
        info.mTimeScale = open->GetTimeScale();
        return true;
    }
    // The music agent is found by name on each call, so a change of name or a replaced agent is
    // picked up at the next query without any cached pointer to refresh.
    PropertySet* GetMusicAgentProperties(const Scene* scene) override {
        const Ptr<Agent> agent = SceneAgentNamed(scene, true);
        return agent ? agent->GetAgentProperties() : nullptr;
    }
    bool GetMusicSettings(const Scene* scene, MusicSettings& settings) override {
        const Ptr<Agent> agent = SceneAgentNamed(scene, true);
        // Finding the agent is not enough: it must also carry the music module. A closed scene, an
        // unnamed or missing agent and an agent without the module all arrive here as null and
        // give the same false.
        const SoundMusicInterface* const music = agent ? SoundMusicInterface::FindForAgent(*agent) : nullptr;
        if (!music)
            return false;
        // These are copies of the module's values at this moment. The caller has to ask again to
        // see later changes.
        settings.mTarget = music->GetCurrentTarget();
        settings.mVolume = music->GetVolume();
        settings.mFadeTime = music->GetFadeTime();
        settings.mbLooping = music->IsLooping();
        settings.mbDontDrift = music->IsDontDrift();
        return true;
    }
    // Forwards to the free function, which lets the sound system start the passes over the
    // playback modules without knowing those module types.
    void RunPlaybackModulePasses(SoundSystem& sounds) override { RunSoundPlaybackModulePasses(sounds); }
    bool GetAmbienceSettings(const Scene* scene, AmbienceSettings& settings) override {
        // The false selects the ambience name in SceneAgentNamed; true would select the music
        // name.
        const Ptr<Agent> agent = SceneAgentNamed(scene, false);
        const SoundAmbienceInterface* const ambience =
            agent ? SoundAmbienceInterface::FindForAgent(*agent) : nullptr;
        if (!ambience)
            return false;
        // Only target and volume are filled in here. Fade time, looping and drift are part of the
        // music settings alone.
        settings.mTarget = ambience->GetCurrentTarget();
        settings.mVolume = ambience->GetVolume();
        return true;
    }
    // Takes an agent, not a scene, so no open-scene check is involved: the weak pointer itself
    // tells whether the agent still lives.
    PropertySet* GetAgentPropertySet(const WeakPtr<Agent>& agent) override {
        Agent* const live = agent.Get();
        return live ? live->GetAgentProperties() : nullptr;
    }
    // The same contract as GetAgentWorldRotation: true means position was written, false means the
    // agent is gone and position is unchanged.
    bool GetAgentWorldPosition(const WeakPtr<Agent>& agent, Vector3& position) override {
        Agent* const live = agent.Get();
        if (!live)
            return false;
        position = live->GetWorldPosition();
        return true;
    }
    // A dead agent gives a default Symbol, so a caller that needs to tell the cases apart must
    // check the weak pointer itself.
    Symbol GetAgentNameSymbol(const WeakPtr<Agent>& agent) override {
        Agent* const live = agent.Get();
        return live ? live->GetNameSymbol() : Symbol();
    }
    // Reads the runtime properties, a different set from the agent properties that the other
    // queries return. The agent is searched by name alone, with no scene to narrow the search.
    PropertySet* GetNamedAgentRuntimeProperties(Symbol name) override {
        const Ptr<Agent> agent = Agent::FindAgent(name);
        return agent ? agent->GetRuntimeProperties() : nullptr;
    }
    // Lets the script layer identify agent values by their description without needing the Agent
    // type.
    MetaClassDescription* GetAgentDescription() override { return GetMetaClassDescription<Agent>(); }
    // The result does not hold the agent. Script code that keeps it beyond the current call needs
    // a weak or counted pointer of its own.
    Agent* FindAgent(Symbol name) override { return Agent::FindAgent(name).Get(); }
    // Returns a handle where GetAgentPropertySet returns a bare pointer, so a script value can
    // refer to the set instead of to an address. A null agent gives an empty handle.
    HandleBase GetAgentProperties(Agent* agent) override {
        if (!agent)
            return HandleBase();
        return agent->GetAgentPropertiesHandle();
    }
    // Accepts null, as the other agent queries for scripts do, so the script functions can pass on
    // a failed lookup unchecked.
    String GetAgentName(Agent* agent) override { return agent ? agent->GetName() : String(); }
    MetaClassDescription* GetSceneDescription() override { return GetMetaClassDescription<Scene>(); }
    Scene* GetAgentScene(Agent* agent) override { return agent ? agent->GetScene() : nullptr; }

    void ClearRolloverCallbacks() override { Cursor::ClearAllRolloverCallbacks(); }

    // Serves preferences that follow whichever scene is on top. The value comes from that scene's
    // scene agent, and with no scene open, or no readable value, the result is false.
    bool GetTopSceneFloat(Symbol key, float& out) override {
        const Ptr<Scene> top = Scene::GetTopScene();
        return top && ReadAgentFloat(top->GetSceneAgent(), key, out);
    }

    // The bundle of the last load: later saves carry its unchanged sets over.
    ResourceBundle* GetCurrentSave() override { return SaveLoadManager::GetLoadedBundle(); }

    // The aspect of the view feeds into projections, so a new size makes the cached ones of all
    // cameras stale, not just those of the active camera.
    void OnViewSizeChanged() override { Camera::InvalidateAllProjections(); }
    // From here to InvalidateLighting the calls pass straight through, and the scene must not be
    // null. Each Add needs its matching Remove on the same scene, because nothing here remembers
    // which scene an object went to.
    void AddRenderObject(Scene* scene, RenderObjectInterface* object, int32_t placement) override {
        scene->AddRenderObject(object, placement);
    }
    void RegisterRenderMesh(Scene* scene, RenderObject_Mesh* mesh, bool bAdd) override {
        scene->RegisterRenderMesh(mesh, bAdd);
    }
    void RemoveRenderObject(Scene* scene, RenderObjectInterface* object) override {
        scene->RemoveRenderObject(object);
    }
    void AddLight(Scene* scene, LightInstance* light) override { scene->AddLight(light); }
    void RemoveLight(Scene* scene, LightInstance* light) override { scene->RemoveLight(light); }
    // With bCreate false this is a pure lookup, so the caller should be ready for a group that
    // does not exist.
    LightGroup* GetLightGroup(Scene* scene, Symbol name, bool bCreate) override {
        return scene->GetLightGroup(name, bCreate);
    }
    void InvalidateLighting(Scene* scene) override { scene->InvalidateLighting(); }
    // Copies the scene's lighting settings into a flat record for the render objects. The record
    // is filled in completely on each call, so nothing from an earlier scene can remain in it.
    void GetLightEnvironment(Scene* scene, SceneLightEnvironment& out) override {
        const SceneRenderSettings& settings = scene->GetRenderSettings();
        out.mAmbientColor = scene->GetAmbientColor();
        out.mLightEnvColor = settings.mLightEnvTint;
        out.mLightEnvIntensity = settings.mLightEnvIntensity;
        out.mLightEnvSaturation = settings.mLightEnvSaturation;
        // The reflection waits for its texture; the probes load when first asked for.
        const K3Texture* const reflection =
            settings.mhLightEnvReflectionTexture.IsLoaded() ? settings.mhLightEnvReflectionTexture.Get() : nullptr;
        // Reflection needs both the switch and a loaded texture. With the switch on while the
        // texture is still loading, the record says no reflection, black tint, intensity 0 and
        // width 0; a later call picks the texture up once it is there.
        out.mbReflection = settings.mbLightEnvReflectionEnabled && reflection;
        out.mReflectionTint = out.mbReflection ? settings.mLightEnvReflectionTint : Color(0.0f, 0.0f, 0.0f, 1.0f);
        out.mReflectionIntensity = out.mbReflection ? settings.mLightEnvReflectionIntensity : 0.0f;
        // The test of mbReflection also guards the pointer: the flag is true only if reflection is
        // non-null, so the width is never read through null.
        out.mReflectionTextureWidth = out.mbReflection ? int32_t(reflection->mWidth) : 0;
        out.mpProbeData = settings.mhLightEnvProbeData.Get();
    }
    // An agent without a selectable module has no box to give. False tells the caller so, and box
    // is not written.
    bool GetSelectableBox(const Agent& agent, BoundingBox& box) override {
        const Selectable* const selectable = Selectable::FindForAgent(&agent);
        if (!selectable)
            return false;
        box = selectable->GetBoundingBox();
        return true;
    }
    // The scene keeps a count per feature index, so callers must pair each bOn true with one false
    // for the same index, or the feature's count will drift.
    void AdjustFeatureCount(Scene* scene, int32_t index, bool bOn) override { scene->AdjustFeatureCount(index, bOn); }
    void GetDrawSettings(const Scene* scene, RenderSceneDrawSettings& out) override {
        // Reset first, so that a null scene leaves the defaults and not the settings of the scene
        // drawn before.
        out = RenderSceneDrawSettings();
        if (!scene)
            return;
        const SceneRenderSettings& settings = scene->GetRenderSettings();
        out.mbFogEnabled = settings.mbFogEnabled;
        out.mFogNear = settings.mFogNearPlane;
        out.mFogFar = settings.mFogFarPlane;
        out.mFogColor = settings.mFogColor;
        out.mbLightEnvEnabled = settings.mbLightEnvEnabled;
        // The brush pass needs the global render feature and at least one of the scene's two brush
        // effects. With the feature on, depth of field off and outline on, the result is true;
        // with the feature off, the scene's settings make no difference.
        out.mbBrushEnabled = IsRenderFeatureEnabled(eRenderFeature_Brush) &&
                             (settings.mbFXBrushDOFEnable || settings.mbFXBrushOutlineEnable);
    }
    // Takes both the current and the previous world transform, since camera motion between frames
    // is what motion blur and its thresholds are measured from.
    void GetCameraState(const Camera& camera, RenderSceneCamera& out) override {
        const CameraEffects& effects = camera.GetEffects();
        out.mWorld = camera.GetWorldTransform();
        out.mPreviousWorld = camera.GetPreviousWorldTransform();
        out.mbMotionBlurEnabled = effects.mbFXMotionBlurEnabled;
        out.mbMovementThresholdEnabled = effects.mbFXMotionBlurMovementThresholdEnabled;
        out.mMovementThreshold = effects.mFXMotionBlurMovementThreshold;
        out.mbRotationThresholdEnabled = effects.mbFXMotionBlurRotationThresholdEnabled;
        // The target field states the unit: the threshold is handed over in degrees, without
        // conversion, so whoever compares it with radians must convert.
        out.mRotationThresholdDegrees = effects.mFXMotionBlurRotationThreshold;
    }
    void SetAutoFocusObject(Scene* scene, RenderObjectInterface* object, bool bOn) override {
        scene->SetAutoFocusObject(object, bOn);
    }

    // Material render textures register themselves on the global list.
    RenderTexture* CreateRenderTexture(Scene* ownerScene) override { return new RenderTexture(ownerScene); }
    // Counterpart of CreateRenderTexture: the object was made with new there, so the material side
    // must give it back through this call and not use the pointer afterwards. Null is harmless to
    // delete.
    void DestroyRenderTexture(RenderTexture* texture) override { delete texture; }
    // The scene and the camera are given as names, not pointers, so this call needs neither of
    // them to exist yet.
    void SetSceneName(RenderTexture* texture, Symbol name) override { texture->SetSceneName(name); }
    void SetCameraName(RenderTexture* texture, Symbol name) override { texture->SetCameraName(name); }
    void SetResolution(RenderTexture* texture, int32_t resolution) override {
        // A plain cast from the integer to the enum, with no range check. The caller must pass one
        // of the enum's values.
        texture->SetResolution(RenderTextureResolution(resolution));
    }
    void SetClearColor(RenderTexture* texture, const Color& color) override { texture->SetClearColor(color); }
    int32_t GetCurrentTarget(RenderTexture* texture) override { return texture->GetTarget(); }

    // The frame's records hold their cameras read-only; reading one
    // refreshes its cached matrices, on the main thread.
    void FillCameraSetup(const Camera& camera, CameraParameterSetup& setup) override {
        // The camera is first turned into a render-side state, and the setup is filled from that.
        // The state is local to this call, so nothing refers back to the camera through it.
        RenderCameraState state;
        state.SetFromCamera(const_cast<Camera&>(camera));
        setup.SetCamera(state);
    }

    // A render preference changed.
    void MarkRenderObjectsForUpdate(uint32_t flags) override { Scene::SetAllScenesRenderDirty(flags); }
    void UpdateLights(uint32_t flags) override { Scene::SetAllScenesLightsDirty(flags); }
    void RelayoutText() override { InvalidateAllTextLayouts(); }
    // Unloading skips locked, dirty and this frame's textures itself.
    void UnloadTexturesForQuality() override {
        // The cache may not exist, for instance before it is created or after it is gone. There is
        // then nothing to unload and the change of quality needs no more work here.
        if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
            cache->UnloadAllOfType(GetMetaClassDescription<K3Texture>());
    }

    // The game window's picks and cursors.
    Agent* PickAgentAtPixel(int32_t x, int32_t y, bool bGameOnly, const Scene* scene) override {
        // The pick returns a selectable, while the window deals in agents; AgentOf makes the
        // change and lets a miss through as null.
        return AgentOf(Selectable::PickAtPixel(x, y, bGameOnly, scene));
    }
    Agent* PickAgentAtLogical(float x, float y, bool bGameOnly, const Scene* scene) override {
        return AgentOf(Selectable::PickAtLogical(x, y, bGameOnly, scene));
    }
    // Tests one known agent instead of searching for the one under the point. An agent without a
    // selectable can never be hit.
    bool IsAgentAtPixel(const Agent& agent, int32_t x, int32_t y) override {
        Selectable* const selectable = Selectable::FindForAgent(&agent);
        return selectable && selectable->HitTestPixel(x, y);
    }
    bool IsAgentAtLogical(const Agent& agent, float x, float y) override {
        Selectable* const selectable = Selectable::FindForAgent(&agent);
        return selectable && selectable->HitTestLogical(x, y);
    }
    // False means there is no cursor with that index, which is not the same as a cursor at 0, 0.
    bool GetCursorWindowPosition(int32_t index, WindowPixels& out) override {
        const Cursor* const cursor = Cursor::GetByIndex(index);
        if (!cursor)
            return false;
        const CursorPoint position = cursor->GetWindowPosition();
        out = {position.mX, position.mY};
        return true;
    }
    bool IsMultipleCursorsEnabled() override { return Cursor::IsMultipleEnabled(); }
    // The leading :: is needed: without it the name would resolve to this method itself, not to
    // the free function.
    void DrawCursors(RenderView& view) override { ::DrawCursors(view); }

private:
    // Null-tolerant step from a pick result to its agent. The agent is read through the
    // selectable's own pointer, so it can also be null.
    static Agent* AgentOf(const Selectable* selectable) { return selectable ? selectable->GetAgent().Get() : nullptr; }
    // The scene when it is open, else null.
    // The live agent the open scene names as its music (or ambience) agent.
    static Ptr<Agent> SceneAgentNamed(const Scene* scene, bool bMusic) {
        const Scene* const open = OpenScene(scene);
        // A closed scene is given an empty name here, so that the next line handles it together
        // with an open scene that names no agent. Without that first test, open would be
        // dereferenced while null.
        const Symbol name = !open ? Symbol() : bMusic ? open->GetSoundMusicAgentName() : open->GetSoundAmbienceAgentName();
        return name.IsEmpty() ? Ptr<Agent>() : Agent::FindAgent(name);
    }
    // Compares addresses only and never reads through the argument, which is what allows callers
    // to pass the address of a scene that has since been closed. The list's own pointer is
    // returned, which also supplies a non-const scene. The cost is one walk over the open scenes
    // per query.
    static Scene* OpenScene(const Scene* scene) {
        for (Scene* open = Scene::GetOpenScenes().GetHead(); open; open = LinkedList<Scene, 0>::Next(open))
            if (open == scene)
                return open;
        return nullptr;
    }
    // Shared tail of the float queries: agent, then its properties, then the key, stopping at the
    // first that is missing. The caller should use out only after true.
    static bool ReadAgentFloat(const Ptr<Agent>& agent, Symbol key, float& out) {
        PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
        return properties && properties->GetKeyValue<float>(key, out, 1);
    }
};

// Subtitles show their lines on agents' text objects.
class SubtitleAgents final : public SubtitleDisplayService {
public:
    // This and GetAgent form a pair. The subtitle side stores an agent as its weak-pointer base
    // and hands that base back later, without needing the Agent type.
    WeakPointerID* GetWeakTarget(Agent& agent) override { return &agent; }
    // An unchecked downcast, valid only for a target that GetWeakTarget produced from an agent.
    Agent* GetAgent(WeakPointerID& target) override { return static_cast<Agent*>(&target); }
    const Scene* GetAgentScene(Agent& agent) override { return agent.GetScene(); }
    // An agent may show its text through either of two render object types. The older type is
    // asked first, and when it is found the newer one is not tried, so at most one object receives
    // the controller. An agent with neither is left as it is.
    void SetTextController(Agent& agent, PlaybackController* controller) override {
        const Ptr<PlaybackController> held(controller);
        if (RenderObject_Text* const older = FindOlderTextRenderObject(agent))
            older->SetPlaybackController(held);
        else if (RenderObject_Text2* const text = FindTextRenderObject(agent))
            text->SetPlaybackController(held);
    }
};

// Both objects have static lifetime, so the references given to the service registry stay valid
// for as long as the services are installed.
SceneLayerServices gSceneLayerServices;
SubtitleAgents gSubtitleAgents;

}  // namespace

// Must run before lower layers ask anything of scenes. The same object is registered once per
// interface, because each service is looked up by its own type; an interface added to the class
// also needs a line here and one in RemoveSceneServices.
void InstallSceneServices() {
    Service<ScriptAgentService>::Install(gSceneLayerServices);
    Service<ScriptCursorService>::Install(gSceneLayerServices);
    Service<PreferencesSceneService>::Install(gSceneLayerServices);
    Service<CurrentSaveService>::Install(gSceneLayerServices);
    Service<ViewSizeService>::Install(gSceneLayerServices);
    Service<RenderObjectSceneService>::Install(gSceneLayerServices);
    Service<MaterialRenderTextureService>::Install(gSceneLayerServices);
    Service<RenderPreferenceService>::Install(gSceneLayerServices);
    Service<CameraSetupService>::Install(gSceneLayerServices);
    Service<GameWindowSceneService>::Install(gSceneLayerServices);
    Service<PlaybackSceneClock>::Install(gSceneLayerServices);
    Service<SoundSceneService>::Install(gSceneLayerServices);
    Service<ParticleAgentPositionService>::Install(gSceneLayerServices);
    InstallParticleSceneService();
    Service<SubtitleDisplayService>::Install(gSubtitleAgents);
    // The attach functions are handed over as pointers, so AgentModules can attach these modules
    // without depending on their classes.
    AgentModules::SetAttachOperation(AgentModules::eAttachPathTo, &PathTo::AttachToAgent);
    AgentModules::SetAttachOperation(AgentModules::eAttachNavCam, &NavCam::AttachToAgent);
    AgentModules::SetAttachOperation(AgentModules::eAttachTrigger, &Trigger::CreateForAgent);
}

// Mirrors InstallSceneServices line by line. Each removal names the object it installed, and a
// line left out would leave a service reachable after the scene layer has shut down.
void RemoveSceneServices() {
    Service<ScriptAgentService>::Remove(gSceneLayerServices);
    Service<ScriptCursorService>::Remove(gSceneLayerServices);
    Service<PreferencesSceneService>::Remove(gSceneLayerServices);
    Service<CurrentSaveService>::Remove(gSceneLayerServices);
    Service<ViewSizeService>::Remove(gSceneLayerServices);
    Service<RenderObjectSceneService>::Remove(gSceneLayerServices);
    Service<MaterialRenderTextureService>::Remove(gSceneLayerServices);
    Service<RenderPreferenceService>::Remove(gSceneLayerServices);
    Service<CameraSetupService>::Remove(gSceneLayerServices);
    Service<GameWindowSceneService>::Remove(gSceneLayerServices);
    Service<PlaybackSceneClock>::Remove(gSceneLayerServices);
    Service<SoundSceneService>::Remove(gSceneLayerServices);
    Service<ParticleAgentPositionService>::Remove(gSceneLayerServices);
    RemoveParticleSceneService();
    Service<SubtitleDisplayService>::Remove(gSubtitleAgents);
    // Null takes back the pointers set at installation, so no attach can run through them after
    // this point.
    AgentModules::SetAttachOperation(AgentModules::eAttachPathTo, nullptr);
    AgentModules::SetAttachOperation(AgentModules::eAttachNavCam, nullptr);
    AgentModules::SetAttachOperation(AgentModules::eAttachTrigger, nullptr);
    // Script functions registered as done-moving callbacks go with the scripts.
    Physics::GetDoneMovingCallbacks().Clear();
}
