#pragma once

// A viewport render object shows the view of a named camera agent in a
// rectangle of the screen (picture in picture). It follows the agent keys
// "Viewport Origin", "Viewport Size", "Viewport Camera" and "Viewport
// Relative" (stored only). Every viewport object is on one list, which the
// scene renderer reads per scene. An agent whose set inherits
// "module_viewport.prop" gets one among its node's objects, which own it;
// an agent has one at most. Its type description lists mViewportOrigin,
// mViewportSize, mbViewportRelative and mCameraName; it makes no object
// (a viewport needs its scene) and copies none. Main thread.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/scene/RenderTexture.h"

class Agent;
struct RenderScene;
struct RenderView;

class RenderObject_Viewport final : public RenderObjectInterface, public ListNode<RenderObject_Viewport, 1> {
public:
    static constexpr const char* kModuleSetName = "module_viewport.prop";

    // The module's keys at their defaults: origin (0, 0), size (0.2, 0.2),
    // camera "cam_default", relative.
    static void BuildModuleProperties(PropertySet& set);

    explicit RenderObject_Viewport(Scene* scene);
    ~RenderObject_Viewport() override;

    static const LinkedList<RenderObject_Viewport, 1>& GetAll();
    // The agent's viewport object, or null.
    static RenderObject_Viewport* FindForAgent(const Agent& agent);

    // Follows the agent's viewport keys and takes their current values.
    void AttachToAgent(Agent& agent);
    // The view of the named camera into the given scene record, not yet on
    // any list; null without a camera.
    RenderView* CreateScene(RenderScene* scene);

    void SetViewportOrigin(const Vector2& origin) { mViewportOrigin = origin; }
    void SetViewportSize(const Vector2& size) { mViewportSize = size; }
    void SetViewportCamera(Symbol name);
    void SetViewportRelative(bool bRelative) { mbViewportRelative = bRelative; }

    const Vector2& GetViewportOrigin() const { return mViewportOrigin; }
    const Vector2& GetViewportSize() const { return mViewportSize; }
    Symbol GetViewportCamera() const { return mCameraName; }
    bool IsViewportRelative() const { return mbViewportRelative; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    friend struct MetaClassBuilder<RenderObject_Viewport>;

    NamedCameraCache mCamera;
    Handle<PropertySet> mhAgentProperties;
    Vector2 mViewportOrigin;
    Vector2 mViewportSize;
    Symbol mCameraName;
    bool mbViewportRelative = true;
};

ENGINE_CLASS_TYPE_NAME(RenderObject_Viewport);

template <>
struct MetaClassBuilder<RenderObject_Viewport> {
    static void Build(MetaClassDescription& description);
};

// The viewport module's attach step: an agent whose property set inherits
// `module` and that has no viewport object yet gets one of its scene that
// follows its keys.
void AttachViewportModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

// After a scene's main view: the views of the scene's viewport objects that
// supply one, each drawing the main passes over the back buffer.
void AddViewportViews(SceneRenderEntry& entry, K3RenderTargetUsage& usage, LinearHeap& scratch);
