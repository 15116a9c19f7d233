/*
 * Moves and aims an agent's camera according to a mode and settings kept as keys in the agent's
 * properties. SetAgent binds a camera to its agent: it creates a private playback controller and a
 * pose, registers one setter per key and runs them all to load the current values. UpdateAll then
 * visits every camera through UpdateActive, which lets Update work out a goal position, rotation
 * and field of view and either glide towards them or snap. The result goes to the pose through
 * WritePose, and the animation layer applies it to the agent. The setters mostly store values for
 * the next Update, and mbResetPending and mbMoving carry the snap request and the unfinished glide
 * between frames.
 */
#include "GameEngine/scene/NavCam.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentAnimationService.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/SceneServices.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Each camera links itself in its constructor and unlinks itself in its destructor. The list does
// not own the cameras; UpdateAll and ResetAll walk it.
LinkedList<NavCam, 0> gNavCams;
// The camera UpdateAll visits next; a camera destroyed meanwhile moves it on.
NavCam* gpNextToUpdate = nullptr;

// Compared with a squared length, so a home position within 0.01 units of the origin counts as not
// set.
constexpr float kHomeSetThreshold = 0.0001f;
constexpr float kFieldOfViewShare = 0.9f;
// Largest change of field of view in one frame that still counts as settled, in the unit the
// camera reports.
constexpr float kFieldOfViewSettle = 0.6f;
constexpr float kDegreesPerRadian = 57.295776f;
constexpr float kFullTurnDegrees = 360.0f;
// ComputeTrackTime samples the whole track at this step, then searches around the best time with
// steps ten times finer: 0.1, 0.01, 0.001, until the step is no longer above kLastSearchStep.
constexpr float kFirstSearchStep = 0.1f;
constexpr float kSearchStepShrink = 0.1f;
constexpr float kLastSearchStep = 0.0001f;
// Marks "nothing found yet" for both times and distances in ComputeTrackTime, so it has to stay
// above any real track time.
constexpr float kNoTimeFound = 9999999.0f;
constexpr float kTinyLengthSquared = 1e-20f;

constexpr const char* kControllerSuffix = " - Internal NavCam controller";

// The symbol is a static local, so it is built on the first call and not during static
// initialisation, where the order between source files is not fixed.
#define NAVCAM_KEY(Function, Text)             \
    Symbol Function() {                        \
        static const Symbol key(Text);         \
        return key;                            \
    }

NAVCAM_KEY(ModeKey, "NavCam - Mode")
NAVCAM_KEY(HomePositionKey, "NavCam - Home Position")
NAVCAM_KEY(TriggerHorizontalKey, "NavCam - Trigger Horizontal Percentage")
NAVCAM_KEY(TriggerVerticalKey, "NavCam - Trigger Vertical Percentage")
NAVCAM_KEY(TargetAgentKey, "NavCam - Target Agent")
NAVCAM_KEY(TargetNodeKey, "NavCam - Target Agent Node")
NAVCAM_KEY(TargetOffsetKey, "NavCam - Target Offset")
NAVCAM_KEY(OrbitOffsetKey, "NavCam - Orbit Offset")
NAVCAM_KEY(OrbitMinKey, "NavCam - Orbit Min")
NAVCAM_KEY(OrbitMaxKey, "NavCam - Orbit Max")
NAVCAM_KEY(AnimationKey, "NavCam - Animation")
NAVCAM_KEY(AnimationTimeKey, "NavCam - Animation Time")
NAVCAM_KEY(AnimationMinTimeKey, "NavCam - Animation Min Time")
NAVCAM_KEY(AnimationMaxTimeKey, "NavCam - Animation Max Time")
NAVCAM_KEY(DampenKey, "NavCam - Dampen")
NAVCAM_KEY(LockedKey, "NavCam - Locked")
NAVCAM_KEY(InterestingAgentsKey, "NavCam - Interesting Agents")
NAVCAM_KEY(ResetOnActivateKey, "NavCam - Reset on Activate")
NAVCAM_KEY(OrbitRelativeKey, "NavCam - Orbit Relative")
NAVCAM_KEY(ReferenceAgentKey, "NavCam - Dynamic Conversation Reference Agent")
NAVCAM_KEY(ConversationDistanceKey, "NavCam - Dynamic Conversation Distance")
NAVCAM_KEY(AlwaysActiveKey, "NavCam - Always Active")

#undef NAVCAM_KEY

// The "NavCam - Animation" key holds a value of the animation layer's type;
// the layer turns it into a track.
class AnimationKeyCallback final : public FunctionOfOneArgument {
public:
    explicit AnimationKeyCallback(NavCam* camera) : mpCamera(camera) {}

    // Two callbacks are equal when they serve the same camera; the cast yields null for any other
    // kind of callback, which then compares unequal.
    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const AnimationKeyCallback*>(other);
        return same && same->mpCamera == mpCamera;
    }
    void* GetTarget() const override { return mpCamera; }

    using FunctionOfOneArgument::Call;
    void Call(void* value, MetaClassDescription* type) override { mpCamera->SetAnimationValue(value, type); }

private:
    NavCam* mpCamera;
};

// T is deduced from the setter's parameter, so the setter's signature decides which value type the
// key is expected to hold.
template <class T>
void AddKey(PropertySet& properties, NavCam* camera, Symbol key, void (NavCam::*setter)(T)) {
    properties.AddKeyCallback(key, CreateMethodCallback(camera, camera, setter));
}

