/*
 * Draws a block of laid-out text, with an optional background, either on a screen-sized plane or
 * as a quad in the world. Property keys call the setters, which hand layout values to the
 * TextLayout and mark the geometry dirty when the mesh has to change. PrepareToDraw or
 * RenderPerView then rebuilds the TextMesh, whose bounds feed placement, culling and GetExtents. A
 * playback fraction, from the percent key or the controller, decides how many glyphs of the
 * current page show. A rebuild must come before placement and glyph selection, because it
 * refreshes both the bounds and the current page they read.
 */
#include "GameEngine/render/objects/RenderObject_Text2.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/BlendMode.h"
#include "GameEngine/render/core/CameraSetupService.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/RenderObjectKeyBinding.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/resources/Font.h"

#include <algorithm>
#include <cmath>

namespace {

// Alpha below this is nothing to draw; sizes below it are no minimum.
constexpr float kTextEpsilon = 0.000001f;
// Passes of the main alpha draws, before and after the post effects.
constexpr int32_t kTextPass = 5;
constexpr int32_t kTextPassAfterPostEffects = 7;
// The playback controller flags the page advance raises: the root's resume
// mark, and the text's own controller marked as moved by its text.
constexpr uint32_t kAdvanceRootFlag = PlaybackController::kFlagResumeMark;
constexpr uint32_t kAdvanceTextFlag = PlaybackController::kFlagTextPageSkip;

// Shared by all text objects: RenderPerView rebuilds a text whose last build frame is lower than
// this. With 120 set here, a mesh built in frame 119 is rebuilt, and one built in frame 120 is
// kept.
int32_t gTextRefreshFrame = -1;

// The frame whose uploads take a rebuilt text's vertices; none outside a frame.
RenderFrameContext* FrameContextOf(const RenderObjectFrameContext& context) {
    // A null result is a valid answer: RebuildGeometry then builds a mesh outside a frame, and
    // NeedsRebuildFor does not ask for one inside it.
    return context.mpFrame ? context.mpFrame->mpFrameContext : nullptr;
}

using T2 = RenderObject_Text2;

// In binding order.
constexpr RenderObjectKeyBinding<RenderObject_Text2> kTextBindings[] = {
    {"Runtime: Visible", &MakeInterfaceKeyCallback<&RenderObjectInterface::SetVisible>},
    {"Text String", &MakeKeyCallback<&T2::SetText>},
    {"Text Dialog 2.0 File", &MakeKeyCallback<&T2::SetDialog>},
    {"Text Dialog 2.0 Node Name", &MakeKeyCallback<&T2::SetDialogNodeName>},
    {"Text Font", &MakeKeyCallback<&T2::SetFont>},
    {"Text Kerning", &MakeKeyCallback<&T2::SetKerning>},
    {"Text Leading", &MakeKeyCallback<&T2::SetLeading>},
    {"Text Skew", &MakeKeyCallback<&T2::SetSkew>},
    {"Text Width", &MakeKeyCallback<&T2::SetWidth>},
    {"Text Max Lines To Display", &MakeKeyCallback<&T2::SetMaxLinesToDisplay>},
    {"Text Color", &MakeKeyCallback<&T2::SetTextColor>},
    {"Text Image Color", &MakeKeyCallback<&T2::SetImageColor>},
    {"Text Shadow Color", &MakeKeyCallback<&T2::SetShadowColor>},
    {"Text Shadow Height", &MakeKeyCallback<&T2::SetShadowHeight>},
    {"Text Alignment Horizontal", &MakeKeyCallback<&T2::SetAlignmentHorizontal>},
    {"Text Alignment Vertical", &MakeKeyCallback<&T2::SetAlignmentVertical>},
    {"Text Scale", &MakeKeyCallback<&T2::SetScale>},
    {"Text Glyph Scale", &MakeKeyCallback<&T2::SetGlyphScale>},
    {"Text Image Scale", &MakeKeyCallback<&T2::SetImageScale>},
    {"Text Scale Non-Proportional", &MakeKeyCallback<&T2::SetNonProportionalScale>},
    {"Text Orientation", &MakeKeyCallback<&T2::SetOrientation>},
    {"Text Background", &MakeKeyCallback<&T2::SetBackground>},
    {"Text Background Color", &MakeKeyCallback<&T2::SetBackgroundColor>},
    {"Text Min Width", &MakeKeyCallback<&T2::SetMinWidth>},
    {"Text Min Height", &MakeKeyCallback<&T2::SetMinHeight>},
    {"Text Extrude X", &MakeKeyCallback<&T2::SetExtrudeX>},
    {"Text Extrude Y", &MakeKeyCallback<&T2::SetExtrudeY>},
    {"Text Offset", &MakeKeyCallback<&T2::SetOffset>},
    {"Text Confine", &MakeKeyCallback<&T2::SetConfine>},
    {"Text Reference Screen Size", &MakeKeyCallback<&T2::SetReferenceScreenSize>},
    {"Text Playback Speed", &MakeKeyCallback<&T2::SetPlaybackSpeed>},
    {"Text Percent To Display", &MakeKeyCallback<&T2::SetPercentToDisplay>},
    {"Text Render Layer", &MakeInterfaceKeyCallback<&RenderObjectInterface::SetRenderLayer>},
    {"Text Distance Field Smoothness", &MakeKeyCallback<&T2::SetDistanceFieldSmoothness>},
    {"Text Alpha Multiply", &MakeKeyCallback<&T2::SetAlphaMultiply>},
    {"Text Background Alpha Multiply", &MakeKeyCallback<&T2::SetBackgroundAlphaMultiply>},
    {"Text Pixels Per World Unit", &MakeKeyCallback<&T2::SetPixelsPerWorldUnit>},
    {"Text Depth Test", &MakeKeyCallback<&T2::SetDepthTest>},
    {"Text Double Sided", &MakeKeyCallback<&T2::SetDoubleSided>},
    {"Text Render After Post-Effects", &MakeKeyCallback<&T2::SetRenderAfterPostEffects>},
};

} // namespace

