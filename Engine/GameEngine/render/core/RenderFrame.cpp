#include "GameEngine/render/core/RenderFrame.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/CameraSetupService.h"
#include "GameEngine/render/core/EffectParameters.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/core/RenderTargetDescriptions.h"
#include "GameEngine/render/core/RenderTargetPool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A default-constructed record from the heap, at the alignment asked for or
// the record's own when larger (records hold 64-bit pointers). Allocation
// failures are not handled: the heap chains pages as needed.
template <typename T>
T* NewRecord(LinearHeap& heap, uint32_t alignment) {
    return new (heap.Alloc(sizeof(T), std::max<uint32_t>(alignment, alignof(T)))) T();
}

// Formats into a fixed buffer, cutting what does not fit, and copies the
// result into the heap. Names come from content, so they may be long.
const char* FormatIntoHeap(LinearHeap& heap, const char* format, va_list arguments) {
    char buffer[kRenderNameBufferSize];
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    if (written < 0)
        buffer[0] = '\0';
    return heap.StrDup(buffer);
}

// Blocks of a camera parameter group: the camera's, and for scenes with
// effects the post and brush blocks.
constexpr int32_t kCameraBlockId = 0;
constexpr int32_t kPostBlockId = 11;
constexpr int32_t kBrushBlockId = 12;

// Block 0 from the record's camera, viewport and target size.
void FillCameraParameters(const RenderCameraParams& params, RenderFrameContext* context) {
    if (!params.mpGroup)
        return;
    CameraParameterSetup setup;
    CameraSetupService* const cameras = Service<CameraSetupService>::Get();
    if (params.mpCameraState) {
        setup.SetCamera(*params.mpCameraState);
    } else if (params.mpCamera && cameras) {
        cameras->FillCameraSetup(*params.mpCamera, setup);
    } else {
        // The default camera: the orthographic unit square, x and y from 0
        // to 1 with y up, depth from 0 to 1.
        setup.mProjection.SetOrthoOffCenter(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
        setup.mNear = 0.0f;
        setup.mFar = 1.0f;
    }
    setup.SetPassArea(params.mViewport, params.mTargetWidth, params.mTargetHeight);
    if (auto* const block = static_cast<float*>(
            params.mpGroup->GetParameterData(context, kCameraBlockId, kCameraBlockFloats * sizeof(float))))
        FillCameraParameterBuffer(block, setup);
    // The post and brush blocks keep their defaults until post effects fill them.
    for (const int32_t id : {kPostBlockId, kBrushBlockId}) {
        const K3EffectParameterInfo& info = GetEffectParameterInfo(id);
        if (auto* const block = static_cast<float*>(
                params.mpGroup->GetParameterData(context, id, info.mSizeInFloats * sizeof(float))))
            std::copy_n(info.mpDefault, info.mSizeInFloats, block);
    }
}

void AddRelease(LinearHeap& heap, RenderTargetRelease*& list, RenderTargetUsage& usage, int32_t id) {
    RenderTargetRelease* const release = NewRecord<RenderTargetRelease>(heap, alignof(RenderTargetRelease));
    release->mId = id;
    release->mpNext = list;
    list = release;
    usage.AddUse(id);
}

// A texture the table holds goes back to the pool.
void ReleaseHeld(K3Texture*& texture) {
    if (texture)
        ReleaseRenderTarget(texture);
    texture = nullptr;
}

void ReleaseList(const RenderTargetRelease* list, RenderTargetTable& table) {
    for (; list; list = list->mpNext)
        table.ReleaseUse(list->mId);
}

RenderView* NewView(RenderScene& scene, const RenderViewDesc& desc) {
    RenderView* const view = NewRecord<RenderView>(*scene.mpHeap, 8);
    view->mpHeap = scene.mpHeap;
    view->mFrameNumber = scene.mFrameNumber;
    view->mpScene = &scene;
    view->mDesc = desc;
    view->mFlags = scene.mFlags;
    return view;
}

// The pixel rectangle of a fraction rectangle on a target.
RenderViewport ToPixels(const RenderViewRect& rect, int32_t width, int32_t height) {
    RenderViewport viewport;
    viewport.mWidth = int32_t(rect.mWidth * float(width));
    viewport.mHeight = int32_t(rect.mHeight * float(height));
    viewport.mX = int32_t(rect.mX * float(width));
    viewport.mY = int32_t(rect.mY * float(height));
    viewport.mMinDepth = rect.mMinDepth;
    viewport.mMaxDepth = rect.mMaxDepth;
    return viewport;
}

} // namespace

