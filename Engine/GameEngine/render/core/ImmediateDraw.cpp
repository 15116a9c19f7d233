/*
 * Turns single requests for lines, billboards and full-screen quads into draw records of a render
 * pass. A draw picks an effect, fills an ImmediateDrawDesc, and gets a record whose parameter
 * group points at constant blocks in the pass's heap; vertices and primitives are attached last.
 * What repeats within a pass (effects, camera block, label, series layout) is kept in the pass's
 * ImmediateDrawMemo, and group layouts shared by all passes come from TemplateGroup.
 * ImmediateDrawSeries shortens the path for many draws with the same mask and camera: Begin or
 * Resume has to succeed before Add or AddLike yields a draw.
 */
#include "GameEngine/render/core/ImmediateDraw.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/core/Viewport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Offsets of the texture transform in the simple block.
constexpr uint32_t kSimpleTextureMatrix0 = 8;
// With the four floats of the first part at 8 to 11, these two take 12 and 13, and the smoothness
// follows at 14. FillDrawBlocks copies exactly these counts, so moving one offset means checking
// its neighbours.
constexpr uint32_t kSimpleTextureMatrix1 = 12;
constexpr uint32_t kSimpleTextSmoothness = 14;

// Bit n asks for parameter id n, which is how TemplateGroup reads a mask: 0x409 has bits 0, 3 and
// 10 set, so it binds those three ids.
constexpr uint32_t kParameterMask2D = 0x409;
constexpr uint32_t kParameterMaskTexture = 0x10000;

constexpr int32_t kTextureUploadKind = 2;
constexpr float kAspect16x9 = 1.7777778f;

// The count is in floats, not bytes. Callers have to test for null, which is how a full heap shows
// up here.
float* HeapFloats(LinearHeap& heap, uint32_t count) {
    return static_cast<float*>(heap.Alloc(count * sizeof(float), 16));
}

// The group of a parameter mask with every binding inline, laid out once: a
// draw's group is a copy of it, which spares laying a group out per draw.
// The main thread's frames and the render thread's overlay frames both draw;
// the few masks of immediate draws live as long as the program.
const K3EffectParameterGroup* TemplateGroup(uint32_t mask) {
    // Four slots serve the whole program. A fifth distinct mask gets null, and AddImmediateDraw
    // and Begin then fail for it, so a new kind of mask may need a larger array.
    struct Template {
        uint32_t mMask;
        K3EffectParameterGroup mGroup;
    };
    static std::mutex lock;
    static LinearHeap heap(4096);
    static Template templates[4];
    // Templates are published once and never change: a draw finds its
    // template without the lock, which only a new mask takes.
    static std::atomic<uint32_t> published{0};
    // The acquire pairs with the release store below: whoever sees a count of n also sees the
    // finished contents of the first n templates.
    const uint32_t seen = published.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < seen; ++i)
        if (templates[i].mMask == mask)
            return &templates[i].mGroup;
    // Another thread may have published the same mask between the first scan and taking the lock.
    // Only the entries from seen to the current count are new, so just those are scanned again;
    // without this a mask could take two slots.
    std::lock_guard<std::mutex> guard(lock);
    const uint32_t count = published.load(std::memory_order_relaxed);
    for (uint32_t i = seen; i < count; ++i)
        if (templates[i].mMask == mask)
            return &templates[i].mGroup;
    EffectParameterSet set;
    for (int32_t id = 0; id <= eImmediateParameter_DiffuseMap; ++id)
        if (mask & (1u << id))
            set.Add(id);
    // The size test comes first so that the array is not indexed past its end. When the layout
    // fails the count stays as it was, and a later call tries the same slot again.
    if (count == std::size(templates) || !templates[count].mGroup.CreateFromSet(heap, set))
        return nullptr;
    templates[count].mMask = mask;
    // The count goes up after the mask and group are complete. Storing it earlier would let a
    // reader without the lock match a half-built template.
    published.store(count + 1, std::memory_order_release);
    return &templates[count].mGroup;
}

// The settings' blend mode: the state changes only when the mode does.
void ApplyBlendMode(K3RenderStateBlock& state, int32_t& stored, int32_t mode) {
    // The stored mode and the state have to change together. If the state's blending is altered
    // directly, a later call with the stored mode returns here and leaves that alteration in
    // place.
    if (mode == stored)
        return;
    state.SetBlendMode(mode, false);
    stored = mode;
}

// The parameter mask of a 2D draw with or without a texture.
uint32_t ParameterMask2D(const K3Texture* texture) {
    return kParameterMask2D | (texture ? kParameterMaskTexture : 0u);
}

// Projection of pixel space: one unit a pixel, y down.
Matrix4 PixelProjection(int32_t width, int32_t height) {
    Matrix4 projection;
    projection.SetOrthoOffCenter(0.0f, float(width), float(height), 0.0f, 0.0f, 1.0f);
    return projection;
}

