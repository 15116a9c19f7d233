/*
 * Expands a compact constant row for each built-in render target id into the full descriptor that
 * the renderer reads. One static table holds the result: it is filled for level 0 with float
 * targets when first touched, and overwritten in place by BuildRenderTargetTable. The device's
 * float support is a separate flag that only a build reads, so the order is flag first, then
 * build. After a build the generation counter goes up, which tells holders of derived data to make
 * it again. Size computation takes a descriptor from its caller and touches no shared state.
 */
#include "GameEngine/render/core/RenderTargetDescriptions.h"

#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderTargetPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Kinds that vary: the linear-depth kinds follow the level, the HDR kinds
// the floating-point flag.
constexpr int32_t kLinearDepth = -1;      // R16F at level 1, R32F at level 0
// The negative kinds are placeholders that ResolveKind replaces before they reach a descriptor.
// Note that -1 is also eRenderTargetUsage_Unused, so a row cannot ask for Unused: it would resolve
// to linear depth.
constexpr int32_t kOutlineQuarter = -2;   // R16F at level 1, ARGB8 at level 0
constexpr int32_t kHDR = -3;              // RGBA16F with float targets, else ARGB8
// A depth-of-field scale: a quarter at level 1, a half at level 0.
constexpr float kDofScale = -1.0f;

// What differs from target to target. A row's position in kRows is its render target id, so rows
// must stay in the order of the id enum.
struct Row {
    const char* mpName;
    int32_t mKind;
    int32_t mPersistent;
    float mClearAlpha;
    float mWidthScale;
    float mHeightScale;
};

constexpr int32_t kRGBA8 = eRenderTargetUsage_RGBA8;

// clang-format off
constexpr Row kRows[eRenderTargetID_BuiltInCount] = {
    {"eRenderTargetID_BackBuffer", kRGBA8, 1, 0, 1, 1},
    {"eRenderTargetID_BackBufferHDR", kHDR, 1, 0, 1, 1},
    {"eRenderTargetID_BackBufferRGBM", kRGBA8, 1, 0, 1, 1},
    {"eRenderTargetID_DepthBuffer", eRenderTargetUsage_DepthStencil, 1, 0, 1, 1},
    {"eRenderTargetID_GBuffer0", kRGBA8, 1, 0, 1, 1},
    {"eRenderTargetID_GBuffer1", kRGBA8, 1, 0, 1, 1},
    {"eRenderTargetID_Velocity", kRGBA8, 1, 0, 1, 1},
    {"eRenderTargetID_LinearDepth", kLinearDepth, 1, 0, 1, 1},
    {"eRenderTargetID_AlphaMeshLinearDepth", kRGBA8, 1, 0, 1, 1},
    {"eRenderTargetID_LinearDepthExtruded", kLinearDepth, 0, 0, 1, 1},
    {"eRenderTargetID_Occlusion", kRGBA8, 1, 0, 1, 1},
    {"eRenderTargetID_BackBufferQuarter", kRGBA8, 1, 1, 0.5f, 0.5f},
    {"eRenderTargetID_DepthBufferQuarter", kLinearDepth, 1, 0, 0.5f, 0.5f},
    {"eRenderTargetID_LinearDepthQuarter", kLinearDepth, 1, 0, 0.5f, 0.5f},
    {"eRenderTargetID_OutlineSrc", kRGBA8, 0, 0, 1, 1},
    {"eRenderTargetID_OutlineSrcQuarter", kOutlineQuarter, 0, 0, 0.5f, 0.5f},
    {"eRenderTargetID_Outline", kRGBA8, 0, 0, 0.5f, 0.5f},
    {"eRenderTargetID_OutlineBlur1x", kRGBA8, 0, 0, 0.25f, 0.25f},
    {"eRenderTargetID_OutlineBlur2x", kRGBA8, 0, 0, 0.125f, 0.125f},
    {"eRenderTargetID_OutlineBlur3x", kRGBA8, 0, 0, 0.0625f, 0.0625f},
    {"eRenderTargetID_BrushOffset", eRenderTargetUsage_RG16F, 0, 0, 1, 1},
    {"eRenderTargetID_GlowBlur1x", kRGBA8, 0, 0, 0.5f, 0.5f},
    {"eRenderTargetID_GlowBlur2x", kHDR, 0, 0, 0.25f, 0.25f},
    {"eRenderTargetID_GlowBlur3x", kHDR, 0, 0, 0.125f, 0.125f},
    {"eRenderTargetID_GlowBlur4x", kHDR, 0, 0, 0.0625f, 0.0625f},
    {"eRenderTargetID_DepthOfField", kRGBA8, 0, 0, 1, 1},
    {"eRenderTargetID_DofBlur1x", kRGBA8, 0, 0, 0.5f, 0.5f},
    {"eRenderTargetID_DofBlur2x", kRGBA8, 0, 0, 0.25f, 0.25f},
    {"eRenderTargetID_DofBlur3x", kRGBA8, 0, 0, 0.125f, 0.125f},
    {"eRenderTargetID_NewDepthOfField", kRGBA8, 0, 0, 1, 1},
    {"eRenderTargetID_NewDepthOfFieldHalf", kRGBA8, 0, 0, 0.5f, 0.5f},
    {"eRenderTargetID_NewDofNearH", kRGBA8, 0, 0, kDofScale, 0.5f},
    {"eRenderTargetID_NewDofNearV", kRGBA8, 0, 0, kDofScale, kDofScale},
    {"eRenderTargetID_NewDofFarH1x", kRGBA8, 0, 0, kDofScale, 0.5f},
    {"eRenderTargetID_NewDofFarV1x", kRGBA8, 0, 0, kDofScale, kDofScale},
    {"eRenderTargetID_NewDofFarH2x", kRGBA8, 0, 0, 0.25f, kDofScale},
    {"eRenderTargetID_NewDofFarV2x", kRGBA8, 0, 0, 0.25f, 0.25f},
    {"eRenderTargetID_RadialBlur", kRGBA8, 0, 0, 0.5f, 0.5f},
    {"eRenderTargetID_SMAA_Edges", kRGBA8, 0, 0, 1, 1},
    {"eRenderTargetID_SMAA_Blend", kRGBA8, 0, 0, 1, 1},
};
// clang-format on