// The upper bound is applied last and wins when the bounds are crossed: Clamp(5, 10, 3) gives 3.
// std::clamp has no defined result for such bounds.
float Clamp(float value, float low, float high) { return std::min(std::max(value, low), high); }

// Clamps radius and both angles separately, without wrapping the angles: a theta of 370 against a
// maximum of 360 becomes 360, not 10.
Polar ClampPolar(const Polar& value, const Polar& low, const Polar& high) {
    Polar out;
    out.mR = Clamp(value.mR, low.mR, high.mR);
    out.mTheta = Clamp(value.mTheta, low.mTheta, high.mTheta);
    out.mPhi = Clamp(value.mPhi, low.mPhi, high.mPhi);
    return out;
}

// The view volume in camera space: between the clip planes and within half
// of each field-of-view angle of the view axis.
struct ViewVolume {
    float mNear, mFar, mHalfWidth, mHalfHeight;   // slopes: tangents of the half angles

    // The tangents are taken once here, so that Contains, which runs for every sample of a track
    // search, needs only multiplications.
    explicit ViewVolume(const Camera& camera) {
        float horizontal = 0, vertical = 0;
        camera.GetFieldOfView(horizontal, vertical);
        mNear = camera.GetNearClip();
        mFar = camera.GetFarClip();
        mHalfWidth = std::tan(horizontal * 0.5f);
        mHalfHeight = std::tan(vertical * 0.5f);
    }
    // The allowed half width grows with depth: with a half angle of 45 degrees the slope is 1, so
    // at z = 10 an x of up to 10 is inside. Points behind the camera fail the side tests too,
    // because a negative z makes the allowed width negative.
    bool Contains(const Vector3& view) const {
        return view.z >= mNear && view.z <= mFar && std::fabs(view.x) <= view.z * mHalfWidth &&
               std::fabs(view.y) <= view.z * mHalfHeight;
    }
};

} // namespace

// ---- Construction and binding ----

namespace {

// The lookup happens once and its result is kept, even if it is null, so the "NavCam" pool has to
// exist before the first camera is allocated.
BlockPool* NavCamPool() {
    static BlockPool* const pool = BlockPool::FindByName("NavCam");
    return pool;
}

} // namespace

static_assert(sizeof(NavCam) <= kNavCamBlockSize, "the \"NavCam\" pool's blocks must hold a navigation camera");

// Because this is noexcept, a null return makes the new expression yield null without running the
// constructor, so code that creates a camera has to check the pointer.
void* NavCam::operator new(size_t size) noexcept {
    BlockPool* const pool = NavCamPool();
    return pool ? pool->Alloc(uint32_t(size), "NavCam") : nullptr;
}

// A non-null block can only have come from the pool, so the pool pointer needs no check of its own
// here.
void NavCam::operator delete(void* block) noexcept {
    if (block)
        NavCamPool()->Free(block);
}

NavCam::NavCam() { gNavCams.PushBack(this); }

// SetTrack and SetAgent with null reuse the normal teardown: the track, pose and controller go,
// and the key callbacks are removed so that the agent's properties no longer call into this
// object.
NavCam::~NavCam() {
    mpTarget = nullptr;
    SetTrack(nullptr);
    SetAgent(nullptr);
    // This has to come before the removal from the list, since the successor is read from this
    // camera's own links. It lets UpdateAll go on when a camera is destroyed during the walk.
    if (gpNextToUpdate == this)
        gpNextToUpdate = gNavCams.Next(this);
    gNavCams.Remove(this);
}

// Only an agent with the camera module gets a navigation camera. The constructor merely links the
// object into the list, so SetAgent has to follow before the camera can do anything.
void NavCam::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    if (!agent || !AgentModules::HasModule(*agent, AgentModules::GetHandle(AgentModules::eCamera)))
        return;
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<NavCam>());
    if (object)
        static_cast<NavCam*>(object)->SetAgent(agent);
}

NavCam* NavCam::FindForAgent(const Agent* agent) {
    return static_cast<NavCam*>(AgentModules::FindModuleObject(agent, GetMetaClassDescription<NavCam>()));
}

// Default settings of the module. The smallest orbit radius is 0.0001 rather than 0, so a clamped
// orbit offset keeps a direction from the target, and the wide angle bounds leave the angles
// practically free.
void NavCam::BuildModuleProperties(PropertySet& set) {
    EnumMode mode;
    set.SetKeyValue(ModeKey(), mode);
    set.SetKeyValue(HomePositionKey(), Vector3());
    set.SetKeyValue(TriggerHorizontalKey(), 0.4f);
    set.SetKeyValue(TriggerVerticalKey(), 0.4f);
    set.SetKeyValue(TargetAgentKey(), String());
    set.SetKeyValue(TargetNodeKey(), String("LookHere"));
    set.SetKeyValue(TargetOffsetKey(), Vector3(0, 0, 0.5f));
    set.SetKeyValue(OrbitOffsetKey(), Polar{1, 0, 0});
    set.SetKeyValue(OrbitMinKey(), Polar{0.0001f, -99999, -99999});
    set.SetKeyValue(OrbitMaxKey(), Polar{9999, 99999, 99999});
    // The animation's type is the chores' (empty: no track).
    if (ChoreHandleTypeService* const chores = Service<ChoreHandleTypeService>::Get())
        set.CreateKey(AnimationKey(), chores->GetAnimOrChoreType());
    set.SetKeyValue(AnimationTimeKey(), 0.0f);
    set.SetKeyValue(AnimationMinTimeKey(), 0.0f);
    set.SetKeyValue(AnimationMaxTimeKey(), 1000.0f);
    set.SetKeyValue(DampenKey(), 5.0f);
    set.SetKeyValue(LockedKey(), false);
    set.SetKeyValue(InterestingAgentsKey(), DCArray<String>());
    set.SetKeyValue(ResetOnActivateKey(), true);
    set.SetKeyValue(OrbitRelativeKey(), false);
    set.SetKeyValue(ReferenceAgentKey(), String("cam_nav"));
    set.SetKeyValue(ConversationDistanceKey(), 2.0f);
    set.SetKeyValue(AlwaysActiveKey(), false);
}

