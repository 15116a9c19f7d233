// The Text script functions: an agent's caption read and driven from
// scripts, whichever of the two text objects the agent carries (the older
// RenderObject_Text asked first). The setters write the agent's own "Text
// ..." keys, which reach the object through its key callbacks and persist
// with the agent; the getters of keys search the parents too. The line and
// size questions take an optional text, laid out with the object's settings
// in place of its own.
//
// Without an agent or a text object a setter does nothing, a question
// answers nil, or 0 for the sizes, line counts and line height. A number or
// text left out (or nil) reads as 0 or "", without a report.

#include "GameEngine/core/Color.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentRenderObjects.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <cmath>

namespace TextScript {

// The keys the functions write and read, made once.
struct TextKeys {
    Symbol mString{"Text String"};
    Symbol mBackground{"Text Background"};
    Symbol mBackgroundColor{"Text Background Color"};
    Symbol mColor{"Text Color"};
    Symbol mFont{"Text Font"};
    Symbol mKerning{"Text Kerning"};
    Symbol mMinWidth{"Text Min Width"};
    Symbol mScale{"Text Scale"};
    Symbol mWidth{"Text Width"};
    Symbol mAlignmentHorizontal{"Text Alignment Horizontal"};
    Symbol mAlignmentVertical{"Text Alignment Vertical"};
};

const TextKeys& Keys() {
    static const TextKeys keys;
    return keys;
}

// The colour a script passed; a value that is no colour table is reported
// by the conversion and gives opaque black.
Color ReadColor(const ScriptCall& call, int arg) {
    const Color color = call.GetColor(arg);
    return call.IsTable(arg) ? color : Color(0.0f, 0.0f, 0.0f, 1.0f);
}

// Writes the key on the agent's own set: found or made there (or where the
// set sends its writes), parents not searched. Nothing without the agent.
template <class T>
void WriteKey(const Agent* agent, Symbol key, const T& value) {
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!properties)
        return;
    PropertySet* owner = nullptr;
    if (PropertySet::KeyInfo* const info = properties->GetKeyInfo(key, &owner, PropertySet::eLookup_FindOrCreate))
        info->SetValue(owner, &value, GetMetaClassDescription<T>());
}

// A setter's whole work: the value (read by the caller from argument 2)
// written to the key of the agent of argument 1.
template <class T>
int WriteAgentKey(ScriptCall& call, Symbol key, const T& value) {
    WriteKey(call.GetAgent(1), key, value);
    return call.Return();
}

// The number of argument 2 written the same way; NaN is reported and
// writes nothing (a layout of no number wraps and measures nothing).
int WriteAgentNumberKey(ScriptCall& call, Symbol key, const char* what) {
    const float value = call.OptNumber(2, 0.0f);
    if (call.ReportNaN(2, value, what))
        return call.Return();
    return WriteAgentKey(call, key, value);
}

// The key's value, parents searched, when it holds a T.
template <class T>
const T* ReadKey(const Agent* agent, Symbol key) {
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    return properties ? properties->FindKeyValueAs<T>(key) : nullptr;
}

// 1 to 3 name an alignment; anything else is none.
template <class Alignment>
Alignment AlignmentOf(int32_t value) {
    Alignment alignment;
    alignment.mVal = value >= 1 && value <= 3 ? value : 0;
    return alignment;
}

// The agent's text objects, either of which may be missing.
struct AgentText {
    Agent* mpAgent = nullptr;
    RenderObject_Text* mpOlder = nullptr;
    RenderObject_Text2* mpNewer = nullptr;

    bool HasText() const { return mpOlder || mpNewer; }
};

AgentText FindText(const ScriptCall& call) {
    AgentText text;
    text.mpAgent = call.GetAgent(1);
    if (text.mpAgent) {
        text.mpOlder = FindOlderTextRenderObject(*text.mpAgent);
        text.mpNewer = FindTextRenderObject(*text.mpAgent);
    }
    return text;
}