int32_t ResolveKind(int32_t kind, int32_t level, bool bFloat) {
    // Any level other than 0 counts as level 1. For example, kOutlineQuarter gives R16F at level 2
    // as well, and RGBA8 only at level 0.
    switch (kind) {
    case kLinearDepth:
        return level != 0 ? eRenderTargetUsage_R16F : eRenderTargetUsage_R32F;
    case kOutlineQuarter:
        return level != 0 ? eRenderTargetUsage_R16F : eRenderTargetUsage_RGBA8;
    case kHDR:
        return bFloat ? eRenderTargetUsage_RGBA16F : eRenderTargetUsage_RGBA8;
    // Real usages are zero or above and pass through unchanged.
    default:
        return kind;
    }
}

float ResolveScale(float scale, int32_t level) {
    // The exact float comparison works because -1.0f is copied from the constant and never
    // computed.
    if (scale != kDofScale)
        return scale;
    // Width and height resolve separately: a row of {kDofScale, 0.5f} is a quarter wide and half
    // high at level 1, but half by half at level 0.
    return level != 0 ? 0.25f : 0.5f;
}

struct DescriptorTable {
    RenderTargetDescriptor mTable[eRenderTargetID_BuiltInCount];

    // Makes descriptors readable before the first build. It assumes float targets whatever the
    // flag says, so a cleared flag shows only after BuildRenderTargetTable.
    DescriptorTable() { Build(0, true); }
    void Build(int32_t level, bool bFloat) {
        for (int32_t id = 0; id < eRenderTargetID_BuiltInCount; ++id) {
            const Row& row = kRows[id];
            // All targets share black, depth 1 and stencil 0 as clear values; only the clear alpha
            // comes from the row.
            mTable[id] = RenderTargetDescriptor{row.mpName,
                                                ResolveKind(row.mKind, level, bFloat),
                                                row.mPersistent,
                                                {0.0f, 0.0f, 0.0f, row.mClearAlpha},
                                                1.0f,
                                                0,
                                                ResolveScale(row.mWidthScale, level),
                                                ResolveScale(row.mHeightScale, level)};
        }
    }
};

