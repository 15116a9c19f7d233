/*
 * Takes a text object's settings from an agent's property keys and answers which text it shows,
 * how that text divides into pages and how much of it is revealed. SetAgent ties the key table to
 * the setters; a setter stores its value and, where the laid-out text depends on it, sets
 * mbLayoutDirty instead of rebuilding at once. Queries without a text argument start from
 * GetDisplayText, which looks a dialog line up again only after a dialog key has changed. The page
 * starts and the fraction from GetRevealFraction then give the playback page, the skip target and
 * the count of revealed glyphs.
 */
#include "GameEngine/render/objects/RenderObject_Text.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/RenderObjectKeyBinding.h"
#include "GameEngine/render/objects/TextDialogService.h"
#include "GameEngine/render/resources/Font.h"

#include <algorithm>
#include <iterator>

namespace {

// Both settings are shared by all texts and belong to no single object.
bool gbShowEmptyGlyphs = false;
int32_t gOlderTextRefreshFrame = -1;

// A percent reveal is nudged up so that its last character shows.
constexpr float kRevealNudge = 0.000001f;
// The reveal by a controller completes this long before the controller ends.
constexpr float kRevealTail = 0.75f;
// Below this the shadow is off.
constexpr float kMinOlderShadowHeight = 0.1f;
// Key widths are in hundredths of glyph units; word wrap needs more than this.
constexpr float kGlyphUnitsPerKeyUnit = 100.0f;
// Compared after the key has been scaled, so a "Text Width" must be above 0.1 to turn word wrap
// on.
constexpr float kMinWrapWidth = 10.0f;
// What a page skip marks: the root's resume mark, and the text's own
// controller as moved by its text.
constexpr uint32_t kSkipRootFlag = PlaybackController::kFlagResumeMark;
constexpr uint32_t kSkipTextFlag = PlaybackController::kFlagTextPageSkip;

using OlderText = RenderObject_Text;

// In binding order.
constexpr RenderObjectKeyBinding<RenderObject_Text> kOlderTextBindings[] = {
    {"Runtime: Visible", &MakeInterfaceKeyCallback<&RenderObjectInterface::SetVisible>},
    {"Text Color", &MakeKeyCallback<&OlderText::SetColor>},
    {"Text Font", &MakeKeyCallback<&OlderText::SetFont>},
    {"Text Scale", &MakeKeyCallback<&OlderText::SetScale>},
    {"Non-Proportional Text Scale", &MakeKeyCallback<&OlderText::SetScaleNonProportional>},
    {"Text Kerning", &MakeKeyCallback<&OlderText::SetKerning>},
    {"Text Leading", &MakeKeyCallback<&OlderText::SetLeading>},
    {"Text Skew", &MakeKeyCallback<&OlderText::SetSkew>},
    {"Text String", &MakeKeyCallback<&OlderText::SetText>},
    {"Text Alignment Horizontal", &MakeKeyCallback<&OlderText::SetAlignmentHorizontal>},
    {"Text Alignment Vertical", &MakeKeyCallback<&OlderText::SetAlignmentVertical>},
    {"Text Background", &MakeKeyCallback<&OlderText::SetBackground>},
    {"Text Background Color", &MakeKeyCallback<&OlderText::SetBackgroundColor>},
    {"Text Shadow Color", &MakeKeyCallback<&OlderText::SetShadowColor>},
    {"Text Shadow Height", &MakeKeyCallback<&OlderText::SetShadowHeight>},
    {"Text Width", &MakeKeyCallback<&OlderText::SetWrapWidth>},
    {"Text Min Width", &MakeKeyCallback<&OlderText::SetMinWidth>},
    {"Text Min Height", &MakeKeyCallback<&OlderText::SetMinHeight>},
    {"Text Extrude X", &MakeKeyCallback<&OlderText::SetExtrudeX>},
    {"Text Extrude Y", &MakeKeyCallback<&OlderText::SetExtrudeY>},
    {"Text Offset", &MakeKeyCallback<&OlderText::SetOffset>},
    {"Text Confine", &MakeKeyCallback<&OlderText::SetConfine>},
    {"Text Reference Screen Size", &MakeKeyCallback<&OlderText::SetReferenceScreenSize>},
    {"Text Max Lines To Display", &MakeKeyCallback<&OlderText::SetMaxLines>},
    {"Text Playback Speed", &MakeKeyCallback<&OlderText::SetPlaybackSpeed>},
    {"Text Percent To Display", &MakeKeyCallback<&OlderText::SetPercentToDisplay>},
    {"Text Render Layer", &MakeInterfaceKeyCallback<&RenderObjectInterface::SetRenderLayer>},
    {"Text Dialog File", &MakeKeyCallback<&OlderText::SetDialogResource>},
    {"Text Dialog Text Resource", &MakeKeyCallback<&OlderText::SetDialogTextName>},
    {"Text Dialog 2.0 File", &MakeKeyCallback<&OlderText::SetDlg>},
    {"Text Dialog 2.0 Node Name", &MakeKeyCallback<&OlderText::SetDlgNodeName>},
    {"Text World Space Z", &MakeKeyCallback<&OlderText::SetWorldSpaceZ>},
    {"Text Alpha Multiply", &MakeKeyCallback<&OlderText::SetTextAlphaScale>},
    {"Text Background Alpha Multiply", &MakeKeyCallback<&OlderText::SetBackgroundAlphaScale>},
};
// Adding or dropping a key means changing this count as well, so the table cannot change size
// unnoticed.
static_assert(std::size(kOlderTextBindings) == 34);

// The bit of an alignment value 1 to 3 among three bits; 0 for any other value.
uint32_t AlignmentFlag(int32_t value, uint32_t firstBit) {
    // The values 1, 2 and 3 pick neighbouring bits: with eFlag_Top (0x8) as first bit, 3 gives 0x8
    // << 2 = 0x20, eFlag_Bottom. This relies on the three flags of each direction staying adjacent
    // and in this order.
    return value >= 1 && value <= 3 ? firstBit << (value - 1) : 0;
}

// Where the whole text stands at a character index, in [0, 1] of its count.
float ShareOfText(int32_t index, int32_t count) { return float(index) / float(count); }

} // namespace

