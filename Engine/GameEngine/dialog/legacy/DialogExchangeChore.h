#pragma once

// The passes that rebuild an exchange's chore from its lines for automatic
// acting. Each line gives one record: the agent that speaks it, the style
// guide found for its speaker and its language proxy. The records point at
// what the exchange owns; copies share those pointers.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

class Chore;
class LanguageResourceProxy;
class Random;
class StyleGuideRef;

struct DialogExchangeLineInfo {
    String mAgentName;
    const StyleGuideRef* mpStyleGuide = nullptr;
    LanguageResourceProxy* mpLangResProxy = nullptr;
};

ENGINE_TYPE_NAME(DialogExchangeLineInfo, "struct DialogExchange::LineInfo");

// Never stored: no members.
template <>
struct MetaClassBuilder<DialogExchangeLineInfo> {
    static void Build(MetaClassDescription&) {}
};

namespace DialogExchangeChore {

using LineInfo = DialogExchangeLineInfo;

// A line's next start after the previous line's: at least this much later
// when pauses place it.
constexpr float kMinStartStep = 0.011f;
// Lines without pauses between them are this far apart, drawn uniformly.
constexpr float kMinGap = 0.25f;
constexpr float kMaxGap = 0.35f;
// A pause at most this far into its line leads the line.
constexpr float kLeadingPauseEpsilon = 1e-6f;

// Every chore agent named (letter case aside) as a record's agent loses
// its voice-line resources.
void ClearSpeakerTracks(Chore& chore, const DCArray<LineInfo>& lines);

// Times the lines one after another. Each line with an entry in the current
// language database gets a voice-line resource ("<id>.langres") on its
// agent (made when missing) with one block from its start to its end. A
// line lasts as long as its voice; a line without one as long as a timed
// text of its words would show. Pause commands ({pause}) at the line's
// start delay it, those further in delay the next line; otherwise a gap is
// drawn from `random`. The chore's length then follows its resources.
void PlaceLines(Chore& chore, const DCArray<LineInfo>& lines, Random& random);

// The agents of the records take the speakers as their actors; an agent
// that named another actor before is reported. Records whose agent the
// chore does not have are passed over.
void BindSpeakers(Chore& chore, const DCArray<LineInfo>& lines);

// The gap between two lines for one draw of the generator.
float DrawGap(Random& random);

} // namespace DialogExchangeChore
