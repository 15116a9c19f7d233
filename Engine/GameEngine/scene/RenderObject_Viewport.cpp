#include "GameEngine/scene/RenderObject_Viewport.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/SceneRendering.h"

namespace {

LinkedList<RenderObject_Viewport, 1>& Viewports() {
    static LinkedList<RenderObject_Viewport, 1> list;
    return list;
}

} // namespace

RenderObject_Viewport::RenderObject_Viewport(Scene* scene) : RenderObjectInterface(scene, 0, ePlacement_End) {
    Viewports().PushBack(this);
}

RenderObject_Viewport::~RenderObject_Viewport() {
    Viewports().Remove(this);
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
}

const LinkedList<RenderObject_Viewport, 1>& RenderObject_Viewport::GetAll() {
    return Viewports();
}

RenderObject_Viewport* RenderObject_Viewport::FindForAgent(const Agent& agent) {
    return static_cast<RenderObject_Viewport*>(
        AgentModules::FindModuleObject(&agent, GetMetaClassDescription<RenderObject_Viewport>()));
}

void* RenderObject_Viewport::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size), 16);
}

void RenderObject_Viewport::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void AttachViewportModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!node || !AgentModules::HasModule(*agent, module))
        return;
    RenderObject_Viewport* const viewport = new RenderObject_Viewport(agent->GetScene());
    if (!viewport)
        return;
    // The node's objects own it from here.
    node->AddObjData(viewport, Symbol(), GetMetaClassDescription<RenderObject_Viewport>());
    viewport->AttachToAgent(*agent);
}

void RenderObject_Viewport::AttachToAgent(Agent& agent) {
    PropertySet* const properties = agent.GetAgentProperties();
    if (!properties)
        return;
    mhAgentProperties = properties->GetHandle();
    properties->AddKeyCallback(Symbol("Viewport Origin"),
                               CreateMethodCallback(this, this, &RenderObject_Viewport::SetViewportOrigin));
    properties->AddKeyCallback(Symbol("Viewport Size"),
                               CreateMethodCallback(this, this, &RenderObject_Viewport::SetViewportSize));
    properties->AddKeyCallback(Symbol("Viewport Camera"),
                               CreateMethodCallback(this, this, &RenderObject_Viewport::SetViewportCamera));
    properties->AddKeyCallback(Symbol("Viewport Relative"),
                               CreateMethodCallback(this, this, &RenderObject_Viewport::SetViewportRelative));
    properties->CallAllCallbacks(this);
}

void RenderObject_Viewport::SetViewportCamera(Symbol name) {
    if (name != mCameraName)
        mCamera.Clear();
    mCameraName = name;
}

RenderView* RenderObject_Viewport::CreateScene(RenderScene* scene) {
    Camera* const camera = mCamera.Resolve(GetScene(), mCameraName);
    if (!scene || !camera)
        return nullptr;
    RenderViewDesc desc;
    desc.mpCamera = camera;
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
        if (viewport->GetScene() != entry.mpScene)
            continue;
        RenderView* const view = viewport->CreateScene(entry.mpRecord);
        if (!view)
            continue;
        entry.mpRecord->mpFrame->mViews.PushBack(view);
        view->SetName("Viewport");
        RenderMainPassClear clear;
        clear.mbClearDepth = clear.mbClearStencil = true;
        view->AddMainPasses(clear, usage);
        AssignViewToRenderObjects(entry, view, scratch);
    }
}