// Sets only the shared flag; no text's layout is marked dirty here.
void RenderObject_Text::SetShowEmptyGlyphs(bool bShow) { gbShowEmptyGlyphs = bShow; }
bool RenderObject_Text::GetShowEmptyGlyphs() { return gbShowEmptyGlyphs; }
void RenderObject_Text::SetTextRefreshFrame(int32_t frame) { gOlderTextRefreshFrame = frame; }
int32_t RenderObject_Text::GetTextRefreshFrame() { return gOlderTextRefreshFrame; }

RenderObject_Text::RenderObject_Text(Scene* scene)
    : RenderObjectInterface(scene, int32_t(kCategory_Text), ePlacement_End) {}

// The bound callbacks carry this object's address, so they must leave the agent's set before the
// object goes.
RenderObject_Text::~RenderObject_Text() { RemoveKeyCallbacks(); }

void RenderObject_Text::RemoveKeyCallbacks() { UnbindKeyCallbacks(mhAgentProperties, this); }

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so a caller can test the pointer.
void* RenderObject_Text::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), uint32_t(alignof(RenderObject_Text)));
}

void RenderObject_Text::operator delete(void* block) noexcept { EngineHeap::Free(block); }

MetaClassDescription* RenderObject_Text::GetDescription() const {
    return ::GetMetaClassDescription<RenderObject_Text>();
}

// An agent without a property set is not bound. Binding again moves the
// callbacks to the new agent's set.
void RenderObject_Text::SetAgent(const AgentBinding& agent) {
    // Returning before the removal below leaves an earlier binding fully in place.
    if (!agent.mpProperties)
        return;
    // Must run before mhAgentProperties is overwritten, as that handle is the only record of which
    // set holds the old callbacks.
    RemoveKeyCallbacks();
    mpAgent = agent.mpAgent;
    mpNode = agent.mpNode;
    SetName(agent.mName);
    PropertySet& properties = *agent.mpProperties;
    // Kept for the next RemoveKeyCallbacks, from a rebinding or the destructor.
    mhAgentProperties = properties.GetHandle();
    // Comes last because binding also delivers the current values: the setters run during this
    // call, on an object that already has its new agent, node and name.
    BindRenderObjectKeys(properties, kOlderTextBindings, this);
}

