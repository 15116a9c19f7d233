// The Subtitle functions: scripts follow and steer the lines on screen by
// their subtitle ids. An id that names no living line gives nil, 0 or the
// empty string.

#include "GameEngine/containers/DelimitedText.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/language/LanguageText.h"
#include "GameEngine/language/Subtitle.h"
#include "GameEngine/language/SubtitleServices.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <cstdio>

namespace {

// The line of argument 1's id, a number truncated toward zero; an id that
// is no number reads as 0, which names no line.
Subtitle* ArgSubtitle(ScriptCall& call) {
    return Subtitle::FindByID(call.ToInt32(1));
}

// The agent of argument 2: a name of no agent (or none) is none, silently;
// any other value that is no live agent is reported.
Agent* ArgDisplayAgent(ScriptCall& call) {
    if (call.IsNil(2) || call.IsName(2))
        return call.ToAgent(2);
    return call.GetAgent(2);
}

// A null subtitle leaves both strings untouched, so an id that names no line gives empty text. The
// result of GetTextAndPrefix is not needed, since a line without text gives the empty string as
// well.
String LineText(const Subtitle* subtitle) {
    String text;
    String prefix;
    if (subtitle)
        subtitle->GetTextAndPrefix(text, prefix);
    return text;
}

String LinePrefix(const Subtitle* subtitle) {
    String text;
    String prefix;
    if (subtitle)
        subtitle->GetTextAndPrefix(text, prefix);
    return prefix;
}

// No name is the empty name; a value that is no name leaves the list alone.
int SetCallback(ScriptCall& call, CallbackList& list) {
    // This test comes before Clear, so an argument of the wrong kind is reported and the callback
    // set earlier stays in place.
    if (!call.IsNil(1) && !call.IsString(1)) {
        call.ArgError(1, "function name expected, got %s", call.KindName(1));
        return call.Return();
    }
    const String name = call.ToText(1);
    // Clearing first makes a set replace what was there instead of adding to it. It drops
    // everything in the list, not only what a script put there.
    list.Clear();
    list.AddLuaFunction(name.c_str());
    return call.Return();
}

} // namespace

SCRIPT_FUNCTION(AdvanceActiveSubtitles) {
    Subtitle::AdvanceShortestActive();
    return call.Return();
}

// This only raises the pending mark on the subtitle. The controller has not moved when the call
// returns, so a length or contribution read right after it is that of the line still playing.
SCRIPT_FUNCTION(SubtitleAdvanceToEnd) {
    if (Subtitle* const subtitle = ArgSubtitle(call))
        subtitle->RequestAdvanceToEnd();
    return call.Return();
}

SCRIPT_FUNCTION(SubtitleGetDlgInstanceID) {
    const Subtitle* const subtitle = ArgSubtitle(call);
    // -1 is the value a subtitle starts with, so a line without an instance id gives nil, just as
    // a missing line does.
    if (!subtitle || subtitle->GetDlgInstanceID() == -1)
        return call.ReturnNil();
    return call.ReturnNumber(float(subtitle->GetDlgInstanceID()));
}

SCRIPT_FUNCTION(SubtitleGetContribution) {
    const Subtitle* const subtitle = ArgSubtitle(call);
    // The Ptr keeps the controller referenced while it is read. It is empty for a missing line and
    // for one that has no controller, and both give 0.
    const Ptr<PlaybackController> controller = subtitle ? subtitle->GetController() : Ptr<PlaybackController>();
    return call.ReturnNumber(controller ? controller->GetEffectiveContribution() : 0.0f);
}

SCRIPT_FUNCTION(SubtitleGetLength) {
    const Subtitle* const subtitle = ArgSubtitle(call);
    const Ptr<PlaybackController> controller = subtitle ? subtitle->GetController() : Ptr<PlaybackController>();
    return call.ReturnNumber(controller ? controller->GetLength() : 0.0f);
}

SCRIPT_FUNCTION(SubtitleGetController) {
    const Subtitle* const subtitle = ArgSubtitle(call);
    const Ptr<PlaybackController> controller = subtitle ? subtitle->GetController() : Ptr<PlaybackController>();
    if (!controller)
        return call.ReturnNil();
    return call.ReturnValue(controller.Get(), GetMetaClassDescription<PlaybackController>());
}

SCRIPT_FUNCTION(SubtitleGetText) {
    return call.ReturnText(TextForScripts(LineText(ArgSubtitle(call))));
}

SCRIPT_FUNCTION(SubtitleGetPrefix) { return call.ReturnText(LinePrefix(ArgSubtitle(call))); }