// The optional text argument 2: whether one was passed, and its text.
struct TextArgument {
    bool mbGiven = false;
    String mText;
};

TextArgument ReadTextArgument(const ScriptCall& call) {
    TextArgument argument;
    argument.mbGiven = !call.IsNil(2);
    if (argument.mbGiven)
        argument.mText = call.GetText(2);
    return argument;
}

// The newer object's extents of its own text, or of the given one.
void GetExtents(RenderObject_Text2& text, const TextArgument& argument, Vector2& min, Vector2& max) {
    if (argument.mbGiven)
        text.GetExtents(argument.mText, min, max);
    else
        text.GetExtents(min, max);
}

enum class Extent { Width, Height };

// The text's width or height: the older object's measure, or the span of
// the newer one's extents.
float MeasureText(const AgentText& text, const TextArgument& argument, Extent extent) {
    if (RenderObject_Text* const older = text.mpOlder) {
        const String& given = argument.mText;
        float size = 0.0f;
        if (extent == Extent::Width)
            size = argument.mbGiven ? older->GetWidth(given) : older->GetWidth();
        else
            size = argument.mbGiven ? older->GetHeight(given) : older->GetHeight();
        return std::fabs(size);
    }
    if (!text.mpNewer)
        return 0.0f;
    Vector2 min, max;
    GetExtents(*text.mpNewer, argument, min, max);
    return extent == Extent::Width ? max.x - min.x : max.y - min.y;
}

void SetPlaybackController(const AgentText& text, const Ptr<PlaybackController>& controller) {
    if (text.mpOlder)
        text.mpOlder->SetPlaybackController(controller);
    else if (text.mpNewer)
        text.mpNewer->SetPlaybackController(controller);
}

// The older object's page table at page + offset (offset 0: the page's
// first character, 1: the character after its last); false for a page
// outside 0 to pages - 1 or without an older object.
bool ReadPageEntry(RenderObject_Text* text, int32_t page, int32_t offset, int32_t& out) {
    if (!text || page < 0 || page >= text->GetNumPages())
        return false;
    const DCArray<int32_t>& starts = text->GetPageStarts();
    if (page + offset >= starts.GetSize())
        return false;
    out = starts[page + offset];
    return true;
}

} // namespace TextScript

// TextRenderEmptyChars(draw): whether older texts measure and draw glyphs
// of zero width.
SCRIPT_FUNCTION(TextRenderEmptyChars) {
    const bool bDraw = call.ToBool(1);
    RenderObject_Text::SetShowEmptyGlyphs(bDraw);
    return call.Return();
}

// TextGet(agent) -> "Text String", nil unless it holds a text
SCRIPT_FUNCTION(TextGet) {
    const String* const text = TextScript::ReadKey<String>(call.GetAgent(1), TextScript::Keys().mString);
    return text ? call.ReturnText(*text) : call.ReturnNil();
}

// TextSet(agent, text)
SCRIPT_FUNCTION(TextSet) {
    return TextScript::WriteAgentKey(call, TextScript::Keys().mString, call.OptText(2, String()));
}

// TextEnableBackground(agent, on)
SCRIPT_FUNCTION(TextEnableBackground) {
    return TextScript::WriteAgentKey(call, TextScript::Keys().mBackground, call.ToBool(2));
}

// TextGetBackgroundColor(agent) -> colour, nil unless the key holds one
SCRIPT_FUNCTION(TextGetBackgroundColor) {
    const Color* const color = TextScript::ReadKey<Color>(call.GetAgent(1), TextScript::Keys().mBackgroundColor);
    return color ? call.ReturnColor(*color) : call.ReturnNil();
}

// TextSetBackgroundColor(agent, colour)
SCRIPT_FUNCTION(TextSetBackgroundColor) {
    return TextScript::WriteAgentKey(call, TextScript::Keys().mBackgroundColor, TextScript::ReadColor(call, 2));
}