// ---- Text --------------------------------------------------------------------------------

// The legacy resource is asked first and alone while it loads, even when it
// lacks the text; the dialog tree only when it does not.
const String& RenderObject_Text::GetDisplayText() {
    // Cleared before the lookup, so a lookup that finds nothing is not repeated on every call;
    // only MarkDialogChanged asks for another one.
    if (mbDialogTextDirty) {
        mbDialogTextDirty = false;
        mDialogText.clear();
        TextDialogService* const dialogs = Service<TextDialogService>::Get();
        String found;
        // A resource that is set but does not load falls through to the dialog tree below.
        if (!mhDialogResource.IsEmpty() && mhDialogResource.EnsureLoaded()) {
            if (dialogs && dialogs->GetDialogResourceText(mhDialogResource, mDialogTextName, found))
                mDialogText = StripBracketedText(found);
        } else if (!mhDlg.IsEmpty() && !mDlgNodeName.empty()) {
            if (dialogs && dialogs->GetTextNodeText(mhDlg, Symbol(mDlgNodeName), found))
                mDialogText = found;
        }
    }
    // An empty dialog text counts as none: a missing service, a failed lookup or an empty line all
    // end in the "Text String" value. The result refers to a member, so a later setter or lookup
    // can change it under the caller.
    return mDialogText.empty() ? mTextValue : mDialogText;
}

// ---- Pages and reveal --------------------------------------------------------------------

float RenderObject_Text::GetRevealFraction() const {
    // A percent below 1 takes precedence over the controller, which is consulted only when the
    // percent is 1 or more.
    if (mPercentToDisplay < 1.0f)
        return std::clamp(mPercentToDisplay + kRevealNudge, 0.0f, 1.0f);
    if (mpPlaybackController) {
        const float length = mpPlaybackController->GetLength();
        // The test keeps the divisor positive. With a length of 2.75 the reveal runs over 2
        // seconds, so time 1 gives 0.5 and any time from 2 on gives 1. A controller of 0.75 or
        // shorter reveals everything at once.
        if (length > kRevealTail)
            return std::clamp(mpPlaybackController->GetTime() / (length - kRevealTail), 0.0f, 1.0f);
    }
    return 1.0f;
}

void RenderObject_Text::SetCurPage(int32_t page) {
    // The last entry is the end of the text, so starts of 0, 10, 25 make two pages. Before any
    // pages are built this is -1 and every page is refused; GetNumPages builds them.
    const int32_t pageCount = mPageStarts.GetSize() - 1;
    if (page == mCurPage || page < 0 || page >= pageCount)
        return;
    mCurPage = page;
    mbLayoutDirty = true;
}

int32_t RenderObject_Text::GetNumPages() { return GetNumPages(GetDisplayText()); }

// Cuts the pages again while the layout is dirty, so the count fits the current font, width and
// line limit and not those of an earlier build.
int32_t RenderObject_Text::GetNumPages(const String& text) {
    if (mPageStarts.GetSize() == 0 || mbLayoutDirty)
        BuildPages(text);
    return mPageStarts.GetSize() - 1;
}

int32_t RenderObject_Text::GetPlaybackPage() { return GetPlaybackPage(GetDisplayText()); }