// Expects desc to have its program, label, blend state and colour already, and adds the
// projection, mask, depth state and mesh. The quad itself spans 0 to 1; where it lands on screen
// is decided entirely by the projection bounds.
void DrawFullScreenQuad(RenderPass& pass, ImmediateDrawDesc& desc, bool bKeep16x9, bool bFlip) {
    const ViewportExtent viewport = GetViewportSize();
    const FullScreenProjection bounds = ComputeFullScreenProjection(bKeep16x9, bFlip, viewport.mX, viewport.mY);
    Matrix4 projection;
    projection.SetOrthoOffCenter(bounds.mLeft, bounds.mRight, bounds.mBottom, bounds.mTop, 0.0f, 1.0f);
    // Points at a local, which is enough because MakeCameraBlock copies the matrix before
    // AddImmediateDraw returns. The description must not be used for another draw after this
    // function has ended.
    desc.mpProjection = &projection;
    desc.mParameterMask = ParameterMask2D(desc.mpTexture);
    // Set after the caller copied its render state, so these fields override whatever the settings
    // held, while the blending stays the caller's.
    for (const int32_t field : {eRenderState_CullMode, eRenderState_ZEnable, eRenderState_ZWrite})
        desc.mRenderState.SetValue(field, 0);
    desc.mRenderState.SetValue(eRenderState_ZFunc, 3);
    QueueDrawTextureUpload(pass, desc.mpTexture);
    K3EffectParameterGroup* group = nullptr;
    RenderInst* const draw = AddImmediateDraw(pass, desc, &group);
    if (!draw)
        return;
    const int32_t frame = GetPassFrameNumber(pass);
    group->SetLastUsedFrame(uint32_t(frame));
    // Two triangles of a strip cover the quad. Without the mesh the record stays in the pass with
    // no primitives set here.
    if (UseImmediateDrawMesh(*draw, eBuiltInMesh_UnitQuad, frame))
        draw->SetPrimitives(ePrimitive_TriangleStrip, 0, 2, 1);
}

} // namespace

// ---- Settings -------------------------------------------------------------------

DrawSettings2D::DrawSettings2D() : mRenderState(K3RenderStateBlock::kDefault) {
    // Goes straight to the state, not through the SetBlendMode member, whose early return would
    // skip the state if mBlendMode already held this mode.
    mRenderState.SetBlendMode(eBlendMode_Alpha, false);
    mRenderState.SetValue(eRenderState_CullMode, 0);
}

void DrawSettings2D::SetBlendMode(int32_t mode) {
    ApplyBlendMode(mRenderState, mBlendMode, mode);
}

// Takes its state from a fresh DrawSettings2D, so 3D draws start with the same alpha blending and
// cull mode 0. Changing the 2D defaults changes these too.
DrawSettings3D::DrawSettings3D() : mRenderState(DrawSettings2D().mRenderState) {}

void DrawSettings3D::SetBlendMode(int32_t mode) {
    ApplyBlendMode(mRenderState, mBlendMode, mode);
}

// ---- Colour rules ---------------------------------------------------------------

Color ConvertDrawColor(const Color& color, bool bGammaCorrect) {
    Color converted = color;
    if (bGammaCorrect)
        converted.GammaToLinear();
    return converted;
}

Color ConvertDrawColor(const Color& color) {
    return ConvertDrawColor(color, RenderDevice::GetRenderPrefs().mbGammaCorrect);
}

// ---- Effect selection -----------------------------------------------------------

uint32_t GetDrawDynamicFeatures(int32_t blendMode, const float* clipPlane) {
    uint32_t features = 0;
    AddBlendModeFlags(blendMode, features);
    // A plane counts as set only when its fourth component is not zero: (0, 0, 1, 5) adds the
    // flag, (0, 0, 1, 0) does not.
    if (clipPlane && clipPlane[3] != 0.0f)
        features |= kDynamicFeature_ClipPlane;
    return features;
}

// What the immediate draws into one pass share: the last two effects looked
// up (a text's background and glyphs alternate), the last camera block with
// what it was made from, and the last label.
struct ImmediateDrawMemo {
    K3EffectProgramMemo mEffects[2];
    int32_t mNextEffect = 0;   // the slot a miss replaces
    // Compared by address in MakeDrawLabel, so it should be a string that stays in place and
    // unchanged, such as a literal.
    const char* mpLabelPrefix = nullptr;
    const char* mpLabel = nullptr;
    // Null until a block has been made. The viewport, target size, projection and surroundings
    // below are the key it was made from and mean nothing before that.
    const float* mpCamera = nullptr;
    RenderViewport mViewport;
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
    Matrix4 mProjection;
    CameraParameterSurroundings mSurroundings;
    ImmediateDrawSeries::Layout mSeries;   // the last series' layout
    void* mpText = nullptr;                // the older text's record
};

