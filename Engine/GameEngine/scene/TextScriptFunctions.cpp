// The Text script functions: an agent's text render object read and driven
// from scripts. Each takes the agent first; the line and extent questions
// take an optional text, asked with the agent's settings instead of its own
// text. An agent without a text object answers nil (and changes nothing).

#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentRenderObjects.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace TextScriptDetail {

RenderObject_Text2* GetText(ScriptCall& call) {
    const Agent* const agent = call.GetAgent(1);
    return agent ? FindTextRenderObject(*agent) : nullptr;
}

// The extents of the agent's text, or of the text argument 2 when given.
void GetExtents(ScriptCall& call, RenderObject_Text2& text, Vector2& min, Vector2& max) {
    if (call.IsNil(2))
        text.GetExtents(min, max);
    else
        text.GetExtents(call.GetText(2), min, max);
}

} // namespace TextScriptDetail

// TextGetNumPages(agent) -> pages
SCRIPT_FUNCTION(TextGetNumPages) {
    RenderObject_Text2* const text = TextScriptDetail::GetText(call);
    return text ? call.ReturnInteger(text->GetNumPages()) : call.ReturnNil();
}

// TextGetCurPage(agent) -> page, from 0
SCRIPT_FUNCTION(TextGetCurPage) {
    RenderObject_Text2* const text = TextScriptDetail::GetText(call);
    return text ? call.ReturnInteger(text->GetCurrentPage()) : call.ReturnNil();
}

// TextSetCurPage(agent, page)
SCRIPT_FUNCTION(TextSetCurPage) {
    if (RenderObject_Text2* const text = TextScriptDetail::GetText(call))
        text->SetCurrentPage(call.GetInt32(2));
    return call.Return();
}

// TextAdvancePage(agent) -> whether the playback moved to the next page
SCRIPT_FUNCTION(TextAdvancePage) {
    RenderObject_Text2* const text = TextScriptDetail::GetText(call);
    if (!text)
        return call.ReturnNil();
    text->SetCurrentPage(text->GetPageFromPlayback());
    return call.ReturnBool(text->AdvancePlaybackToNextPage());
}

// TextGetWidth(agent [, text]) -> width
SCRIPT_FUNCTION(TextGetWidth) {
    RenderObject_Text2* const text = TextScriptDetail::GetText(call);
    if (!text)
        return call.ReturnNil();
    Vector2 min, max;
    TextScriptDetail::GetExtents(call, *text, min, max);
    return call.ReturnNumber(max.x - min.x);
}

// TextGetHeight(agent [, text]) -> height
SCRIPT_FUNCTION(TextGetHeight) {
    RenderObject_Text2* const text = TextScriptDetail::GetText(call);
    if (!text)
        return call.ReturnNil();
    Vector2 min, max;
    TextScriptDetail::GetExtents(call, *text, min, max);
    return call.ReturnNumber(max.y - min.y);
}

// TextGetExtents(agent [, text]) -> min, max (two Vector2)
SCRIPT_FUNCTION(TextGetExtents) {
    RenderObject_Text2* const text = TextScriptDetail::GetText(call);
    if (!text)
        return call.ReturnNil();
    Vector2 min, max;
    TextScriptDetail::GetExtents(call, *text, min, max);
    call.BeginResults();
    call.PushVector2(min);
    call.PushVector2(max);
    return call.Results();
}

// TextSetPlaybackController(agent, controller or nil)
SCRIPT_FUNCTION(TextSetPlaybackController) {
    if (RenderObject_Text2* const text = TextScriptDetail::GetText(call))
        text->SetPlaybackController(Ptr<PlaybackController>(call.IsNil(2) ? nullptr : call.GetController(2)));
    return call.Return();
}

// TextGetNumLines(agent [, text]) -> lines over all pages
SCRIPT_FUNCTION(TextGetNumLines) {
    RenderObject_Text2* const text = TextScriptDetail::GetText(call);
    if (!text)
        return call.ReturnNil();
    return call.ReturnInteger(call.IsNil(2) ? text->GetNumLines() : text->GetNumLines(call.GetText(2)));
}

// TextGetLines(agent [, text]) -> array of the lines' texts
SCRIPT_FUNCTION(TextGetLines) {
    RenderObject_Text2* const text = TextScriptDetail::GetText(call);
    if (!text)
        return call.ReturnNil();
    DCArray<String> lines;
    if (call.IsNil(2))
        text->GetLines(lines);
    else
        text->GetLines(call.GetText(2), lines);
    return call.ReturnArray(lines.GetSize(), [&](int32_t i) { call.PushText(lines[i]); });
}

// TextRefreshRenderedText(): every text built before this frame builds again.
SCRIPT_FUNCTION(TextRefreshRenderedText) {
    RenderObject_Text2::SetTextRefreshFrame(GetCurrentRenderFrameNumber());
    return call.Return();
}

SCRIPT_COLLECTION(TextObject,
    SCRIPT_ENTRY(TextGetNumPages),
    SCRIPT_ENTRY(TextGetCurPage),
    SCRIPT_ENTRY(TextSetCurPage),
    SCRIPT_ENTRY(TextAdvancePage),
    SCRIPT_ENTRY(TextGetHeight),
    SCRIPT_ENTRY(TextGetWidth),
    SCRIPT_ENTRY(TextSetPlaybackController),
    SCRIPT_ENTRY(TextGetLines),
    SCRIPT_ENTRY(TextGetNumLines),
    SCRIPT_ENTRY(TextGetExtents),
    SCRIPT_ENTRY(TextRefreshRenderedText))
