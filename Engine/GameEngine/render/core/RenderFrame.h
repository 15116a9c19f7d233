#pragma once

// The per-frame render records. The main thread writes a frame as plain
// records into the heap of its frame slot: one RenderFrame, its RenderScene
// records (one per drawn scene or overlay group), RenderView records (one
// camera and viewport each) and RenderPass records (one target binding,
// clear and viewport each, with the pass's draws). The render thread later
// executes them without touching scenes or agents.
//
// Records are never freed one by one: they die when the slot's heap is
// rewound. No locks: the main thread owns a frame's records while building,
// the render thread after the hand-over (RenderThread orders the two).

#include "GameEngine/core/Color.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/render/core/PostEffectSceneSettings.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderInst.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

class Camera;
class LinearHeap;
class RenderFrameContext;
class Scene;
struct CameraParameterSetup;
struct ImmediateDrawMemo;
struct RenderCameraState;
struct RenderExecState;
struct RenderFrame;
struct RenderScene;
struct RenderPass;
struct RenderTargetPoolEntry;
struct RenderView;

// Pass types: the scene renderer builds passes of these types, render
// objects add their draws to a view's pass of a type, and a pass may require
// passes of some types to have draws before it runs.
enum RenderPassType : int32_t {
    ePassType_GBuffer = 0,
    ePassType_GBufferSimple = 1,
    ePassType_SSS = 2,
    ePassType_MainShadows = 3,
    ePassType_MainPostShadows = 4,    // "Main_NoShadows" among the plain main passes
    ePassType_MainAlpha = 5,
    ePassType_MainAfterPostEffects = 6,
    ePassType_MainAfterAntialiasing = 7,
    ePassType_Downsampled = 8,
    ePassType_Glow = 9,
    ePassType_Velocity = 10,
    ePassType_ShadowCasters = 11,     // the casters of a shadow map
    ePassType_ForceLinearDepth = 12,
    ePassType_None = 13,              // clear-only and utility passes
};

constexpr int32_t kRenderPassTypeCount = 13;   // pass types 0 to 12
constexpr int32_t kRenderPassTypeNone = ePassType_None;

// The class of a pass of the type: 0 for the G-buffer types, 2 for none, 1
// for every other (negative types too). Kept with the pass; execution does
// not read it.
int32_t GetRenderPassClass(int32_t passType);
// Formatted names are cut to this many characters.
constexpr uint32_t kRenderNameBufferSize = 1024;

enum RenderTargetID : int32_t {
    eRenderTargetID_None = -1,
    eRenderTargetID_BackBuffer = 0,
    eRenderTargetID_BackBufferHDR = 1,
    eRenderTargetID_BackBufferRGBM = 2,
    eRenderTargetID_DepthBuffer = 3,
    eRenderTargetID_GBuffer0 = 4,
    eRenderTargetID_GBuffer1 = 5,
    eRenderTargetID_Velocity = 6,
    eRenderTargetID_LinearDepth = 7,
    eRenderTargetID_AlphaMeshLinearDepth = 8,
    eRenderTargetID_LinearDepthExtruded = 9,
    eRenderTargetID_Occlusion = 10,
    eRenderTargetID_BackBufferQuarter = 11,
    eRenderTargetID_DepthBufferQuarter = 12,
    eRenderTargetID_LinearDepthQuarter = 13,
    eRenderTargetID_OutlineSrc = 14,
    eRenderTargetID_OutlineSrcQuarter = 15,
    eRenderTargetID_Outline = 16,
    eRenderTargetID_OutlineBlur1x = 17,
    eRenderTargetID_OutlineBlur2x = 18,
    eRenderTargetID_OutlineBlur3x = 19,
    eRenderTargetID_BrushOffset = 20,
    eRenderTargetID_GlowBlur1x = 21,
    eRenderTargetID_GlowBlur2x = 22,
    eRenderTargetID_GlowBlur3x = 23,
    eRenderTargetID_GlowBlur4x = 24,
    eRenderTargetID_DepthOfField = 25,
    eRenderTargetID_DofBlur1x = 26,
    eRenderTargetID_DofBlur2x = 27,
    eRenderTargetID_DofBlur3x = 28,
    eRenderTargetID_NewDepthOfField = 29,
    eRenderTargetID_NewDepthOfFieldHalf = 30,
    eRenderTargetID_NewDofNearH = 31,
    eRenderTargetID_NewDofNearV = 32,
    eRenderTargetID_NewDofFarH1x = 33,
    eRenderTargetID_NewDofFarV1x = 34,
    eRenderTargetID_NewDofFarH2x = 35,
    eRenderTargetID_NewDofFarV2x = 36,
    eRenderTargetID_RadialBlur = 37,
    eRenderTargetID_SMAA_Edges = 38,
    eRenderTargetID_SMAA_Blend = 39,
    // Ids below this are built in; higher ids are the frame's temporaries.
    eRenderTargetID_BuiltInCount = 40,
};