int32_t GetRenderPassClass(int32_t passType) {
    if (passType == ePassType_GBuffer || passType == ePassType_GBufferSimple)
        return 0;
    return passType == ePassType_None ? 2 : 1;
}

// ---- Target uses ------------------------------------------------------------

RenderTargetUsage::RenderTargetUsage(LinearHeap& heap, int32_t width, int32_t height)
    : mpHeap(&heap), mWidth(width), mHeight(height) {}

void RenderTargetUsage::AddUse(int32_t id) {
    if (id >= 0 && id < eRenderTargetID_BuiltInCount)
        ++mUseCounts[id];
    else if (RenderCustomTarget* const target = const_cast<RenderCustomTarget*>(FindCustomTarget(id)))
        ++target->mUseCount;
}

int32_t RenderTargetUsage::GetUseCount(int32_t id) const {
    if (id >= 0 && id < eRenderTargetID_BuiltInCount)
        return mUseCounts[id];
    const RenderCustomTarget* const target = FindCustomTarget(id);
    return target ? target->mUseCount : 0;
}

bool RenderTargetUsage::IsTargetUsed(int32_t id) const { return GetUseCount(id) > 0; }

int32_t RenderTargetUsage::AddCustomTarget(int32_t usage, int32_t width, int32_t height,
                                           const RenderClearValues& clear) {
    RenderCustomTarget* const target = NewRecord<RenderCustomTarget>(*mpHeap, alignof(RenderCustomTarget));
    target->mId = eRenderTargetID_BuiltInCount + mCustomCount++;
    target->mUsage = usage;
    target->mWidth = width;
    target->mHeight = height;
    target->mClear = clear;
    if (mpCustomLast)
        mpCustomLast->mpNext = target;
    else
        mpCustomFirst = target;
    mpCustomLast = target;
    return target->mId;
}

void RenderTargetUsage::SetCustomTargetName(int32_t id, const char* format, ...) {
    RenderCustomTarget* const target = const_cast<RenderCustomTarget*>(FindCustomTarget(id));
    if (!target)
        return;
    va_list arguments;
    va_start(arguments, format);
    target->mpName = FormatIntoHeap(*mpHeap, format, arguments);
    va_end(arguments);
}

const RenderCustomTarget* RenderTargetUsage::FindCustomTarget(int32_t id) const {
    if (id < eRenderTargetID_BuiltInCount || id >= eRenderTargetID_BuiltInCount + mCustomCount)
        return nullptr;
    const RenderCustomTarget* target = mpCustomFirst;
    for (int32_t i = eRenderTargetID_BuiltInCount; i < id; ++i)
        target = target->mpNext;
    return target;
}

void RenderTargetUsage::GetTargetSize(const RenderTargetSet& targets, int32_t& width, int32_t& height) const {
    // The first colour target decides, else the depth target; with neither,
    // the window.
    int32_t id = targets.mDepthId;
    for (const RenderTargetSet::ColorTarget& color : targets.mColor) {
        if (color.mId != eRenderTargetID_None) {
            id = color.mId;
            break;
        }
    }
    width = mWidth;
    height = mHeight;
    if (const RenderTargetDescription* const description = GetRenderTargetDescription(id)) {
        GetRenderTargetSize(*description, mWidth, mHeight, width, height);
    } else if (const RenderCustomTarget* const custom = FindCustomTarget(id)) {
        width = custom->mWidth;
        height = custom->mHeight;
    }
}

void RenderTargetUsage::GetWindowSize(int32_t& width, int32_t& height) const {
    width = mWidth;
    height = mHeight;
}