// The function-local static builds the symbol on the first call, so callers in other static
// initialisers do not depend on initialisation order.
Symbol RenderObject_Text2::TextColorKey() {
    static const Symbol key("Text Color");
    return key;
}

Symbol RenderObject_Text2::TextBackgroundColorKey() {
    static const Symbol key("Text Background Color");
    return key;
}

void RenderObject_Text2::SetTextRefreshFrame(int32_t frame) { gTextRefreshFrame = frame; }

int32_t RenderObject_Text2::GetTextRefreshFrame() { return gTextRefreshFrame; }

// The layout is created with the object, and the setters and queries below use it without a null
// check, so it has to exist for the object's whole life.
RenderObject_Text2::RenderObject_Text2(Scene* scene)
    : RenderObjectBase_PerView(scene, int32_t(kCategory_Text), ePlacement_End),
      mpLayout(std::make_unique<TextLayout>()) {}

// The callbacks were bound with this object's pointer, so they must be unbound before it goes, or
// a later key change would call into freed memory.
RenderObject_Text2::~RenderObject_Text2() { RemoveKeyCallbacks(); }

// The first agent with properties wins: once the property handle is loaded, further calls return
// without touching the agent, node or name.
void RenderObject_Text2::SetAgent(const AgentBinding& agent) {
    if (!agent.mpProperties || mhAgentProperties.IsLoaded())
        return;
    mpAgent = agent.mpAgent;
    mpNode = agent.mpNode;
    SetName(agent.mName);
    PropertySet& properties = *agent.mpProperties;
    // Kept so that RemoveKeyCallbacks can find the same property set again; it also serves as the
    // mark that binding has taken place.
    mhAgentProperties = properties.GetHandle();
    BindRenderObjectKeys(properties, kTextBindings, this);
}

void RenderObject_Text2::RemoveKeyCallbacks() { UnbindKeyCallbacks(mhAgentProperties, this); }

// Being noexcept, this allocation may report failure with null; a new expression then yields null
// and skips the constructor, so callers have to test the pointer.
void* RenderObject_Text2::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), uint32_t(alignof(RenderObject_Text2)));
}

void RenderObject_Text2::operator delete(void* block) noexcept { EngineHeap::Free(block); }

MetaClassDescription* RenderObject_Text2::GetDescription() const {
    return ::GetMetaClassDescription<RenderObject_Text2>();
}

// ---- Key setters -------------------------------------------------------------------------

void RenderObject_Text2::SetText(const String& text) {
    // When the layout answers false, the page and mesh stay as they are. Otherwise the page goes
    // back to 0, since an index into the old text's pages means nothing in the new one.
    if (!mpLayout->SetText(text))
        return;
    mCurrentPage = 0;
    mbGeometryDirty = true;
}

void RenderObject_Text2::SetDialog(const HandleBase& dialog) {
    MarkDirtyWhen(mpLayout->SetDialog(Handle<Dlg>(dialog)));
}

void RenderObject_Text2::SetDialogNodeName(const String& name) {
    MarkDirtyWhen(mpLayout->SetDialogNodeName(name));
}

void RenderObject_Text2::SetFont(const Handle<Font>& font) { MarkDirtyWhen(mpLayout->SetFont(font)); }

void RenderObject_Text2::SetKerning(float kerning) { MarkDirtyWhen(mpLayout->SetKerning(kerning)); }

// The leading is held here as well as in the layout, and a change seen by either one marks the
// mesh dirty.
void RenderObject_Text2::SetLeading(float leading) {
    if (leading != mLeading) {
        mLeading = leading;
        mbGeometryDirty = true;
    }
    MarkDirtyWhen(mpLayout->SetLeading(leading));
}

void RenderObject_Text2::SetSkew(float skew) { MarkDirtyWhen(mpLayout->SetSkew(skew)); }

void RenderObject_Text2::SetWidth(float width) {
    // Key widths are converted to layout units here, with the same factor as the minimum sizes, so
    // that the two can be compared in the mesh build.
    MarkDirtyWhen(mpLayout->SetWrapWidth(width * kLayoutUnitsPerKeyUnit));
}

