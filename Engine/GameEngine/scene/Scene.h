#pragma once

// A scene: a named resource ("scene") that lists the agents of one place of
// the game, each with its stored scene properties, and the scenes whose
// agents it borrows. Scripts only queue opens, adds and removals; the
// frame's scene update carries them out. While open, a scene holds its live
// agents and is locked in the object cache. Main thread only.

#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/containers/IntrusiveSet.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/PreloadTimer.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/ShadowLayer.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/scene/SceneRenderSettings.h"

#include <cstdint>
#include <set>
#include <vector>

class Agent;
class Camera;
class CameraLayer;
class HandleObjectInfo;
class LightGroup;
class LightInstance;
class Node;
class RenderObjectInterface;
class RenderObject_Mesh;
class Scene;
class SceneLightProbeSet;
class SceneParticleSet;
class WalkBoxes;
struct TagSceneAgentMap;

class Scene : public WeakPointerID, public ListNode<Scene, 0> {
public:
    // One stored agent record.
    struct AgentInfo : public ListNode<AgentInfo, 0>, public IntrusiveSetHook<TagSceneAgentMap> {
        Ptr<Agent> mpAgent;
        String mAgentName;
        Symbol mAgentNameSymbol;
        PropertySet mAgentSceneProps;
        Handle<PropertySet> mhRuntimeProps;
        Handle<Scene> mhOriginScene;

        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;
        static void* operator new(size_t, void* place) noexcept { return place; }
        static void operator delete(void*, void*) noexcept {}
    };
    struct AgentInfoName {
        using type = Symbol;
        const Symbol& operator()(const AgentInfo& info) const { return info.mAgentNameSymbol; }
    };
    using AgentMap = IntrusiveSet<Symbol, AgentInfo, TagSceneAgentMap, std::less<Symbol>, AgentInfoName>;
    using AgentList = LinkedList<AgentInfo, 0>;

    // A pending add request.
    struct AddSceneInfo {
        ResourceAddress mSceneAddress;
        String mEntryCall;
    };

    // How DuplicateAgent names and builds a copy.
    struct DuplicateOptions {
        // The copy's name. Without one, the function a registry reference
        // holds (when above 0) names the copy from the source's name, else a
        // unique name is made from the prefix and the source's name.
        String mNewName;
        String mPrefix;
        int mNameFunction = 0;
        bool mbChildren = false;     // the agents attached below the source are copied too
        bool mbCopyKeys = false;     // the origin's and base set's keys are copied into the copy's record
        bool mbAllParents = false;   // every parent, not only the first, is kept
        bool mbFromOrigin = false;   // a referenced source takes the parents of its scene record's set
        Node* mpAttachTo = nullptr;  // the copy's node is attached here, keeping its local transform
    };

    static constexpr uint32_t kFlagExcludeFromSaveGames = 1;
    // Marks a property set as the scene properties of an agent record.
    static constexpr uint32_t kScenePropsFlag = 1;
    // The runtime set of a transient or excluded agent is not saved.
    static constexpr uint32_t kExcludedFromSavingFlag = 0x200;
    // The extension of scene resources.
    static constexpr const char* kExtension = "scene";

    Scene();
    ~Scene() override;