namespace {

// The pass's memo, made in the frame heap; null when the heap has no room.
ImmediateDrawMemo* GetImmediateDrawMemo(RenderPass& pass) {
    // Made on the first request, so a pass without immediate draws spends nothing on it. Callers
    // treat null as having nothing to share and carry on without the memo.
    if (!pass.mpImmediateMemo && pass.mpHeap)
        if (void* const memory = pass.mpHeap->Alloc(sizeof(ImmediateDrawMemo), alignof(ImmediateDrawMemo)))
            pass.mpImmediateMemo = new (memory) ImmediateDrawMemo();
    return pass.mpImmediateMemo;
}

// The camera block of a draw into the pass with the projection (identity
// when null); the rest of the setup is the default for every immediate
// draw. The pass's last block serves again while the pass's viewport and
// target, the projection and the surroundings are the same (the 2D draws of
// a pass share their projection). Null when the heap has no room.
const float* MakeCameraBlock(RenderPass& pass, const Matrix4* projection,
                             const CameraParameterSurroundings& surroundings) {
    static const Matrix4 identity;
    const Matrix4& wanted = projection ? *projection : identity;
    ImmediateDrawMemo* const memo = GetImmediateDrawMemo(pass);
    // The projection is compared byte by byte. Two matrices that differ only in the sign of a zero
    // count as different, which costs one more block and nothing else.
    if (memo && memo->mpCamera && memo->mViewport == pass.mViewport && memo->mTargetWidth == pass.mTargetWidth &&
        memo->mTargetHeight == pass.mTargetHeight && std::memcmp(&memo->mProjection, &wanted, sizeof(Matrix4)) == 0 &&
        memo->mSurroundings.mGameViewportWidth == surroundings.mGameViewportWidth &&
        memo->mSurroundings.mGameViewportHeight == surroundings.mGameViewportHeight &&
        memo->mSurroundings.mbReversedDepth == surroundings.mbReversedDepth)
        return memo->mpCamera;
    // A changed camera gets a new block instead of overwriting the old one, because draws already
    // in the pass still point at that one.
    float* const block = HeapFloats(*pass.mpHeap, kCameraBlockFloats);
    if (!block)
        return nullptr;
    CameraParameterSetup setup;
    setup.SetPassArea(pass.mViewport, pass.mTargetWidth, pass.mTargetHeight);
    setup.mProjection = wanted;
    FillCameraParameterBuffer(block, setup, surroundings);
    // The key is recorded after the block is filled, so a failed allocation above leaves the
    // previous block and its key usable.
    if (memo) {
        memo->mpCamera = block;
        memo->mViewport = pass.mViewport;
        memo->mTargetWidth = pass.mTargetWidth;
        memo->mTargetHeight = pass.mTargetHeight;
        memo->mProjection = wanted;
        memo->mSurroundings = surroundings;
    }
    return block;
}

} // namespace

K3EffectProgram* SelectDrawEffect(RenderPass& pass, int32_t effectType, uint32_t staticFeatures,
                                  uint32_t dynamicFeatures) {
    K3EffectCache* const cache = GetEffectCache();
    if (!cache)
        return nullptr;
    RenderFrameContext* const context = GetPassFrameContext(pass);
    const int32_t frame = GetPassFrameNumber(pass);
    if (ImmediateDrawMemo* const memo = GetImmediateDrawMemo(pass)) {
        K3EffectProgramMemo* slot = nullptr;
        for (K3EffectProgramMemo& effect : memo->mEffects) {
            if (effect.mType == effectType && effect.mStaticMask == staticFeatures &&
                effect.mDynamicMask == dynamicFeatures)
                slot = &effect;
        }
        // Two slots replaced in turn suit a text that alternates background A and glyphs B: A
        // takes slot 0, B slot 1, and from then on both match. A third effect C would replace A in
        // slot 0.
        if (!slot) {
            slot = &memo->mEffects[memo->mNextEffect];
            memo->mNextEffect ^= 1;
        }
        // A match also goes through the cache, which is handed the slot; the match only decides
        // which slot that is. Without a memo the other overload below looks the program up with a
        // local pointer instead.
        return cache->GetProgramForVariant(*slot, context, frame, effectType, staticFeatures, dynamicFeatures, -1);
    }
    K3EffectProgram* program = nullptr;
    cache->GetProgramForVariant(program, context, frame, effectType, staticFeatures, dynamicFeatures, -1);
    return program;
}

// Extra features are added to the settings' own and cannot take any away. Screen-space draws pass
// no clip plane, so that feature stays off for them.
K3EffectProgram* SelectDrawEffect2D(const DrawSettings2D& settings, RenderPass& pass, int32_t effectType,
                                    uint32_t extraStatic) {
    return SelectDrawEffect(pass, effectType, settings.mStaticFeatures | extraStatic,
                            GetDrawDynamicFeatures(settings.mBlendMode, nullptr));
}

// The plane here only selects the effect variant. Its values reach the draw through
// mSimple.mClipPlane of the description, which the caller has to fill as well.
K3EffectProgram* SelectDrawEffect3D(const DrawSettings3D& settings, RenderPass& pass, int32_t effectType,
                                    uint32_t extraStatic) {
    return SelectDrawEffect(pass, effectType, settings.mStaticFeatures | extraStatic,
                            GetDrawDynamicFeatures(settings.mBlendMode, settings.mClipPlane));
}

// ---- Shared set-up --------------------------------------------------------------

RenderFrameContext* GetPassFrameContext(const RenderPass& pass) {
    // Each link from view to scene to frame may be missing, and the result is then null. Uploads
    // are skipped in that case, and AcquireDrawVertices returns no vertices.
    const RenderScene* const scene = pass.mpView ? pass.mpView->mpScene : nullptr;
    return scene && scene->mpFrame ? scene->mpFrame->mpFrameContext : nullptr;
}

int32_t GetPassFrameNumber(const RenderPass& pass) {
    return pass.mpView ? pass.mpView->mFrameNumber : 0;
}

// Accepts null so that draws with and without a texture can share one path. Without a frame
// context nothing is queued, yet the caller still goes on to add its draw.
void QueueDrawTextureUpload(const RenderPass& pass, K3Texture* texture) {
    if (!texture)
        return;
    if (RenderFrameContext* const context = GetPassFrameContext(pass))
        context->QueueUpload(texture, kTextureUploadKind, 0.0f);
}