void RenderObject_Text2::SetMaxLinesToDisplay(int32_t lines) {
    MarkDirtyWhen(mpLayout->SetMaxLinesPerPage(lines));
}

void RenderObject_Text2::SetTextColor(const Color& color) {
    // This copy serves drawing: RenderPerView tests its alpha to skip invisible text and passes it
    // on with the draw parameters.
    mTextColor = color;
    MarkDirtyWhen(mpLayout->SetTextColor(color));
}

void RenderObject_Text2::SetImageColor(const Color& color) { MarkDirtyWhen(mpLayout->SetImageColor(color)); }

void RenderObject_Text2::SetShadowColor(const Color& color) { MarkDirtyWhen(mpLayout->SetShadowColor(color)); }

void RenderObject_Text2::SetShadowHeight(float height) {
    // A height under the minimum, negative or NaN, counts as no shadow: the flag is cleared and
    // the layout gets exactly 0 instead of the small value.
    const bool bShadow = height >= kMinShadowHeight;
    SetFlags(eTextFlag_Shadow, bShadow);
    MarkDirtyWhen(mpLayout->SetShadowHeight(bShadow ? height : 0.0f));
}

// Key values 1, 2 and 3 mean left, centred and right. They become one flag bit here and the code
// 0, 1 or 2 in the layout, so 3 gives the right-justified bit and code 2. Any other value clears
// the bits and sends eAlignment_None.
void RenderObject_Text2::SetAlignmentHorizontal(EnumHTextAlignmentType alignment) {
    static constexpr uint32_t kBits[] = {eTextFlag_LeftJustified, eTextFlag_Centered, eTextFlag_RightJustified};
    // This range test has to guard the table lookup, because the value minus one is used directly
    // as an index.
    const bool bKnown = alignment.mVal >= 1 && alignment.mVal <= 3;
    const uint32_t bit = bKnown ? kBits[alignment.mVal - 1] : 0;
    if (bKnown && (mFlags & kTextHorizontalFlags) == bit)
        return;
    const uint32_t before = mFlags;
    mFlags = (mFlags & ~kTextHorizontalFlags) | bit;
    const int32_t code = bKnown ? alignment.mVal - 1 : int32_t(TextLayout::eAlignment_None);
    mpLayout->SetAlignment(code);
    MarkDirtyWhen(mFlags != before);
}

// Unlike the horizontal setting, this is not passed to the layout. The bits reach the mesh through
// its settings, and AlignOffsetToBox uses them to move the text against the agent's box. An
// unknown value leaves no bit set, which turns that box alignment off.
void RenderObject_Text2::SetAlignmentVertical(EnumVTextAlignmentType alignment) {
    static constexpr uint32_t kBits[] = {eTextFlag_Top, eTextFlag_Middle, eTextFlag_Bottom};
    const bool bKnown = alignment.mVal >= 1 && alignment.mVal <= 3;
    const uint32_t before = mFlags;
    mFlags = (mFlags & ~kTextVerticalFlags) | (bKnown ? kBits[alignment.mVal - 1] : 0);
    MarkDirtyWhen(mFlags != before);
}

void RenderObject_Text2::SetGlyphScale(float scale) { MarkDirtyWhen(mpLayout->SetGlyphScale(scale)); }

void RenderObject_Text2::SetImageScale(float scale) { MarkDirtyWhen(mpLayout->SetImageScale(scale)); }

void RenderObject_Text2::SetOrientation(EnumTextOrientationType orientation) {
    // The old bits are cleared first so that exactly one orientation is set afterwards; a value
    // not listed falls back to screen text.
    mFlags &= ~kTextOrientationFlags;
    switch (orientation.mVal) {
    case EnumTextOrientationType::eTextOrientation_WorldZ: mFlags |= eTextFlag_WorldZ; break;
    case EnumTextOrientationType::eTextOrientation_WorldXYZ: mFlags |= eTextFlag_WorldXYZ; break;
    default: mFlags |= eTextFlag_Screen; break;
    }
}

void RenderObject_Text2::SetBackground(bool bOn) {
    const uint32_t before = mFlags;
    SetFlags(eTextFlag_Background, bOn);
    MarkDirtyWhen(mFlags != before);
}

void RenderObject_Text2::SetMinWidth(float width) {
    // Stored in layout units. RenderPerView also reads it to decide whether a background without
    // any text still has a size to draw.
    mMinWidth = width * kLayoutUnitsPerKeyUnit;
    mbGeometryDirty = true;
}

void RenderObject_Text2::SetMinHeight(float height) {
    mMinHeight = height * kLayoutUnitsPerKeyUnit;
    mbGeometryDirty = true;
}

void RenderObject_Text2::SetExtrudeX(float extrude) {
    // Clamping comes before the comparison, so going from -3 to -5 is 0 both times and causes no
    // rebuild.
    const float value = std::max(extrude, 0.0f);
    if (value == mExtrudeX)
        return;
    mExtrudeX = value;
    mbGeometryDirty = true;
}

void RenderObject_Text2::SetExtrudeY(float extrude) {
    const float value = std::max(extrude, 0.0f);
    if (value == mExtrudeY)
        return;
    mExtrudeY = value;
    mbGeometryDirty = true;
}