namespace {

// Plays the controller unless it plays already: each Play would cost its
// clock a pass.
void KeepPlaying(PlaybackController& controller) {
    if (!controller.IsEffectivelyActive() || controller.IsPaused())
        controller.Play();
}

}  // namespace

// Unbinds from the previous agent completely before binding to the new one, so it may be called
// again at any time, also with null. An agent without a node or properties is stored but gets no
// controller, and Update does nothing without one.
void NavCam::SetAgent(const Ptr<Agent>& agent) {
    // Bounds received from the previous agent no longer count; an orbit offset waits again until
    // both new bounds have arrived.
    mOrbitFlags = 0;
    AgentAnimationService* const animation = Service<AgentAnimationService>::Get();
    // The pose was created on the controller, so it goes first, while the controller is still
    // there.
    if (mpPose && animation)
        animation->DestroyPose(mpPose);
    mpPose = nullptr;
    if (mpController) {
        mpController->Kill();
        mpController = nullptr;
    }
    // Works on the properties handle of the previous agent, so it has to run before that handle is
    // replaced below.
    RemoveKeyCallbacks();
    mpAgent = agent;
    Node* const node = agent ? agent->GetNode() : nullptr;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!node || !properties)
        return;

    // The length of 1 is a placeholder until SetTrack gives the controller the track's length. The
    // controller stays stopped until Update needs it.
    mpController = PlaybackController::Create();
    if (mpController) {
        mpController->SetName(Symbol(agent->GetName() + kControllerSuffix));
        mpController->SetPriority(kControllerPriority);
        mpController->SetLength(1.0f);
        mpController->SetLooping(true);
        mpController->Stop();
    }
    // Starting from the node's present place means that the first pose written holds the agent
    // where it stands.
    mTransformValue = node->GetGlobalTransform();
    Camera* const camera = Camera::FindForAgent(agent.Get());
    if (mpTrack && mpTrack->HasFieldOfView() && camera)
        mFieldOfViewValue = camera->GetEffectiveFieldOfView();

    mhAgentProperties = agent->GetAgentPropertiesHandle();
    RegisterKeyCallbacks(*properties);
    // Runs the setters just registered with the values already in the properties, so loading and
    // later changes go through the same code. No pose exists yet, so a WritePose made by SetTrack
    // during this call does nothing.
    properties->CallAllCallbacks(this);

    // Created after the callbacks, so that the first values written already include the field of
    // view contribution of a track they may have set.
    if (animation && mpController && mpAgent) {
        mpPose = animation->CreatePose(*mpAgent, mpController);
        WritePose();
    }
}

// Does nothing until a pose exists, which lets the setters call it at any stage of binding.
void NavCam::WritePose() {
    AgentAnimationService* const animation = Service<AgentAnimationService>::Get();
    if (!mpPose || !animation)
        return;
    animation->SetPoseTransform(*mpPose, mTransformValue);
    animation->SetPoseFieldOfView(*mpPose, mFieldOfViewValue, mFieldOfViewContribution);
}

void NavCam::RegisterKeyCallbacks(PropertySet& properties) {
    AddKey(properties, this, ModeKey(), &NavCam::SetMode);
    AddKey(properties, this, HomePositionKey(), &NavCam::SetHomePosition);
    AddKey(properties, this, TriggerHorizontalKey(), &NavCam::SetHorizontalTriggerPercentage);
    AddKey(properties, this, TriggerVerticalKey(), &NavCam::SetVerticalTriggerPercentage);
    AddKey(properties, this, TargetAgentKey(), &NavCam::SetTargetAgentName);
    AddKey(properties, this, TargetNodeKey(), &NavCam::SetTargetNodeName);
    AddKey(properties, this, TargetOffsetKey(), &NavCam::SetTargetOffset);
    // Registered ahead of the animation time because SetAnimationTime limits the time to the
    // controller's length. If the time were delivered first, a value of 3 would be cut to 1, the
    // length set in SetAgent.
    properties.AddKeyCallback(AnimationKey(), new AnimationKeyCallback(this));
    AddKey(properties, this, AnimationTimeKey(), &NavCam::SetAnimationTime);
    AddKey(properties, this, AnimationMinTimeKey(), &NavCam::SetAnimationMinTime);
    AddKey(properties, this, AnimationMaxTimeKey(), &NavCam::SetAnimationMaxTime);
    AddKey(properties, this, DampenKey(), &NavCam::SetDampen);
    AddKey(properties, this, LockedKey(), &NavCam::SetLocked);
    AddKey(properties, this, InterestingAgentsKey(), &NavCam::SetInterestingAgents);
    AddKey(properties, this, ResetOnActivateKey(), &NavCam::SetResetOnActivate);
    AddKey(properties, this, OrbitRelativeKey(), &NavCam::SetOrbitRelative);
    AddKey(properties, this, ReferenceAgentKey(), &NavCam::SetDynamicConversationReferenceAgent);
    AddKey(properties, this, ConversationDistanceKey(), &NavCam::SetDynamicConversationDistance);
    AddKey(properties, this, AlwaysActiveKey(), &NavCam::SetAlwaysActive);
    // The bounds come last, so an offset is held back on the first pass and
    // applied by the first per-frame step.
    AddKey(properties, this, OrbitOffsetKey(), &NavCam::SetOrbitPos);
    AddKey(properties, this, OrbitMinKey(), &NavCam::SetOrbitMin);
    AddKey(properties, this, OrbitMaxKey(), &NavCam::SetOrbitMax);
}