    // ---- Queries ----
    AgentInfo* FindAgentInfo(Symbol name);
    Ptr<Agent> GetSceneAgent() const;
    static Ptr<Scene> GetTopScene();
    static Ptr<Scene> FindOpenScene(Symbol name);
    static bool IsOpenSceneNamed(Symbol name);
    // Open scenes in list order (ascending render priority).
    static const LinkedList<Scene, 0>& GetOpenScenes();
    const String& GetName() const { return mName; }
    int32_t GetRenderPriority() const { return mRenderPriority; }
    void SetRenderPriority(int32_t priority);
    bool IsActive() const { return mbActive; }
    bool IsHidden() const { return mbHidden; }
    void SetHidden(bool bHidden) { mbHidden = bHidden; }
    // "Scene Input Enabled": picks reach the scene's agents only while set.
    bool IsInputEnabled() const { return mbInputEnabled; }
    void SetInputEnabled(bool bEnabled) { mbInputEnabled = bEnabled; }
    bool IsClosing() const { return mbClosing; }
    uint32_t GetFlags() const { return mFlags; }
    void SetFlags(uint32_t flags) { mFlags = flags; }
    float GetTimeScale() const { return mTimeScale; }
    void SetTimeScale(float scale) { mTimeScale = scale; }
    float GetTime() const;
    // The clock the scene's preloads are measured against (its time).
    PreloadTimer& GetPreloadTimer() { return mPreloadTimer; }
    Handle<PropertySet> GetAgentSceneProps(const String& name);
    Handle<PropertySet> GetAgentRuntimeProps(const String& name);
    const LinkedList<AgentInfo, 0>& GetAgentList() const { return mAgentList; }
    const DCArray<HandleLock<Scene>>& GetReferencedScenes() const { return mReferencedScenes; }
    HandleObjectInfo* GetHandleInfo() const { return mpHandleInfo; }
    Handle<Scene> GetHandle() const;
    // Script functions told of camera changes, in the order added.
    void AddCameraChangeCallback(const String& functionName) { mCameraChangeCallbacks.push_back(functionName); }
    const std::vector<String>& GetCameraChangeCallbacks() const { return mCameraChangeCallbacks; }
    const HandleBase& GetPreloadPackageHandle() const { return mhPreloadPackage; }
    // "\"<agent>:<scene>\" Runtime Properties".
    String GetRuntimePropertySetName(const AgentInfo& record) const;

    // ---- Scene keys (the scene module binds them on the scene agent) ----
    const SceneRenderSettings& GetRenderSettings() const { return mRenderSettings; }
    const Color& GetAmbientColor() const { return mAmbientColor; }
    const Color& GetShadowColor() const { return mShadowColor; }
    int32_t GetRenderLayer() const { return mRenderLayer; }
    bool IsPreloadable() const { return mbPreloadable; }
    // "Active Camera" as last set; the camera layers select by it.
    const String& GetActiveCameraName() const { return mActiveCameraName; }
    // What the scene's sound is heard with. The listener: the current
    // camera's override, else the agent the scene's key names, else the one
    // the listener settings name, else the camera's own agent. The player
    // origin: the camera's override, else the scene's key, else the listener
    // settings' agent. Null for none. The reverb: the camera's override when it
    // loads, else the scene's key (SceneCameras.cpp).
    Ptr<Agent> GetAudioListenerAgent();
    Ptr<Agent> GetAudioPlayerOriginAgent();
    Handle<SoundReverbDefinition> GetAudioReverbDefinition();
    // The reverb snapshot the scene's sound plays: the current camera's
    // override when set, else the snapshot of the reverb agent's module,
    // else empty.
    SoundEventName<1> GetAudioReverbSnapshot();
    // The live agents named by GetSoundReverbAgentName and
    // GetSoundListenerAgentName, or null.
    Ptr<Agent> GetSoundReverbAgent() const;
    Ptr<Agent> GetSoundListenerSettingsAgent() const;
    // Counts the scenes opened since start-up; the sound-data cache lets
    // preloads go by it.
    static uint32_t GetGeneration();
    const Handle<SoundBusSnapshot::SnapshotSuite>& GetAudioSnapshotSuite() const { return mhSnapshotSuite; }
    // The agents whose sound reverb and sound listener modules the scene's
    // sound takes (the last attached of each); the modules write them.
    Symbol GetSoundReverbAgentName() const { return mSoundReverbAgentName; }
    Symbol GetSoundListenerAgentName() const { return mSoundListenerAgentName; }
    void SetSoundReverbAgentName(Symbol name) { mSoundReverbAgentName = name; }
    void SetSoundListenerAgentName(Symbol name) { mSoundListenerAgentName = name; }
    // The agents whose music and ambience modules choose the scene's music
    // and ambience (the last attached of each); the modules write them.
    Symbol GetSoundMusicAgentName() const { return mSoundMusicAgentName; }
    Symbol GetSoundAmbienceAgentName() const { return mSoundAmbienceAgentName; }
    void SetSoundMusicAgentName(Symbol name) { mSoundMusicAgentName = name; }
    void SetSoundAmbienceAgentName(Symbol name) { mSoundAmbienceAgentName = name; }
    // The agents of the sound-effects and sound-event preload modules.
    Symbol GetSoundSfxAgentName() const { return mSoundSfxAgentName; }
    Symbol GetSoundEventPreloadAgentName() const { return mSoundEventPreloadAgentName; }
    void SetSoundSfxAgentName(Symbol name) { mSoundSfxAgentName = name; }
    void SetSoundEventPreloadAgentName(Symbol name) { mSoundEventPreloadAgentName = name; }
    // "Walk Boxes" and "Footstep Walk Boxes", each held with a lock and
    // loaded as soon as it is set.
    const HandleLock<WalkBoxes>& GetWalkBoxes() const { return mhWalkBoxes; }
    const HandleLock<WalkBoxes>& GetFootstepWalkBoxes() const { return mhFootstepWalkBoxes; }