// A fraction exactly at a page's first character belongs to that page; an
// empty text is wholly revealed, on its last page.
int32_t RenderObject_Text::GetPlaybackPage(const String& text) {
    if (!mpPlaybackController)
        return 0;
    if (mPageStarts.GetSize() == 0)
        BuildPages(text);
    // Size minus 2, because the closing entry is no page; the lower bound of 0 covers an empty
    // list.
    const int32_t lastPage = std::max(mPageStarts.GetSize() - 2, 0);
    const int32_t count = CountChars(text);
    // Also keeps ShareOfText from dividing by zero.
    if (count <= 0)
        return lastPage;
    const float fraction = GetRevealFraction();
    int32_t entry = 0;
    // Counts the entries at or below the fraction, so the page is one less. With starts 0, 10, 25
    // and a fraction of 0.4, both 0 and 10/25 pass, entry is 2 and the page is 1. At 1.0 the
    // closing entry passes too, and the clamp brings 2 back to 1.
    while (entry < mPageStarts.GetSize() && ShareOfText(mPageStarts[entry], count) <= fraction)
        ++entry;
    return std::clamp(entry - 1, 0, lastPage);
}

// Moves the root controller on by what the text's controller lacks to reach
// the end of the current page.
bool RenderObject_Text::SkipToPageEnd() {
    if (!mpPlaybackController)
        return false;
    const String& text = GetDisplayText();
    // Must come before mPageStarts is read below, since it rebuilds a missing or outdated list.
    const int32_t pageCount = GetNumPages(text);
    const int32_t count = CountChars(text);
    // On the last page the target is the controller's full length, and mPageStarts[mCurPage + 1]
    // is then not read. An empty text goes the same way, which avoids a division by zero.
    const bool bLastPage = mCurPage >= pageCount - 1 || count <= 0;
    const float end = bLastPage ? 1.0f : ShareOfText(mPageStarts[mCurPage + 1], count);
    // With a length of 10, a time of 3 and a page ending at 10 of 25 characters, the target is 10
    // * 0.4 = 4 and delta is 1. The reveal runs over the shorter length less kRevealTail, so at
    // that target it has passed the page's end.
    const float delta = mpPlaybackController->GetLength() * end - mpPlaybackController->GetTime();
    const Ptr<PlaybackController> root = mpPlaybackController->GetRootController();
    if (root) {
        // The root may end sooner than the delta asks for, so its time is held to its own length.
        root->SetTime(std::min(root->GetTime() + delta, root->GetLength()));
        root->AddFlags(kSkipRootFlag);
    }
    mpPlaybackController->AddFlags(kSkipTextFlag);
    return true;
}

// The page's characters appear over the page's share of the text, faster
// with a higher playback speed. An empty text or page is wholly revealed.
int32_t RenderObject_Text::CountRevealedGlyphs(const String& text, int32_t texturePage) const {
    // Being const, this cannot build pages; without a built entry for the current page it reports
    // nothing.
    if (mCurPage < 0 || mCurPage + 1 >= mPageStarts.GetSize())
        return 0;
    const int32_t first = mPageStarts[mCurPage];
    const int32_t next = mPageStarts[mCurPage + 1];
    int32_t shown = next - first;
    const float fraction = GetRevealFraction();
    const int32_t count = CountChars(text);
    // Past this test the page's share is above zero, so the division below has a valid divisor. At
    // a fraction of 1 the entire page shows, whatever the playback speed.
    if (fraction < 1.0f && count > 0 && next > first) {
        const float start = ShareOfText(first, count);
        const float end = ShareOfText(next, count);
        // With starts 0, 10, 25, page 1, a fraction of 0.7 and speed 1, this is (0.7 - 0.4) / 0.6
        // * 15 = 7.5, so 7 characters show. Speed 3 gives 22.5, which is cut to the page's 15.
        const float revealed = (fraction - start) / (end - start) * mPlaybackSpeed * float(shown);
        // NaN and negatives reveal nothing; the clamp keeps the conversion defined.
        const float clamped = revealed > 0.0f ? std::min(revealed, float(shown)) : 0.0f;
        shown = std::min(shown, int32_t(clamped));
    }
    // The slot list may hold fewer entries than the page has characters; the limit keeps the range
    // below inside it.
    shown = std::min(shown, mGlyphTexturePage.GetSize());
    if (shown <= 0)
        return 0;
    // A character without a quad holds -1 in its slot: it takes up its place in the reveal but is
    // counted for no texture page.
    return int32_t(std::count(mGlyphTexturePage.begin(), mGlyphTexturePage.begin() + shown, texturePage));
}