// The handle is cleared even when the properties are not loaded, so a second call finds nothing
// left to remove.
void NavCam::RemoveKeyCallbacks() {
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
    mhAgentProperties.Clear();
}

// ---- Key handlers ----

void NavCam::SetTargetAgentName(const String& name) {
    // The agent is looked up by the next Update and not here, so changing both the name and the
    // node costs a single lookup.
    mTargetAgentName = name;
    mbTargetResolved = false;
}

void NavCam::SetTargetNodeName(const String& name) {
    mTargetNodeName = name;
    mbTargetResolved = false;
}

// An offset is clamped only once both bounds are known. With a maximum radius of 10, a radius of
// 50 is stored as 10. Before that the raw value waits in mPendingOrbitPos, and UpdateActive passes
// it in again.
void NavCam::SetOrbitPos(const Polar& offset) {
    if ((mOrbitFlags & (kOrbitMinReceived | kOrbitMaxReceived)) == (kOrbitMinReceived | kOrbitMaxReceived)) {
        mOrbitPos = ClampPolar(offset, mOrbitMin, mOrbitMax);
        mOrbitFlags |= kOrbitClamped;
    } else {
        mPendingOrbitPos = offset;
    }
}

// Stores the bound without clamping the present offset again; a changed bound takes effect with
// the next SetOrbitPos.
void NavCam::SetOrbitMin(const Polar& bound) {
    mOrbitMin = bound;
    mOrbitFlags |= kOrbitMinReceived;
}

void NavCam::SetOrbitMax(const Polar& bound) {
    mOrbitMax = bound;
    mOrbitFlags |= kOrbitMaxReceived;
}

// Limits the time to the controller's length; without a controller the length is 0, and so is the
// time. The minimum and maximum animation times are applied later, in Update.
void NavCam::SetAnimationTime(float time) {
    const float length = mpController ? mpController->GetLength() : 0.0f;
    mAnimationTime = time < 0.0f ? 0.0f : std::min(time, length);
    if (mpController)
        mpController->SetTime(mAnimationTime);
}

// Turning the setting on also requests a snap at once, and turning it off cancels one that is
// pending.
void NavCam::SetResetOnActivate(bool bReset) {
    mbResetOnActivate = bReset;
    mbResetPending = bReset;
}

void NavCam::SetAnimationValue(const void* value, MetaClassDescription* type) {
    NavCamTrackService* const tracks = Service<NavCamTrackService>::Get();
    SetTrack(tracks ? tracks->MakeTrack(value, type) : nullptr);
}

// Takes ownership of the track and drops the old one first. Null leaves the camera without a
// track, and the contribution of 0 withdraws the pose's field of view.
void NavCam::SetTrack(std::unique_ptr<NavCamTrack> track) {
    mpTrack = nullptr;
    mFieldOfViewContribution = 0;
    if (!track) {
        WritePose();
        return;
    }
    mpTrack = std::move(track);
    if (mpController)
        mpController->SetLength(mpTrack->GetLength());
    if (!mpTrack->HasTransform())
        ConsolePrintf("NavCam: animation of \"%s\" has no camera track\n", mpAgent ? mpAgent->GetName().c_str() : "");
    Camera* const camera = Camera::FindForAgent(mpAgent.Get());
    if (mpTrack->HasFieldOfView() && camera) {
        // The field of view starts from what the camera shows now, so attaching a track causes no
        // jump before Update has blended towards the track's value.
        mFieldOfViewValue = camera->GetEffectiveFieldOfView();
        mFieldOfViewContribution = 1;
    }
    WritePose();
    // Makes the next Update run a full move even if the target is within the central zone.
    mbMoving = true;
}

// ---- Per-frame steps ----

Camera* NavCam::GetCamera() const {
    // The agent's own camera comes first. Without one, the current camera of the target's scene is
    // used, which requires a named and resolved target.
    if (Camera* const own = Camera::FindForAgent(mpAgent.Get()))
        return own;
    Agent* const target = mTargetAgentName.empty() ? nullptr : mpTarget.Get();
    Scene* const scene = target ? target->GetScene() : nullptr;
    return scene ? scene->GetCamera() : nullptr;
}

Agent* NavCam::GetTarget() const { return mpTarget.Get(); }

bool NavCam::IsCurrentCamera(const Camera* camera) const {
    Scene* const scene = camera ? camera->GetScene() : nullptr;
    return scene && scene->GetCamera() == camera;
}

// The modes in which Update searches the track for the time that best shows the target.
// eAnimation_Time is left out because its time comes from the key.
bool NavCam::IsTrackMode() const {
    return mMode.mVal == EnumMode::eAnimation_Track || mMode.mVal == EnumMode::eAnimation_Pos_ProceduralLookAt;
}