void RenderTargetTable::ReleaseUse(int32_t id) {
    if (id < 0 || id >= mCount || mpUseCounts[id] <= 0)
        return;
    if (--mpUseCounts[id] == 0 && mpTextures) {
        ReleaseHeld(mpTextures[id]);
        ReleaseHeld(mpWritten[id]);
    }
}

K3Texture* RenderTargetTable::GetTexture(int32_t id) const {
    return mpTextures && id >= 0 && id < mCount ? mpTextures[id] : nullptr;
}

K3Texture* RenderTargetTable::AcquireTexture(int32_t id) const {
    int32_t usage = eRenderTargetUsage_Unused;
    int32_t width = 0;
    int32_t height = 0;
    const char* name = nullptr;
    if (const RenderTargetDescription* const description = GetRenderTargetDescription(id)) {
        usage = description->mUsage;
        GetRenderTargetSize(*description, mBackBufferWidth, mBackBufferHeight, width, height);
        name = description->mpName;
    } else {
        const RenderCustomTarget* custom = mpCustomTargets;
        while (custom && custom->mId != id)
            custom = custom->mpNext;
        if (!custom)
            return nullptr;
        usage = custom->mUsage;
        width = custom->mWidth;
        height = custom->mHeight;
        name = custom->mpName ? custom->mpName : "Custom Target";
    }
    return AcquireRenderTarget(usage, uint32_t(width), uint32_t(height), name, 1);
}

K3Texture* RenderTargetTable::ResolveTexture(int32_t id) {
    if (!mpTextures || id < 0 || id >= mCount)
        return nullptr;
    if (!mpTextures[id])
        mpTextures[id] = AcquireTexture(id);
    return mpTextures[id];
}

K3Texture* RenderTargetTable::ResolveWriteTexture(int32_t id, bool bReadByThePass) {
    K3Texture* const held = ResolveTexture(id);
    if (!held)
        return nullptr;
    if (bReadByThePass && !mpWritten[id])
        mpWritten[id] = AcquireTexture(id);
    return mpWritten[id] ? mpWritten[id] : held;
}

void RenderTargetTable::FinishTarget(int32_t id) {
    if (!mpWritten || id < 0 || id >= mCount || !mpWritten[id])
        return;
    ReleaseHeld(mpTextures[id]);
    mpTextures[id] = mpWritten[id];
    mpWritten[id] = nullptr;
}

void RenderTargetTable::ReleaseTextures() {
    for (int32_t id = 0; mpTextures && id < mCount; ++id) {
        ReleaseHeld(mpTextures[id]);
        ReleaseHeld(mpWritten[id]);
    }
}

int32_t RenderTargetTable::GetUseCount(int32_t id) const {
    return id >= 0 && id < mCount ? mpUseCounts[id] : 0;
}

// ---- Passes -------------------------------------------------------------------

RenderInst* RenderPass::AddRenderInst() {
    RenderInst* const draw = NewRecord<RenderInst>(*mpHeap, 8);
    draw->mParameterGroups = mParameterGroups;
    mDraws.PushFront(draw);
    return draw;
}

RenderInst* RenderPass::AddRenderInstCopy(const RenderInst& source) {
    RenderInst* const draw =
        new (mpHeap->Alloc(sizeof(RenderInst), std::max<uint32_t>(8, alignof(RenderInst)))) RenderInst(source);
    mDraws.PushFront(draw);
    return draw;
}

void RenderPass::ReleaseAfter(RenderTargetUsage& usage, int32_t id) {
    AddRelease(*mpHeap, mpReleases, usage, id);
}

void RenderPass::SetName(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    mpName = FormatIntoHeap(*mpHeap, format, arguments);
    va_end(arguments);
}

void RenderPass::ReleaseTargets(RenderTargetTable& table) const {
    if (!mDesc.mbBackBuffer) {
        for (const RenderTargetSet::ColorTarget& color : mDesc.mTargets.mColor)
            table.ReleaseUse(color.mId);
        table.ReleaseUse(mDesc.mTargets.mDepthId);
    }
    ReleaseList(mpReleases, table);
}