// ---- Pages and reveal --------------------------------------------------------------------

float RenderObject_Text2::GetPlaybackFraction() const {
    // A percent below 1 takes precedence over the controller. The tiny addition lifts a value that
    // rounding left just under a glyph boundary, which the truncation in ComputeRevealedRange
    // would otherwise turn into one glyph fewer. At 0 percent it is too small to reveal a glyph.
    if (mPercentToDisplay < 1.0f)
        return std::clamp(mPercentToDisplay + kTextEpsilon, 0.0f, 1.0f);
    if (mpPlaybackController) {
        // The reveal finishes kPlaybackTail before the controller ends. If the tail were 1 and the
        // length 5, time 2 would give 0.5 and any time from 4 on would give 1. The length test
        // also keeps the divisor above zero; a shorter controller shows the full text.
        const float length = mpPlaybackController->GetLength();
        if (length > kPlaybackTail)
            return std::clamp(mpPlaybackController->GetTime() / (length - kPlaybackTail), 0.0f, 1.0f);
    }
    return 1.0f;
}

// Without a controller the text stays on its first page, even when a percent is set. A negative
// page from the layout is raised to 0, so the result can be compared with mCurrentPage.
int32_t RenderObject_Text2::GetPageFromPlayback() {
    if (!mpPlaybackController)
        return 0;
    return std::max(mpLayout->GetPageAtFraction(GetPlaybackFraction()), 0);
}

int32_t RenderObject_Text2::GetNumPages() { return mpLayout->GetNumPages(); }

void RenderObject_Text2::SetCurrentPage(int32_t page) {
    if (page == mCurrentPage || page < 0)
        return;
    // Pages out of range are ignored, not clamped. With three pages, 0 to 2 pass; with no pages
    // the limit is -1 and nothing does.
    if (page > mpLayout->GetNumPages() - 1)
        return;
    mCurrentPage = page;
    mbGeometryDirty = true;
}

bool RenderObject_Text2::AdvancePlaybackToNextPage() {
    if (!mpPlaybackController)
        return false;
    const float fraction = mpLayout->GetPageStartFraction(mCurrentPage + 1);
    // The jump is worked out in the text controller's own time but applied to the root as a
    // difference, since the two clocks need not show the same time. If the next page starts at 0.5
    // of a length of 8 and the time is 3, the root moves on by 1, stopping at its own length.
    const float delta = fraction * mpPlaybackController->GetLength() - mpPlaybackController->GetTime();
    const Ptr<PlaybackController> root = mpPlaybackController->GetRootController();
    root->SetTime(std::min(root->GetTime() + delta, root->GetLength()));
    root->AddFlags(kAdvanceRootFlag);
    mpPlaybackController->AddFlags(kAdvanceTextFlag);
    return true;
}

int32_t RenderObject_Text2::GetNumLines() { return mpLayout->GetNumLines(); }

void RenderObject_Text2::GetLines(DCArray<String>& lines) { mpLayout->GetLines(lines); }

// Not a plain getter: a stale mesh is rebuilt first, because the bounds come from the mesh. The
// result has the same scale as the drawn text. In world orientation, bounds 200 wide at scale 1
// with 100 pixels per world unit come out 2 wide; a zero setting skips the division.
void RenderObject_Text2::GetExtents(Vector2& min, Vector2& max) {
    if (NeedsRebuild())
        RebuildGeometry(GetCurrentRenderFrameNumber(), GetCurrentRenderFrame());
    float scaleX = mNonProportionalScale.x * mScale;
    float scaleY = mNonProportionalScale.y * mScale;
    if ((mFlags & eTextFlag_WorldXYZ) != 0 && mPixelsPerWorldUnit != 0.0f) {
        scaleX /= mPixelsPerWorldUnit;
        scaleY /= mPixelsPerWorldUnit;
    }
    min = Vector2(mBounds.mMinX * scaleX, mBounds.mMinY * scaleY);
    max = Vector2(mBounds.mMaxX * scaleX, mBounds.mMaxY * scaleY);
}

// The layout holds the passed text only between push and pop, so nothing may return between them,
// or the object would go on with the borrowed text.
int32_t RenderObject_Text2::GetNumLines(const String& text) {
    TextLayout::TextOverride saved;
    mpLayout->PushTextOverride(saved, text);
    const int32_t lines = mpLayout->GetNumLines();
    mpLayout->PopTextOverride(saved);
    return lines;
}

void RenderObject_Text2::GetLines(const String& text, DCArray<String>& lines) {
    TextLayout::TextOverride saved;
    mpLayout->PushTextOverride(saved, text);
    mpLayout->GetLines(lines);
    mpLayout->PopTextOverride(saved);
}

void RenderObject_Text2::GetExtents(const String& text, Vector2& min, Vector2& max) {
    TextLayout::TextOverride saved;
    mpLayout->PushTextOverride(saved, text);
    // Without this mark GetExtents would find the mesh up to date and return the real text's
    // bounds. The forced rebuild replaces the mesh, bounds and current page with those of the
    // measured text.
    mbGeometryDirty = true;
    GetExtents(min, max);
    mpLayout->PopTextOverride(saved);
    // The next draw builds the real text again.
    mbGeometryDirty = true;
}