SCRIPT_FUNCTION(SubtitleGetAgentName) {
    const Subtitle* const subtitle = ArgSubtitle(call);
    if (!subtitle)
        return call.ReturnText("");
    // The name is worked out from the speaker prefix of the text, not from the subtitle's
    // mAgentName, so the two can differ. Without the dialog service the prefix itself is returned.
    const String prefix = LinePrefix(subtitle);
    SubtitleDialogService* const dialogs = Service<SubtitleDialogService>::Get();
    return call.ReturnText(dialogs ? dialogs->ActorToAgentName(prefix) : prefix);
}

SCRIPT_FUNCTION(SubtitleGetTextComments) {
    DCArray<String> comments;
    // The search runs on the text as LineText gives it, not on the result of TextForScripts that
    // SubtitleGetText returns.
    ExtractDelimitedTexts(LineText(ArgSubtitle(call)), comments, "[", "]");
    String joined;
    for (int32_t i = 0; i < comments.GetSize(); ++i) {
        // The separator goes before each entry but the first: a, b and c give "a, b, c", a single
        // entry stands alone, and no entries give the empty string.
        if (i > 0)
            joined += ", ";
        joined += comments[i];
    }
    return call.ReturnText(joined);
}

SCRIPT_FUNCTION(SubtitleGetLangResID) {
    const Subtitle* const subtitle = ArgSubtitle(call);
    uint32_t id = 0;
    if (!subtitle || !subtitle->GetLangResID(id))
        return call.ReturnText("");
    // The largest 32-bit id, 4294967295, has ten digits, so with its terminator it takes 11 of the
    // 16 characters. As text the id keeps every digit, where a float would turn 4000000001 into
    // 4000000000.
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%u", id);
    return call.ReturnText(digits);
}

SCRIPT_FUNCTION(SubtitleBindDisplayAgent) {
    Subtitle* const subtitle = ArgSubtitle(call);
    // The agent is read even when the subtitle is gone, so a bad second argument is still
    // reported.
    Agent* const agent = ArgDisplayAgent(call);
    // Without an agent nothing happens. A null is not passed on, because BindDisplayAgent would
    // take it as a request to unbind.
    if (subtitle && agent)
        subtitle->BindDisplayAgent(agent);
    return call.Return();
}

SCRIPT_FUNCTION(SubtitleUnbindDisplayAgent) {
    Subtitle* const subtitle = ArgSubtitle(call);
    Agent* const agent = ArgDisplayAgent(call);
    SubtitleDisplayService* const display = Service<SubtitleDisplayService>::Get();
    // The text object cleared is that of the agent in argument 2. The subtitle only has to be
    // living, and its own record of a display agent is not changed here.
    if (subtitle && agent && display)
        display->SetTextController(*agent, nullptr);
    return call.Return();
}

// The four setters differ only in the list they hand to SetCallback. The lists are static, so a
// callback set here hears of all subtitles and not of a single line.
SCRIPT_FUNCTION(SubtitleSetCreateCallback) { return SetCallback(call, Subtitle::GetCreateCallbacks()); }
SCRIPT_FUNCTION(SubtitleSetDestroyCallback) { return SetCallback(call, Subtitle::GetDestroyCallbacks()); }
SCRIPT_FUNCTION(SubtitleSetBeginSequenceCallback) { return SetCallback(call, Subtitle::GetBeginSequenceCallbacks()); }
SCRIPT_FUNCTION(SubtitleSetEndSequenceCallback) { return SetCallback(call, Subtitle::GetEndSequenceCallbacks()); }

SCRIPT_COLLECTION(Subtitle,
    SCRIPT_ENTRY(AdvanceActiveSubtitles),
    SCRIPT_ENTRY(SubtitleAdvanceToEnd),
    SCRIPT_ENTRY(SubtitleGetDlgInstanceID),
    SCRIPT_ENTRY(SubtitleGetContribution),
    SCRIPT_ENTRY(SubtitleGetLength),
    SCRIPT_ENTRY(SubtitleGetController),
    SCRIPT_ENTRY(SubtitleGetText),
    SCRIPT_ENTRY(SubtitleGetPrefix),
    SCRIPT_ENTRY(SubtitleGetAgentName),
    SCRIPT_ENTRY(SubtitleGetTextComments),
    SCRIPT_ENTRY(SubtitleGetLangResID),
    SCRIPT_ENTRY(SubtitleBindDisplayAgent),
    SCRIPT_ENTRY(SubtitleUnbindDisplayAgent),
    SCRIPT_ENTRY(SubtitleSetCreateCallback),
    SCRIPT_ENTRY(SubtitleSetDestroyCallback),
    SCRIPT_ENTRY(SubtitleSetBeginSequenceCallback),
    SCRIPT_ENTRY(SubtitleSetEndSequenceCallback))
