#pragma once

// Immediate drawing: code with no scene object behind it puts lines,
// rectangles (billboards), full-screen rectangles, text and debug shapes
// into the frame being built. Each call appends one or a few draws to a
// pass of the frame; geometry goes into the frame's dynamic vertex space and
// every record comes from the frame heap, so nothing outlives the frame: a
// caller that wants a thing on screen calls again every frame.
//
// Main thread, while a frame is being built. Every failure is silent: no
// effect for the variant, no pass of the type, an empty input, no dynamic
// vertex space. Without vertex space a draw stays in its pass with no
// geometry and draws nothing.
//
// Line lists and text are cut into draws small enough for 16-bit indices:
// at most kMaxLinesPerDraw lines or kMaxGlyphsPerDraw glyphs each.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/core/RendererHelpers.h"

#include <cstdint>

class Font;
class K3Texture;
class RenderFrameContext;
struct CameraParameterSurroundings;
struct K3EffectParameterGroup;
struct K3EffectProgram;
struct RenderInst;
struct RenderPass;
struct RenderView;

// Effect types of immediate draws.
constexpr int32_t kEffectType_SceneSimple = 3;
constexpr int32_t kEffectType_SceneSimpleTexture = 4;
// Static feature of the primitives with per-vertex colour.
constexpr uint32_t kStaticFeature_VertexColor = 0x20;
// Dynamic feature asked for by a 3D settings record with a clip plane.
constexpr uint32_t kDynamicFeature_ClipPlane = 0x100;

// Engine primitive types of RenderInst::mPrimitiveType.
enum ImmediatePrimitive : uint16_t {
    ePrimitive_LineList = 2,
    ePrimitive_LineStrip = 3,
    ePrimitive_TriangleList = 4,
    ePrimitive_TriangleStrip = 5,
    ePrimitive_TriangleFan = 6,
};

// Two lines take two vertices each; a quad four, indexed from the shared
// quad list of 16,384 quads.
constexpr uint32_t kMaxLinesPerDraw = 32767;
constexpr uint32_t kMaxGlyphsPerDraw = 16384;
constexpr uint32_t kMaxTrianglesPerDraw = 21845;

struct DrawSettings2D {
    const char* mpName = "Object";
    uint64_t mSortKey = ~uint64_t(0);
    Font* mpFont = nullptr;            // null: the default font
    int32_t mPassType = 5;             // the view form draws into its last pass of the type
    uint32_t mStaticFeatures = 0;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};   // gamma space
    K3Texture* mpTexture = nullptr;
    Vector2 mTextureMin{0.0f, 0.0f};
    Vector2 mTextureMax{1.0f, 1.0f};
    K3RenderStateBlock mRenderState;
    int32_t mTargetWidth = 0;          // pixels of the 2D space
    int32_t mTargetHeight = 0;
    int32_t mBlendMode = eBlendMode_Alpha;

    // The default state with blend mode "Alpha" and no culling.
    DrawSettings2D();
    // Applies the mode to the render state unless it is the stored one.
    void SetBlendMode(int32_t mode);
};

struct DrawSettings3D {
    const char* mpName = "Object";
    uint64_t mSortKey = ~uint64_t(0);
    int32_t mPassType = 5;
    uint32_t mStaticFeatures = 0;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    K3RenderStateBlock mRenderState;
    float mClipPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};   // clipped only when d is not 0
    Matrix4 mWorldMatrix;   // identity
    int32_t mBlendMode = eBlendMode_Alpha;

    DrawSettings3D();
    void SetBlendMode(int32_t mode);
};

// In pixels of the target, colours unconverted.
struct Line2D {
    Vector2 mStart;
    Vector2 mEnd;
    Color mStartColor;
    Color mEndColor;
};
static_assert(sizeof(Line2D) == 48);

// ---- Colour rules ----

// The colour a parameter block receives: linear when "Gamma Correct" is on
// (r, g and b raised to 2.2), else as given.
Color ConvertDrawColor(const Color& color);
Color ConvertDrawColor(const Color& color, bool bGammaCorrect);
// Vertex colours are packed by ColorToVertexColor (RendererHelpers.h),
// never converted.