// A viewport as fractions of the target, with its depth range.
struct RenderViewRect {
    float mWidth = 1.0f;
    float mHeight = 1.0f;
    float mX = 0.0f;
    float mY = 0.0f;
    float mMinDepth = 0.0f;
    float mMaxDepth = 1.0f;
};

struct RenderTargetSet {
    static constexpr int32_t kColorCount = 4;
    struct ColorTarget {
        int32_t mId = eRenderTargetID_None;
        int32_t mSlice = 0;
    };
    ColorTarget mColor[kColorCount];
    int32_t mDepthId = eRenderTargetID_None;

    RenderTargetSet() = default;
    // Colour target 0 only; the others and the depth target stay empty.
    RenderTargetSet(int32_t id, int32_t mipLevel) { mColor[0] = {id, mipLevel}; }
    // False, changing nothing, for an index outside 0 to 3.
    bool SetColorTarget(int32_t id, int32_t index, int32_t mipLevel) {
        if (index < 0 || index >= kColorCount)
            return false;
        mColor[index] = {id, mipLevel};
        return true;
    }
    void SetDepthTarget(int32_t id) { mDepthId = id; }
};
// The targets of a pass by id, each colour target with its mip level.
using RenderTargetIDSet = RenderTargetSet;

// Where a parameter group's data lives in a parameter buffer.
struct RenderParameterAllocation {
    void* mpBuffer = nullptr;
    uint32_t mOffset = 0;
};

// Who waits for a handed-out target: the number of targets still to come
// (the only value shared with other threads) and the cache node of the
// last finished one, detached from the cache for its new owner.
struct RenderTargetHandOut {
    std::atomic<int32_t> mPending{0};
    RenderTargetPoolEntry* mpNode = nullptr;
};

// A target to release after a pass or a view, on the pass's or view's
// release list (newest first); in the frame's heap.
struct RenderTargetRelease : ListNode<RenderTargetRelease> {
    int32_t mId = eRenderTargetID_None;
};
using RenderTargetReleaseList = LinkedList<RenderTargetRelease>;

// A target added for one frame by a producer (shadow maps, render
// textures), with its own size; in the frame's heap.
struct K3TemporaryRenderTarget {
    K3TemporaryRenderTarget* mpNext = nullptr;
    int32_t mId = eRenderTargetID_None;
    int32_t mUsage = 0;               // RenderTargetUsageType
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    RenderClearValues mClear;
    const char* mpName = nullptr;     // unnamed until SetTemporaryName
    int32_t mUseCount = 0;
    RenderTargetHandOut* mpHolder = nullptr;
};

// Counts the uses of each render target while a frame is built, so the
// executing passes can release transient targets when their last use ends.
// Built-in targets are sized from the viewport by their descriptors and the
// render scale. Everything it adds comes from the frame's heap.
class K3RenderTargetUsage {
public:
    K3RenderTargetUsage(LinearHeap& heap, int32_t width, int32_t height, float renderScale = 1.0f);