const char* FormatDrawLabel(RenderPass& pass, const char* format, ...) {
    char buffer[kRenderNameBufferSize];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text would have had, not what it wrote. A text of
    // exactly the buffer size or more is therefore cut to one character less than the buffer, and
    // a formatting error gives an empty label.
    const size_t length = written < 0 ? 0 : std::min<size_t>(size_t(written), sizeof(buffer) - 1);
    char* const label = static_cast<char*>(pass.mpHeap->Alloc(uint32_t(length + 1), 1));
    if (!label)
        return nullptr;
    std::memcpy(label, buffer, length);
    label[length] = '\0';
    return label;
}

// Gives back the pass's last label when prefix and name read the same, otherwise joins them in the
// pass's heap. Prefix and name together are cut to kRenderNameBufferSize - 1 characters, the
// prefix having first claim on the room.
const char* MakeDrawLabel(RenderPass& pass, const char* prefix, const char* name) {
    if (!name)
        name = "(null)";
    const size_t limit = kRenderNameBufferSize - 1;
    const size_t prefixLength = std::min(std::strlen(prefix), limit);
    // Draws of a pass share their label while it reads the same.
    ImmediateDrawMemo* const memo = GetImmediateDrawMemo(pass);
    // An equal prefix at another address is a miss and merely costs a new label. An equal address
    // means the kept label starts with this prefix, so stepping over prefixLength characters lands
    // on its name.
    if (memo && memo->mpLabelPrefix == prefix) {
        // Names are short: compared here rather than through a library call.
        const char* kept = memo->mpLabel + prefixLength;
        const char* given = name;
        while (*kept != '\0' && *kept == *given) {
            ++kept;
            ++given;
        }
        // The loop stops at the first difference or at the end of the kept name, so equality here
        // means that both ended. Kept "HUD" against given "HUD2" stops at the terminator against
        // '2' and is a miss. A name that was cut short never matches its full form either.
        if (*kept == *given)
            return memo->mpLabel;
    }
    const size_t nameLength = strnlen(name, limit - prefixLength);
    char* const label = static_cast<char*>(pass.mpHeap->Alloc(uint32_t(prefixLength + nameLength + 1), 1));
    if (!label)
        return nullptr;
    std::memcpy(label, prefix, prefixLength);
    std::memcpy(label + prefixLength, name, nameLength);
    label[prefixLength + nameLength] = '\0';
    // Recorded only once the label exists; after a failed allocation the older label and its
    // prefix still belong together.
    if (memo) {
        memo->mpLabelPrefix = prefix;
        memo->mpLabel = label;
    }
    return label;
}

namespace {

// A draw's record with the description's fields, its group a copy of
// source; null when the heap has no room.
RenderInst* AddDrawRecord(RenderPass& pass, const ImmediateDrawDesc& desc, const K3EffectParameterGroup& source,
                          K3EffectParameterGroup*& group) {
    // The record is in the pass from here on, even if the group copy fails. Callers therefore get
    // the memory for their constant blocks first.
    RenderInst* const draw = pass.AddRenderInst();
    if (!draw)
        return nullptr;
    group = draw->mParameterGroups.AddGroupCopy(*pass.mpHeap, source);
    if (!group) {
        // The draw stays, without program, and is never drawn.
        return nullptr;
    }
    draw->mpLabel = desc.mpLabel;
    draw->mSortKey = desc.mSortKey;
    draw->mRenderState = desc.mRenderState;
    draw->mpProgram = desc.mpProgram;
    return draw;
}

// The simple block at simple and the object block after it, from the
// description's values and world matrix.
void FillDrawBlocks(float* simple, const ImmediateDrawDesc& desc) {
    FillObjectParameterBuffer(simple + kColorBlockFloats, desc.mWorld);
    const SimpleMaterialValues& values = desc.mSimple;
    const float* const plane = values.mClipPlane;
    // Written before the copies below, so that the floats from 8 to 14 end up with the
    // description's values whatever this call puts there.
    FillColorParameterBuffer(simple, values.mColor, Vector4(plane[0], plane[1], plane[2], plane[3]));
    std::copy_n(values.mTextureMatrix0, 4, simple + kSimpleTextureMatrix0);
    std::copy_n(values.mTextureMatrix1, 2, simple + kSimpleTextureMatrix1);
    simple[kSimpleTextSmoothness] = values.mTextSmoothness;
}

// The block word of the binding's slot; -1 when the group lacks the id.
int32_t SlotOf(const K3EffectParameterGroup& group, int32_t id) {
    const int32_t index = group.FindBinding(id);
    return index < 0 ? -1 : int32_t(group.GetBinding(index).mSlot);
}

// Copies the address as bytes, because the slot is only known to be a position in the block, not a
// place aligned for a pointer. The slot must not be -1, so a caller that got it from SlotOf tests
// it first.
void StoreSlotPointer(K3EffectParameterGroup& group, int32_t slot, const void* pointer) {
    std::memcpy(&group.mpBlock[slot], &pointer, sizeof(pointer));
}

} // namespace