void NavCam::UpdateActive() {
    Camera* const camera = GetCamera();
    if (!camera)
        return;
    if (!mbAlwaysActive && !IsCurrentCamera(camera)) {
        // A camera that is not in use stops its controller and, if it resets on activation,
        // requests a snap, so that it starts at its goal when it becomes current instead of
        // gliding in from an old place.
        if (mpController)
            mpController->Stop();
        if (mbResetOnActivate)
            mbResetPending = true;
        return;
    }
    const uint32_t bounds = kOrbitMinReceived | kOrbitMaxReceived;
    // Applies an offset that arrived before its bounds. SetOrbitPos sets kOrbitClamped, so this
    // happens once per binding.
    if ((mOrbitFlags & bounds) == bounds && !(mOrbitFlags & kOrbitClamped))
        SetOrbitPos(mPendingOrbitPos);
    Update();
    // The request lasts for one Update, even if that call returned early.
    mbResetPending = false;
}

void NavCam::UpdateAll() {
    for (NavCam* camera = gNavCams.GetHead(); camera; camera = gpNextToUpdate) {
        // The successor is stored before the update, because the update may destroy this camera or
        // the next one; the destructor then corrects the global, and the loop reads it again.
        gpNextToUpdate = gNavCams.Next(camera);
        camera->UpdateActive();
    }
    gpNextToUpdate = nullptr;
}

// Only marks the cameras. Each one acts on the mark in its own next update while it is in use.
void NavCam::ResetAll() {
    for (NavCam* camera : gNavCams)
        camera->mbResetPending = true;
    if (SceneFrameService* const frame = Service<SceneFrameService>::Get())
        frame->RaiseRenderSkipCount(1);
}

// With true, the camera is moved at once, outside the UpdateAll walk. The request is not cleared
// here, so the next UpdateActive that reaches Update handles it again. With false, a pending
// request is withdrawn and nothing moves.
void NavCam::Settle(bool bReset) {
    mbResetPending = bReset;
    if (bReset)
        Update();
}

void NavCam::ResolveTarget() {
    mpTarget = nullptr;
    if (!mTargetAgentName.empty()) {
        const Ptr<Agent> target = Agent::FindAgent(Symbol(mTargetAgentName.c_str()));
        if (target)
            mpTarget = target.Get();
        else
            ConsolePrintf("NavCam: no agent \"%s\" to target\n", mTargetAgentName.c_str());
    }
    // Set even when no agent was found, so that the lookup and its console message are not
    // repeated every frame.
    mbTargetResolved = true;
    if (mbResetOnActivate)
        mbResetPending = true;
}

// An empty node name, or a name the skeleton does not have, falls back to the agent's root node.
Node* NavCam::FindTargetNode(Agent& target) const {
    if (!mTargetNodeName.empty()) {
        const Ptr<Node> bone = target.FindBoneNode(Symbol(mTargetNodeName.c_str()));
        if (bone)
            return bone.Get();
    }
    return target.GetNode();
}

void NavCam::WriteAnimationTimeKey() {
    if (PropertySet* const properties = mpAgent ? mpAgent->GetAgentProperties() : nullptr)
        properties->SetKeyValue(AnimationTimeKey(), mAnimationTime);
}