    // Unknown ids are not counted.
    void AddUse(int32_t id);
    // The four colour targets and the depth target.
    void AddUses(const RenderTargetSet& targets);
    // A use released after a pass or view: a node from the heap at the
    // front of its release list, and the use counted.
    void AddUseToReleaseList(LinearHeap& heap, RenderTargetReleaseList& list, int32_t id);
    int32_t GetUseCount(int32_t id) const;
    // The target has a use: it will hold content. False for -1 and unknown
    // ids.
    bool IsUsed(int32_t id) const;
    // A new temporary with no use yet; ids follow the built-in ones in order
    // (40, 41...).
    int32_t AddTemporary(int32_t usage, int32_t width, int32_t height, const RenderClearValues& clear);
    // The same with one use, finished into the holder at the end of the
    // frame; the holder's pending count goes up at once.
    int32_t AddHandedOutTemporary(RenderTargetHandOut& holder, int32_t usage, int32_t width, int32_t height,
                                  const RenderClearValues& clear);
    // Names a temporary, the text cut to kRenderNameBufferSize - 1
    // characters; other ids stay unnamed.
    void SetTemporaryName(int32_t id, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Null for built-in and unknown ids.
    const K3TemporaryRenderTarget* FindTemporary(int32_t id) const;
    const K3TemporaryRenderTarget* GetTemporaries() const { return mpTemporaryFirst; }
    int32_t GetTemporaryCount() const { return mTemporaryCount; }
    // The target's size at the mip level: a built-in one's from its
    // descriptor, a temporary's own halved per level (never below 1). False
    // for negative and unknown ids.
    bool GetSize(int32_t id, int32_t mip, int32_t& width, int32_t& height) const;
    // The largest width and height over the colour targets at their mips and
    // the depth target; 0 when none is known.
    void GetSetSize(const RenderTargetSet& targets, int32_t& width, int32_t& height) const;
    // The set's size, or the window's when none of its targets is known.
    void GetTargetSize(const RenderTargetSet& targets, int32_t& width, int32_t& height) const;
    void GetWindowSize(int32_t& width, int32_t& height) const;
    float GetRenderScale() const { return mRenderScale; }
    LinearHeap& GetHeap() const { return *mpHeap; }

private:
    K3TemporaryRenderTarget* NewTemporary(int32_t usage, int32_t width, int32_t height,
                                          const RenderClearValues& clear);

    LinearHeap* mpHeap;
    int32_t mWidth;
    int32_t mHeight;
    float mRenderScale;
    int32_t mUseCounts[eRenderTargetID_BuiltInCount] = {};
    K3TemporaryRenderTarget* mpTemporaryFirst = nullptr;
    K3TemporaryRenderTarget* mpTemporaryLast = nullptr;
    int32_t mTemporaryCount = 0;
};

// One target of a frame being drawn. The texture is what passes write; a
// promoted texture is an earlier one kept for reading.
struct K3RenderTargetPoolEntry {
    const char* mpName = nullptr;
    K3Texture* mpTexture = nullptr;
    K3Texture* mpPromoted = nullptr;
    RenderTargetHandOut* mpHolder = nullptr;
    int32_t mFormatKind = -1;
    RenderClearValues mClear;
    int32_t mInitialUseCount = 0;
    int32_t mUseCount = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// The frame's targets with the uses still to come, made by
// RenderFrame::Prepare: built-in ids first, then the frame's temporaries,
// one entry per id. An entry borrows a texture from the render-target cache
// when first acquired and gives it back when its last use ends, so targets
// of equal kind and size share textures within a frame. Render thread while
// the frame executes; the entries live in the frame heap. Copied by value.
class K3RenderTargetPool {
public:
    // One entry per id the usage knows, from the descriptors (at the
    // viewport size and render scale) and the temporaries; ids 0 and 1 clear
    // to the background colour. False (an empty pool) when the heap is out.
    bool Initialize(LinearHeap& heap, const K3RenderTargetUsage& usage, const float backgroundColor[3]);
    void ResetUseCounts();
    // Null for ids outside the pool. The entry's write texture is taken from
    // the cache when it has none, under the entry's name (one mip level),
    // and stamped with the tag: the fence of the frame that draws it, so
    // the cache keeps it pooled while that frame is recent.
    K3RenderTargetPoolEntry* Acquire(int32_t id, uint32_t tag);
    K3Texture* AcquireTexture(int32_t id, uint32_t tag);
    // What the target holds for reading: the promoted texture, else the
    // texture; null outside the pool.
    K3Texture* GetTexture(int32_t id) const;
    // The texture becomes the one read; the old promoted one goes back to
    // the cache, and the next Acquire takes a new texture for writing.
    void Promote(int32_t id);
    // One use ends; at the last both textures go back to the cache.
    void Release(int32_t id);
    void ReleaseSet(const RenderTargetSet& targets);
    void ReleaseList(const RenderTargetReleaseList& list);
    bool GetSize(int32_t id, int32_t mip, int32_t& width, int32_t& height) const;
    void GetSetSize(const RenderTargetSet& targets, int32_t& width, int32_t& height) const;
    // A handed-out target's texture leaves the cache for its holder; every
    // other texture goes back.
    void EndFrame();