// Adds one complete draw on its own: template, blocks, record, then the pointers from the group to
// the blocks. The caller still has to give it vertices and primitives. On failure the result is
// null and groupOut is left untouched.
RenderInst* AddImmediateDraw(RenderPass& pass, const ImmediateDrawDesc& desc, K3EffectParameterGroup** groupOut) {
    LinearHeap& heap = *pass.mpHeap;
    const K3EffectParameterGroup* const groupTemplate = TemplateGroup(desc.mParameterMask);
    if (!groupTemplate)
        return nullptr;
    // One allocation for the simple and object blocks; the camera's may be shared.
    const bool bCamera = (desc.mParameterMask & (1u << eImmediateParameter_Camera)) != 0;
    float* const simple = HeapFloats(heap, kColorBlockFloats + kObjectBlockFloats);
    if (!simple)
        return nullptr;
    float* const object = simple + kColorBlockFloats;
    const float* camera = nullptr;
    if (bCamera) {
        camera = MakeCameraBlock(pass, desc.mpProjection, GetCameraParameterSurroundings());
        if (!camera)
            return nullptr;
    }

    K3EffectParameterGroup* group = nullptr;
    // Comes after the block allocations, so running out of room for those leaves no record behind
    // in the pass.
    RenderInst* const draw = AddDrawRecord(pass, desc, *groupTemplate, group);
    if (!draw)
        return nullptr;
    FillDrawBlocks(simple, desc);
    if (camera)
        group->SetPointer(eImmediateParameter_Camera, camera, kCameraBlockFloats);
    group->SetPointer(eImmediateParameter_Object, object, kObjectBlockFloats);
    group->SetPointer(eImmediateParameter_Simple, simple, kColorBlockFloats);
    // A texture is bound only when there is one, and the mask should then include its parameter,
    // as ParameterMask2D arranges for the 2D draws.
    if (desc.mpTexture)
        group->SetObject(eImmediateParameter_DiffuseMap, desc.mpTexture);
    if (groupOut)
        *groupOut = group;
    return draw;
}

// Prepares a group in which everything the draws share is already bound, so that Add has only
// addresses to store. The pass's last layout is taken over when mask and camera block are
// unchanged. On false the series is empty, and Add returns null until a later Begin or Resume
// succeeds.
bool ImmediateDrawSeries::Begin(RenderPass& pass, uint32_t parameterMask, const Matrix4* projection,
                                const CameraParameterSurroundings* surroundings) {
    mpPass = nullptr;
    ImmediateDrawMemo* const memo = GetImmediateDrawMemo(pass);
    // A pass's last series had the mask's template already: only the
    // camera block is checked before its bound group is copied again.
    const bool bSameMask = memo && memo->mSeries.mpBound && memo->mSeries.mMask == parameterMask;
    const K3EffectParameterGroup* const groupTemplate = bSameMask ? nullptr : TemplateGroup(parameterMask);
    if (!bSameMask && !groupTemplate) {
        mLayout = {};
        return false;
    }
    const float* camera = nullptr;
    if (parameterMask & (1u << eImmediateParameter_Camera)) {
        // Called even when the mask matches, since the viewport, projection or surroundings may
        // have changed since the last series. With unchanged inputs it returns the very same
        // address, which is what the comparison further down relies on.
        camera = MakeCameraBlock(pass, projection, surroundings ? *surroundings : GetCameraParameterSurroundings());
        if (!camera) {
            mLayout = {};
            return false;
        }
    }
    // A series of the same mask and camera block as the pass's last one
    // copies the same bound group.
    if (bSameMask && memo->mSeries.mpCamera == camera) {
        mLayout = memo->mSeries;
        mpPass = &pass;
        return true;
    }
    mLayout = {};
    K3EffectParameterGroup* const bound = pass.mpHeap->New<K3EffectParameterGroup>();
    // With a known mask but a new camera the template was not looked up above. The lookup here
    // finds it, because the kept layout was itself built from that template and templates are
    // never removed.
    if (!bound || !bound->CopyFrom(*pass.mpHeap, groupTemplate ? *groupTemplate : *TemplateGroup(parameterMask)))
        return false;
    // The blocks' addresses are each draw's own; kinds and sizes are shared.
    if (camera)
        bound->SetPointer(eImmediateParameter_Camera, camera, kCameraBlockFloats);
    // Null stands in for the address while kind and size are set for good. Add must overwrite it
    // in each copy before the draw is used.
    bound->SetPointer(eImmediateParameter_Object, nullptr, kObjectBlockFloats);
    bound->SetPointer(eImmediateParameter_Simple, nullptr, kColorBlockFloats);
    Layout layout;
    layout.mpBound = bound;
    layout.mMask = parameterMask;
    layout.mpCamera = camera;
    // Slots are looked up once for the series; -1 marks a parameter the mask does not include, and
    // Add skips it.
    layout.mObjectSlot = SlotOf(*bound, eImmediateParameter_Object);
    layout.mSimpleSlot = SlotOf(*bound, eImmediateParameter_Simple);
    layout.mTextureIndex = bound->FindBinding(eImmediateParameter_DiffuseMap);
    if (layout.mTextureIndex >= 0) {
        // Works on a copy of the binding, so the shared group keeps its unbound texture entry.
        // Draws without a texture use that as it is, and those with one get the packed word from
        // Add.
        K3EffectParameterBinding binding = bound->GetBinding(layout.mTextureIndex);
        binding.mKind = eEffectBinding_Object;
        layout.mTextureWord = binding.ToWord();
    }
    // Stored last: an attempt that failed on the way leaves the previous layout in the memo for
    // the next Begin.
    if (memo)
        memo->mSeries = layout;
    mpPass = &pass;
    mLayout = layout;
    return true;
}

// Continues with a layout from an earlier Begin without allocating or checking the camera. The
// caller has to know that the layout was made for this pass, in whose heap its group lies, and
// that its projection still applies.
bool ImmediateDrawSeries::Resume(RenderPass& pass, const Layout& layout) {
    if (!layout.mpBound) {
        mpPass = nullptr;
        mLayout = {};
        return false;
    }
    mpPass = &pass;
    mLayout = layout;
    return true;
}