// Drops both stages: the layout's own results and the mesh made from them. Marking the mesh alone
// would rebuild it without telling the layout that anything had changed.
void RenderObject_Text2::InvalidateLayout() {
    mbGeometryDirty = true;
    mpLayout->Invalidate();
}

RenderObject_Text2::GlyphRange RenderObject_Text2::ComputeRevealedRange(float fraction, int32_t pageStart,
                                                                        int32_t nextPageStart, int32_t totalGlyphs,
                                                                        float playbackSpeed) {
    // Page starts that run backwards give a count of 0 and so an empty range, not a negative one.
    const int32_t count = std::max(nextPageStart - pageStart, 0);
    GlyphRange range{pageStart, pageStart + count};
    // A zero total or an empty page range divides by nothing: the whole page.
    if (fraction >= 1.0f || totalGlyphs <= 0 || count == 0)
        return range;
    const float start = float(pageStart) / float(totalGlyphs);
    const float end = float(nextPageStart) / float(totalGlyphs);
    // Rescales the text-wide fraction to this page. For 100 glyphs and a page from 25 to 75,
    // fraction 0.5 is halfway through, so 25 glyphs show and the range ends at 50; with speed 2
    // the whole page shows. A fraction before the page's start comes out negative and reveals
    // nothing.
    const float revealed = (fraction - start) / (end - start) * playbackSpeed * float(count);
    // NaN lands on nothing revealed.
    const float clamped = revealed >= 0.0f ? std::min(revealed, float(count)) : 0.0f;
    // Truncation keeps a glyph hidden until its share of the reveal is complete.
    range.mEnd = pageStart + int32_t(clamped);
    return range;
}

RenderObject_Text2::GlyphRange RenderObject_Text2::GetRevealedRange() {
    // A page's glyphs end where the next entry begins, so even the last page needs one more entry
    // after its own; the test below checks for that entry.
    const DCArray<int32_t>& starts = mpLayout->GetPageStarts();
    // No pages: an empty range.
    if (mCurrentPage < 0 || mCurrentPage + 1 >= starts.GetSize())
        return {};
    return ComputeRevealedRange(GetPlaybackFraction(), starts[mCurrentPage], starts[mCurrentPage + 1],
                                mpLayout->GetTotalGlyphs(), mPlaybackSpeed);
}

// ---- Geometry and drawing ----------------------------------------------------------------

bool RenderObject_Text2::NeedsRebuild() { return mbGeometryDirty || GetPageFromPlayback() != mCurrentPage; }

// A mesh built outside a frame, for example by GetExtents, has not gone through a frame's uploads.
// It is built again as soon as a frame context is there, and after that it can be reused by later
// frames.
bool RenderObject_Text2::NeedsRebuildFor(const RenderFrameContext* frameContext) {
    return NeedsRebuild() || (frameContext && !mbMeshInFrame);
}

void RenderObject_Text2::RebuildGeometry(int32_t frame, RenderFrameContext* frameContext) {
    mbGeometryDirty = false;
    mLastBuildFrame = frame;
    // The layout has to be brought up to date before its pages are counted, or the page below
    // would be chosen and clamped against the old text.
    mpLayout->Update();
    const int32_t pageCount = mpLayout->GetNumPages();
    // Playback decides the page, limited to the last one: page 5 of a three-page text becomes 2.
    // An empty layout uses page 0.
    mCurrentPage = pageCount == 0 ? 0 : std::min(GetPageFromPlayback(), pageCount - 1);
    TextMeshSettings settings;
    settings.mMinWidth = mMinWidth;
    settings.mMinHeight = mMinHeight;
    settings.mExtrudeX = mExtrudeX;
    settings.mExtrudeY = mExtrudeY;
    settings.mFlags = mFlags;
    // The old mesh goes now; its vertex states live on until the frames that
    // drew them are done.
    mpMesh.reset();
    mpMesh = TextMesh::Build(*mpLayout, mCurrentPage, settings, this, frameContext);
    mbMeshInFrame = frameContext != nullptr;
    // Copied in unscaled layout units; the callers apply the object's scale.
    mBounds = mpMesh->GetBounds();
}

// Gets the mesh ready ahead of the per-view draws. RenderPerView repeats the test, as the page may
// have moved on since, and also honours the refresh frame.
void RenderObject_Text2::PrepareToDraw(const RenderObjectFrameContext& context) {
    RenderFrameContext* const frameContext = FrameContextOf(context);
    if (NeedsRebuildFor(frameContext))
        RebuildGeometry(context.mFrameNumber, frameContext);
}

// Turns the offset into a height measured from the box. For a box from y 0 to 2 and an offset of
// 0.5, top gives 2.5, middle 1.5 and bottom 0.5. Without a vertical flag the box is ignored.
float RenderObject_Text2::AlignOffsetToBox(float offsetY, uint32_t flags, const BoundingBox& box) {
    if ((flags & kTextVerticalFlags) == 0)
        return offsetY;
    const float halfHeight = (box.mMax.y - box.mMin.y) * 0.5f;
    float y = box.Center().y + offsetY;
    if (flags & eTextFlag_Top)
        y += halfHeight;
    else if (flags & eTextFlag_Bottom)
        y -= halfHeight;
    return y;
}