    int32_t GetUseCount(int32_t id) const;
    const K3RenderTargetPoolEntry* GetEntry(int32_t id) const;
    int32_t GetSize() const { return mCount; }

    // The pass execution's view: the texture read (acquired on first
    // request); the texture a pass draws into (a pass that also reads the
    // target draws into a fresh one, so it never samples what it writes);
    // and finishing a target, after which what was drawn is what is read.
    K3Texture* ResolveTexture(int32_t id, uint32_t tag);
    K3Texture* ResolveWriteTexture(int32_t id, bool bReadByThePass, uint32_t tag);
    void FinishTarget(int32_t id);
    // The pass's targets as the device binds them: each colour target's
    // write texture at its mip level and the depth target's texture, at the
    // pass's target size. The clear values become the targets' own: the
    // colour of the last colour target in the pool, the depth and stencil
    // of the depth target; targets outside the pool leave them as they are.
    RenderTextureView BindSet(const RenderPass& pass, RenderClearValues& clear, uint32_t tag);

private:
    K3RenderTargetPoolEntry* mpEntries = nullptr;
    int32_t mCount = 0;
};

struct RenderViewDesc {
    const Camera* mpCamera = nullptr;   // null: the unit-square orthographic camera
    // A camera the renderer made (a shadow map's light camera), taken when
    // there is no scene camera; the frame heap holds it.
    const RenderCameraState* mpCameraState = nullptr;
    RenderViewRect mRect;
    int32_t mInset = 0;                 // pixels taken off every side of each pass viewport
    int32_t mViewKind = 0;              // 0 scene or overlay, 1 shadow map, 2 render texture, 3 viewport
    // Render objects may skip themselves when outside the view's frustum.
    // Off for a view fitted around particular objects (an object's own
    // shadow map), whose casters must all draw.
    bool mbAllowCulling = true;
    bool mbEnabled = true;              // a disabled view draws nothing but still releases its targets
};

// The clears of the first plain main pass.
struct RenderMainPassClear {
    float mColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mDepth = 1.0f;
    int32_t mStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
};

struct RenderPassDesc {
    RenderViewRect mRect;
    uint32_t mRequiredAllPasses = 0;
    uint32_t mRequiredAnyPasses = 0;
    int32_t mPassType = kRenderPassTypeNone;
    int32_t mPassClass = 2;            // 0 for types 0 and 1, 2 for none, else 1; not read when executing
    RenderTargetSet mTargets;
    float mClearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
    uint32_t mWord = 0;                // stored with the pass; nothing reads it yet
    float mDepthBoundsMin = 0.0f;
    float mDepthBoundsMax = 1.0f;
    bool mbBackBuffer = false;
    bool mbByte = false;               // stored with the pass; nothing reads it yet
    bool mbFinishReusedInputs = false;
    bool mbClearOnChange = true;
    bool mbOwnClearValues = false;
    bool mbOwnViewport = false;
    bool mbEnabled = true;
};

// A node of a view's pass list: a pass, or a reference to another view
// executed in its place.
struct RenderPassNode : ListNode<RenderPassNode, 0> {
    static constexpr int32_t kKindPass = 0;
    static constexpr int32_t kKindSubView = 1;
    int32_t mKind = kKindPass;
};

struct RenderSubView : RenderPassNode {
    bool mbFlag = false;
    RenderView* mpView = nullptr;
};

struct RenderPass : RenderPassNode, ListNode<RenderPass, 1> {
    RenderView* mpView = nullptr;
    LinearHeap* mpHeap = nullptr;
    RenderPassDesc mDesc;
    const char* mpName = "Pass";
    RenderParameterAllocation mCameraParameters;
    K3EffectParameterGroupList mParameterGroups;   // every draw of the pass starts with these
    RenderInstList mDraws;
    RenderViewport mViewport;
    RenderTargetReleaseList mReleases;
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
    // What the immediate draws into the pass share (ImmediateDraw.cpp); made
    // by the first of them.
    ImmediateDrawMemo* mpImmediateMemo = nullptr;