// Computes one frame: checks, target point, animation time, goal, blend, pose. The order matters,
// because the goal is read from the track at the controller's time and the rotation depends on the
// position already blended.
void NavCam::Update() {
    if (mbLocked)
        return;
    if (mMode.mVal == EnumMode::eNone) {
        if (mpController)
            mpController->Stop();
        return;
    }
    if (!mbTargetResolved)
        ResolveTarget();
    Agent* const agent = mpAgent.Get();
    Node* const node = agent ? agent->GetNode() : nullptr;
    Scene* const agentScene = agent ? agent->GetScene() : nullptr;
    if (!node || !agentScene || !mpController)
        return;
    const float timeScale = agentScene->GetTimeScale();
    // A stopped scene leaves the camera where it is.
    if (timeScale <= 0.0f)
        return;
    Camera* const camera = GetCamera();
    // UpdateActive has made this test already, but Settle calls Update directly.
    if (!camera || (!mbAlwaysActive && !IsCurrentCamera(camera)))
        return;

    Agent* const target = mpTarget.Get();
    Node* const targetNode = target ? FindTargetNode(*target) : nullptr;
    // A pending reset turns gliding off only if the camera resets on activation. Otherwise it
    // still counts as a request to move below, but the camera glides there.
    bool bGlide = mbResetOnActivate ? !mbResetPending : true;

    // The target point, from the target's pose of this frame.
    Vector3 targetPoint;
    AgentAnimationService* const animation = Service<AgentAnimationService>::Get();
    if (target && targetNode) {
        if (animation)
            animation->UpdateSkeletonPose(*target);
        targetPoint = targetNode->GetGlobalTransform().TransformPoint(mTargetOffset);
    }

    // Only a target leaving the central zone starts a move.
    const Vector3 screen = camera->WorldToLogicalScreen(targetPoint);
    // With both shares at 0.4 the target may rest between 0.4 and 0.6 of the screen in each
    // direction; at 0.65 a move starts. With a share above 0.5 every position asks for a move.
    const bool bMoveRequest = mbResetPending || screen.x < mHorizontalTriggerPercentage ||
                              screen.x > 1.0f - mHorizontalTriggerPercentage ||
                              screen.y < mVerticalTriggerPercentage || screen.y > 1.0f - mVerticalTriggerPercentage;

    const int32_t mode = mMode.mVal;
    if (mode == EnumMode::eAnimation_Time) {
        if (!mpTrack)
            return;
        // This mode goes on without looking at the move request, so the camera follows a changed
        // time even while the target is central.
        mAnimationTime = Clamp(mAnimationTime, mAnimationMinTime, mAnimationMaxTime);
        KeepPlaying(*mpController);
        mpController->SetTime(mAnimationTime);
        WriteAnimationTimeKey();
    } else {
        KeepPlaying(*mpController);
        if (IsTrackMode()) {
            mAnimationTime = ComputeTrackTime(targetPoint);
            WriteAnimationTimeKey();
            // ComputeTrackTime leaves the controller at its last sample, and ComputeGoalPosition
            // reads the track at the controller's time, so the chosen time has to be set in
            // between.
            mpController->SetTime(mAnimationTime);
        }
        // Once started, a glide continues until it has settled, even if the target is back in the
        // central zone. Returning here leaves the last pose in force.
        if (!bMoveRequest && !mbMoving)
            return;
    }

    float fieldOfView = camera->GetEffectiveFieldOfView();
    if (mpTrack && mpTrack->HasFieldOfView())
        fieldOfView = mpTrack->EvaluateFieldOfView(fieldOfView, *mpController);

    Transform track;
    bool bTrackRead = false;
    const Vector3 goal = ComputeGoalPosition(targetPoint, *node, track, bTrackRead);

    // Share of the remaining way covered this frame. At time scale 1, a frame of 1/60 s and a
    // dampen value of 5, k is about 0.083. A frame of 0.5 s would give 2.5 and overshoot, hence
    // the limit of 1 below.
    float k = timeScale * FrameTimer::GetFrameTime() * mDampenValue;
    // A dampen value of 0 therefore means no smoothing: the camera jumps to its goal instead of
    // standing still.
    if (k <= 0.0f)
        bGlide = false;
    k = std::min(k, 1.0f);

    const Transform local = node->GetLocalTransform();
    Vector3 position = goal;
    bool bPositionSettled = true;
    if (bGlide) {
        position = local.mTrans + (goal - local.mTrans) * k;
        // Measures what is left after this step, so the glide ends once the rest is below
        // mMinMoveAmount.
        bPositionSettled = (goal - position).Length() < mMinMoveAmount;
    }

    const Quaternion goalRotation = ComputeGoalRotation(position, targetPoint, *node, track, bTrackRead);
    Quaternion rotation = goalRotation;
    bool bRotationSettled = true;
    bool bFieldOfViewSettled = true;
    if (bGlide) {
        Quaternion::Slerp(rotation, local.mRot, goalRotation, k);
        // Rounding can push the dot product of two unit quaternions just past 1, for which acos
        // returns NaN; the clamp prevents that.
        const float dot = std::clamp(goalRotation.Dot(rotation), -1.0f, 1.0f);
        const float degrees = 2.0f * std::acos(dot) * kDegreesPerRadian;
        // A quaternion and its negative are the same rotation, so an angle near 360 degrees is as
        // close as one near 0. A dot product of -1 gives 360 and counts as settled.
        bRotationSettled = degrees < mMinRotateAmount || degrees > kFullTurnDegrees - mMinRotateAmount;
        const Camera* const current = GetCamera();
        const float currentFieldOfView = current ? current->GetEffectiveFieldOfView() : fieldOfView;
        fieldOfView = currentFieldOfView + (fieldOfView - currentFieldOfView) * k;
        if (mpTrack && mpTrack->HasFieldOfView()) {
            // With a track the blended value is drawn back a little towards the current one. From
            // 60 towards 40 with k = 0.1, the blend gives 58 and this gives 58.2; the step of 1.8
            // is not below 0.6, so the camera counts as still moving.
            const float value = currentFieldOfView + (fieldOfView - currentFieldOfView) * kFieldOfViewShare;
            bFieldOfViewSettled = std::fabs(currentFieldOfView - value) < kFieldOfViewSettle;
            fieldOfView = value;
        }
    }
    mFieldOfViewValue = fieldOfView;
    mTransformValue = Transform(rotation, position);
    // After a snap all three flags keep their initial true, so the camera counts as at rest.
    mbMoving = !(bRotationSettled && bPositionSettled && bFieldOfViewSettled);

    WritePose();
    // A snap shows in this frame, not after the next animation step.
    if (mbResetPending && animation)
        animation->UpdateWholePose(*agent);
}