// ---- Effect selection; null: the primitive draws nothing ----

// The effect's program for the features, for a draw into the pass in its
// frame, through the effect cache; draws of one pass that repeat a variant
// skip the cache's locks.
K3EffectProgram* SelectDrawEffect(RenderPass& pass, int32_t effectType, uint32_t staticFeatures,
                                  uint32_t dynamicFeatures);
// The same with the settings' features.
K3EffectProgram* SelectDrawEffect2D(const DrawSettings2D& settings, RenderPass& pass, int32_t effectType,
                                    uint32_t extraStatic);
K3EffectProgram* SelectDrawEffect3D(const DrawSettings3D& settings, RenderPass& pass, int32_t effectType,
                                    uint32_t extraStatic);
// The dynamic features of a blend mode, with the clip plane's for 3D.
uint32_t GetDrawDynamicFeatures(int32_t blendMode, const float* clipPlane);

// ---- Screen space ----

// Lines in pixels; more than kMaxLinesPerDraw make several draws.
void DrawLines2D(RenderPass& pass, const DrawSettings2D& settings, const Line2D* lines, int32_t count);
void DrawLines2D(RenderView& view, const DrawSettings2D& settings, const Line2D* lines, int32_t count);
// Position in fractions of the target, size in pixels, angle in radians
// about the rectangle's centre.
void DrawBillboard(RenderPass& pass, const DrawSettings2D& settings, const Vector2& position, const Vector2& size,
                   float angle);
void DrawBillboard(RenderView& view, const DrawSettings2D& settings, const Vector2& position, const Vector2& size,
                   float angle);
// The unit quad over the pass; bKeep16x9 keeps its 16:9 shape.
void DrawFullScreenRect(RenderPass& pass, const DrawSettings2D& settings, bool bKeep16x9, bool bFlip);
void DrawFullScreenTexture(RenderPass& pass, K3Texture* texture, const Color& color, bool bKeep16x9, bool bFlip);

// The culling test of a billboard (a non-zero angle doubles the size).
bool IsBillboardVisible(const Vector2& position, const Vector2& size, float angle, int32_t width, int32_t height);
// The billboard's world matrix (row vectors) for its pixel position.
Matrix4 ComputeBillboardMatrix(float x, float y, const Vector2& size, float angle);
// Left, right, top, bottom of the full-screen projection.
struct FullScreenProjection {
    float mLeft;
    float mRight;
    float mTop;
    float mBottom;
};
FullScreenProjection ComputeFullScreenProjection(bool bKeep16x9, bool bFlip, int32_t viewportWidth,
                                                 int32_t viewportHeight);
// Writes two vertices of preset 7 per line.
void WriteLineVertices2D(void* vertices, const Line2D* lines, uint32_t count);

// ---- Shared set-up of immediate draws ----

// Parameter ids of the immediate draws' blocks.
enum ImmediateParameter : int32_t {
    eImmediateParameter_Camera = 0,
    eImmediateParameter_Object = 3,
    eImmediateParameter_Simple = 10,
    eImmediateParameter_DiffuseMap = 16,
};