const Scene* RenderPass::GetScene() const {
    return mpView && mpView->mpScene ? mpView->mpScene->mpScene : nullptr;
}

// ---- Views --------------------------------------------------------------------

RenderPass* RenderView::CreatePass(const RenderPassDesc& desc, RenderTargetUsage& usage) {
    RenderPass* const pass = NewRecord<RenderPass>(*mpHeap, 8);
    pass->mpView = this;
    pass->mpHeap = mpHeap;
    pass->mDesc = desc;
    if (desc.mbBackBuffer)
        usage.GetWindowSize(pass->mTargetWidth, pass->mTargetHeight);
    else
        usage.GetTargetSize(desc.mTargets, pass->mTargetWidth, pass->mTargetHeight);
    RenderViewport viewport = ToPixels(desc.mbOwnViewport ? desc.mRect : mDesc.mRect, pass->mTargetWidth,
                                       pass->mTargetHeight);
    viewport.mX += mDesc.mInset;
    viewport.mY += mDesc.mInset;
    viewport.mWidth -= 2 * mDesc.mInset;
    viewport.mHeight -= 2 * mDesc.mInset;
    pass->mViewport = viewport;
    RenderCameraParams& camera = mpScene->GetCameraParameters(mDesc.mpCamera, pass->mTargetWidth,
                                                              pass->mTargetHeight, viewport, mDesc.mpCameraState);
    pass->mCameraParameters = camera.mParameters;
    if (camera.mpGroup)
        pass->mParameterGroups.AddGroup(*mpHeap, camera.mpGroup);
    mpScene->mPasses.PushBack(pass);
    return pass;
}

void RenderView::AddPass(RenderPass* pass, RenderTargetUsage& usage) {
    const int32_t type = pass->mDesc.mPassType;
    if (type >= 0 && type < kRenderPassTypeCount)
        mpPassByType[type] = pass;
    if (!pass->mDesc.mbBackBuffer) {
        for (const RenderTargetSet::ColorTarget& color : pass->mDesc.mTargets.mColor)
            usage.AddUse(color.mId);
        usage.AddUse(pass->mDesc.mTargets.mDepthId);
    }
    if (type >= 0 && type <= kRenderPassTypeNone)
        mPassTypeMask |= 1u << type;
    mPasses.PushBack(pass);
}

RenderPass* RenderView::CreateAndAddPass(const RenderPassDesc& desc, RenderTargetUsage& usage) {
    RenderPass* const pass = CreatePass(desc, usage);
    AddPass(pass, usage);
    return pass;
}

void RenderView::AddMainPasses(const RenderMainPassClear& clear, RenderTargetUsage& usage,
                               const RenderTargetSet* targets) {
    static constexpr const char* kNames[] = {"Main_Shadows", "Main_NoShadows", "Main_Alpha",
                                             "Main_AfterPostEffects", "Main_AfterAntialiasing"};
    for (int32_t i = 0; i < 5; ++i) {
        RenderPassDesc desc;
        desc.mPassType = ePassType_MainShadows + i;
        desc.mPassClass = GetRenderPassClass(desc.mPassType);
        if (targets)
            desc.mTargets = *targets;
        else
            desc.mbBackBuffer = true;
        if (i == 0) {
            std::memcpy(desc.mClearColor, clear.mColor, sizeof(desc.mClearColor));
            desc.mClearDepth = clear.mDepth;
            desc.mClearStencil = clear.mStencil;
            desc.mbClearColor = clear.mbClearColor;
            desc.mbClearDepth = clear.mbClearDepth;
            desc.mbClearStencil = clear.mbClearStencil;
            desc.mbOwnClearValues = true;
        }
        CreateAndAddPass(desc, usage)->SetName("%s", kNames[i]);
    }
}

void RenderView::AddSubView(bool bFlag, RenderView* view) {
    RenderSubView* const node = NewRecord<RenderSubView>(*mpHeap, 8);
    node->mKind = RenderPassNode::kKindSubView;
    node->mbFlag = bFlag;
    node->mpView = view;
    mPasses.PushBack(node);
}

RenderView* RenderView::CreateSubView(bool bFlag) {
    RenderView* const view = mpScene->CreateView(mDesc);
    AddSubView(bFlag, view);
    return view;
}