    // ---- Building a scene (tools, tests, the file reader) ----
    void SetName(const String& name);
    // Appends a record of that name; a name already present is refused
    // (null) and reported.
    AgentInfo* AddAgentInfo(const String& name);
    void AddReferencedSceneEntry(const Handle<Scene>& scene);

    // ---- Requests and the frame's update ----
    static void QueueOpen(const ResourceAddress& address, const String& entryCall);
    static void QueueAdd(const ResourceAddress& address, const String& entryCall);
    static void QueueRemove(Symbol name);
    static void CallPreOpenHook(const String& resourceName);
    static void UpdateAll();
    static void CloseAll();
    static uint32_t GetOpenCount();

    void Open();
    void Close();
    void CreateAgent(AgentInfo* record);
    void QueueAgentDeletion(const Ptr<Agent>& agent);
    // An agent destroyed by other means (its own destroy callback, say)
    // leaves no queued deletion behind.
    void ForgetAgentDeletion(const Agent* agent);
    void ProcessAgentDeletions();
    void ReleaseAgentRecord(AgentInfo* record);
    void AddReferencedScene(const Handle<Scene>& scene);
    void RunPreloadPass();

    // ---- Run-time agent records ----
    AgentInfo* AddAgentRecord(const String& name, const Handle<PropertySet>& props, const Vector3& position,
                              const Quaternion& rotation, bool bTransient, bool bHidden,
                              const Map<String, String>& remap);
    AgentInfo* AddAgentRecord(const String& name, const Handle<PropertySet>& props);
    Ptr<Agent> CreateRuntimeAgent(const String& name, const Handle<PropertySet>& props, const Vector3& position,
                                  const Quaternion& rotation, bool bTransient, bool bHidden,
                                  const Map<String, String>& remap);
    // Null when the scene is not active, the name is taken or the source
    // has no parent to copy from.
    Ptr<Agent> DuplicateAgent(const Ptr<Agent>& source, const DuplicateOptions& options);
    String MakeUniqueAgentName(const String& name, const String& prefix);
    void CaptureAgentInfo(const Ptr<Agent>& agent, uint32_t flags);
    void RestoreAgent(const Ptr<Agent>& agent, uint32_t flags);
    void RestoreAllAgents(uint32_t flags);
    void RenameAgentRecord(Symbol oldName, const String& newName);
    // Renames the scene: its scene agent's record first, then mName.
    void Rename(const String& newName);
    void MoveAgentRecordBefore(const String& name, const String& beforeName);
    void GetAgentNames(Set<String>& out) const;
    // Unlinks and frees a record (its agent must be gone).
    void DeleteAgentRecord(AgentInfo* record);