// ---- Measurement -------------------------------------------------------------------------

float RenderObject_Text::GetWidth() { return GetWidth(GetDisplayText()); }
float RenderObject_Text::GetWidth(const String& text) { return MeasureLineWidth(text, text.c_str()); }
float RenderObject_Text::GetHeight() { return GetHeight(GetDisplayText()); }
float RenderObject_Text::GetHeight(const String& text) { return MeasureHeight(text); }
int32_t RenderObject_Text::GetNumLines() { return GetNumLines(GetDisplayText()); }
// Passing no list makes the same walk count only, so this number and the lines from GetLines come
// from one set of break rules.
int32_t RenderObject_Text::GetNumLines(const String& text) { return SplitIntoLines(nullptr, text); }
int32_t RenderObject_Text::GetLines(DCArray<String>& lines) { return SplitIntoLines(&lines, GetDisplayText()); }

float RenderObject_Text::GetLineHeight() {
    const Font* const font = mhFont.Get();
    return font ? font->mHeight * mLeading : 0.0f;
}

// ---- Key callbacks -----------------------------------------------------------------------

void RenderObject_Text::SetColor(const Color& color) { mColor = color; }

// Like the other setters that compare first, this keeps a repeated value from costing a rebuild.
void RenderObject_Text::SetFont(const Handle<Font>& font) {
    if (mhFont == font)
        return;
    mhFont = font;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetKerning(float kerning) {
    if (kerning == mKerning)
        return;
    mKerning = kerning;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetLeading(float leading) {
    if (leading == mLeading)
        return;
    mLeading = leading;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetSkew(float skew) {
    if (skew == mSkew)
        return;
    mSkew = skew;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetText(const String& text) {
    if (text == mTextValue)
        return;
    // The old page index may not exist in the new text, so reading starts again at page 0.
    mTextValue = text;
    mCurPage = 0;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetAlignmentHorizontal(EnumHTextAlignmentType alignment) {
    const uint32_t before = mFlags;
    // Clears all three bits before setting one, so two alignments are never set together; a value
    // outside 1 to 3 leaves none.
    mFlags = (mFlags & ~(eFlag_Left | eFlag_Centred | eFlag_Right)) | AlignmentFlag(alignment.mVal, eFlag_Left);
    // Keeps a mark set earlier by another key, even when this alignment is unchanged.
    mbLayoutDirty = mbLayoutDirty || mFlags != before;
}

void RenderObject_Text::SetAlignmentVertical(EnumVTextAlignmentType alignment) {
    const uint32_t before = mFlags;
    mFlags = (mFlags & ~(eFlag_Top | eFlag_Middle | eFlag_Bottom)) | AlignmentFlag(alignment.mVal, eFlag_Top);
    mbLayoutDirty = mbLayoutDirty || mFlags != before;
}

void RenderObject_Text::SetBackground(bool bOn) {
    if (bOn == ((mFlags & eFlag_Background) != 0))
        return;
    SetFlags(eFlag_Background, bOn);
    mbLayoutDirty = true;
}

void RenderObject_Text::SetBackgroundColor(const Color& color) { mBackgroundColor = color; }
void RenderObject_Text::SetShadowColor(const Color& color) { mShadowColor = color; }

void RenderObject_Text::SetShadowHeight(float height) {
    mShadowHeight = height;
    // The bit follows the height in both directions, so a height below the threshold turns the
    // shadow off again. The layout is not marked.
    SetFlags(eFlag_Shadow, height >= kMinOlderShadowHeight);
}

void RenderObject_Text::SetWrapWidth(float width) {
    // A key of 3 becomes 300 glyph units. A key of 0.05 becomes 5, which is stored but leaves the
    // wrap flag off.
    mWrapWidth = width * kGlyphUnitsPerKeyUnit;
    SetFlags(eFlag_WordWrap, mWrapWidth > kMinWrapWidth);
    mbLayoutDirty = true;
}

void RenderObject_Text::SetMinWidth(float width) {
    mMinWidth = width * kGlyphUnitsPerKeyUnit;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetMinHeight(float height) {
    mMinHeight = height * kGlyphUnitsPerKeyUnit;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetExtrudeX(float extrude) {
    // Clamped before the comparison, so a negative key on an extrusion that is already 0 changes
    // nothing.
    const float value = std::max(extrude, 0.0f);
    if (value == mExtrudeX)
        return;
    mExtrudeX = value;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetExtrudeY(float extrude) {
    const float value = std::max(extrude, 0.0f);
    if (value == mExtrudeY)
        return;
    mExtrudeY = value;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetConfine(bool bOn) { SetFlags(eFlag_Confine, bOn); }

void RenderObject_Text::SetMaxLines(int32_t lines) {
    // Zero or less lifts the limit. The pages are cut by this number, so their starts have to be
    // found again.
    mMaxLines = lines;
    mbLayoutDirty = true;
}

// Only marks; the lookup waits for GetDisplayText. Keys delivered one after another, such as a
// file and then its text name, thus cost one lookup, made when both are in place.
void RenderObject_Text::MarkDialogChanged() {
    mbLayoutDirty = true;
    mbDialogTextDirty = true;
}

void RenderObject_Text::SetDialogResource(const HandleBase& resource) {
    if (mhDialogResource == resource)
        return;
    mhDialogResource = resource;
    MarkDialogChanged();
}

void RenderObject_Text::SetDialogTextName(const String& name) {
    if (name == mDialogTextName)
        return;
    mDialogTextName = name;
    MarkDialogChanged();
}

void RenderObject_Text::SetDlg(const HandleBase& dialog) {
    if (mhDlg == dialog)
        return;
    mhDlg = dialog;
    MarkDialogChanged();
}

void RenderObject_Text::SetDlgNodeName(const String& name) {
    if (name == mDlgNodeName)
        return;
    mDlgNodeName = name;
    MarkDialogChanged();
}

// ---- Type description --------------------------------------------------------------------

void MetaClassBuilder<RenderObject_Text>::Build(MetaClassDescription& description) {
    using R = RenderObject_Text;
    // Static, so the member descriptions outlive this call. The array's size is also the count
    // given to AddMembers, so it must equal the number of layout rows: a new member needs both a
    // row and a higher size.
    static MetaMemberDescription members[12];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    MetaClassDescription* const floatType = GetMetaClassDescription<float>();
    MetaClassDescription* const boolType = GetMetaClassDescription<bool>();
    MetaClassDescription* const colorType = GetMetaClassDescription<Color>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mFlags", META_MEMBER_OFFSET(R, mFlags), 0, GetMetaClassDescription<Flags>()},
        {"mpAgent", META_MEMBER_OFFSET(R, mpAgent), 0, GetSharedPtrDescription()},
        {"mhFont", META_MEMBER_OFFSET(R, mhFont), 0, GetMetaClassDescription<Handle<Font>>()},
        {"mbDraw", META_MEMBER_OFFSET(R, mbDraw), 0, boolType},
        {"mTextValue", META_MEMBER_OFFSET(R, mTextValue), 0, GetMetaClassDescription<String>()},
        {"mScale", META_MEMBER_OFFSET(R, mScale), 0, floatType},
        {"mScaleNonProportional", META_MEMBER_OFFSET(R, mScaleNonProportional), 0, GetMetaClassDescription<Vector3>()},
        {"mColor", META_MEMBER_OFFSET(R, mColor), 0, colorType},
        {"mShadowColor", META_MEMBER_OFFSET(R, mShadowColor), 0, colorType},
        {"mbWorldSpaceZ", META_MEMBER_OFFSET(R, mbWorldSpaceZ), 0, boolType},
        {"mTextAlphaScale", META_MEMBER_OFFSET(R, mTextAlphaScale), 0, floatType},
        {"mBackgroundAlphaScale", META_MEMBER_OFFSET(R, mBackgroundAlphaScale), 0, floatType},
    };
#pragma GCC diagnostic pop
    ContainerMeta::AddMembers(description, members, layout, int32_t(std::size(members)));
}