// Returns where the mode wants the camera. Modes that read a whole transform also hand it back in
// track and set bTrackRead, so ComputeGoalRotation can use its rotation; the others leave both
// untouched. A mode that lacks its target, track or reference agent falls back to base.
Vector3 NavCam::ComputeGoalPosition(const Vector3& target, Node& node, Transform& track, bool& bTrackRead) {
    const Transform& global = node.GetGlobalTransform();
    const Vector3 base = mHomePos.LengthSquared() > kHomeSetThreshold ? mHomePos : global.mTrans;
    Agent* const targetAgent = mpTarget.Get();
    Node* const targetRoot = targetAgent ? targetAgent->GetNode() : nullptr;
    switch (mMode.mVal) {
    case EnumMode::eLookAt:
        // The goal equals the start of the blend, so in this mode the camera only turns.
        return node.GetLocalTransform().mTrans;
    case EnumMode::eOrbit: {
        if (!targetRoot)
            return base;
        const Vector3 orbit = mOrbitPos.ToVector3();
        const Transform& targetGlobal = targetRoot->GetGlobalTransform();
        // Relative orbits turn with the target and include the target offset. Otherwise the orbit
        // is added in world axes: a target at (10, 0, 0) and an orbit vector of (0, 0, 3) give
        // (10, 0, 3) whichever way the target faces.
        if (mbOrbitRelative)
            return targetGlobal.TransformPoint(orbit + mTargetOffset);
        return targetGlobal.mTrans + orbit;
    }
    case EnumMode::eAnimation_Track:
    case EnumMode::eAnimation_Pos_ProceduralLookAt:
    case EnumMode::eAnimation_Time:
        // eAnimation_Time can do without a target because its time is given; the other two modes
        // choose their time by the target.
        if (!HasTransformTrack() || (mMode.mVal != EnumMode::eAnimation_Time && !targetAgent))
            return base;
        track = mpTrack->EvaluateTransform(mpController->GetTime(), mpController->GetContribution());
        bTrackRead = true;
        return track.mTrans;
    case EnumMode::eScenePosition: {
        LocationInfo info;
        // Reads the stored initial transform and not the node's present one, so the camera returns
        // to its starting place in the scene.
        const Handle<PropertySet> baseProperties = mpAgent->GetBaseProperties();
        if (PropertySet* const set = baseProperties.Get())
            set->GetKeyValue(SceneKeys::LocationInfo(), info);
        track = info.mInitialLocalTransform;
        bTrackRead = true;
        return info.mInitialLocalTransform.mTrans;
    }
    case EnumMode::eDynamicConversationCamera: {
        const Ptr<Agent> reference = Agent::FindAgent(Symbol(mDynamicConversationReferenceAgent.c_str()));
        if (!reference)
            return base;
        // Puts the camera on the line from the target point towards the reference agent. With the
        // target at the origin, the agent at (0, 0, 8) and a distance of 2, the goal is (0, 0, 2).
        // If both points coincide, the division is skipped and the goal stays at the target.
        Vector3 away = reference->GetWorldPosition() - target;
        const float lengthSquared = away.LengthSquared();
        if (lengthSquared >= kTinyLengthSquared)
            away = away * (1.0f / std::sqrt(lengthSquared));
        return target + away * mDynamicConversationDistance;
    }
    default:
        return base;
    }
}

// Takes the blended position rather than the goal, so that a look-at is aimed from where the
// camera will really be in this frame.
Quaternion NavCam::ComputeGoalRotation(const Vector3& position, const Vector3& target, Node& node,
                                       const Transform& track, bool bTrackRead) {
    const int32_t mode = mMode.mVal;
    // An orbit without a target has nothing to look at and is therefore left out.
    const bool bLookAt = mode == EnumMode::eLookAt || mode == EnumMode::eDynamicConversationCamera ||
                         (mode == EnumMode::eOrbit && mpTarget.Get());
    if (bLookAt) {
        if (mode == EnumMode::eLookAt)
            KeepPlaying(*mpController);
        // The node's own look-at, from the new position; the node is put
        // back before anyone else sees it.
        const Transform saved = node.GetGlobalTransform();
        node.SetWorldPosition(position);
        node.LookAt(target);
        const Quaternion rotation = node.GetGlobalTransform().mRot;
        node.SetWorldRotation(saved.mRot);
        node.SetWorldPosition(saved.mTrans);
        return rotation;
    }
    const bool bTrackRotation = mode == EnumMode::eAnimation_Track || mode == EnumMode::eAnimation_Time ||
                                mode == EnumMode::eScenePosition;
    // bTrackRead guards against using a transform that was not filled in because the goal position
    // fell back to base.
    return bTrackRotation && bTrackRead ? track.mRot : Quaternion();
}

// Finds the track time at which the target lies closest to the camera's view axis. A coarse pass
// covers the whole track; if some sample has the target in view, finer passes close in on the best
// of them. Without a target, transform track, controller or camera the result is 0, and the
// minimum and maximum times are not applied.
float NavCam::ComputeTrackTime(const Vector3& target) {
    if (!mpTarget.Get() || !HasTransformTrack() || !mpController)
        return 0.0f;
    const Camera* const camera = GetCamera();
    if (!camera)
        return 0.0f;
    const ViewVolume volume(*camera);
    Node* const node = mpAgent ? mpAgent->GetNode() : nullptr;
    Node* const parent = node ? node->GetParent() : nullptr;
    const Transform parentGlobal = parent ? parent->GetGlobalTransform() : Transform();

    // Squared distances from the view axis compare as the distances do.
    float bestAnyDistance = kNoTimeFound, bestAnyTime = kNoTimeFound;
    float bestInViewDistance = kNoTimeFound, bestInViewTime = kNoTimeFound;
    bool bBestAnyBehind = true;
    const float length = mpTrack->GetLength();
    float windowStart = 0.0f, windowEnd = length, step = kFirstSearchStep;
    float lastSampled = -1.0f;
    const float weight = mpController->GetContribution();
    float result = kNoTimeFound;
    for (;;) {
        // The end of the window is exclusive, so the track's exact length is not sampled.
        for (float t = windowStart; t < windowEnd; t += step) {
            lastSampled = t;
            // The track is relative to the node's parent while the target is in world space, so
            // the sample is brought into world space first.
            Transform sample = mpTrack->EvaluateTransform(t, weight);
            if (parent)
                sample = parentGlobal * sample;
            // The conjugate of a unit quaternion is its inverse, so this expresses the target in
            // the sampled camera's space, with z along the view axis.
            const Vector3 view = sample.mRot.Conjugate().Rotate(target - sample.mTrans);
            // A target behind the camera ranks after every one in front, and
            // among those behind the nearer to the axis still wins (a penalty
            // added to the distance would swallow it in float).
            const bool bBehind = view.z <= 0.0f;
            const float distance = view.x * view.x + view.y * view.y;
            // The first sample is always taken. After that, a sample in front with a squared
            // distance of 25 beats one behind with 0.1, and on the same side the smaller distance
            // wins.
            const bool bBetter = bestAnyTime >= kNoTimeFound || (bBestAnyBehind && !bBehind) ||
                                 (bBestAnyBehind == bBehind && distance < bestAnyDistance);
            if (bBetter) {
                bestAnyDistance = distance;
                bestAnyTime = t;
                bBestAnyBehind = bBehind;
            }
            if (distance < bestInViewDistance && volume.Contains(view)) {
                bestInViewDistance = distance;
                bestInViewTime = t;
            }
        }
        // Can only happen after the first pass, since a time in view is kept from pass to pass.
        // The time nearest the axis is then accepted at the coarse step, without refinement.
        if (bestInViewTime >= kNoTimeFound) {
            result = bestAnyTime;
            break;
        }
        // The window uses the step of the pass just finished, and the step shrinks afterwards. A
        // best time of 3.2 found at step 0.1 is followed by a search from 3.1 to 3.3 at step 0.01.
        windowStart = std::max(bestInViewTime - step, 0.0f);
        windowEnd = std::min(bestInViewTime + step, length);
        step *= kSearchStepShrink;
        if (!(step > kLastSearchStep)) {
            result = bestInViewTime;
            break;
        }
    }
    // The controller is left at the last time sampled.
    if (lastSampled >= 0.0f)
        mpController->SetTime(lastSampled);
    // The limits are applied after the search, so a best time of 4.2 with a maximum of 3 gives 3,
    // even if another time within the limits shows the target better.
    return std::min(std::max(result, mAnimationMinTime), mAnimationMaxTime);
}

