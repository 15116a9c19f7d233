#pragma once

// An agent's text render object. It lays the agent's text out into lines
// and pages (TextLayout), keeps the current page's geometry rectangle, and
// draws it once per view: flat on the screen above the agent, on the screen
// at the agent's depth, or in the world. Every setting comes from the
// agent's "Text ..." keys: attaching binds each key to its setter and
// delivers every current value once. A setter compares, and only on a change
// stores and marks the layout not valid or the geometry dirty; rebuilds
// happen lazily in PrepareToDraw, RenderPerView and the extents query.
// Scripts read pages, lines and extents and reveal the text through a
// playback controller. Main thread only.
//
// A text with no pages draws nothing but a background (when enabled with a
// minimum size), and every division by a glyph count or a page range is
// guarded: a zero total or an empty range reveals the whole page. A rebuild
// makes the current page's TextMesh (glyph batches and background), whose
// rectangle becomes the object's; every view draws that mesh from one call
// site, DrawGlyphBatches. A glyph texture that is reset makes the geometry
// dirty through the mesh's deleted callback.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"
#include "GameEngine/render/objects/TextGeometry.h"
#include "GameEngine/render/objects/TextLayout.h"

#include <cstdint>
#include <memory>

class Agent;
class Dlg;
class Font;
class Node;
class PropertySet;

// The camera a view draws a text with: the scene camera's view and
// projection for a text in the world, else an orthographic screen camera
// over [0, width] by [0, height], y up.
struct TextViewCamera {
    Matrix4 mSceneViewProjection;
    bool mbScreen = false;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mNear = 0.0f;
    float mFar = 100.0f;

    // The matrix the draw's camera block takes.
    Matrix4 GetViewProjection() const;
};

// The flags word holds the eTextFlag_ bits of TextGeometry.h.
class RenderObject_Text2 final : public RenderObjectBase_PerView, public TextGeometry::IDeletedCallback {
public:
    static constexpr const char* kModuleSetName = "module_text2.prop";

    // Layout units per unit of the size keys ("Text Width", "Text Min Width").
    static constexpr float kLayoutUnitsPerKeyUnit = 100.0f;
    // Shadow heights below this turn the shadow off.
    static constexpr float kMinShadowHeight = 0.1f;
    // The reveal ends this long before the controller does.
    static constexpr float kPlaybackTail = 0.75f;
    // A confined text keeps this far inside the screen.
    static constexpr float kConfineMargin = 0.025f;

    // The keys the rollover switches.
    static Symbol TextColorKey();
    static Symbol TextBackgroundColorKey();

    // The engine frame from which every text built before it rebuilds at its
    // next draw (the script function TextRefreshRenderedText).
    static void SetTextRefreshFrame(int32_t frame);
    static int32_t GetTextRefreshFrame();

    using AgentBinding = RenderObjectAgentBinding;

    // A null scene makes an object on no list.
    explicit RenderObject_Text2(Scene* scene = nullptr);
    // Removes the object's key callbacks from the agent's set.
    ~RenderObject_Text2() override;

    // Takes the agent's name, binds the setters to the agent's keys and
    // delivers their values. Once only; nothing without a property set.
    void SetAgent(const AgentBinding& agent);
    Agent* GetAgent() const { return mpAgent; }

    MetaClassDescription* GetDescription() const override;
    void* GetConcreteObject() override { return this; }
    // Rebuilds when the geometry is dirty or the playback moved to another page.
    void PrepareToDraw(const RenderObjectFrameContext& context) override;
    void RenderPerView(const RenderObjectFrameContext& context, RenderView* view) override;

    // ---- Pages, reveal and queries (the Text script functions) --------------------------
    // How much of the whole text is revealed, in [0, 1].
    float GetPlaybackFraction() const;
    // 0 without a controller, else the layout's page at the playback fraction.
    int32_t GetPageFromPlayback();
    int32_t GetNumPages();
    int32_t GetCurrentPage() const { return mCurrentPage; }
    // Nothing for a negative page, the current one or one past the last.
    void SetCurrentPage(int32_t page);
    // Moves the controller's root to where the next page starts; false
    // without a controller.
    bool AdvancePlaybackToNextPage();
    int32_t GetNumLines();
    void GetLines(DCArray<String>& lines);
    // The geometry's corners, scaled (and per world unit for WorldXYZ);
    // rebuilds first when needed.
    void GetExtents(Vector2& min, Vector2& max);
    // The same questions of another text with this object's settings.
    int32_t GetNumLines(const String& text);
    void GetLines(const String& text, DCArray<String>& lines);
    void GetExtents(const String& text, Vector2& min, Vector2& max);
    // "Text Leading Fix" changed: the layout and geometry are built again.
    void InvalidateLayout();
    // A texture the glyphs use was reset: the geometry is built again.
    void OnTextGeometryTextureDeleted() override { mbGeometryDirty = true; }

