#pragma once

// The base of whatever a scene draws. Made for a scene, an object enters the
// scene's render list at its placement and leaves it when destroyed; the
// scene passes its setting changes on as dirty bits, which the object keeps
// until its renderer takes them. Each frame the scene renderer assigns the
// object the views it is seen in, lets it prepare, and asks it to add its
// draws to their passes. An object holds each scene feature at most once and
// gives back what it holds when destroyed. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class Agent;
class FrameJobs;
class K3MaterialInstance;
class PropertySet;
template <class T>
class Handle;
class K3RenderTargetUsage;
class Node;
class Scene;
struct RenderFrame;
struct RenderView;

// What an agent's render object is attached to: the agent (which owns the
// node that owns the object, so it outlives the object), its name, its
// property set and its node.
struct RenderObjectAgentBinding {
    Agent* mpAgent = nullptr;
    Symbol mName;
    PropertySet* mpProperties = nullptr;
    Node* mpNode = nullptr;
};

// The views an object draws into this frame: blocks of four, linked, in the
// scene renderer's scratch heap (gone after the frame is built).
struct RenderObjectViewBlock {
    static constexpr int32_t kViewCount = 4;
    RenderView* mpViews[kViewCount] = {};
    RenderObjectViewBlock* mpNext = nullptr;
};

struct RenderObjectViews {
    RenderObjectViewBlock* mpFirst = nullptr;
    RenderObjectViewBlock* mpLast = nullptr;
    int32_t mLastCount = 0;   // views used in the last block

    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (const RenderObjectViewBlock* block = mpFirst; block; block = block->mpNext) {
            const int32_t count = block == mpLast ? mLastCount : RenderObjectViewBlock::kViewCount;
            for (int32_t i = 0; i < count; ++i)
                visit(block->mpViews[i]);
        }
    }
};

// What an object renders with: the frame being built, the frame's jobs (an
// object that produces draw data in jobs counts them there and may add a
// main-thread callback for after them), its target uses and its number.
struct RenderObjectFrameContext {
    RenderFrame* mpFrame = nullptr;
    FrameJobs* mpJobs = nullptr;
    K3RenderTargetUsage* mpUsage = nullptr;
    int32_t mFrameNumber = 0;
};

class RenderObjectInterface : public ListNode<RenderObjectInterface, 0> {
public:
    // Where a new object enters its scene's list (the scene keeps a mark).
    enum Placement : int32_t {
        ePlacement_End = 0,          // appended; the first one becomes the mark
        ePlacement_BeforeMark = 1,   // just before the mark (appended without one)
        ePlacement_Front = 2,
    };

    // Category bits: the kind (one of the first three) and the state.
    static constexpr uint32_t kCategory_Mesh = 0x1;
    static constexpr uint32_t kCategory_Text = 0x2;
    static constexpr uint32_t kCategory_Particles = 0x4;
    static constexpr uint32_t kCategory_Visible = 0x10000;
    static constexpr uint32_t kCategory_Static = 0x20000;

    // Dirty bits: what an object rebuilds before its next draw.
    enum RenderDirty : uint32_t {
        eDirty_ObjectConstants = 0x1,
        eDirty_MaterialConstants = 0x2,
        eDirty_TextureBindings = 0x4,
        eDirty_Lighting = 0x8,
        eDirty_RenderState = 0x10,
        eDirty_ShaderFeatures = 0x20,
        eDirty_LightGroups = 0x40,
        eDirty_LightEnvironment = 0x80,
        eDirty_MaterialSet = 0x100,
        eDirty_TextureOverrides = 0x200,
        eDirty_All = 0x3FF,
    };

    // The scene features an object can hold (each counted once per object).
    static constexpr int32_t kSceneFeatureCount = 2;

    // A null scene makes an object on no list. The object starts visible
    // and with every dirty bit set.
    RenderObjectInterface(Scene* scene, int32_t category, int32_t placement);
    // Releases the scene features the object holds and leaves the list.
    virtual ~RenderObjectInterface();
    RenderObjectInterface(const RenderObjectInterface&) = delete;
    RenderObjectInterface& operator=(const RenderObjectInterface&) = delete;

    Scene* GetScene() const { return mpScene; }
    Symbol GetName() const { return mName; }
    int32_t GetRenderLayer() const { return mRenderLayer; }
    void SetRenderLayer(int32_t layer) { mRenderLayer = layer; }