    // ---- Cameras and camera layers (SceneCameras.cpp) ----
    // The current camera: the top live camera of the newest layer that has
    // one; null when none has.
    Camera* GetCamera();
    // The current camera of the scene's own layer (the oldest), or null.
    Camera* GetSceneCamera();
    // Newest first; the tail is the scene's own layer.
    const LinkedList<CameraLayer, 0>& GetCameraLayers() const { return mCameraLayers; }
    // Legacy mode: every push makes a layer of its own, which keeps the
    // value; normal mode: pushes of one name share a layer and count. Null
    // when a camera-change script took the layer away again.
    CameraLayer* PushCameraLayer(const String& name, int32_t value);
    // Legacy mode: the newest layer of that name and value; normal mode: one
    // push of that name. Nothing when there is none.
    void PopCameraLayer(const String& name, int32_t value);
    // On the scene's own layer; nothing while the scene has none.
    void PushCamera(Camera* camera);
    void RemoveCamera(Camera* camera);
    void SetSceneCamera(Camera* camera);
    // The current camera may have changed: the old one stops being shown,
    // the render objects are marked, the current one is looked up again and
    // shown, and the camera-change scripts are told its agent's name.
    void OnCameraChanged();
    // What the scene key "Active Camera" does: picks a layer's camera by
    // agent name ("layer:camera" in the legacy mode; the chore layers in the
    // normal one, "camera" or ":camera").
    void SetActiveCamera(const String& value);
    // The mode of camera layers, from the preference "Legacy Chore Camera
    // Layers" at each open (true without it).
    static bool IsLegacyChoreCameraLayers();
    static void SetLegacyChoreCameraLayers(bool bLegacy);