// TextSetColor(agent, colour)
SCRIPT_FUNCTION(TextSetColor) {
    return TextScript::WriteAgentKey(call, TextScript::Keys().mColor, TextScript::ReadColor(call, 2));
}

// TextSetFont(agent, font): written only when the font loads.
SCRIPT_FUNCTION(TextSetFont) {
    const Agent* const agent = call.GetAgent(1);
    const Handle<Font> font = call.GetHandleOf<Font>(2);
    if (!font.IsEmpty() && font.EnsureLoaded())
        TextScript::WriteKey(agent, TextScript::Keys().mFont, font);
    return call.Return();
}

// TextSetKerning(agent, kerning)
SCRIPT_FUNCTION(TextSetKerning) {
    return TextScript::WriteAgentNumberKey(call, TextScript::Keys().mKerning, "kerning");
}

// TextGetMinWidth(agent) -> "Text Min Width", nil unless it holds a number
SCRIPT_FUNCTION(TextGetMinWidth) {
    const float* const width = TextScript::ReadKey<float>(call.GetAgent(1), TextScript::Keys().mMinWidth);
    return width ? call.ReturnNumber(*width) : call.ReturnNil();
}

// TextSetMinWidth(agent, width)
SCRIPT_FUNCTION(TextSetMinWidth) {
    return TextScript::WriteAgentNumberKey(call, TextScript::Keys().mMinWidth, "width");
}

// TextSetScale(agent, scale)
SCRIPT_FUNCTION(TextSetScale) {
    return TextScript::WriteAgentNumberKey(call, TextScript::Keys().mScale, "scale");
}

// TextSetWidth(agent, width)
SCRIPT_FUNCTION(TextSetWidth) {
    return TextScript::WriteAgentNumberKey(call, TextScript::Keys().mWidth, "width");
}

// TextSetHorizAlign(agent, alignment): 1 left, 2 centred, 3 right, else none.
SCRIPT_FUNCTION(TextSetHorizAlign) {
    const auto alignment = TextScript::AlignmentOf<EnumHTextAlignmentType>(call.OptInt32(2, 0));
    return TextScript::WriteAgentKey(call, TextScript::Keys().mAlignmentHorizontal, alignment);
}

// TextSetVertAlign(agent, alignment): 1 top, 2 middle, 3 bottom, else none.
SCRIPT_FUNCTION(TextSetVertAlign) {
    const auto alignment = TextScript::AlignmentOf<EnumVTextAlignmentType>(call.OptInt32(2, 0));
    return TextScript::WriteAgentKey(call, TextScript::Keys().mAlignmentVertical, alignment);
}

// TextGetNumPages(agent) -> pages
SCRIPT_FUNCTION(TextGetNumPages) {
    const TextScript::AgentText text = TextScript::FindText(call);
    if (text.mpOlder)
        return call.ReturnInteger(text.mpOlder->GetNumPages());
    return text.mpNewer ? call.ReturnInteger(text.mpNewer->GetNumPages()) : call.ReturnNil();
}

// TextGetCurPage(agent) -> page, from 0
SCRIPT_FUNCTION(TextGetCurPage) {
    const TextScript::AgentText text = TextScript::FindText(call);
    if (text.mpOlder)
        return call.ReturnInteger(text.mpOlder->GetCurPage());
    return text.mpNewer ? call.ReturnInteger(text.mpNewer->GetCurrentPage()) : call.ReturnNil();
}

// TextGetPageStart(agent, page) -> the page's first character (older text
// only); nil for a page outside 0 to pages - 1
SCRIPT_FUNCTION(TextGetPageStart) {
    const TextScript::AgentText text = TextScript::FindText(call);
    const int32_t page = call.OptInt32(2, 0);
    int32_t start = 0;
    return TextScript::ReadPageEntry(text.mpOlder, page, 0, start) ? call.ReturnInteger(start) : call.ReturnNil();
}

