#include "GameEngine/acting/ActingCommandSequence.h"

#include "GameEngine/acting/ActingCommandGrammar.h"
#include "GameEngine/containers/DelimitedText.h"
#include "GameEngine/core/TextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

using Context = ActingCommandSequence::Context;

namespace {

bool IsSeparator(char c) { return c == ',' || c == ' '; }

// A word, or words, waiting for later words: the text from `start` in the
// joined words, with its first dash at `dash` there (npos without one).
struct Waiting {
    size_t start;
    size_t dash;
    ActingTokenClass lead;
};

const String* FindParameter(const Context& context, const String& key) {
    const auto it = context.mParameters.find(key);
    return it == context.mParameters.end() ? nullptr : &it->second;
}

} // namespace

// Words are fed one by one. A word the grammar does not take waits; each
// later word is first tried alone, then appended to every waiting text in
// turn, so a name of several words ("Mister Smith") is taken once its words
// read so far form a known token.
//
// Nothing is taken while texts wait, so the grammar stays in the state that
// refused them. A waiting text longer than every name (GetLongestName) can
// then only be taken by its lead's class or by a body palette class named
// after its first dash, which TakesLongText answers without building it; it
// is let go once nothing can take it, and of such texts that answer alike
// for every later word only the oldest, tried first, is kept. So a line of
// words that never fit costs time near its length.
bool Context::Parse(const String& text, const String& defaultActor) {
    mActor = defaultActor;
    ActingCommandGrammar& grammar = GetActingCommandGrammar();
    grammar.Begin(*this);
    // The waiting texts are tails of `joined`: the words read since the
    // oldest of them, one space apart.
    std::vector<Waiting> pending;
    String joined;
    size_t longest = 0;
    bool bLongestKnown = false;
    const size_t size = text.size();
    size_t pos = 0;
    while (pos < size) {
        if (IsSeparator(text[pos])) {
            ++pos;
            continue;
        }
        size_t end = pos + 1;
        while (end < size && !IsSeparator(text[end]))
            ++end;
        const String token(text, pos, end - pos);
        pos = end;
        if (grammar.Feed(token)) {
            pending.clear();
            bLongestKnown = false;
            continue;
        }
        if (pending.empty())
            joined.clear();
        else if (!bLongestKnown) {
            longest = grammar.GetLongestName();
            bLongestKnown = true;
        }
        const size_t before = joined.size();
        if (!joined.empty())
            joined += ' ';
        const size_t start = joined.size();
        joined += token;
        const size_t tokenDash = token.find('-');
        const size_t dash = tokenDash == String::npos ? String::npos : start + tokenDash;
        bool bTaken = false;
        size_t kept = 0;
        bool bDashlessKept = false;
        size_t keptDash = String::npos;
        for (size_t i = 0; !bTaken && i < pending.size(); ++i) {
            Waiting waiting = pending[i];
            if (waiting.dash == String::npos)
                waiting.dash = dash;
            if (before - waiting.start <= longest) {
                bTaken = grammar.Feed(String(joined, waiting.start, String::npos));
            } else if (waiting.lead != ActingTokenClass::eOther) {
                if (!grammar.TakesLongText(waiting.lead, nullptr))
                    continue;
                bTaken = grammar.Feed(String(joined, waiting.start, String::npos));
            } else {
                const bool bDash = waiting.dash != String::npos;
                if (bDash ? waiting.dash == keptDash : bDashlessKept)
                    continue;
                if (bDash && joined.size() - waiting.dash - 1 > longest)
                    continue;
                bDashlessKept = bDashlessKept || !bDash;
                keptDash = bDash ? waiting.dash : keptDash;
                const String afterDash = bDash ? String(joined, waiting.dash + 1, String::npos) : String();
                if (grammar.TakesLongText(ActingTokenClass::eOther, bDash ? &afterDash : nullptr))
                    bTaken = grammar.Feed(String(joined, waiting.start, String::npos));
            }
            pending[kept++] = waiting;
        }
        if (bTaken) {
            pending.clear();
            bLongestKnown = false;
        } else {
            pending.resize(kept);
            pending.push_back(Waiting{start, dash, ActingTokenClassOfLead(token)});
        }
    }
    mbComplete = grammar.IsAccepting();
    grammar.End();
    return mbComplete;
}