Vector3 RenderObject_Text2::GetWorldPosition() const {
    Vector3 offset = mOffset;
    BoundingBox box;
    RenderObjectSceneService* const scenes = Service<RenderObjectSceneService>::Get();
    // Only the height is taken from the agent's box, and this happens before the node's rotation,
    // so the box is treated as lying in the node's space.
    if (mpAgent && scenes && scenes->GetSelectableBox(*mpAgent, box))
        offset.y = AlignOffsetToBox(mOffset.y, mFlags, box);
    // A text without a node has no transform to follow, so its offset is used directly as the
    // world position.
    if (!mpNode)
        return offset;
    const Transform& world = mpNode->GetGlobalTransform();
    return world.mTrans + world.mRot.Rotate(offset);
}

RenderObject_Text2::ScreenPlacement RenderObject_Text2::PlaceOnScreen(Vector3 projected, float aspect,
                                                                     const TextBounds& bounds, Vector3 scale,
                                                                     uint32_t flags, Vector2 referenceSize) {
    // Normalised units per layout unit of the confinement.
    constexpr float kConfineUnit = 0.001f;
    ScreenPlacement placement;
    Vector2 point(projected.x, projected.y);
    if (flags & eTextFlag_Confine) {
        // Sizes are turned into fractions of the screen: 200 layout units at scale 1 give a width
        // of 0.2. The height is halved because ConfineToScreen keeps that much free on either side
        // of the point, and multiplied by the aspect because the screen's height is the shorter
        // unit on a wide screen.
        const float width = (bounds.mMaxX - bounds.mMinX) * scale.x * kConfineUnit;
        const float height = (bounds.mMaxY - bounds.mMinY) * scale.y * kConfineUnit * 0.5f * aspect;
        point = ConfineToScreen(point, flags, width, height, aspect);
    }
    const float referenceAspect = referenceSize.y != 0.0f ? referenceSize.x / referenceSize.y : 0.0f;
    placement.mHeight = referenceSize.y;
    // The plane keeps the reference height and lets its width follow the real aspect. A 1280 by
    // 720 reference gives 1280 on a 16:9 screen and 960 on a 4:3 one, so text is not stretched.
    placement.mWidth = referenceAspect != 0.0f ? aspect / referenceAspect * referenceSize.x : 0.0f;
    placement.mScale = scale;
    const bool bAtDepth = (flags & eTextFlag_WorldZ) != 0;
    placement.mPosition = Vector3(placement.mWidth * point.x, placement.mHeight * point.y, bAtDepth ? projected.z : 0.0f);
    // Text at depth keeps its projected z, so the scale along that axis is set to 1 whatever the
    // text's own scale is.
    if (bAtDepth)
        placement.mScale.z = 1.0f;
    const Vector3& at = placement.mPosition;
    // Rejects text whose scaled bounds lie wholly off the plane. A right edge exactly at 0 still
    // counts as visible, while a left edge exactly at the plane's width does not.
    placement.mbVisible = !(bounds.mMaxX * scale.x + at.x < 0.0f || placement.mWidth <= bounds.mMinX * scale.x + at.x ||
                            bounds.mMaxY * scale.y + at.y < 0.0f || placement.mHeight <= bounds.mMinY * scale.y + at.y);
    return placement;
}

// The allowed range depends on which part of the text x marks. With a margin of 0.05 and a width
// of 0.2, x is held to 0.05 to 0.75 for the left edge, 0.15 to 0.85 for the centre, and 0.25 to
// 0.95 otherwise, where x marks the right edge.
float RenderObject_Text2::ConfineAcrossScreen(float x, uint32_t flags, float width) {
    float low = kConfineMargin + width;
    float high = 1.0f - kConfineMargin;
    if (flags & eTextFlag_LeftJustified) {
        low = kConfineMargin;
        high = 1.0f - kConfineMargin - width;
    } else if (flags & eTextFlag_Centered) {
        low = kConfineMargin + width * 0.5f;
        high = 1.0f - kConfineMargin - width * 0.5f;
    }
    // A text wider than the screen keeps its left edge in.
    return std::max(std::min(x, high), low);
}

Vector2 RenderObject_Text2::ConfineToScreen(Vector2 point, uint32_t flags, float width, float height, float aspect) {
    point.x = ConfineAcrossScreen(point.x, flags, width);
    // Multiplying the margin by the aspect gives the same gap in pixels on both axes: at 1920 by
    // 1080 a margin of 0.01 is 19.2 pixels each way.
    const float top = height + kConfineMargin * aspect;
    const float bottom = 1.0f - kConfineMargin * aspect - height;
    // For text too tall to fit, the two limits cross and the lower limit wins, as in
    // ConfineAcrossScreen.
    point.y = std::max(std::min(point.y, bottom), top);
    return point;
}