    // A new draw with the default state and the pass's parameter groups.
    RenderInst* AddRenderInst();
    // A copy of the template, added like AddRenderInst.
    RenderInst* AddRenderInstCopy(const RenderInst& source);
    void ReleaseAfter(K3RenderTargetUsage& usage, int32_t id);
    // Ends the pass's use of its targets (none for a back-buffer pass) and
    // of the targets it releases after itself.
    void ReleaseTargets(K3RenderTargetPool& table) const;
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const Scene* GetScene() const;
};

// One camera per distinct camera, target size and viewport within a scene.
// Its group holds the camera block (and, for a scene with effects, the post
// and brush blocks); every pass with these keys starts its draws' groups
// with it, and RenderFrame::Prepare fills it.
struct RenderCameraParams : ListNode<RenderCameraParams, 0> {
    const Camera* mpCamera = nullptr;
    const RenderCameraState* mpCameraState = nullptr;
    RenderViewport mViewport;
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
    K3EffectParameterGroup* mpGroup = nullptr;
    RenderParameterAllocation mParameters;
};

struct RenderView : ListNode<RenderView, 0> {
    LinearHeap* mpHeap = nullptr;
    int32_t mFrameNumber = 0;
    const char* mpName = "View";
    RenderScene* mpScene = nullptr;
    RenderViewDesc mDesc;
    uint32_t mFlags = 0;
    LinkedList<RenderPassNode, 0> mPasses;
    uint32_t mPassTypeMask = 0;
    RenderPass* mpPassByType[kRenderPassTypeCount] = {};
    RenderTargetReleaseList mReleases;
    // The scene camera's setup, made in the frame heap on the first ask.
    const CameraParameterSetup* mpCameraSetup = nullptr;

    RenderPass* CreatePass(const RenderPassDesc& desc, K3RenderTargetUsage& usage);
    void AddPass(RenderPass* pass, K3RenderTargetUsage& usage);
    RenderPass* CreateAndAddPass(const RenderPassDesc& desc, K3RenderTargetUsage& usage);
    // The five main passes (types 3 to 7), drawn straight to the back buffer
    // or, when given, to the targets; only the first clears, as the record
    // says.
    void AddMainPasses(const RenderMainPassClear& clear, K3RenderTargetUsage& usage,
                       const RenderTargetSet* targets = nullptr);
    void AddSubView(bool bFlag, RenderView* view);
    // A view of the same scene and description, executed at this point.
    RenderView* CreateSubView(bool bFlag);
    // A draw on the view's last pass of the type; null when it has none.
    RenderInst* AddRenderInst(int32_t passType);
    void ReleaseAfter(K3RenderTargetUsage& usage, int32_t id);
    // The view's draws read the target that an earlier view drew: the view
    // keeps one use of it until it has run, however many draws read it.
    void AddTargetDependency(K3RenderTargetUsage& usage, int32_t id);
    // Null when no pass of the type was added.
    RenderPass* GetPass(int32_t passType) const;
    // The scene camera's matrices, clip planes and shape as they are while
    // the frame is built: filled once per view, for every object drawn into
    // it. Null without a scene camera, the camera service or heap room.
    const CameraParameterSetup* GetCameraSetup();
    // Releases the uses this view would have released had it run.
    void ReleaseWithoutDrawing(K3RenderTargetPool& table);
    // The targets released after the view's passes.
    void ReleaseViewTargets(K3RenderTargetPool& table) const;
    // Runs the passes in order on the device (render thread). passMask
    // holds the pass types with draws in the enclosing views; a referenced
    // view gets its node's flag and binds its first pass on top of the
    // enclosing binding, restoring it at the end.
    void Execute(RenderExecState& state, K3RenderTargetPool& table, uint32_t* passMask, bool* referenceFlag);
    // Unlinks every node, descending into referenced views.
    void ClearPasses();
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// What the scene renderer knows of a scene when it records it.
struct RenderSceneDesc {
    const Scene* mpScene = nullptr;      // null for an overlay group
    uint32_t mWord = 0;
    bool mbEffects = false;              // "After Effects Enabled" when recorded
    Color mFirstColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFirstColorValues[2] = {0.0f, 0.0f};
    bool mbFirstColor = false;           // the scene setting guarding the first colour
    Color mTint{0.0f, 0.0f, 0.0f, 1.0f}; // colour, and the opacity in alpha
    bool mbTint = false;
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool mbSceneFlag = false;            // scene flag 0x10
    bool mbDrawsText = false;            // its views draw the texts of the scene's agents
    bool mbBrush = false;
    bool mbGammaCorrect = false;         // the "Gamma Correct" render preference
    PostEffectSceneSettings mPostEffects;
};

struct RenderScene : ListNode<RenderScene, 0> {
    static constexpr uint32_t kFlagSceneSetting = 0x10;
    // Views take the scene's flags: views with this one draw text.
    static constexpr uint32_t kFlagDrawsText = 0x20;
    static constexpr uint32_t kFlagTint = 0x80;
    static constexpr uint32_t kFlagBrush = 0x800;

