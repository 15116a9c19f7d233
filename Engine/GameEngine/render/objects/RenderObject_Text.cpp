#include "GameEngine/render/objects/RenderObject_Text.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/Font.h"

// The object so far holds its keys' construction values; binding, layout
// and drawing are not built yet, so it shows nothing.

namespace {
bool gbShowEmptyGlyphs = false;
int32_t gOlderTextRefreshFrame = -1;
}

void RenderObject_Text::SetShowEmptyGlyphs(bool bShow) { gbShowEmptyGlyphs = bShow; }
bool RenderObject_Text::GetShowEmptyGlyphs() { return gbShowEmptyGlyphs; }
void RenderObject_Text::SetTextRefreshFrame(int32_t frame) { gOlderTextRefreshFrame = frame; }
int32_t RenderObject_Text::GetTextRefreshFrame() { return gOlderTextRefreshFrame; }

RenderObject_Text::RenderObject_Text(Scene* scene)
    : RenderObjectInterface(scene, int32_t(kCategory_Text), 0) {}

RenderObject_Text::~RenderObject_Text() { RemoveKeyCallbacks(); }

void RenderObject_Text::RemoveKeyCallbacks() {}

void* RenderObject_Text::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), uint32_t(alignof(RenderObject_Text)));
}

void RenderObject_Text::operator delete(void* block) noexcept { EngineHeap::Free(block); }

MetaClassDescription* RenderObject_Text::GetDescription() const {
    return ::GetMetaClassDescription<RenderObject_Text>();
}

void RenderObject_Text::SetAgent(const AgentBinding& agent) {
    mpAgent = agent.mpAgent;
    mpNode = agent.mpNode;
    SetName(agent.mName);
}


String RenderObject_Text::GetDisplayText() { return mTextValue; }
void RenderObject_Text::SetCurPage(int32_t) {}
int32_t RenderObject_Text::GetNumPages() { return 1; }
int32_t RenderObject_Text::GetNumPages(const String&) { return 1; }
int32_t RenderObject_Text::GetPlaybackPage() { return 0; }
int32_t RenderObject_Text::GetPlaybackPage(const String&) { return 0; }
bool RenderObject_Text::SkipToPageEnd() { return false; }
float RenderObject_Text::GetRevealFraction() const { return 1.0f; }
int32_t RenderObject_Text::CountRevealedGlyphs(const String&, int32_t) const { return 0; }

float RenderObject_Text::GetWidth() { return 0.0f; }
float RenderObject_Text::GetWidth(const String&) { return 0.0f; }
float RenderObject_Text::GetHeight() { return 0.0f; }
float RenderObject_Text::GetHeight(const String&) { return 0.0f; }
int32_t RenderObject_Text::GetNumLines() { return 1; }
int32_t RenderObject_Text::GetNumLines(const String&) { return 1; }
int32_t RenderObject_Text::GetLines(DCArray<String>&) { return 1; }
float RenderObject_Text::GetLineHeight() { return 0.0f; }
float RenderObject_Text::GetWrapLimit() { return 0.0f; }

void RenderObject_Text::SetColor(const Color& color) { mColor = color; }
void RenderObject_Text::SetFont(const Handle<Font>& font) { mhFont = font; }
void RenderObject_Text::SetKerning(float kerning) { mKerning = kerning; }
void RenderObject_Text::SetLeading(float leading) { mLeading = leading; }
void RenderObject_Text::SetSkew(float skew) { mSkew = skew; }
void RenderObject_Text::SetText(const String& text) { mTextValue = text; }
void RenderObject_Text::SetAlignmentHorizontal(EnumHTextAlignmentType) {}
void RenderObject_Text::SetAlignmentVertical(EnumVTextAlignmentType) {}
void RenderObject_Text::SetBackground(bool bOn) { SetFlags(eFlag_Background, bOn); }
void RenderObject_Text::SetBackgroundColor(const Color& color) { mBackgroundColor = color; }
void RenderObject_Text::SetShadowColor(const Color& color) { mShadowColor = color; }
void RenderObject_Text::SetShadowHeight(float height) { mShadowHeight = height; }
void RenderObject_Text::SetWrapWidth(float width) { mWrapWidth = width * 100.0f; }
void RenderObject_Text::SetMinWidth(float width) { mMinWidth = width * 100.0f; }
void RenderObject_Text::SetMinHeight(float height) { mMinHeight = height * 100.0f; }
void RenderObject_Text::SetExtrudeX(float extrude) { mExtrudeX = extrude; }
void RenderObject_Text::SetExtrudeY(float extrude) { mExtrudeY = extrude; }
void RenderObject_Text::SetConfine(bool bOn) { SetFlags(eFlag_Confine, bOn); }
void RenderObject_Text::SetMaxLines(int32_t lines) { mMaxLines = lines; }
void RenderObject_Text::SetDialogResource(const HandleBase&) {}
void RenderObject_Text::SetDialogTextName(const String& name) { mDialogTextName = name; }
void RenderObject_Text::SetDlg(const HandleBase&) {}
void RenderObject_Text::SetDlgNodeName(const String& name) { mDlgNodeName = name; }

// The twelve described members are added with the object's binding.
void MetaClassBuilder<RenderObject_Text>::Build(MetaClassDescription&) {}