K3RenderStateBlock RenderObject_Text2::MakeRenderState() const {
    K3RenderStateBlock state = K3RenderStateBlock::kDefault;
    state.SetBlendMode(eBlendMode_Alpha, false);
    state.SetValue(eRenderState_ZFunc, 3);
    state.SetValue(eRenderState_CullMode, mbDoubleSided ? 0 : 1);
    state.SetValue(eRenderState_ZWrite, 0);
    state.SetValue(eRenderState_ColorWrite, 7);
    // Depth testing applies to world-oriented text alone, and the depth bias is switched together
    // with it. Other text ignores scene depth even when the depth test key is on.
    const bool bDepth = (mFlags & eTextFlag_WorldXYZ) != 0 && mbDepthTest;
    state.SetValue(eRenderState_ZEnable, bDepth ? 1 : 0);
    state.SetValue(eRenderState_SmallDepthBias, bDepth ? 1 : 0);
    return state;
}

void RenderObject_Text2::RenderPerView(const RenderObjectFrameContext& context, RenderView* view) {
    const bool bBackground = (mFlags & eTextFlag_Background) != 0;
    // Fully transparent text is skipped before any rebuild, unless a background is on, since that
    // has its own colour and alpha.
    if (mTextColor.a * mAlphaMultiply < kTextEpsilon && !bBackground)
        return;
    if (!view || (view->mFlags & RenderScene::kFlagDrawsText) == 0 || !HasRenderWindow())
        return;
    // With no pages, just a background with a minimum size has something to show: an empty text
    // with a minimum width of 300 still draws its box.
    if (mpLayout->GetNumPages() == 0 &&
        (!bBackground || (mMinWidth < kTextEpsilon && mMinHeight < kTextEpsilon)))
        return;
    RenderFrameContext* const frameContext = FrameContextOf(context);
    // This must stay ahead of PlaceForView and GetRevealedRange, which read the bounds and the
    // current page that a rebuild replaces.
    if (NeedsRebuildFor(frameContext) || mLastBuildFrame < gTextRefreshFrame)
        RebuildGeometry(context.mFrameNumber, frameContext);

    TextDrawParams params;
    params.mName = GetName();
    params.mPass = mbRenderAfterPostEffects ? kTextPassAfterPostEffects : kTextPass;
    params.mRenderLayer = GetRenderLayer();
    params.mScale = mNonProportionalScale * mScale;
    params.mPosition = GetWorldPosition();
    if (mpNode)
        params.mRotation = mpNode->GetGlobalTransform().mRot;
    TextViewCamera camera;
    // Rewrites the scale, and for screen text the position and rotation too, to suit this view,
    // which is why the parameters are filled afresh on each call.
    if (!PlaceForView(*view, params, camera))
        return;
    params.mTextColor = mTextColor;
    params.mBackgroundColor = mBackgroundColor;
    params.mAlphaMultiply = mAlphaMultiply;
    params.mBackgroundAlphaMultiply = mBackgroundAlphaMultiply;
    params.mDistanceFieldSmoothness = mDistanceFieldSmoothness;
    const GlyphRange range = GetRevealedRange();
    params.mFirstGlyph = range.mFirst;
    params.mEndGlyph = range.mEnd;
    params.mRenderState = MakeRenderState();
    DrawGlyphBatches(*view, params, camera);
}

bool RenderObject_Text2::ProjectToScreen(const Matrix4& view, const Matrix4& projection, const Vector3& world,
                                         Vector3& out) {
    const Vector3 eye = view.TransformPoint(world);
    const float* const m = projection.m;
    // The clip-space w is summed by hand from the matrix's fourth column, in the row-vector
    // layout, because the transformed point below has just three components.
    const float w = eye.x * m[3] + eye.y * m[7] + eye.z * m[11] + m[15];
    if (w == 0.0f)
        return false;
    const Vector3 clip = projection.TransformPoint(eye);
    // Maps the clip range of -1 to 1 onto 0 to 1 with y counted down: a y/w of 1, the top edge,
    // becomes 0, and -1 becomes 1. PlaceForView flips it back.
    out = Vector3((clip.x / w + 1.0f) * 0.5f, 1.0f - (clip.y / w + 1.0f) * 0.5f, clip.z / w);
    return true;
}

// Gives up a quad only when its four corners lie beyond one and the same side. Two corners off to
// the left (0x1) and two off to the right (0x2) combine to 0, so a quad spanning the screen is
// kept. The test is cautious: some quads just outside a corner of the view pass as well.
bool RenderObject_Text2::IsQuadInView(const Matrix4& view, const Matrix4& projection, const Vector3 (&corners)[4]) {
    // One bit per side of the clip volume a corner lies beyond.
    uint32_t outsideAll = 0x3F;
    for (const Vector3& corner : corners) {
        const Vector3 eye = view.TransformPoint(corner);
        const float* const m = projection.m;
        const float w = eye.x * m[3] + eye.y * m[7] + eye.z * m[11] + m[15];
        const Vector3 clip = projection.TransformPoint(eye);
        // Comparing against w instead of dividing by it means that a corner with w of 0 needs no
        // special case. Depth runs from 0 to w, not from -w.
        const uint32_t outside = (clip.x < -w ? 0x1u : 0u) | (clip.x > w ? 0x2u : 0u) | (clip.y < -w ? 0x4u : 0u) |
                                 (clip.y > w ? 0x8u : 0u) | (clip.z < 0.0f ? 0x10u : 0u) | (clip.z > w ? 0x20u : 0u);
        outsideAll &= outside;
    }
    return outsideAll == 0;
}