// Returns the address of the memo's field, not its value, so the caller can both read and replace
// the record. Null means there is no memo to keep it in.
void** GetPassTextMemo(RenderPass& pass) {
    ImmediateDrawMemo* const memo = GetImmediateDrawMemo(pass);
    return memo ? &memo->mpText : nullptr;
}

// Uses the mask and projection given to Begin; those in the description are ignored. The block
// holding constants is allocated per draw, since colour and world matrix differ.
RenderInst* ImmediateDrawSeries::Add(const ImmediateDrawDesc& desc) {
    if (!mLayout.mpBound)
        return nullptr;
    float* const simple = HeapFloats(*mpPass->mpHeap, kColorBlockFloats + kObjectBlockFloats);
    if (!simple)
        return nullptr;
    K3EffectParameterGroup* group = nullptr;
    RenderInst* const draw = AddDrawRecord(*mpPass, desc, *mLayout.mpBound, group);
    if (!draw)
        return nullptr;
    FillDrawBlocks(simple, desc);
    if (mLayout.mObjectSlot >= 0)
        StoreSlotPointer(*group, mLayout.mObjectSlot, simple + kColorBlockFloats);
    if (mLayout.mSimpleSlot >= 0)
        StoreSlotPointer(*group, mLayout.mSimpleSlot, simple);
    if (desc.mpTexture && mLayout.mTextureIndex >= 0) {
        // The binding's word and its slot have to change together: the word marks the entry as an
        // object, and the slot holds the texture's address. The word sits at the binding's own
        // index in the block.
        group->mpBlock[mLayout.mTextureIndex] = mLayout.mTextureWord;
        StoreSlotPointer(*group, int32_t(K3EffectParameterBinding::FromWord(mLayout.mTextureWord).mSlot),
                         desc.mpTexture);
    }
    return draw;
}

// Makes a draw that differs from source in colour, world matrix, label, sort key, render state and
// program. Clip plane, texture transform, smoothness and the texture itself are source's, whatever
// the description says. Source has to come from a series with the same layout, or the slots read
// below would not be its own. Where a slot or group is lacking, Add does the full work.
RenderInst* ImmediateDrawSeries::AddLike(const RenderInst& source, const ImmediateDrawDesc& desc) {
    const K3EffectParameterGroup* const sourceGroup = source.mParameterGroups.GetFirst();
    if (!mLayout.mpBound || !sourceGroup || mLayout.mObjectSlot < 0 || mLayout.mSimpleSlot < 0)
        return Add(desc);
    LinearHeap& heap = *mpPass->mpHeap;
    float* const simple = HeapFloats(heap, kColorBlockFloats + kObjectBlockFloats);
    if (!simple)
        return nullptr;
    // Source's simple block with its object block after it, as Add made them.
    const float* sourceSimple = nullptr;
    std::memcpy(&sourceSimple, &sourceGroup->mpBlock[mLayout.mSimpleSlot], sizeof(sourceSimple));
    // One copy takes both blocks because they were allocated together, the object block right
    // behind the simple one.
    std::memcpy(simple, sourceSimple, (kColorBlockFloats + kObjectBlockFloats) * sizeof(float));
    const Color& color = desc.mSimple.mColor;
    simple[0] = color.r;
    simple[1] = color.g;
    simple[2] = color.b;
    simple[3] = color.a;
    // Replaces just the world rows; the rest of the object block remains as copied from source.
    WriteObjectWorldRows(simple + kColorBlockFloats, desc.mWorld);

    RenderInst* const draw = mpPass->AddRenderInstCopy(source);
    if (!draw)
        return nullptr;
    // The copied record carries source's group list. It is replaced by the pass's list before the
    // new group is added, so that the new addresses go into this draw's own group and source stays
    // unchanged.
    draw->mParameterGroups = mpPass->mParameterGroups;
    K3EffectParameterGroup* const group = draw->mParameterGroups.AddGroupCopy(heap, *sourceGroup);
    if (!group) {
        // As Add leaves it: in the pass, without program, never drawn.
        draw->mpProgram = nullptr;
        return nullptr;
    }
    draw->mpLabel = desc.mpLabel;
    draw->mSortKey = desc.mSortKey;
    draw->mRenderState = desc.mRenderState;
    draw->mpProgram = desc.mpProgram;
    StoreSlotPointer(*group, mLayout.mObjectSlot, simple + kColorBlockFloats);
    StoreSlotPointer(*group, mLayout.mSimpleSlot, simple);
    return draw;
}

// Attaches a shared built-in mesh. On false the draw is unchanged, and callers leave its
// primitives unset too.
bool UseImmediateDrawMesh(RenderInst& draw, int32_t mesh, int32_t frame) {
    K3MeshVertexState* const state = GetBuiltInVertexState(mesh, uint32_t(frame));
    if (!state)
        return false;
    draw.mpVertexState = state;
    return true;
}

void* AcquireDrawVertices(RenderInst& draw, RenderPass& pass, int32_t preset, uint32_t vertexCount,
                          int32_t indexMode) {
    RenderFrameContext* const context = GetPassFrameContext(pass);
    if (!context)
        return nullptr;
    DynamicDrawResult result;
    if (!DynamicDrawData::AcquireForPreset(context->GetDynamicDrawList(), *context, result, preset, vertexCount,
                                           indexMode))
        return nullptr;
    draw.mpVertexState = result.mpVertexState;
    // The range is inclusive, so 4 vertices give 0 to 3. The count must be from 1 to 65536: zero
    // would wrap to a last index of 65535, and a larger count would be cut to 16 bits.
    draw.SetVertexRange(0, uint16_t(vertexCount - 1));
    return result.mpVertices;
}