RenderInst* RenderView::AddRenderInst(int32_t passType) {
    RenderPass* const pass = GetPass(passType);
    return pass ? pass->AddRenderInst() : nullptr;
}

void RenderView::ReleaseAfter(RenderTargetUsage& usage, int32_t id) {
    AddRelease(*mpHeap, mpReleases, usage, id);
}

RenderPass* RenderView::GetPass(int32_t passType) const {
    return passType >= 0 && passType < kRenderPassTypeCount ? mpPassByType[passType] : nullptr;
}

void RenderView::ReleaseWithoutDrawing(RenderTargetTable& table) {
    ReleaseList(mpReleases, table);
    for (RenderPassNode* node : mPasses) {
        if (node->mKind == RenderPassNode::kKindSubView)
            static_cast<RenderSubView*>(node)->mpView->ReleaseWithoutDrawing(table);
        else
            static_cast<RenderPass*>(node)->ReleaseTargets(table);
    }
}

void RenderView::ReleaseViewTargets(RenderTargetTable& table) const {
    ReleaseList(mpReleases, table);
}

void RenderView::ClearPasses() {
    while (RenderPassNode* const node = mPasses.GetHead()) {
        mPasses.Remove(node);
        if (node->mKind == RenderPassNode::kKindSubView)
            static_cast<RenderSubView*>(node)->mpView->ClearPasses();
    }
}

void RenderView::SetName(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    mpName = FormatIntoHeap(*mpHeap, format, arguments);
    va_end(arguments);
}

// ---- Scenes ---------------------------------------------------------------------

RenderView* RenderScene::CreateView(const RenderViewDesc& desc) {
    // A null camera stays null: the camera fill draws it as the orthographic
    // unit square, so no camera object has to live in the frame heap.
    return NewView(*this, desc);
}

RenderCameraParams& RenderScene::GetCameraParameters(const Camera* camera, int32_t width, int32_t height,
                                                     const RenderViewport& viewport,
                                                     const RenderCameraState* cameraState) {
    for (RenderCameraParams* params : mCameraParams) {
        if (params->mpCamera == camera && params->mpCameraState == cameraState && params->mTargetWidth == width &&
            params->mTargetHeight == height && params->mViewport == viewport)
            return *params;
    }
    RenderCameraParams* const params = NewRecord<RenderCameraParams>(*mpHeap, 4);
    params->mpCamera = camera;
    params->mpCameraState = cameraState;
    params->mViewport = viewport;
    params->mTargetWidth = width;
    params->mTargetHeight = height;
    params->mParameters = mParameters;
    if (!mbOverlay) {
        EffectParameterSet set;
        set.Add(kCameraBlockId);
        if (mbEffects) {
            set.Add(kPostBlockId);
            set.Add(kBrushBlockId);
        }
        K3EffectParameterGroupList list;
        params->mpGroup = RenderInst::AddParameterGroup(list, *mpHeap, set);
    }
    mCameraParams.PushBack(params);
    return *params;
}

void RenderScene::SetName(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    mpName = FormatIntoHeap(*mpHeap, format, arguments);
    va_end(arguments);
}

// ---- Frames -------------------------------------------------------------------

RenderFrame::RenderFrame(LinearHeap& heap, int32_t frameNumber, RenderFrameContext* context, bool bLinearDepth)
    : mpHeap(&heap), mFrameNumber(frameNumber), mpFrameContext(context) {
    if (!bLinearDepth)
        mFlags |= kFlagNoLinearDepth;
}

void RenderFrame::CreateFrameParameters() {
    // The frame's group binds the occlusion and linear-depth targets once the
    // effect parameter buffers exist; until then the allocation stays empty.
    mFrameParameters = RenderParameterAllocation();
}