// Writes the view's placement into params and camera, and returns false when there is no camera or
// nothing would be seen. World text keeps its position and rotation and uses the scene's matrices;
// other text is projected to a point and laid flat on the screen plane.
bool RenderObject_Text2::PlaceForView(const RenderView& view, TextDrawParams& params, TextViewCamera& camera) const {
    const Camera* const sceneCamera = view.mDesc.mpCamera;
    CameraSetupService* const cameras = Service<CameraSetupService>::Get();
    if (!sceneCamera || !cameras)
        return false;
    CameraParameterSetup setup;
    cameras->FillCameraSetup(*sceneCamera, setup);
    if (mFlags & eTextFlag_WorldXYZ) {
        // Layout units are pixels; the world wants its own units.
        if (mPixelsPerWorldUnit != 0.0f)
            params.mScale = params.mScale * (1.0f / mPixelsPerWorldUnit);
        const Vector3 corners[4] = {
            Vector3(mBounds.mMinX, mBounds.mMinY, 0.0f), Vector3(mBounds.mMaxX, mBounds.mMinY, 0.0f),
            Vector3(mBounds.mMaxX, mBounds.mMaxY, 0.0f), Vector3(mBounds.mMinX, mBounds.mMaxY, 0.0f)};
        Vector3 world[4];
        for (int32_t i = 0; i < 4; ++i) {
            // The corners get the same scale, rotation and position that the draw parameters
            // carry, so the culling test matches where the text will appear.
            const Vector3 scaled(corners[i].x * params.mScale.x, corners[i].y * params.mScale.y, 0.0f);
            world[i] = params.mPosition + params.mRotation.Rotate(scaled);
        }
        camera.mSceneViewProjection = setup.mView * setup.mProjection;
        return IsQuadInView(setup.mView, setup.mProjection, world);
    }
    Vector3 projected;
    if (!ProjectToScreen(setup.mView, setup.mProjection, params.mPosition, projected))
        return false;
    // The screen camera counts y up, as the layout does.
    projected.y = 1.0f - projected.y;
    const ViewportExtent viewport = GetViewportSize();
    // A viewport without a size would divide by zero here, so the camera's own aspect stands in.
    const float aspect = viewport.mX > 0 && viewport.mY > 0 ? float(viewport.mX) / float(viewport.mY)
                                                            : setup.mAspectRatio;
    const ScreenPlacement placement =
        PlaceOnScreen(projected, aspect, mBounds, params.mScale, mFlags, mReferenceScreenSize);
    if (!placement.mbVisible)
        return false;
    params.mPosition = placement.mPosition;
    params.mScale = placement.mScale;
    // The node's rotation is dropped, so that screen text stays upright and flat however its node
    // turns.
    params.mRotation = Quaternion();
    camera.mbScreen = true;
    camera.mWidth = placement.mWidth;
    camera.mHeight = placement.mHeight;
    // Text at depth takes the scene camera's near and far planes; plain screen text keeps the
    // TextViewCamera defaults.
    if (mFlags & eTextFlag_WorldZ) {
        camera.mNear = setup.mNear;
        camera.mFar = setup.mFar;
    }
    return true;
}

void RenderObject_Text2::DrawGlyphBatches(RenderView& view, const TextDrawParams& params,
                                          const TextViewCamera& camera) const {
    if (!mpMesh)
        return;
    const Matrix4 viewProjection = camera.GetViewProjection();
    mpMesh->Draw(view, &viewProjection, params);
}

// Screen text gets an orthographic box from 0 to the width and height set by PlaceForView, so
// positions in reference units need no further scaling: on a 720-high plane, y 360 is the middle.
// World text uses the stored scene matrix unchanged.
Matrix4 TextViewCamera::GetViewProjection() const {
    if (!mbScreen)
        return mSceneViewProjection;
    Matrix4 projection;
    projection.SetOrthoOffCenter(0.0f, mWidth, 0.0f, mHeight, mNear, mFar);
    return projection;
}

// The text object's description is a tag for its node's object data: the
// base's members and object operations (never made by description). The
// base is the object's first base, so its members sit where the base's
// description says.
void MetaClassBuilder<RenderObject_Text2>::Build(MetaClassDescription& description) {
    // Static, so the member records outlive this call and the description can go on referring to
    // them.
    static MetaMemberDescription members[5];
    MetaClassBuilder<RenderObjectInterface>::AddBaseMembers(description, members);
}

const MetaObjectOperations* MetaClassBuilder<RenderObject_Text2>::GetObjectOperations() {
    return &RenderObjectOperations<RenderObject_Text2>::kTable;
}
