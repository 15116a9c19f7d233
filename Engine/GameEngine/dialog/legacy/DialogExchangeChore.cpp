/*
 * Turns line records into timed voice resources on a chore. ClearSpeakerTracks removes the
 * speakers' old voice lines, PlaceLines sets each line after the one before it using pauses read
 * from its text or a random gap, and BindSpeakers names the actor each agent plays. They are meant
 * to run in that order: placing adds what clearing would delete and may create the agents that
 * binding looks up.
 */
#include "GameEngine/dialog/legacy/DialogExchangeChore.h"

#include "GameEngine/acting/ActingCommandSequence.h"
#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/dialog/legacy/DialogLineActing.h"
#include "GameEngine/dialog/legacy/DialogSystemReport.h"
#include "GameEngine/language/LanguageLineSupport.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/language/LanguageResourceProxy.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace DialogExchangeChore {

namespace {

using Context = ActingCommandSequence::Context;

// Recognizes a voice line by the type of the object it refers to; a null resource is not one.
bool IsVoiceLine(const ChoreResource* resource) {
    return resource && resource->mhObject.GetTypeDescription() == GetMetaClassDescription<LanguageResource>();
}

// A pause of length 0 ({immediately}) still counts: it places the line
// without a gap.
struct Pauses {
    float mLeading = 0.0f;
    float mTrailing = 0.0f;
    bool mbLeading = false;
    bool mbTrailing = false;
};

Pauses FindPauses(const String& text, const String& speaker) {
    ActingCommandSequence sequence;
    sequence.ParseLine(text, speaker);
    Pauses pauses;
    for (const Context& context : sequence.mContexts) {
        // Incomplete commands and other kinds of command do not affect the timing.
        if (!context.mbComplete || context.mCommand != Context::eCommandPause)
            continue;
        // The default is set first, so a pause that gives no time of its own keeps it.
        float length = GetActingCommandPauseDefaultLength();
        context.GetFloat(String("pausetime"), length);
        // Pauses on the same side add up: two of 0.5 at position 0 give a lead of 1.0. One at
        // position 0.4 counts as trailing and delays the next line, not the rest of this one.
        if (context.mLinePosition <= kLeadingPauseEpsilon) {
            pauses.mLeading += length;
            pauses.mbLeading = true;
        } else {
            pauses.mTrailing += length;
            pauses.mbTrailing = true;
        }
    }
    return pauses;
}

// The voice's length when it has one, else a timed text's: its spoken
// words' bytes at the letter rate, at least the minimum.
float LineLength(const ChoreResource& resource, const String& text) {
    if (resource.mResLength > 0.0f)
        return resource.mResLength;
    // Bracketed text is stripped first, so acting commands do not lengthen the line.
    return LanguageLine::TextDuration(StripBracketedText(text).size());
}

} // namespace

float DrawGap(Random& random) {
    // Dividing by 2 to the 32nd maps the draw onto 0 to 1. A draw of 2147483648 gives 0.5 and so a
    // gap of about 0.3.
    const float unit = float(double(random.NextUInt32()) / 4294967296.0);
    return kMinGap + unit * (kMaxGap - kMinGap);
}

void ClearSpeakerTracks(Chore& chore, const DCArray<LineInfo>& lines) {
    std::vector<int32_t> doomed;
    for (int32_t a = 0; a < chore.GetNumAgents(); ++a) {
        const ChoreAgent* const agent = chore.GetAgent(a);
        if (!agent)
            continue;
        const bool bSpeaker = std::any_of(lines.begin(), lines.end(), [agent](const LineInfo& line) {
            return line.mAgentName.EqualsNoCase(agent->GetAgentName());
        });
        if (!bSpeaker)
            continue;
        for (int32_t r = 0; r < agent->GetNumResources(); ++r) {
            const int32_t index = agent->GetResourceIndex(r);
            if (IsVoiceLine(chore.GetResource(index)))
                doomed.push_back(index);
        }
    }
    // Sorting lets unique drop an index listed by several agents. Going from the highest down
    // keeps the smaller indices valid while resources are removed.
    std::sort(doomed.begin(), doomed.end(), std::greater<int32_t>());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    for (const int32_t index : doomed)
        chore.RemoveResource(index);
}

void PlaceLines(Chore& chore, const DCArray<LineInfo>& lines, Random& random) {
    MetaClassDescription* const voiceLineType = GetMetaClassDescription<LanguageResource>();
    float cursor = 0.0f;
    float previousStart = 0.0f;
    Pauses previous;
    bool bFirst = true;
    for (const LineInfo& line : lines) {
        LanguageResourceProxy* const proxy = line.mpLangResProxy;
        // Skipped lines leave the cursor alone, so the next line is timed from the last one
        // actually placed.
        if (!proxy || !proxy->HasResource())
            continue;
        const String text = LineTextOf(*proxy);
        const Pauses pauses = FindPauses(text, LineSpeakerOf(*proxy));

        // If the previous line started at 1 and lasted 2, the cursor is 3; its trailing 0.5 and a
        // leading 0.2 here give 3.7. With no pauses the start falls between 3.25 and 3.35. The
        // minimum step matters for very short lines: start 1, length 0.005 and zero pauses give
        // 1.011, not 1.005.
        float start;
        if (bFirst)
            start = cursor + pauses.mLeading;
        else if (pauses.mbLeading || previous.mbTrailing)
            start = std::max(cursor + pauses.mLeading + previous.mTrailing, previousStart + kMinStartStep);
        else
            start = cursor + DrawGap(random);

        String name = String::FromInt(proxy->mLangID);
        name += ".";
        name += LanguageResource::kExtension;
        const int32_t index = chore.AddResource(Symbol(name), voiceLineType, 0);
        ChoreResource* const resource = chore.GetResource(index);
        if (!resource)
            continue;
        // Needs the added resource, because the voice's length is read from it.
        const float length = LineLength(*resource, text);
        // Leaves the resource with exactly the one block built below.
        resource->mBlocks.Truncate(0);
        ChoreResource::Block block;
        block.mStartTime = start;
        block.mEndTime = start + length;
        resource->mBlocks.PushBack(block);
        if (ChoreAgent* const agent = chore.GetAgent(chore.AddAgent(line.mAgentName)))
            agent->AddResource(index);

        cursor = start + length;
        previousStart = start;
        previous = pauses;
        bFirst = false;
    }
    chore.SetLength(0.0f);
}

void BindSpeakers(Chore& chore, const DCArray<LineInfo>& lines) {
    for (const LineInfo& line : lines) {
        if (!line.mpLangResProxy)
            continue;
        const String& speaker = LineSpeakerOf(*line.mpLangResProxy);
        if (IsActionActorName(speaker))
            continue;
        // When several speakers share an agent, the last record wins and each change of actor is
        // reported.
        ChoreAgent* const agent = chore.GetAgent(chore.GetAgentIndex(Symbol(line.mAgentName)));
        if (!agent)
            continue;
        String& actor = agent->mAABinding.mActorName;
        if (!actor.empty() && actor != speaker)
            DialogSystemReport("Chore agent %s played actor %s; it now plays %s", agent->GetAgentName().c_str(),
                               actor.c_str(), speaker.c_str());
        actor = speaker;
    }
}

} // namespace DialogExchangeChore