// ---- Screen space ---------------------------------------------------------------

void WriteLineVertices2D(void* vertices, const Line2D* lines, uint32_t count) {
    // Has to match the eVertexPreset_Position2Color layout that DrawLines2D acquires. At two
    // vertices a line the memory must hold 2 * count of them.
    struct Vertex {
        float mX;
        float mY;
        uint32_t mColor;
    };
    auto* out = static_cast<Vertex*>(vertices);
    for (uint32_t i = 0; i < count; ++i) {
        const Line2D& line = lines[i];
        *out++ = {line.mStart.x, line.mStart.y, ColorToVertexColor(line.mStartColor)};
        *out++ = {line.mEnd.x, line.mEnd.y, ColorToVertexColor(line.mEndColor)};
    }
}

void DrawLines2D(RenderPass& pass, const DrawSettings2D& settings, const Line2D* lines, int32_t count) {
    if (count < 1 || !lines)
        return;
    ImmediateDrawDesc desc;
    // The vertex colour feature is needed because each line end brings its own colour; the
    // settings' colour goes separately into the simple block.
    desc.mpProgram = SelectDrawEffect2D(settings, pass, kEffectType_SceneSimple, kStaticFeature_VertexColor);
    if (!desc.mpProgram)
        return;
    const Matrix4 projection = PixelProjection(settings.mTargetWidth, settings.mTargetHeight);
    desc.mpLabel = MakeDrawLabel(pass, "DrawLines2D: ", settings.mpName);
    desc.mSortKey = settings.mSortKey;
    desc.mRenderState = settings.mRenderState;
    desc.mParameterMask = kParameterMask2D;
    desc.mpProjection = &projection;
    desc.mSimple.mColor = ConvertDrawColor(settings.mColor);
    // Two vertices a line: batches that 16-bit indices can reach.
    for (uint32_t done = 0; done < uint32_t(count);) {
        // For kMaxLinesPerDraw + 5 lines the first pass of the loop takes the full limit and the
        // second takes the 5 left, starting at lines + kMaxLinesPerDraw. All batches share one
        // camera block through the memo.
        const uint32_t batch = std::min(uint32_t(count) - done, kMaxLinesPerDraw);
        RenderInst* const draw = AddImmediateDraw(pass, desc);
        if (!draw)
            return;
        // When no vertices are to be had, this batch keeps its record without primitives and the
        // loop goes on to the next one.
        if (void* const vertices =
                AcquireDrawVertices(*draw, pass, eVertexPreset_Position2Color, 2 * batch, eDynamicIndex_None)) {
            WriteLineVertices2D(vertices, lines + done, batch);
            draw->SetPrimitives(ePrimitive_LineList, 0, uint16_t(batch), 1);
        }
        done += batch;
    }
}

void DrawLines2D(RenderView& view, const DrawSettings2D& settings, const Line2D* lines, int32_t count) {
    if (RenderPass* const pass = view.GetPass(settings.mPassType))
        DrawLines2D(*pass, settings, lines, count);
}

// Position is a fraction of the target and size is in pixels. On a target 1000 wide, a billboard
// 100 wide at -0.15 starts at -150: unturned it ends left of the edge and is dropped, but with an
// angle the margin doubles to 200 and it is kept, since a turned quad can reach beyond its upright
// box. The right and bottom tests look at the position alone.
bool IsBillboardVisible(const Vector2& position, const Vector2& size, float angle, int32_t width, int32_t height) {
    const float x = position.x * float(width);
    const float y = position.y * float(height);
    const float scale = angle != 0.0f ? 2.0f : 1.0f;
    return -size.x * scale <= x && position.x < 1.0f && -size.y * scale <= y && position.y < 1.0f;
}

Matrix4 ComputeBillboardMatrix(float x, float y, const Vector2& size, float angle) {
    Matrix4 world;
    if (std::fabs(angle) <= 1e-6f) {
        world.SetScaleTranslation(Vector3(size.x, size.y, 1.0f), Vector3(x, y, 0.0f));
        return world;
    }
    // Turned about the centre; the unrotated top-left corner stays at (x, y).
    const Vector2 half(size.x * 0.5f, size.y * 0.5f);
    // For a size of 100 by 50 at (200, 100), the quad's corner (0, 0) first goes to (-50, -25), is
    // turned about the origin, and is then moved by (250, 125). With no turn that gives (200, 100)
    // again, matching the short path above.
    Matrix4 centred;
    centred.SetScaleTranslation(Vector3(size.x, size.y, 1.0f), Vector3(-half.x, -half.y, 0.0f));
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0.0f, 0.0f, -1.0f), angle);
    Matrix4 placed;
    placed.ComposeRotationTranslation(turn, Vector3(x + half.x, y + half.y, 0.0f));
    Matrix4::Multiply(world, centred, placed);
    return world;
}