    LinearHeap* mpHeap = nullptr;
    int32_t mFrameNumber = 0;
    const char* mpName = "Scene";
    RenderFrame* mpFrame = nullptr;
    const Scene* mpScene = nullptr;
    uint32_t mWord = 0;
    bool mbEffects = false;
    // Overlay groups draw in screen space with blocks of their own, and are
    // prepared on the render thread: their camera records carry no group.
    bool mbOverlay = false;
    Color mFirstColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFirstColorValues[2] = {0.0f, 0.0f};
    Color mSecondColor{0.0f, 0.0f, 0.0f, 1.0f};   // the tint and its opacity
    Color mThirdColor{0.0f, 0.0f, 0.0f, 1.0f};    // the shadow colour
    uint32_t mFlags = 0;
    PostEffectSceneSettings mPostEffects;
    RenderParameterAllocation mParameters;
    LinkedList<RenderCameraParams, 0> mCameraParams;
    LinkedList<RenderPass, 1> mPasses;

    // Not in any list yet.
    RenderView* CreateView(const RenderViewDesc& desc);
    // Shared by every pass with the same camera (or renderer-made camera),
    // target size and viewport.
    RenderCameraParams& GetCameraParameters(const Camera* camera, int32_t width, int32_t height,
                                            const RenderViewport& viewport,
                                            const RenderCameraState* cameraState = nullptr);
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

struct RenderFrame {
    static constexpr uint32_t kFlagNoLinearDepth = 0x4000;

    LinearHeap* mpHeap;
    int32_t mFrameNumber;
    uint32_t mFlags = 0;
    RenderFrameContext* mpFrameContext;
    K3RenderTargetPool mTargetPool;
    RenderParameterAllocation mFrameParameters;
    LinkedList<RenderView, 0> mViews;
    LinkedList<RenderScene, 0> mScenes;

    // Everything empty; bLinearDepth false sets kFlagNoLinearDepth.
    RenderFrame(LinearHeap& heap, int32_t frameNumber, RenderFrameContext* context, bool bLinearDepth = true);
    RenderFrame(const RenderFrame&) = delete;
    RenderFrame& operator=(const RenderFrame&) = delete;

    // The frame-wide parameters; their group arrives with the effect
    // parameter buffers.
    void CreateFrameParameters();
    RenderScene* CreateScene(const RenderSceneDesc& desc);
    RenderScene* CreateOverlayScene();
    RenderView* CreateView(RenderScene* scene, const RenderViewDesc& desc);
    // Views at the head execute first.
    RenderView* CreateViewFirst(RenderScene* scene, const RenderViewDesc& desc);
    // Builds the frame's target pool from the usage counts and fills every
    // scene's camera blocks from their cameras, viewports and target sizes.
    void Prepare(const K3RenderTargetUsage& usage);
    // Empties every list; nothing is freed.
    void Reset();

    // The render thread's entry: executes this frame's views, then the
    // second frame's (the overlays), and answers whether anything reached
    // the back buffer, so the caller knows whether to present.
    bool Execute(RenderFrame* second);
};


// A copy of the formatted text in the frame's heap, cut to 1,023 characters.
const char* FormatInFrameHeap(RenderFrame& frame, const char* format, ...) __attribute__((format(printf, 2, 3)));