    void SetPlaybackController(const Ptr<PlaybackController>& controller) { mpPlaybackController = controller; }
    const Ptr<PlaybackController>& GetPlaybackController() const { return mpPlaybackController; }

    // The glyph range of the current page a view draws: [first, end).
    struct GlyphRange {
        int32_t mFirst = 0;
        int32_t mEnd = 0;
    };
    // The part of a page revealed at fraction f of the whole text, given the
    // page's start, the next page's start, the total glyphs and the playback
    // speed. f of 1 or more, no glyphs or an empty page range: the whole page.
    static GlyphRange ComputeRevealedRange(float fraction, int32_t pageStart, int32_t nextPageStart,
                                           int32_t totalGlyphs, float playbackSpeed);
    GlyphRange GetRevealedRange();

    // ---- Placement ---------------------------------------------------------------------------
    // Where the text stands in the world: the agent's node position plus the
    // offset (its y taken from the selectable's box for a vertical
    // alignment) turned by the node's orientation. The offset alone without
    // a node.
    Vector3 GetWorldPosition() const;

    // A Screen or WorldZ text on the screen camera, from its projected point
    // (normalised x and y, y down, and the device depth).
    struct ScreenPlacement {
        float mWidth = 0.0f;    // the screen camera's extent, in reference pixels
        float mHeight = 0.0f;
        Vector3 mPosition;
        Vector3 mScale;
        bool mbVisible = false;
    };
    // A world point through a view and projection (row vectors) to
    // normalised screen x and y (y down) and the device depth; false when it
    // lies in the camera's plane.
    static bool ProjectToScreen(const Matrix4& view, const Matrix4& projection, const Vector3& world, Vector3& out);
    // Whether any part of a flat quad (its four corners in the world) may
    // show through a view and projection: false only when all four lie
    // beyond the same side of the clip volume (depth 0 to w).
    static bool IsQuadInView(const Matrix4& view, const Matrix4& projection, const Vector3 (&corners)[4]);
    // Confines the point when asked to, sizes the screen camera from the
    // reference screen size and the viewport's aspect ratio, and tells
    // whether the scaled rectangle reaches the screen.
    static ScreenPlacement PlaceOnScreen(Vector3 projected, float aspect, const TextBounds& bounds, Vector3 scale,
                                         uint32_t flags, Vector2 referenceSize);
    // The offset's y moved to the selectable's box for a vertical alignment:
    // the box's centre plus the offset, plus or minus half its height.
    static float AlignOffsetToBox(float offsetY, uint32_t flags, const BoundingBox& box);
    // A confined normalised screen point kept 0.025 inside the screen (0.025
    // times the aspect ratio in y), given the text's scaled width and height
    // in normalised units.
    static Vector2 ConfineToScreen(Vector2 point, uint32_t flags, float width, float height, float aspect);
    // The x of a confined point alone: kept 0.025 inside either edge by the
    // justification of the flags.
    static float ConfineAcrossScreen(float x, uint32_t flags, float width);
    // The render states of a draw (blend mode "Alpha", no depth writes).
    K3RenderStateBlock MakeRenderState() const;

    // ---- What the keys gave ---------------------------------------------------------------
    uint32_t GetFlags() const { return mFlags; }
    bool IsGeometryDirty() const { return mbGeometryDirty; }
    int32_t GetLastBuildFrame() const { return mLastBuildFrame; }
    const TextBounds& GetBounds() const { return mBounds; }
    // The current page's glyph batches and background; null before the first build.
    const TextMesh* GetMesh() const { return mpMesh.get(); }
    TextLayout& GetLayout() { return *mpLayout; }
    float GetLeading() const { return mLeading; }
    float GetMinWidth() const { return mMinWidth; }
    float GetMinHeight() const { return mMinHeight; }
    float GetExtrudeX() const { return mExtrudeX; }
    float GetExtrudeY() const { return mExtrudeY; }
    float GetScale() const { return mScale; }
    float GetPercentToDisplay() const { return mPercentToDisplay; }
    float GetPlaybackSpeed() const { return mPlaybackSpeed; }
    const Color& GetTextColor() const { return mTextColor; }
    const Color& GetBackgroundColor() const { return mBackgroundColor; }
    const Vector3& GetOffset() const { return mOffset; }