bool Context::GetString(const String& key, String& out) const {
    const String* const value = FindParameter(*this, key);
    if (!value)
        return false;
    out = *value;
    return true;
}

bool Context::GetFloat(const String& key, float& out) const {
    const String* const text = FindParameter(*this, key);
    if (!text)
        return false;
    double value = 0.0;
    out = ReadLeadingDecimal(*text, value) ? float(value) : 0.0f;
    return true;
}

bool Context::GetInt(const String& key, int32_t& out) const {
    const String* const text = FindParameter(*this, key);
    if (!text)
        return false;
    const int64_t value = ParseInt64(text->c_str(), 10);
    out = value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : int32_t(value);
    return true;
}

bool Context::GetUInt(const String& key, uint32_t& out) const {
    const String* const text = FindParameter(*this, key);
    if (!text)
        return false;
    const uint64_t value = ParseUInt64(text->c_str(), 10);
    out = value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
    return true;
}

bool Context::ParametersMatch(const Context& other) const {
    for (const auto& [key, value] : mParameters) {
        const String* const otherValue = FindParameter(other, key);
        if (!otherValue || *otherValue != value)
            return false;
    }
    return true;
}

bool Context::Matches(const Context& other) const {
    if (!mActor.EqualsNoCase(other.mActor))
        return false;
    switch (mCommand) {
    case eCommandPlain:
        return other.mCommand == eCommandStop && (other.mKind == eKindNotSaid || other.mKind == mKind) &&
               other.ParametersMatch(*this);
    case eCommandStop:
        return other.mCommand == eCommandPlain && (mKind == eKindNotSaid || mKind == other.mKind) &&
               ParametersMatch(other);
    default:
        return true;
    }
}

// ---- Sequences -------------------------------------------------------------------

void ActingCommandSequence::ParseLine(const String& line, const String& speaker) {
    mContexts.Truncate(0);
    DCArray<String> texts;
    DCArray<Range> spans;
    ExtractDelimitedTexts(line, texts, "{", "}", &spans);
    for (int32_t i = 0; i < texts.GetSize(); ++i) {
        Context* const context = mContexts.AddElement();
        if (!context)
            return;
        context->Parse(texts[i].Trim(), speaker);
        context->mLinePosition = float(spans[i].min) / float(line.size());
    }
}

void ActingCommandSequence::Select(const Filter& filter, DCArray<Context>& out) const {
    for (const Context& context : mContexts) {
        if (filter.kind && context.mKind != *filter.kind)
            continue;
        if (filter.command && context.mCommand != *filter.command)
            continue;
        if (filter.actor && !context.mActor.EqualsNoCase(*filter.actor))
            continue;
        if (!out.PushBack(context))
            return;
    }
}

bool ActingCommandSequence::InsertByLinePosition(const Context& context) {
    int32_t at = 0;
    while (at < mContexts.GetSize() && mContexts[at].mLinePosition <= context.mLinePosition)
        ++at;
    if (!mContexts.PushBack(context))
        return false;
    for (int32_t i = mContexts.GetSize() - 1; i > at; --i)
        std::swap(mContexts[i], mContexts[i - 1]);
    return true;
}

void ActingCommandSequence::ResolveStopKinds() {
    for (int32_t i = 0; i < mContexts.GetSize(); ++i) {
        Context& stop = mContexts[i];
        if (stop.mCommand != Context::eCommandStop || stop.mKind != Context::eKindNotSaid)
            continue;
        for (int32_t j = i - 1; j >= 0; --j) {
            if (stop.Matches(mContexts[j])) {
                stop.mKind = mContexts[j].mKind;
                break;
            }
        }
    }
}