    // ---- Render lists, lights and shadow layers (SceneRenderLists.cpp) ----
    // The dirty bit a camera change sends to the render objects.
    static constexpr uint32_t kRenderDirtyCamera = 8;
    // Placement 2: at the front; 1: just before the mark (at the end without
    // one); otherwise at the end, the first such object becoming the mark.
    void AddRenderObject(RenderObjectInterface* object, int32_t placement);
    // The mark moves on to the object's successor.
    void RemoveRenderObject(RenderObjectInterface* object);
    // In the order the renderer visits them.
    const LinkedList<RenderObjectInterface, 0>& GetRenderObjects() const { return mRenderObjects; }
    RenderObjectInterface* GetRenderObjectMark() const { return mpRenderObjectMark; }
    // The scene's mesh objects (each joins when made for the scene and leaves
    // when destroyed); removing one that is absent does nothing.
    void RegisterRenderMesh(RenderObject_Mesh* mesh, bool bAdd);
    const std::set<RenderObject_Mesh*>& GetRenderMeshes() const { return mRenderMeshes; }
    // The view depths that the bounding spheres of the meshes inside the
    // camera's frustum span: near starts at the far clip and only falls, far
    // starts at -1 and only rises. Each is written when its pointer is set.
    void GetDepthRange(Camera* camera, float* nearOut, float* farOut) const;
    // Marks every render object with bits not sent since the last frame's end.
    void SetRenderDirty(uint32_t bits);
    // Bits the render objects have been told of since the frame's end.
    uint32_t GetRenderDirtyMask() const { return mRenderDirtyMask; }
    void ClearRenderDirtyMask() { mRenderDirtyMask = 0; }
    static void SetAllScenesRenderDirty(uint32_t bits);
    // Marks every open scene's lights and tells them a setting they read
    // changed (level 3: their groups gather again).
    static void SetAllScenesLightsDirty(uint32_t bits);
    void NotifyAllLights(int32_t level);
    void AddLight(LightInstance* light);
    // Also out of its groups (made again, empty, when gone) and shadow layers.
    void RemoveLight(LightInstance* light);
    const LinkedList<LightInstance, 0>& GetLights() const { return mLights; }
    LightGroup* GetLightGroup(Symbol name, bool bCreate);
    LightGroup* CreateLightGroup(Symbol name);
    const LinkedList<LightGroup, 0>& GetLightGroups() const { return mLightGroups; }
    // How many of the first light groups own one stencil bit each while
    // lights are applied (at most 6); later groups store their number.
    int32_t GetStencilGroupBits() const { return mStencilGroupBits; }
    // Numbers the groups' stencil values again.
    void SetStencilGroupBits(int32_t bits);
    // The shadow layers are rebuilt when next asked for.
    void InvalidateLighting() { mbLightingDirty = true; }
    // Rebuilds the shadow layers when lighting changed; true when the scene
    // has at least one.
    bool UpdateShadowLayers();
    int32_t GetShadowLayerCount() const { return int32_t(mShadowLayers.size()); }
    // How many layers own a single bit of the shadow mask.
    int32_t GetShadowLayerBitCount() const { return mShadowLayerBitCount; }
    // The render objects whose bounds the camera's automatic focus frames
    // (their "Render Auto Focus Enable" key); an object leaves with its
    // removal from the render list.
    void SetAutoFocusObject(RenderObjectInterface* object, bool bOn);
    const Set<RenderObjectInterface*>& GetAutoFocusObjects() const { return mAutoFocusObjects; }
    // Scene features 0 and 1: render objects count themselves while they
    // need the linear-depth pass (RenderObjectInterface::SetSceneFeature).
    bool HasFeature(int32_t index) const;
    void AdjustFeatureCount(int32_t index, bool bOn);
    // The active camera's colour effect over the scene's.
    void SetColorOverride(bool bOn);
    void SetColorOverrideTint(const Color& tint);
    void SetColorOverrideOpacity(float opacity);
    bool IsColorOverrideOn() const { return mbColorOverride; }
    // The colour effect the renderer applies: the camera's while its
    // override is on, else the scene's keys.
    bool IsColorEffectEnabled() const { return mRenderSettings.mbFXColorEnabled || mbColorOverride; }
    Color GetColorTint() const { return mbColorOverride ? mColorOverrideTint : mRenderSettings.mFXColorTint; }
    float GetColorOpacity() const {
        return mbColorOverride ? mColorOverrideOpacity : mRenderSettings.mFXColorOpacity;
    }
    // After the renderer drew the scene: the current camera keeps its
    // transform as the previous one, and every dirty bit may be sent again.
    void EndRenderFrame();

    // ---- Particle and light-probe sets (SceneObjectSets.cpp) ----
    // Made on first request; cleared and freed when the scene closes or is
    // destroyed.
    SceneParticleSet* GetParticleSet();
    SceneLightProbeSet* GetLightProbeSet();
    // Null while nothing asked for them.
    SceneParticleSet* FindParticleSet() const { return mpParticleSet; }
    SceneLightProbeSet* FindLightProbeSet() const { return mpLightProbeSet; }
    // The per-frame particle step of the scene rendering: unless the scene
    // is hidden, advances its particle set, if it has one.
    void UpdateParticles(float frameTime);

    // ---- Process-wide request state (tests, tools) ----
    static bool HasPendingOpen();
    static uint32_t GetPendingAddCount();
    static uint32_t GetPendingRemovalCount();
    static uint32_t GetPreloadBatch();
    static void AdvancePreloadBatch();
    static bool GetSkipRenderResourcesDuringPreload();
    static void SetSkipRenderResourcesDuringPreload(bool bSkip);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    friend struct SceneDescription;
    friend struct SceneKeyAccess;

    void InstantiateReferencedScenes();
    void InstantiateReferencedScene(const Handle<Scene>& scene);
    void LinkOriginRecords(AgentInfo* x, const Handle<Scene>& scene, AgentInfo* y);
    void LinkOriginSceneProps(AgentInfo* record);
    void UnlinkOriginSceneProps(AgentInfo* record);
    void LockReferencedScenes(int32_t delta);
    void DestroyAgentOf(AgentInfo* record);
    // Cameras and render lists.
    void DestroyCameraLayers();
    void DeleteLightGroups();
    void ReleaseRenderLists();
    void RebuildShadowLayers();
    // Clears and frees both sets; their objects stay, detached.
    void DestroyObjectSets();
    void CallCameraChangeCallbacks(const String& cameraAgentName);