// TextGetPageEnd(agent, page) -> the page's last character (older text
// only); nil for a page outside 0 to pages - 1
SCRIPT_FUNCTION(TextGetPageEnd) {
    const TextScript::AgentText text = TextScript::FindText(call);
    const int32_t page = call.OptInt32(2, 0);
    int32_t next = 0;
    return TextScript::ReadPageEntry(text.mpOlder, page, 1, next) ? call.ReturnInteger(next - 1) : call.ReturnNil();
}

// TextSetCurPage(agent, page): a page outside 0 to pages - 1 changes nothing.
SCRIPT_FUNCTION(TextSetCurPage) {
    const TextScript::AgentText text = TextScript::FindText(call);
    const int32_t page = call.OptInt32(2, 0);
    if (text.mpOlder)
        text.mpOlder->SetCurPage(page);
    else if (text.mpNewer)
        text.mpNewer->SetCurrentPage(page);
    return call.Return();
}

// TextAdvancePage(agent) -> whether a playback controller runs on to the
// end of the page it has reached; without one the text shows page 0.
SCRIPT_FUNCTION(TextAdvancePage) {
    const TextScript::AgentText text = TextScript::FindText(call);
    if (RenderObject_Text* const older = text.mpOlder) {
        older->SetCurPage(older->GetPlaybackPage());
        return call.ReturnBool(older->SkipToPageEnd());
    }
    if (RenderObject_Text2* const newer = text.mpNewer) {
        newer->SetCurrentPage(newer->GetPageFromPlayback());
        return call.ReturnBool(newer->AdvancePlaybackToNextPage());
    }
    return call.ReturnBool(false);
}

// TextGetHeight(agent [, text]) -> height
SCRIPT_FUNCTION(TextGetHeight) {
    const TextScript::AgentText text = TextScript::FindText(call);
    const TextScript::TextArgument argument = TextScript::ReadTextArgument(call);
    return call.ReturnNumber(TextScript::MeasureText(text, argument, TextScript::Extent::Height));
}

// TextGetWidth(agent [, text]) -> width
SCRIPT_FUNCTION(TextGetWidth) {
    const TextScript::AgentText text = TextScript::FindText(call);
    const TextScript::TextArgument argument = TextScript::ReadTextArgument(call);
    return call.ReturnNumber(TextScript::MeasureText(text, argument, TextScript::Extent::Width));
}

// TextSetPlaybackController(agent, controller): the text reveals with the
// controller; an argument that holds none changes nothing.
SCRIPT_FUNCTION(TextSetPlaybackController) {
    const TextScript::AgentText text = TextScript::FindText(call);
    const Ptr<PlaybackController> controller(call.GetController(2));
    if (controller)
        TextScript::SetPlaybackController(text, controller);
    return call.Return();
}

// TextCreatePlaybackController(agent) -> a new controller the text reveals
// with, named "ScriptTextPBC_" and the agent's name
SCRIPT_FUNCTION(TextCreatePlaybackController) {
    const TextScript::AgentText text = TextScript::FindText(call);
    if (!text.HasText())
        return call.ReturnNil();
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    if (!controller)
        return call.ReturnNil();
    controller->SetName(Symbol(String("ScriptTextPBC_") + text.mpAgent->GetName()));
    TextScript::SetPlaybackController(text, controller);
    call.BeginResults();
    call.PushValue(controller.Get(), GetMetaClassDescription<PlaybackController>());
    return call.Results();
}

// TextGetLines(agent [, text]) -> array of the lines' texts
SCRIPT_FUNCTION(TextGetLines) {
    const TextScript::AgentText text = TextScript::FindText(call);
    const TextScript::TextArgument argument = TextScript::ReadTextArgument(call);
    if (!text.HasText())
        return call.ReturnNil();
    DCArray<String> lines;
    if (RenderObject_Text* const older = text.mpOlder) {
        if (argument.mbGiven)
            older->SplitIntoLines(&lines, argument.mText);
        else
            older->GetLines(lines);
    } else if (argument.mbGiven) {
        text.mpNewer->GetLines(argument.mText, lines);
    } else {
        text.mpNewer->GetLines(lines);
    }
    return call.ReturnArray(lines.GetSize(), [&](int32_t i) { call.PushText(lines[i]); });
}