// ---- Descriptions ----

namespace {

// Static storage for the enum's description, with one element per entry of kNames below; a new
// mode needs room here as well as a name there.
MetaEnumDescription gModeNames[8];
EnumWrapperRecords gModeRecords = {};

} // namespace

void MetaClassBuilder<NavCam::EnumMode>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eNone", NavCam::EnumMode::eNone},
        {"eLookAt", NavCam::EnumMode::eLookAt},
        {"eOrbit", NavCam::EnumMode::eOrbit},
        {"eAnimation_Track", NavCam::EnumMode::eAnimation_Track},
        {"eAnimation_Time", NavCam::EnumMode::eAnimation_Time},
        {"eAnimation_Pos_ProceduralLookAt", NavCam::EnumMode::eAnimation_Pos_ProceduralLookAt},
        {"eScenePosition", NavCam::EnumMode::eScenePosition},
        {"eDynamicConversationCamera", NavCam::EnumMode::eDynamicConversationCamera},
    };
    BuildEnumWrapper(description, gModeRecords, uint32_t(offsetof(NavCam::EnumMode, mVal)),
                     LinkNamedValues(gModeNames, kNames));
}

void MetaClassBuilder<NavCam>::Build(MetaClassDescription& description) {
    // The settings in their stored order; the agent, the target and the
    // animation reference are held by the scene and the animation layer.
    static MetaMemberDescription members[14];
    // The list links make the class not standard layout; GCC places its
    // members at fixed offsets all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mMode", META_MEMBER_OFFSET(NavCam, mMode), 0, GetMetaClassDescription<NavCam::EnumMode>()},
        {"mHomePos", META_MEMBER_OFFSET(NavCam, mHomePos), 0, GetMetaClassDescription<Vector3>()},
        {"mTargetOffset", META_MEMBER_OFFSET(NavCam, mTargetOffset), 0, GetMetaClassDescription<Vector3>()},
        {"mbMoving", META_MEMBER_OFFSET(NavCam, mbMoving), 0, GetMetaClassDescription<bool>()},
        {"mAnimationTime", META_MEMBER_OFFSET(NavCam, mAnimationTime), 0, GetMetaClassDescription<float>()},
        {"mHorizontalTriggerPercentage", META_MEMBER_OFFSET(NavCam, mHorizontalTriggerPercentage), 0,
         GetMetaClassDescription<float>()},
        {"mVerticalTriggerPercentage", META_MEMBER_OFFSET(NavCam, mVerticalTriggerPercentage), 0,
         GetMetaClassDescription<float>()},
        {"mDampenValue", META_MEMBER_OFFSET(NavCam, mDampenValue), 0, GetMetaClassDescription<float>()},
        {"mOrbitPos", META_MEMBER_OFFSET(NavCam, mOrbitPos), 0, GetMetaClassDescription<Polar>()},
        {"mOrbitMax", META_MEMBER_OFFSET(NavCam, mOrbitMax), 0, GetMetaClassDescription<Polar>()},
        {"mOrbitMin", META_MEMBER_OFFSET(NavCam, mOrbitMin), 0, GetMetaClassDescription<Polar>()},
        {"mMinMoveAmount", META_MEMBER_OFFSET(NavCam, mMinMoveAmount), 0, GetMetaClassDescription<float>()},
        {"mMinRotateAmount", META_MEMBER_OFFSET(NavCam, mMinRotateAmount), 0, GetMetaClassDescription<float>()},
        {"mbOrbitRelative", META_MEMBER_OFFSET(NavCam, mbOrbitRelative), 0, GetMetaClassDescription<bool>()},
    };
#pragma GCC diagnostic pop
    // Ties the fixed size of members to the table, so adding a setting to one without the other
    // fails to compile.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
