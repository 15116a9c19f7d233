/*
 * Keeps viewport objects in step with their agents' properties and turns them into extra camera
 * views when a scene is drawn. AttachViewportModule creates an object, hands it to the agent's
 * node and binds its setters to the agent's keys. The setters only store values; CreateScene reads
 * them when AddViewportViews walks the shared list, so a changed property shows in the next view
 * built. Constructor and destructor keep that list, which spans all scenes.
 */
#include "GameEngine/scene/RenderObject_Viewport.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/objects/RenderObjectKeyBinding.h"
#include "GameEngine/render/objects/RenderObjectKeys.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/SceneRendering.h"

#include <iterator>

namespace {

// Pairs each key with the setter that receives its value. A new key needs an entry here as well as
// a default in BuildModuleProperties.
constexpr RenderObjectKeyIndexBinding<RenderObject_Viewport> kViewportBindings[] = {
    {RenderKeys::eViewportOrigin, &MakeKeyCallback<&RenderObject_Viewport::SetViewportOrigin>},
    {RenderKeys::eViewportSize, &MakeKeyCallback<&RenderObject_Viewport::SetViewportSize>},
    {RenderKeys::eViewportCamera, &MakeKeyCallback<&RenderObject_Viewport::SetViewportCamera>},
    {RenderKeys::eViewportRelative, &MakeKeyCallback<&RenderObject_Viewport::SetViewportRelative>},
};

// A function-local static, so the list exists by the time the first viewport is constructed,
// whatever the order of static initialisation.
LinkedList<RenderObject_Viewport, 1>& Viewports() {
    static LinkedList<RenderObject_Viewport, 1> list;
    return list;
}

} // namespace

RenderObject_Viewport::RenderObject_Viewport(Scene* scene) : RenderObjectInterface(scene, 0, ePlacement_End) {
    Viewports().PushBack(this);
}

// The property callbacks were bound to this object's address, so they must go with it; a later
// property change would otherwise call into freed memory. The handle is set only by AttachToAgent,
// hence the test for an object that was never bound.
RenderObject_Viewport::~RenderObject_Viewport() {
    Viewports().Remove(this);
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
}

const LinkedList<RenderObject_Viewport, 1>& RenderObject_Viewport::GetAll() {
    return Viewports();
}

// The cast relies on the lookup using the same type description under which AttachViewportModule
// adds the object to the node.
RenderObject_Viewport* RenderObject_Viewport::FindForAgent(const Agent& agent) {
    return static_cast<RenderObject_Viewport*>(
        AgentModules::FindModuleObject(&agent, GetMetaClassDescription<RenderObject_Viewport>()));
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, which is why AttachViewportModule tests the pointer.
void* RenderObject_Viewport::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size), 16);
}

void RenderObject_Viewport::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void RenderObject_Viewport::BuildModuleProperties(PropertySet& set) {
    const RenderKeyGroup& keys = RenderKeys::ViewportKeys();
    set.SetKeyValue(keys[RenderKeys::eViewportOrigin], Vector2(0.0f, 0.0f));
    set.SetKeyValue(keys[RenderKeys::eViewportSize], Vector2(0.2f, 0.2f));
    set.SetKeyValue(keys[RenderKeys::eViewportCamera], Symbol("cam_default"));
    set.SetKeyValue(keys[RenderKeys::eViewportRelative], true);
}

void MetaClassBuilder<RenderObject_Viewport>::Build(MetaClassDescription& description) {
    using V = RenderObject_Viewport;
    static MetaMemberDescription members[4];
    MetaClassDescription* const vector2 = GetMetaClassDescription<Vector2>();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mViewportOrigin", META_MEMBER_OFFSET(V, mViewportOrigin), 0, vector2},
        {"mViewportSize", META_MEMBER_OFFSET(V, mViewportSize), 0, vector2},
        {"mbViewportRelative", META_MEMBER_OFFSET(V, mbViewportRelative), 0, GetMetaClassDescription<bool>()},
        {"mCameraName", META_MEMBER_OFFSET(V, mCameraName), 0, GetMetaClassDescription<Symbol>()},
    };
#pragma GCC diagnostic pop
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void AttachViewportModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    // The last test makes a repeated attach harmless: an agent that already has a viewport keeps
    // it and gets no second one.
    if (!node || !AgentModules::HasModule(*agent, module) || RenderObject_Viewport::FindForAgent(*agent))
        return;
    RenderObject_Viewport* const viewport = new RenderObject_Viewport(agent->GetScene());
    if (!viewport)
        return;
    // The node's objects own it from here.
    node->AddObjData(viewport, Symbol(), GetMetaClassDescription<RenderObject_Viewport>());
    // Binding comes after the node has taken ownership. If the agent has no property set, the
    // object stays on the node with its initial values and follows no keys.
    viewport->AttachToAgent(*agent);
}

void RenderObject_Viewport::AttachToAgent(Agent& agent) {
    PropertySet* const properties = agent.GetAgentProperties();
    if (!properties)
        return;
    // Kept so that the destructor can find the set again and remove the callbacks bound below.
    mhAgentProperties = properties->GetHandle();
    BindRenderObjectKeys(*properties, RenderKeys::ViewportKeys(), kViewportBindings, this);
}

void RenderObject_Viewport::SetViewportCamera(Symbol name) {
    // The resolved camera is dropped only when the name really changes. Setting "cam_default"
    // twice keeps the cached camera; switching to another name makes the next CreateScene resolve
    // afresh.
    if (name != mCameraName)
        mCamera.Clear();
    mCameraName = name;
}

RenderView* RenderObject_Viewport::CreateScene(RenderScene* scene) {
    // Resolved on each call through the cache, so a name that matches no camera yet gives no view
    // now but may give one later.
    Camera* const camera = mCamera.Resolve(GetScene(), mCameraName);
    if (!scene || !camera)
        return nullptr;
    RenderViewDesc desc;
    desc.mpCamera = camera;
    // Origin and size go in unconverted: the module's defaults give a rectangle 0.2 wide and 0.2
    // high at (0, 0). The relative flag plays no part here.
    desc.mRect.mWidth = mViewportSize.x;
    desc.mRect.mHeight = mViewportSize.y;
    desc.mRect.mX = mViewportOrigin.x;
    desc.mRect.mY = mViewportOrigin.y;
    desc.mViewKind = 3;
    desc.mbAllowCulling = true;
    desc.mbEnabled = true;
    return scene->CreateView(desc);
}

void AddViewportViews(SceneRenderEntry& entry, K3RenderTargetUsage& usage, LinearHeap& scratch) {
    for (RenderObject_Viewport* viewport : Viewports()) {
        // The list holds the viewports of every scene, so those belonging to others are passed
        // over.
        if (viewport->GetScene() != entry.mpScene)
            continue;
        RenderView* const view = viewport->CreateScene(entry.mpRecord);
        if (!view)
            continue;
        // CreateScene leaves the view on no list; this is what makes it part of the frame.
        entry.mpRecord->mpFrame->mViews.PushBack(view);
        view->SetName("Viewport");
        RenderMainPassClear clear;
        // Depth and stencil start fresh, so values left by views drawn earlier do not reject this
        // view's geometry.
        clear.mbClearDepth = clear.mbClearStencil = true;
        view->AddMainPasses(clear, usage);
        AssignViewToRenderObjects(entry, view, scratch);
    }
}