// TextGetNumLines(agent [, text]) -> lines over all pages
SCRIPT_FUNCTION(TextGetNumLines) {
    const TextScript::AgentText text = TextScript::FindText(call);
    const TextScript::TextArgument argument = TextScript::ReadTextArgument(call);
    int32_t lines = 0;
    if (RenderObject_Text* const older = text.mpOlder)
        lines = argument.mbGiven ? older->GetNumLines(argument.mText) : older->GetNumLines();
    else if (RenderObject_Text2* const newer = text.mpNewer)
        lines = argument.mbGiven ? newer->GetNumLines(argument.mText) : newer->GetNumLines();
    return call.ReturnInteger(lines);
}

// TextGetLineHeight(agent) -> the older text's line height
SCRIPT_FUNCTION(TextGetLineHeight) {
    const TextScript::AgentText text = TextScript::FindText(call);
    return call.ReturnNumber(text.mpOlder ? text.mpOlder->GetLineHeight() : 0.0f);
}

// TextRefreshRenderedText(): every text of either kind built before this
// frame builds again at its next draw.
SCRIPT_FUNCTION(TextRefreshRenderedText) {
    const int32_t frame = GetCurrentRenderFrameNumber();
    RenderObject_Text::SetTextRefreshFrame(frame);
    RenderObject_Text2::SetTextRefreshFrame(frame);
    return call.Return();
}

// TextGetExtents(agent [, text]) -> min, max (two Vector2) of the newer
// text; both (0, 0) without one
SCRIPT_FUNCTION(TextGetExtents) {
    const TextScript::AgentText text = TextScript::FindText(call);
    const TextScript::TextArgument argument = TextScript::ReadTextArgument(call);
    Vector2 min, max;
    if (text.mpNewer)
        TextScript::GetExtents(*text.mpNewer, argument, min, max);
    call.BeginResults();
    call.PushVector2(min);
    call.PushVector2(max);
    return call.Results();
}

SCRIPT_COLLECTION(TextObject,
    SCRIPT_ENTRY(TextRenderEmptyChars),
    SCRIPT_ENTRY(TextGet),
    SCRIPT_ENTRY(TextSet),
    SCRIPT_ENTRY(TextEnableBackground),
    SCRIPT_ENTRY(TextGetBackgroundColor),
    SCRIPT_ENTRY(TextSetBackgroundColor),
    SCRIPT_ENTRY(TextSetColor),
    SCRIPT_ENTRY(TextSetFont),
    SCRIPT_ENTRY(TextSetKerning),
    SCRIPT_ENTRY(TextGetMinWidth),
    SCRIPT_ENTRY(TextSetMinWidth),
    SCRIPT_ENTRY(TextSetScale),
    SCRIPT_ENTRY(TextSetWidth),
    SCRIPT_ENTRY(TextSetHorizAlign),
    SCRIPT_ENTRY(TextSetVertAlign),
    SCRIPT_ENTRY(TextGetNumPages),
    SCRIPT_ENTRY(TextGetCurPage),
    SCRIPT_ENTRY(TextGetPageStart),
    SCRIPT_ENTRY(TextGetPageEnd),
    SCRIPT_ENTRY(TextSetCurPage),
    SCRIPT_ENTRY(TextAdvancePage),
    SCRIPT_ENTRY(TextGetHeight),
    SCRIPT_ENTRY(TextGetWidth),
    SCRIPT_ENTRY(TextSetPlaybackController),
    SCRIPT_ENTRY(TextCreatePlaybackController),
    SCRIPT_ENTRY(TextGetLines),
    SCRIPT_ENTRY(TextGetNumLines),
    SCRIPT_ENTRY(TextGetLineHeight),
    SCRIPT_ENTRY(TextRefreshRenderedText),
    SCRIPT_ENTRY(TextGetExtents))