    std::vector<String> mCameraChangeCallbacks;
    float mTimeScale = 1.0f;
    PreloadTimer mPreloadTimer;
    bool mbActive = false;
    bool mbHidden = false;
    bool mbInputEnabled = true;
    bool mbClosing = false;
    bool mbPreloadable = true;
    String mName;
    LinkedList<AgentInfo, 0> mAgentList;
    AgentMap mAgentMap;
    Ptr<Agent> mpSceneAgent;
    DCArray<HandleLock<Scene>> mReferencedScenes;
    uint32_t mFlags = 0;
    int32_t mRenderPriority = 0;
    int32_t mRenderLayer = 0;
    DCArray<Ptr<Agent>> mAgentsToDelete;
    HandleObjectInfo* mpHandleInfo = nullptr;
    Ptr<Agent> mpAudioListenerAgent;
    Ptr<Agent> mpAudioPlayerOriginAgent;
    HandleBase mhPreloadPackage;

    // Cameras and render lists.
    LinkedList<CameraLayer, 0> mCameraLayers;
    WeakPtr<Camera> mpCurrentCamera;
    LinkedList<RenderObjectInterface, 0> mRenderObjects;
    RenderObjectInterface* mpRenderObjectMark = nullptr;
    std::set<RenderObject_Mesh*> mRenderMeshes;
    LinkedList<LightInstance, 0> mLights;
    LinkedList<LightGroup, 0> mLightGroups;
    std::vector<ShadowLayer> mShadowLayers;
    int32_t mShadowLayerBitCount = 0;
    bool mbLightingDirty = true;
    int32_t mStencilGroupBits = 6;
    uint32_t mRenderDirtyMask = 0;
    int32_t mFeatureCounts[2] = {0, 0};
    Set<RenderObjectInterface*> mAutoFocusObjects;
    bool mbColorOverride = false;
    Color mColorOverrideTint;
    float mColorOverrideOpacity = 0;
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    String mActiveCameraName;
    Handle<SoundReverbDefinition> mhReverbDefinition;
    Handle<SoundBusSnapshot::SnapshotSuite> mhSnapshotSuite;
    Symbol mSoundReverbAgentName;
    Symbol mSoundListenerAgentName;
    Symbol mSoundMusicAgentName;
    Symbol mSoundAmbienceAgentName;
    Symbol mSoundSfxAgentName;
    Symbol mSoundEventPreloadAgentName;
    HandleLock<WalkBoxes> mhWalkBoxes;
    HandleLock<WalkBoxes> mhFootstepWalkBoxes;
    SceneRenderSettings mRenderSettings;
    SceneParticleSet* mpParticleSet = nullptr;
    SceneLightProbeSet* mpLightProbeSet = nullptr;
};

// Scenes live as long as their resource: a Ptr only points.
inline void PtrModifyRefCount(Scene*, int32_t) {}

ENGINE_CLASS_TYPE_NAME(Scene);
ENGINE_TYPE_NAME(Scene::AgentInfo, "struct Scene::AgentInfo");
ENGINE_TYPE_NAME(Scene::AddSceneInfo, "struct Scene::AddSceneInfo");

// The "scene" file: the descriptions and their operations (SceneFile.cpp).
template <>
struct MetaClassBuilder<Scene> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<Scene::AgentInfo> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<Scene::AgentList> {
    static constexpr uint32_t kPresetFlags = MetaFlag_NotSerialized;
    static const MetaObjectOperations* GetObjectOperations();
    // Its one operation: the checksum of the records in list order.
    static void Build(MetaClassDescription& description);
};
template <>
struct TypeName<Scene::AgentList> {
    static const char* Get();
};