DescriptorTable& GetTable() {
    // Built on first call, so code running during static initialization in another source file
    // still finds a filled table.
    static DescriptorTable table;
    return table;
}

// Relaxed ordering is enough, as the flag publishes no other data.
std::atomic<bool> gbFloatTargets{true};
std::atomic<uint32_t> gTableGeneration{0};

int32_t Scale(int32_t size, float scale, float renderScale, int32_t mip) {
    // The cast truncates: 1366 x 0.25 at render scale 1 is 341.5, giving 341. Two mip levels then
    // give 170 and 85.
    int32_t scaled = int32_t(float(size) * scale * renderScale);
    for (int32_t level = 0; level < mip; ++level)
        scaled = std::max(scaled / 2, 1);
    // Needed for mip 0, where the loop does not run: 8 x 0.0625 is 0.5, which truncates to 0 and
    // becomes 1.
    return std::max(scaled, 1);
}

} // namespace

void BuildRenderTargetTable(int32_t level) {
    GetTable().Build(level, HasFloatingPointRenderTargets());
    // Counted after the table is filled: a thread that reads the new count with acquire ordering
    // also sees the new descriptors. The count does not lock the table, so no thread may read
    // descriptors during a build.
    gTableGeneration.fetch_add(1, std::memory_order_release);
}

uint32_t GetRenderTargetTableGeneration() { return gTableGeneration.load(std::memory_order_acquire); }

const RenderTargetDescriptor* GetRenderTargetDescriptor(int32_t id) {
    if (id < 0 || id >= eRenderTargetID_BuiltInCount)
        return nullptr;
    // The pointer stays valid for the life of the table, but a later build changes what it points
    // to.
    return &GetTable().mTable[id];
}

bool IsPersistentRenderTarget(int32_t id) {
    const RenderTargetDescriptor* const descriptor = GetRenderTargetDescriptor(id);
    return descriptor && descriptor->mPersistent != 0;
}

int32_t GetRenderTargetEffectParameter(int32_t id) {
    // The frame targets effects sample, by parameter from 24; the depth-of-field
    // targets 26 to 36 follow in id order.
    static constexpr int32_t kTargetsByParameter[] = {0, 1, 3, 7, 8, 4, 5, 10};
    constexpr int32_t kFirstParameter = 24;
    constexpr int32_t kFirstDofTarget = eRenderTargetID_DofBlur1x;
    constexpr int32_t kLastDofTarget = eRenderTargetID_NewDofFarV2x;
    // The position in the list is the offset from 24: id 3 sits at index 2 and gives parameter 26,
    // id 10 at index 7 gives 31.
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kTargetsByParameter)); ++i) {
        if (kTargetsByParameter[i] == id)
            return kFirstParameter + i;
    }
    // Continues after the eight listed targets: id 26 gives 26 - 26 + 24 + 8 = 32, and id 36 gives
    // 42. A target inserted between these ids shifts the parameters of those after it.
    if (id >= kFirstDofTarget && id <= kLastDofTarget)
        return id - kFirstDofTarget + kFirstParameter + static_cast<int32_t>(std::size(kTargetsByParameter));
    return -1;
}

void SetFloatingPointRenderTargets(bool bOn) { gbFloatTargets.store(bOn, std::memory_order_relaxed); }

bool HasFloatingPointRenderTargets() { return gbFloatTargets.load(std::memory_order_relaxed); }

void ComputeRenderTargetSize(const RenderTargetDescriptor& descriptor, int32_t viewportWidth,
                             int32_t viewportHeight, float renderScale, int32_t mip, int32_t& width,
                             int32_t& height) {
    width = Scale(viewportWidth, descriptor.mWidthScale, renderScale, mip);
    height = Scale(viewportHeight, descriptor.mHeightScale, renderScale, mip);
}