    uint32_t GetRenderDirty() const { return mRenderDirty; }
    void SetRenderDirty(uint32_t bits) { mRenderDirty |= bits; }
    void ClearRenderDirty(uint32_t bits) { mRenderDirty &= ~bits; }
    void ClearAllRenderDirty() { mRenderDirty = 0; }
    // The renderer's read: the bits gathered since the last take, then none.
    uint32_t TakeRenderDirty();

    // The kind and state bits; the scene renderer gathers objects whose
    // category holds all of its flags.
    uint32_t GetCategoryFlags() const { return mRenderCategory; }
    void SetRenderCategoryFlags(uint32_t bits, bool bOn);
    bool IsVisible() const { return (mRenderCategory & kCategory_Visible) != 0; }
    void SetVisible(bool bOn) { SetRenderCategoryFlags(kCategory_Visible, bOn); }

    // Holds or releases a scene feature; the scene counts each object once.
    void SetSceneFeature(int32_t index, bool bOn);
    bool HoldsSceneFeature(int32_t index) const;

    // The scene is going first: the object stays, on no list.
    void ForgetScene() { mpScene = nullptr; }

    // Whether a material instance of the object may draw with the material
    // an override names; no by default.
    virtual bool MaterialQuery(K3MaterialInstance* instance, const Handle<PropertySet>& material) { return false; }
    // One of the object's material instances is about to be torn down.
    virtual void OnMaterialInstanceTeardown(K3MaterialInstance* instance) {}
    // The agent name a camera's exclusion list is matched against.
    virtual Symbol GetAgentName() const { return mName; }
    // Once a frame before Render: brings derived data up to date.
    virtual void PrepareToDraw(const RenderObjectFrameContext& context) {}
    // Adds the object's draws to the passes of its views (none, for a
    // hidden scene or a scene without a camera). Draws nothing by default.
    virtual void Render(const RenderObjectFrameContext& context, const RenderObjectViews& views) {}
    // The description of the object's own type.
    virtual MetaClassDescription* GetDescription() const;
    // The complete object this interface is part of.
    virtual void* GetConcreteObject() { return this; }

protected:
    void SetName(Symbol name) { mName = name; }

private:
    template <class T>
    friend struct MetaClassBuilder;

    Scene* mpScene;
    Symbol mName;
    int32_t mRenderLayer = 0;
    uint32_t mSceneFeatures = 0;
    uint32_t mRenderDirty = eDirty_All;
    uint32_t mRenderCategory;
};

// An object that draws itself once per view; every Render ends with no
// dirty bits, also without views.
class RenderObjectBase_PerView : public RenderObjectInterface {
public:
    using RenderObjectInterface::RenderObjectInterface;

    void Render(const RenderObjectFrameContext& context, const RenderObjectViews& views) override;
    virtual void RenderPerView(const RenderObjectFrameContext& context, RenderView* view) = 0;
};

ENGINE_CLASS_TYPE_NAME(RenderObjectInterface);

// The object operations of a render object type T (its description is
// given T's address): never made or copied by description (New and
// Construct yield nothing, CopyConstruct does nothing), deleted and
// destroyed through the virtual destructor, cast to the concrete object by
// asking the object.
template <class T>
struct RenderObjectOperations {
    static void Delete(void* object) { delete static_cast<T*>(object); }
    static void Destroy(void* object) { static_cast<T*>(object)->~T(); }
    static void Cast(void** object, MetaClassDescription** description) {
        T* const part = static_cast<T*>(*object);
        if (!part)
            return;
        *description = part->GetDescription();
        *object = part->GetConcreteObject();
    }
    static constexpr MetaObjectOperations kTable = {nullptr, &Delete, nullptr, nullptr, &Destroy, &Cast};
};

// The base's description: the scene (never stored), then the name, layer,
// dirty bits and category.
template <>
struct MetaClassBuilder<RenderObjectInterface> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations() {
        return &RenderObjectOperations<RenderObjectInterface>::kTable;
    }
    // Adds the base's five members, at their places in `description`'s
    // objects (the base must sit at their start).
    static void AddBaseMembers(MetaClassDescription& description, MetaMemberDescription (&members)[5]);
};