// What the simple-material block receives.
struct SimpleMaterialValues {
    Color mColor;                       // converted already
    float mClipPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mTextureMatrix0[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    float mTextureMatrix1[2] = {0.0f, 0.0f};
    float mTextSmoothness = 0.0f;       // distance-field glyphs
};

// A draw added to the pass with the label, key, state and program, and its
// parameter group for the parameter mask (bit i: id i) with every block
// filled: the camera block (when in the mask) from the pass's viewport and
// target size and the projection, the object block from the world matrix
// and reset object parameters, the simple block from the values. Null,
// with nothing added, when the heap has no room.
struct ImmediateDrawDesc {
    K3EffectProgram* mpProgram = nullptr;
    const char* mpLabel = nullptr;
    uint64_t mSortKey = ~uint64_t(0);
    K3RenderStateBlock mRenderState;
    uint32_t mParameterMask = 0;
    const Matrix4* mpProjection = nullptr;
    Matrix4 mWorld;   // identity
    SimpleMaterialValues mSimple;
    K3Texture* mpTexture = nullptr;
};
RenderInst* AddImmediateDraw(RenderPass& pass, const ImmediateDrawDesc& desc, K3EffectParameterGroup** group = nullptr);

// Draws of one pass that share their parameter mask and projection (a
// caption's background, shadow and main draws): the camera block is found
// and the parameter group's bindings are laid out once, at Begin, and each
// draw's group is a copy of them. Add makes what AddImmediateDraw makes of
// the same description with the series' mask and projection, in the same
// order of heap records; the camera block is the one the pass held at Begin.
class ImmediateDrawSeries {
public:
    // False, and every Add null, when AddImmediateDraw would add nothing for
    // want of the mask's template or of heap room.
    // The surroundings, when given, are those the caller read just now.
    bool Begin(RenderPass& pass, uint32_t parameterMask, const Matrix4* projection,
               const CameraParameterSurroundings* surroundings = nullptr);
    // Takes the description's program, label, sort key, render state, world,
    // simple values and texture.
    RenderInst* Add(const ImmediateDrawDesc& desc);
    // What Add makes of a description that differs from the one `source`
    // was added with (by this series) only in its colour, world and sort
    // key, such as the main draw after a text's shadow draw: source's record and group
    // copied, its blocks copied with the colour and world rows written anew.
    // The record keeps what the caller set on source after Add.
    RenderInst* AddLike(const RenderInst& source, const ImmediateDrawDesc& desc);

    // Takes up a layout an earlier Begin on the same pass laid out, for a
    // series of the same mask, projection and surroundings; what Add makes
    // then reads as that Begin's series would, and the pass's own memo is
    // left as it is. False, with nothing begun, for an empty layout.
    struct Layout;
    bool Resume(RenderPass& pass, const Layout& layout);

    // The group layout a series copies into its draws; the pass keeps the
    // last one, for the next series of the same mask and camera block.
    struct Layout {
        // The template with the camera, object and simple blocks bound.
        K3EffectParameterGroup* mpBound = nullptr;
        uint32_t mMask = 0;
        const float* mpCamera = nullptr;
        int32_t mObjectSlot = -1;   // words of mpBound's block holding the pointers
        int32_t mSimpleSlot = -1;
        int32_t mTextureIndex = -1;   // the diffuse map's binding, -1 outside the mask
        uint32_t mTextureWord = 0;    // that binding bound to an object
    };

    // Empty until a Begin or Resume succeeds.
    const Layout& GetLayout() const { return mLayout; }

private:
    RenderPass* mpPass = nullptr;
    Layout mLayout;
};
// A record the older text keeps with the pass for the rest of its frame:
// null until the text stores one (made in the pass's heap); null, with
// nothing to store into, when the pass's heap has no room.
void** GetPassTextMemo(RenderPass& pass);
// The frame context and number of the pass's frame (null and 0 outside one).
RenderFrameContext* GetPassFrameContext(const RenderPass& pass);
int32_t GetPassFrameNumber(const RenderPass& pass);
// Queues the texture's upload in the pass's frame; nothing without a texture or frame.
void QueueDrawTextureUpload(const RenderPass& pass, K3Texture* texture);
// The label in the frame heap, cut to 1,023 characters.
const char* FormatDrawLabel(RenderPass& pass, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The prefix and then the name (as "%s" would print it) in the frame heap,
// cut the same way.
const char* MakeDrawLabel(RenderPass& pass, const char* prefix, const char* name);
// Sets the draw's geometry to a built-in shape (eBuiltInMesh_, marked used
// in the frame); false, leaving the draw without geometry, when the shape
// is missing.
bool UseImmediateDrawMesh(RenderInst& draw, int32_t mesh, int32_t frame);
// Takes vertices of a preset for the draw from the frame's dynamic space
// (at most 65,536, the reach of 16-bit indices) and sets the vertex range
// over them; null, leaving the draw without geometry, when none can be had.
void* AcquireDrawVertices(RenderInst& draw, RenderPass& pass, int32_t preset, uint32_t vertexCount,
                          int32_t indexMode);