RenderScene* RenderFrame::CreateScene(const RenderSceneDesc& desc) {
    RenderScene* const scene = NewRecord<RenderScene>(*mpHeap, 4);
    scene->mpHeap = mpHeap;
    scene->mFrameNumber = mFrameNumber;
    scene->mpFrame = this;
    scene->mpScene = desc.mpScene;
    scene->mWord = desc.mWord;
    scene->mbEffects = desc.mbEffects;
    scene->mPostEffects = desc.mPostEffects;
    scene->mFlags = mFlags;
    scene->mParameters = mFrameParameters;
    scene->mThirdColor = desc.mShadowColor;
    if (desc.mbTint) {
        scene->mSecondColor = desc.mTint;
        scene->mFlags |= RenderScene::kFlagTint;
    } else {
        scene->mSecondColor = Color();
    }
    if (desc.mbFirstColor) {
        scene->mFirstColor = desc.mFirstColor;
        scene->mFirstColorValues[0] = desc.mFirstColorValues[0];
        scene->mFirstColorValues[1] = desc.mFirstColorValues[1];
    } else {
        scene->mFirstColor = Color();
    }
    if (desc.mbSceneFlag)
        scene->mFlags |= RenderScene::kFlagSceneSetting;
    if (desc.mbDrawsText)
        scene->mFlags |= RenderScene::kFlagDrawsText;
    if (desc.mbBrush)
        scene->mFlags |= RenderScene::kFlagBrush;
    if (desc.mbGammaCorrect) {
        scene->mFirstColor.GammaToLinear();
        scene->mSecondColor.GammaToLinear();
        scene->mThirdColor.GammaToLinear();
    }
    mScenes.PushBack(scene);
    return scene;
}

RenderScene* RenderFrame::CreateOverlayScene() {
    RenderScene* const scene = NewRecord<RenderScene>(*mpHeap, 4);
    scene->mpHeap = mpHeap;
    scene->mFrameNumber = mFrameNumber;
    scene->mpFrame = this;
    scene->mFlags = mFlags;
    scene->mbOverlay = true;
    scene->mParameters = mFrameParameters;
    mScenes.PushBack(scene);
    return scene;
}

RenderView* RenderFrame::CreateView(RenderScene* scene, const RenderViewDesc& desc) {
    RenderView* const view = scene->CreateView(desc);
    mViews.PushBack(view);
    return view;
}

RenderView* RenderFrame::CreateViewFirst(RenderScene* scene, const RenderViewDesc& desc) {
    RenderView* const view = scene->CreateView(desc);
    mViews.PushFront(view);
    return view;
}

void RenderFrame::Prepare(const RenderTargetUsage& usage) {
    const int32_t count = eRenderTargetID_BuiltInCount + usage.GetCustomTargetCount();
    auto* const counts = static_cast<int32_t*>(mpHeap->Alloc(sizeof(int32_t) * uint32_t(count), 4));
    auto* const textures =
        static_cast<K3Texture**>(mpHeap->Alloc(sizeof(K3Texture*) * uint32_t(count) * 2, alignof(K3Texture*)));
    if (!counts || !textures) {
        mTargetTable = RenderTargetTable();
        return;
    }
    for (int32_t id = 0; id < count; ++id) {
        counts[id] = usage.GetUseCount(id);
        textures[id] = nullptr;
        textures[count + id] = nullptr;
    }
    mTargetTable.mpUseCounts = counts;
    mTargetTable.mpTextures = textures;
    mTargetTable.mpWritten = textures + count;
    mTargetTable.mCount = count;
    mTargetTable.mpCustomTargets = usage.GetCustomTargets();
    usage.GetWindowSize(mTargetTable.mBackBufferWidth, mTargetTable.mBackBufferHeight);
    for (RenderScene* scene : mScenes) {
        for (const RenderCameraParams* params : scene->mCameraParams)
            FillCameraParameters(*params, mpFrameContext);
    }
}

void RenderFrame::Reset() {
    for (RenderScene* scene : mScenes) {
        while (RenderPass* const pass = scene->mPasses.GetHead())
            scene->mPasses.Remove(pass);
    }
    for (RenderView* view : mViews)
        view->ClearPasses();
}

const char* FormatInFrameHeap(RenderFrame& frame, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const char* const text = FormatIntoHeap(*frame.mpHeap, format, arguments);
    va_end(arguments);
    return text;
}