    // ---- Key setters (bound by SetAgent) ---------------------------------------------------
    void SetText(const String& text);
    // The key holds a Handle<Dlg>; dialogs stand above this layer, so the
    // callback takes it as the handle it is.
    void SetDialog(const HandleBase& dialog);
    void SetDialogNodeName(const String& name);
    void SetFont(const Handle<Font>& font);
    void SetKerning(float kerning);
    void SetLeading(float leading);
    void SetSkew(float skew);
    void SetWidth(float width);
    void SetMaxLinesToDisplay(int32_t lines);
    void SetTextColor(const Color& color);
    void SetImageColor(const Color& color);
    void SetShadowColor(const Color& color);
    void SetShadowHeight(float height);
    void SetAlignmentHorizontal(EnumHTextAlignmentType alignment);
    void SetAlignmentVertical(EnumVTextAlignmentType alignment);
    void SetScale(float scale) { mScale = scale; }
    void SetGlyphScale(float scale);
    void SetImageScale(float scale);
    void SetNonProportionalScale(const Vector3& scale) { mNonProportionalScale = scale; }
    void SetOrientation(EnumTextOrientationType orientation);
    void SetBackground(bool bOn);
    void SetBackgroundColor(const Color& color) { mBackgroundColor = color; }
    void SetMinWidth(float width);
    void SetMinHeight(float height);
    void SetExtrudeX(float extrude);
    void SetExtrudeY(float extrude);
    void SetOffset(const Vector3& offset) { mOffset = offset; }
    void SetConfine(bool bOn) { SetFlags(eTextFlag_Confine, bOn); }
    void SetReferenceScreenSize(Vector2 size) { mReferenceScreenSize = size; }
    void SetPlaybackSpeed(float speed) { mPlaybackSpeed = speed; }
    void SetPercentToDisplay(float percent) { mPercentToDisplay = percent; }
    void SetDistanceFieldSmoothness(float smoothness) { mDistanceFieldSmoothness = smoothness; }
    void SetAlphaMultiply(float multiply) { mAlphaMultiply = multiply; }
    void SetBackgroundAlphaMultiply(float multiply) { mBackgroundAlphaMultiply = multiply; }
    void SetPixelsPerWorldUnit(float pixels) { mPixelsPerWorldUnit = pixels; }
    void SetDepthTest(bool bOn) { mbDepthTest = bOn; }
    void SetDoubleSided(bool bOn) { mbDoubleSided = bOn; }
    void SetRenderAfterPostEffects(bool bOn) { mbRenderAfterPostEffects = bOn; }

    // From the engine heap, as the node's objects free it.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }

private:
    template <class T>
    friend struct MetaClassBuilder;

    // A layout setting that changed makes the geometry dirty.
    void MarkDirtyWhen(bool bChanged) { mbGeometryDirty = mbGeometryDirty || bChanged; }
    void SetFlags(uint32_t bits, bool bOn) { mFlags = bOn ? (mFlags | bits) : (mFlags & ~bits); }
    // The geometry is dirty or the playback moved to another page.
    bool NeedsRebuild();
    // NeedsRebuild, or the mesh never went to the device while this frame can take it.
    bool NeedsRebuildFor(const RenderFrameContext* frameContext);
    // Takes the current page from the playback and builds its mesh, the
    // vertices staged for the frame's upload (kept in the buffers' CPU
    // copies without a frame); the mesh's rectangle becomes the object's.
    void RebuildGeometry(int32_t frame, RenderFrameContext* frameContext);
    // Places the text for a view: the draw's position, rotation and scale
    // and its camera. False when the text is not visible in the view.
    bool PlaceForView(const RenderView& view, TextDrawParams& params, TextViewCamera& camera) const;
    // The single place the built glyph batches are drawn into a view.
    void DrawGlyphBatches(RenderView& view, const TextDrawParams& params, const TextViewCamera& camera) const;
    void RemoveKeyCallbacks();

    Agent* mpAgent = nullptr;
    Node* mpNode = nullptr;
    // The set the callbacks are on, held so that they can be removed after
    // the agent has gone.
    Handle<PropertySet> mhAgentProperties;
    float mLeading = 1.0f;
    float mAlphaMultiply = 1.0f;
    float mBackgroundAlphaMultiply = 1.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    Vector3 mOffset;
    float mPercentToDisplay = 1.0f;
    float mPlaybackSpeed = 1.0f;
    float mDistanceFieldSmoothness = 0.0f;
    float mScale = 1.0f;
    Vector3 mNonProportionalScale{1.0f, 1.0f, 1.0f};
    Color mTextColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mBackgroundColor{0.5f, 0.0f, 0.0f, 1.0f};
    Vector2 mReferenceScreenSize{800.0f, 450.0f};
    uint32_t mFlags = 0;
    float mPixelsPerWorldUnit = 100.0f;
    bool mbDepthTest = false;
    bool mbDoubleSided = false;
    bool mbRenderAfterPostEffects = false;
    int32_t mLastBuildFrame = -1;
    // The mesh's vertices went with a frame; one built outside a frame (an
    // extents query) is built again by the next frame that draws it.
    bool mbMeshInFrame = false;
    Ptr<PlaybackController> mpPlaybackController;
    int32_t mCurrentPage = 0;
    bool mbGeometryDirty = false;
    std::unique_ptr<TextLayout> mpLayout;
    // Its batches hold this object as their deleted callback.
    std::unique_ptr<TextMesh> mpMesh;
    TextBounds mBounds;
};

ENGINE_CLASS_TYPE_NAME(RenderObject_Text2);

template <>
struct MetaClassBuilder<RenderObject_Text2> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
