/*
 * Reads an acting command token by token through a table-driven state machine and gathers the
 * result in a Context. GetActingCommandGrammar builds the shared machine on first use; Begin ties
 * it to a Context and loads the cast, each Feed classifies a token, follows the matching
 * transition and runs the entered state's action, and End lets both go. The actions write the
 * context's actor, kind, command and named parameters. Classification reads that context back,
 * since palette classes are looked up in the guides of the actor found so far, so the order of
 * tokens matters.
 */
#include "GameEngine/acting/ActingCommandGrammar.h"

#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/acting/StyleGuideMapper.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/scene/Agent.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

using Context = ActingCommandSequence::Context;

namespace {

// The length check comes first because the loop indexes text up to the prefix's length. An empty
// prefix matches any text.
bool BeginsWithNoCase(const String& text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (FoldAscii(uint8_t(text[i])) != FoldAscii(uint8_t(prefix[i])))
            return false;
    return true;
}

// Equal sizes turn the prefix test into a whole-word test: "Looking" is the word "looking" but not
// the word "look".
bool IsWord(const String& text, std::string_view word) {
    return text.size() == word.size() && BeginsWithNoCase(text, word);
}

// Unlike BeginsWithNoCase this minds case, so "Intensity_3" begins with "Intensity" and
// "intensity_3" does not.
bool BeginsWith(const String& text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::string_view(text.data(), prefix.size()) == prefix;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Assigns by key, so a later token that sets the same parameter replaces the earlier value.
void SetParameter(Context& context, const char* key, const String& value) {
    context.mParameters[String(key)] = value;
}

// ---- Entry actions ----------------------------------------------------------

void EnterActor(const String& token, Context& context, ActingCast&) {
    // The upper-case form is what later palette class lookups, the guide cache and the style name
    // see, whatever case the token had.
    context.mActor = token;
    context.mActor.ToUpper();
}
void EnterLook(const String&, Context& context, ActingCast&) { context.mKind = Context::eKindLook; }
void EnterAct(const String&, Context& context, ActingCast&) { context.mKind = Context::eKindAct; }
// Sets the command and leaves the kind alone, while EnterLook and EnterAct do the reverse. That is
// how "stop look" ends with both: eCommandStop from the first token and eKindLook from the second.
void EnterStop(const String&, Context& context, ActingCast&) { context.mCommand = Context::eCommandStop; }
void EnterPause(const String&, Context& context, ActingCast&) { context.mCommand = Context::eCommandPause; }
void EnterSilent(const String&, Context& context, ActingCast&) { context.mCommand = Context::eCommandSilent; }
void EnterAlias(const String&, Context& context, ActingCast&) { context.mCommand = Context::eCommandAlias; }

void EnterNatLangMod(const String& token, Context& context, ActingCast&) {
    String modifier(token);
    SetParameter(context, "natlangmod", modifier.ToLower());
}

// A palette class, possibly of the body ("body-angry"): the style name is the
// actor's, with "-body" for body classes, when the actor's guide has the class.
void EnterPaletteClass(const String& token, Context& context, ActingCast& cast) {
    // Naming a palette class implies acting, so the command needs no "act" before it.
    context.mKind = Context::eKindAct;
    if (BeginsWith(token, "Intensity"))
        return;
    // For "body-angry" the five characters of "body-" are cut and "angry" is sought in the actor's
    // body guide; "palclass" still gets the whole token. With actor BOB the style name is
    // "BOB-body" when the class is found, and empty when it is not.
    const bool bBody = BeginsWithNoCase(token, "body-");
    const String word = bBody ? token.substr(5) : token;
    const bool bFound = cast.HasPaletteClass(context.mActor, bBody, word);
    SetParameter(context, "palclass", token);
    SetParameter(context, "stylename", bFound ? context.mActor + (bBody ? "-body" : "") : String());
}

// "Intensity" and one separator lead the value ("Intensity_3").
void EnterIntensity(const String& token, Context& context, ActingCast&) {
    // "Intensity" has 9 letters and the separator is the tenth character, so the value starts at
    // index 10: "Intensity_3" gives "3". "Intensity" and "Intensity_" have nothing there and give
    // an empty value.
    constexpr size_t kValueStart = 10;
    context.mKind = Context::eKindAct;
    if (BeginsWith(token, "Intensity"))
        SetParameter(context, "intensity", token.size() > kValueStart ? token.substr(kValueStart) : String());
}

void EnterLookTarget(const String& token, Context& context, ActingCast& cast) {
    // An actor is stored in upper case, matching EnterActor; an agent or other target keeps the
    // case it was written in.
    String target(token);
    if (cast.IsActorName(token))
        target.ToUpper();
    SetParameter(context, "looktarget", target);
}

void EnterPauseTime(const String& token, Context& context, ActingCast&) {
    SetParameter(context, "pausetime", token);
}

void EnterImmediately(const String&, Context& context, ActingCast&) {
    // The one word stands for a pause of zero, so it leaves the same command and parameter as
    // PAUSE followed by "0".
    context.mCommand = Context::eCommandPause;
    SetParameter(context, "pausetime", String("0"));
}

void EnterLineLength(const String& token, Context& context, ActingCast&) {
    SetParameter(context, "linelength", token);
}

void EnterAliasID(const String& token, Context& context, ActingCast&) { SetParameter(context, "aliasid", token); }

void BuildGrammar(ActingCommandGrammar& grammar) {
    using C = ActingTokenClass;
    // An accepting state is one where the command may end. "look" can stand alone, but "act" or
    // "very" still needs what it introduces, so ACT and NATLANGMOD do not accept. STOPLOOK and
    // STOPACT reuse the plain actions because STOP has already set the command.
    const struct {
        const char* name;
        bool bAccepting;
        ActingCommandGrammar::Action action;
    } states[] = {
        {"START", false, nullptr},
        {"ACTOR", false, EnterActor},
        {"LOOK", true, EnterLook},
        {"ACT", false, EnterAct},
        {"STOP", true, EnterStop},
        {"PAUSE", true, EnterPause},
        {"SILENT", true, EnterSilent},
        {"STOPLOOK", true, EnterLook},
        {"STOPACT", true, EnterAct},
        {"LOOKPREPOSITION", false, nullptr},
        {"NATLANGMOD", false, EnterNatLangMod},
        {"PALCLASS", true, EnterPaletteClass},
        {"INTENSITY", true, EnterIntensity},
        {"LOOKTARGET", true, EnterLookTarget},
        {"MODPALCLASS", true, EnterPaletteClass},
        {"PAUSETIME", true, EnterPauseTime},
        {"IMMEDIATELY", true, EnterImmediately},
        {"LINELENGTH", true, EnterLineLength},
        {"ALIAS", false, EnterAlias},
        {"ALIASID", true, EnterAliasID},
    };
    // States go in before transitions, since AddTransition drops a transition whose source or
    // target is not there yet.
    for (const auto& state : states)
        grammar.AddState(state.name, state.bAccepting, state.action);

    // With an agent named "door", "stop looking at door" runs START, STOP, STOPLOOK,
    // LOOKPREPOSITION, LOOKTARGET and yields the stop command, the look kind and looktarget
    // "door". States with no row as a source, such as PALCLASS and LOOKTARGET, take no further
    // token.
    const struct {
        const char* from;
        C tokenClass;
        const char* to;
    } transitions[] = {
        {"START", C::eActor, "ACTOR"},
        {"START", C::eLook, "LOOK"},
        {"START", C::eAct, "ACT"},
        {"START", C::ePalClass, "PALCLASS"},
        {"START", C::eIntensity, "INTENSITY"},
        {"START", C::eStop, "STOP"},
        {"START", C::eNatLangMod, "NATLANGMOD"},
        {"START", C::ePause, "PAUSE"},
        {"START", C::eImmediately, "IMMEDIATELY"},
        {"START", C::eSilent, "SILENT"},
        {"START", C::eAlias, "ALIAS"},
        {"ACTOR", C::eLook, "LOOK"},
        {"ACTOR", C::eAct, "ACT"},
        {"ACTOR", C::ePalClass, "PALCLASS"},
        {"ACTOR", C::eIntensity, "INTENSITY"},
        {"ACTOR", C::eStop, "STOP"},
        {"ACTOR", C::eNatLangMod, "NATLANGMOD"},
        {"LOOK", C::ePreposition, "LOOKPREPOSITION"},
        {"LOOK", C::eAgent, "LOOKTARGET"},
        {"LOOK", C::eActor, "LOOKTARGET"},
        {"LOOK", C::eCam, "LOOKTARGET"},
        {"LOOK", C::eStop, "STOPLOOK"},
        {"ACT", C::eNatLangMod, "NATLANGMOD"},
        {"ACT", C::ePalClass, "PALCLASS"},
        {"ACT", C::eIntensity, "INTENSITY"},
        {"STOP", C::eLook, "STOPLOOK"},
        {"STOP", C::eAct, "STOPACT"},
        {"STOP", C::ePalClass, "PALCLASS"},
        {"STOP", C::eIntensity, "INTENSITY"},
        {"STOP", C::eNatLangMod, "NATLANGMOD"},
        {"STOPLOOK", C::ePreposition, "LOOKPREPOSITION"},
        {"STOPLOOK", C::eAgent, "LOOKTARGET"},
        {"STOPLOOK", C::eActor, "LOOKTARGET"},
        {"STOPLOOK", C::eCam, "LOOKTARGET"},
        {"STOPACT", C::eNatLangMod, "NATLANGMOD"},
        {"STOPACT", C::ePalClass, "PALCLASS"},
        {"STOPACT", C::eIntensity, "INTENSITY"},
        {"LOOKPREPOSITION", C::eAgent, "LOOKTARGET"},
        {"LOOKPREPOSITION", C::eActor, "LOOKTARGET"},
        {"LOOKPREPOSITION", C::eCam, "LOOKTARGET"},
        {"NATLANGMOD", C::ePalClass, "MODPALCLASS"},
        {"PAUSE", C::eFloat, "PAUSETIME"},
        {"SILENT", C::eFloat, "LINELENGTH"},
        {"ALIAS", C::eFloat, "ALIASID"},
    };
    for (const auto& transition : transitions)
        grammar.AddTransition(transition.from, transition.tokenClass, transition.to);
}

} // namespace

// Matches the exact lower-case name of a class. ClassifyActingToken falls back on it, and it is
// the way "pause", "immediately", "alias" and "cam" get their classes there; "Pause" matches
// nothing and gives eOther.
ActingTokenClass ActingTokenClassNamed(const String& name) {
    using C = ActingTokenClass;
    static constexpr struct {
        std::string_view name;
        C tokenClass;
    } kNames[] = {
        {"actor", C::eActor},
        {"agent", C::eAgent},
        {"look", C::eLook},
        {"act", C::eAct},
        {"stop", C::eStop},
        {"silent", C::eSilent},
        {"natlangmod", C::eNatLangMod},
        {"preposition", C::ePreposition},
        {"float", C::eFloat},
        {"intensity", C::eIntensity},
        {"palclass", C::ePalClass},
        {"pause", C::ePause},
        {"immediately", C::eImmediately},
        {"alias", C::eAlias},
        {"cam", C::eCam},
    };
    for (const auto& entry : kNames)
        if (std::string_view(name.data(), name.size()) == entry.name)
            return entry.tokenClass;
    return C::eOther;
}

// Reads the number a text begins with and ignores what follows it: "1.5abc" gives 1.5. On false,
// out is left untouched.
bool ReadLeadingDecimal(const String& text, double& out) {
    size_t end = 0;
    const size_t size = text.size();
    const bool bNegative = end < size && text[end] == '-';
    if (end < size && (text[end] == '-' || text[end] == '+'))
        ++end;
    const size_t digitsStart = end;
    size_t digits = 0;
    for (; end < size && IsDigit(text[end]); ++end)
        ++digits;
    if (end < size && text[end] == '.')
        for (++end; end < size && IsDigit(text[end]); ++end)
            ++digits;
    // Counts digits on both sides of the point, so "5." and ".5" are numbers while "", "-" and "."
    // are not.
    if (digits == 0)
        return false;
    size_t numberEnd = end;
    // The exponent counts only when it has a digit: "2e3" reads as 2000, but "2em" stops before
    // the "e" and reads as 2.
    if (end < size && (text[end] == 'e' || text[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < size && (text[exponent] == '-' || text[exponent] == '+'))
            ++exponent;
        if (exponent < size && IsDigit(text[exponent])) {
            while (exponent < size && IsDigit(text[exponent]))
                ++exponent;
            numberEnd = exponent;
        }
    }
    double value = 0.0;
    // The read starts after the sign because from_chars refuses a leading "+". The sign is put
    // back at the end: "-1.5" is read as 1.5, then negated.
    const char* const first = text.data() + digitsStart;
    const std::from_chars_result read = std::from_chars(first, text.data() + numberEnd, value);
    // Out of range: the read saturates, as the C library's does.
    if (read.ec == std::errc::result_out_of_range)
        value = HUGE_VAL;
    out = bNegative ? -value : value;
    return true;
}

ActingTokenClass ActingTokenClassOfLead(const String& text) {
    using C = ActingTokenClass;
    if (BeginsWith(text, "LookAt"))
        return C::eLook;
    double number = 0.0;
    // A value within 0.000001 of zero is not taken as a number here, so "0" falls through to
    // eOther. ClassifyActingToken tests the plain spellings of zero itself before calling this.
    if (ReadLeadingDecimal(text, number) && std::fabs(number) > 0.000001)
        return C::eFloat;
    if (BeginsWith(text, "Intensity"))
        return C::eIntensity;
    return C::eOther;
}

// The first match wins, so the order is the rule: an actor or agent whose name is also a keyword,
// such as "Look", is taken as the name. Feed relies on getting one class per token.
ActingTokenClass ClassifyActingToken(const String& token, const Context& context, ActingCast& cast) {
    using C = ActingTokenClass;
    if (cast.IsActorName(token))
        return C::eActor;
    if (Agent::FindAgent(Symbol(token)))
        return C::eAgent;
    if (IsWord(token, "look") || IsWord(token, "looking"))
        return C::eLook;
    if (IsWord(token, "act") || IsWord(token, "acting"))
        return C::eAct;
    if (IsWord(token, "stop"))
        return C::eStop;
    if (IsWord(token, "s"))
        return C::eSilent;
    if (IsWord(token, "slightly") || IsWord(token, "very"))
        return C::eNatLangMod;
    for (const std::string_view preposition : {"at", "towards", "in", "on"})
        if (IsWord(token, preposition))
            return C::ePreposition;
    // ActingTokenClassOfLead turns zeros away, so these spellings are caught first; without them
    // "pause 0" would not reach PAUSETIME.
    if (token == "0" || token == ".0" || token == "0.0")
        return C::eFloat;
    if (const C lead = ActingTokenClassOfLead(token); lead != C::eOther)
        return lead;
    // Palette classes belong to an actor's guides, so none can be looked up before the context has
    // an actor. A dash selects the body guide and the part after it is the class: "body-angry"
    // looks up "angry".
    if (!context.mActor.empty()) {
        const size_t dash = token.find('-');
        const bool bBody = dash != String::npos;
        if (cast.HasPaletteClass(context.mActor, bBody, bBody ? token.substr(dash + 1) : token))
            return C::ePalClass;
    }
    return ActingTokenClassNamed(token);
}

// ---- The cast of one command -----------------------------------------------------

void ActingCast::Begin() {
    // The map is fetched once per command and may be null, so the methods below test mpMap before
    // using it.
    mhMap = AgentMap::GetProjectAgentMap();
    mpMap = mhMap.Get();
}

void ActingCast::End() {
    // The guides are emptied here and not in Begin, so each Begin needs its End; otherwise the
    // next command would go on using the guides found for the last one.
    mGuides.clear();
    mpMap = nullptr;
    mhMap = Handle<AgentMap>();
}

bool ActingCast::IsActorName(const String& name) const {
    // When the service exists its answer is final, and the agent map is asked only in its absence.
    if (ActorAgentService* const dialogs = Service<ActorAgentService>::Get())
        return dialogs->IsActorName(name);
    return mpMap && mpMap->HasEntries() && !mpMap->ActorToAgent(name).empty();
}

bool ActingCast::HasPaletteClass(const String& actor, bool bBody, const String& word) {
    const StyleGuide* const guide = FindGuide(actor, bBody);
    return guide && guide->FindPaletteClass(word);
}

// The length of the longest actor, agent or palette class name a token could match, so a longer
// text can be ruled out as a name without a lookup. Palette classes, with their alternate names,
// count only when an actor is given, from both the base and the body guide.
size_t ActingCast::GetLongestName(const String& actor) {
    size_t longest = 0;
    if (ActorAgentService* const dialogs = Service<ActorAgentService>::Get())
        longest = dialogs->GetLongestActorName();
    else if (mpMap && mpMap->HasEntries())
        longest = mpMap->GetLongestActorName();
    longest = std::max(longest, Agent::GetLongestName());
    for (const bool bBody : {false, true}) {
        const StyleGuide* const guide = actor.empty() ? nullptr : FindGuide(actor, bBody);
        if (!guide)
            continue;
        for (const std::unique_ptr<ActingPaletteClass>& paletteClass : guide->GetPaletteClasses()) {
            longest = std::max(longest, paletteClass->mName.size());
            for (const String& alternate : paletteClass->GetAlternateNames())
                longest = std::max(longest, alternate.size());
        }
    }
    return longest;
}

const StyleGuide* ActingCast::FindGuide(const String& actor, bool bBody) {
    if (!mpMap)
        return nullptr;
    const Guide* found = nullptr;
    // The cache is keyed by the actor as spelled and by body or base, so one actor can hold two
    // entries.
    for (const Guide& guide : mGuides) {
        if (guide.bBody == bBody && guide.actor == actor) {
            found = &guide;
            break;
        }
    }
    if (!found) {
        const String agent = mpMap->ActorToAgent(actor);
        Handle<StyleGuide> guide;
        if (!agent.empty())
            guide = bBody ? mpMap->GetDashedGuide(agent) : mpMap->GetBaseGuide(agent);
        // The project's override map may name another guide; one that
        // loads replaces it.
        const Handle<StyleGuide> mapped = GetStyleGuideOverride(guide);
        if (mapped.Get())
            guide = mapped;
        // An empty result is stored as well, so an actor without a guide is not resolved again for
        // every token of the command.
        mGuides.push_back(Guide{actor, bBody, guide});
        found = &mGuides.back();
    }
    return found->guide.Get();
}

// ---- The grammar ----------------------------------------------------------------

int32_t ActingCommandGrammar::FindState(const char* name) const {
    for (size_t i = 0; i < mStates.size(); ++i)
        if (std::strcmp(mStates[i].name, name) == 0)
            return int32_t(i);
    return -1;
}

void ActingCommandGrammar::AddState(const char* name, bool bAccepting, Action action) {
    // The first definition of a name stands. States are only appended, so the indices that
    // transitions keep as targets stay valid. The name is kept as a pointer and must outlive the
    // grammar, as the literals in BuildGrammar do.
    if (FindState(name) < 0)
        mStates.push_back(State{name, bAccepting, action, {}});
}

void ActingCommandGrammar::AddTransition(const char* from, ActingTokenClass tokenClass, const char* to) {
    const int32_t source = FindState(from);
    const int32_t target = FindState(to);
    if (source < 0 || target < 0)
        return;
    std::vector<Transition>& transitions = mStates[size_t(source)].transitions;
    // A state holds at most one transition per class, so adding the same pair again redirects it.
    // This keeps Feed's choice independent of the order of transitions.
    for (Transition& transition : transitions)
        if (transition.tokenClass == tokenClass) {
            transition.target = target;
            return;
        }
    transitions.push_back(Transition{tokenClass, target});
}

void ActingCommandGrammar::Begin(Context& context) {
    // Only the pointer is kept: the context must live until End, and the caller reads the results
    // from it.
    mpContext = &context;
    mCast.Begin();
    mCurrent = FindState("START");
    mbAccepting = mCurrent >= 0 && mStates[size_t(mCurrent)].bAccepting;
}

void ActingCommandGrammar::End() {
    // The current state and the accepting flag are left as they were; Feed refuses tokens from
    // here until the next Begin, because the context is gone.
    mCast.End();
    mpContext = nullptr;
}

const char* ActingCommandGrammar::GetCurrentStateName() const {
    return mCurrent >= 0 ? mStates[size_t(mCurrent)].name : "";
}

bool ActingCommandGrammar::Feed(const String& token) {
    if (mCurrent < 0 || !mpContext)
        return false;
    // Classified before the move, against the context as the earlier tokens left it; the new
    // state's action then changes it for the next token.
    const ActingTokenClass tokenClass = ClassifyActingToken(token, *mpContext, mCast);
    for (const Transition& transition : mStates[size_t(mCurrent)].transitions) {
        if (transition.tokenClass != tokenClass)
            continue;
        mCurrent = transition.target;
        const State& state = mStates[size_t(mCurrent)];
        mbAccepting = state.bAccepting;
        if (state.action)
            state.action(token, *mpContext, mCast);
        return true;
    }
    // A refused token changes neither the state, the accepting flag nor the context, so what was
    // read before it still stands.
    return false;
}

// Asks whether a class could come next without moving the machine or running an action.
bool ActingCommandGrammar::Takes(ActingTokenClass tokenClass) const {
    if (mCurrent < 0)
        return false;
    for (const Transition& transition : mStates[size_t(mCurrent)].transitions)
        if (transition.tokenClass == tokenClass)
            return true;
    return false;
}

size_t ActingCommandGrammar::GetLongestName() {
    // Outside a command there is no cast to measure, and SIZE_MAX makes no text count as too long.
    return mpContext ? mCast.GetLongestName(mpContext->mActor) : SIZE_MAX;
}

// Too long for any name, such a text is no actor or agent, and its class is
// its lead's, else a palette class of the body named after the dash, else
// none (a whole text that long names no palette class).
bool ActingCommandGrammar::TakesLongText(ActingTokenClass lead, const String* afterDash) {
    if (!mpContext)
        return false;
    if (lead != ActingTokenClass::eOther)
        return Takes(lead);
    // The dash matters because GetLongestName measures class names without a body prefix. If the
    // longest name has 9 letters, "body-angry" with 10 is longer, yet its "angry" can still be a
    // body class.
    return afterDash && !mpContext->mActor.empty() && Takes(ActingTokenClass::ePalClass) &&
           mCast.HasPaletteClass(mpContext->mActor, true, *afterDash);
}

ActingCommandGrammar& GetActingCommandGrammar() {
    // The one grammar also holds the state of the command being read, so a second Begin before End
    // would take it over from the first. The static flag makes the tables get built once, after
    // the grammar is constructed.
    static ActingCommandGrammar grammar;
    static const bool bBuilt = [] {
        BuildGrammar(grammar);
        return true;
    }();
    (void)bBuilt;
    return grammar;
}