void DrawBillboard(RenderPass& pass, const DrawSettings2D& settings, const Vector2& position, const Vector2& size,
                   float angle) {
    const int32_t width = settings.mTargetWidth;
    const int32_t height = settings.mTargetHeight;
    // Tested before anything else, so a billboard off the target selects no effect, queues no
    // texture upload and takes no heap memory.
    if (!IsBillboardVisible(position, size, angle, width, height))
        return;
    K3Texture* const texture = settings.mpTexture;
    const int32_t frame = GetPassFrameNumber(pass);
    ImmediateDrawDesc desc;
    desc.mpProgram =
        SelectDrawEffect2D(settings, pass, texture ? kEffectType_SceneSimpleTexture : kEffectType_SceneSimple, 0);
    if (!desc.mpProgram)
        return;
    const Matrix4 projection = PixelProjection(width, height);
    desc.mpLabel = MakeDrawLabel(pass, "DrawBillboad: ", settings.mpName);
    desc.mSortKey = settings.mSortKey;
    desc.mRenderState = settings.mRenderState;
    desc.mParameterMask = ParameterMask2D(texture);
    desc.mpProjection = &projection;
    desc.mWorld = ComputeBillboardMatrix(position.x * float(width), position.y * float(height), size, angle);
    desc.mSimple.mColor = ConvertDrawColor(settings.mColor);
    desc.mpTexture = texture;
    if (texture) {
        // Textures keep no coordinate scale or offset yet: scale 1, offset 0.
        const Vector2 extent(settings.mTextureMax.x - settings.mTextureMin.x,
                             settings.mTextureMax.y - settings.mTextureMin.y);
        // Scale and offset map the quad's 0 to 1 onto the chosen part of the texture. With a
        // minimum of 0.25 and a maximum of 0.75 the scale is 0.5, so 0 reads at 0.25 and 1 at
        // 0.75.
        const float matrix0[4] = {extent.x, 0.0f, 0.0f, extent.y};
        std::copy_n(matrix0, 4, desc.mSimple.mTextureMatrix0);
        desc.mSimple.mTextureMatrix1[0] = settings.mTextureMin.x;
        desc.mSimple.mTextureMatrix1[1] = settings.mTextureMin.y;
        QueueDrawTextureUpload(pass, texture);
    }
    K3EffectParameterGroup* group = nullptr;
    RenderInst* const draw = AddImmediateDraw(pass, desc, &group);
    if (!draw)
        return;
    group->SetLastUsedFrame(uint32_t(frame));
    if (UseImmediateDrawMesh(*draw, eBuiltInMesh_UnitQuad, frame))
        draw->SetPrimitives(ePrimitive_TriangleStrip, 0, 2, 1);
}

void DrawBillboard(RenderView& view, const DrawSettings2D& settings, const Vector2& position, const Vector2& size,
                   float angle) {
    RenderPass* const pass = view.GetPass(settings.mPassType);
    if (!pass)
        return;
    DrawBillboard(*pass, settings, position, size, angle);
}

// Gives the part of the quad's 0 to 1 space that fills the viewport. At 2560x1080 the ratio is
// 1.333, so the view runs from -0.167 to 1.167 and the quad leaves bars at both sides. At 1024x768
// it is 0.75, the view runs from 0.125 to 0.875, and the quad's sides are cut off. An empty
// viewport keeps ratio 1, which also avoids dividing by zero.
FullScreenProjection ComputeFullScreenProjection(bool bKeep16x9, bool bFlip, int32_t viewportWidth,
                                                 int32_t viewportHeight) {
    float ratio = 1.0f;
    if (bKeep16x9 && viewportWidth > 0 && viewportHeight > 0)
        ratio = (float(viewportWidth) / float(viewportHeight)) / kAspect16x9;
    const float left = (1.0f - ratio) * 0.5f;
    // The view stays centred on 0.5 whatever the ratio; flipping swaps the two vertical bounds.
    return {left, left + ratio, bFlip ? 1.0f : 0.0f, bFlip ? 0.0f : 1.0f};
}

// Sized by the current viewport, not by the settings' target size. The settings' texture range is
// not applied either, so the texture transform stays at the description's default.
void DrawFullScreenRect(RenderPass& pass, const DrawSettings2D& settings, bool bKeep16x9, bool bFlip) {
    K3Texture* const texture = settings.mpTexture;
    ImmediateDrawDesc desc;
    desc.mpProgram =
        SelectDrawEffect2D(settings, pass, texture ? kEffectType_SceneSimpleTexture : kEffectType_SceneSimple, 0);
    if (!desc.mpProgram)
        return;
    desc.mpLabel = MakeDrawLabel(pass, "DrawBillboad: ", settings.mpName);
    desc.mSortKey = settings.mSortKey;
    desc.mRenderState = settings.mRenderState;
    desc.mSimple.mColor = ConvertDrawColor(settings.mColor);
    desc.mpTexture = texture;
    DrawFullScreenQuad(pass, desc, bKeep16x9, bFlip);
}

// Serves callers that have no DrawSettings2D: no extra effect features, a fixed label and normal
// blending in place of the settings' alpha default. The colour still goes through the same gamma
// rule.
void DrawFullScreenTexture(RenderPass& pass, K3Texture* texture, const Color& color, bool bKeep16x9, bool bFlip) {
    ImmediateDrawDesc desc;
    desc.mpProgram = SelectDrawEffect(pass, kEffectType_SceneSimpleTexture, 0, 0);
    if (!desc.mpProgram)
        return;
    desc.mpLabel = MakeDrawLabel(pass, "DrawBillboad: ", "Object");
    desc.mRenderState = K3RenderStateBlock::kDefault;
    desc.mRenderState.SetBlendMode(eBlendMode_Normal, false);
    desc.mSimple.mColor = ConvertDrawColor(color);
    desc.mpTexture = texture;
    DrawFullScreenQuad(pass, desc, bKeep16x9, bFlip);
}
