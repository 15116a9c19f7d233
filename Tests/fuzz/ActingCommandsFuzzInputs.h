#pragma once

// What the acting-command fuzzer does with one input, shared with the test
// that replays its saved inputs. The input holds up to four texts split at
// zero bytes: a dialog line, its speaker, and an opening and a closing
// delimiter. The line's braced commands parse into one context each, in
// text order, the same as each command parsed alone; every parameter reads
// as a number and as text; stop kinds resolve and contexts insert in line
// order. With both delimiters given, the spans found between them lie in
// order inside the line, each from an opening to a closing delimiter.
// ANNA, BORIS and BOB are actors while a check runs.

#include "GameEngine/acting/ActingCommandSequence.h"
#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/containers/DelimitedText.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ActingCommandsFuzz {

using Context = ActingCommandSequence::Context;

class Cast final : public ActorAgentService {
public:
    String ActorToAgentName(const String& actor) override { return IsActorName(actor) ? actor : String(); }
    bool IsActorName(const String& name) override {
        return name.EqualsNoCase(String("ANNA")) || name.EqualsNoCase(String("BORIS")) ||
               name.EqualsNoCase(String("BOB"));
    }
    size_t GetLongestActorName() override { return 5; }
};

inline bool SameContext(const Context& a, const Context& b) {
    if (a.mActor != b.mActor || a.mKind != b.mKind || a.mCommand != b.mCommand || a.mbComplete != b.mbComplete ||
        a.mParameters.size() != b.mParameters.size())
        return false;
    for (const auto& [key, value] : a.mParameters) {
        String other;
        if (!b.GetString(key, other) || other != value)
            return false;
    }
    return true;
}

inline bool EqualsNoCaseAt(const std::string& text, size_t pos, const std::string& word) {
    if (pos > text.size() || word.size() > text.size() - pos)
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(uint8_t(text[pos + i])) != std::tolower(uint8_t(word[i])))
            return false;
    return true;
}

// The spans' rule for one pair of delimiters.
inline bool SpansKeepTheRules(const std::string& line, const std::string& open, const std::string& close) {
    DCArray<Range> ranges;
    if (!FindDelimitedRanges(String(line.c_str(), line.size()), ranges, open.c_str(), close.c_str()))
        return false;
    int64_t previousEnd = -1;
    for (const Range& span : ranges) {
        if (span.min <= previousEnd || span.max < span.min || size_t(span.max) >= line.size() ||
            !EqualsNoCaseAt(line, size_t(span.min), open) ||
            int64_t(span.max) + 1 - int64_t(close.size()) <= span.min ||
            !EqualsNoCaseAt(line, size_t(span.max) + 1 - close.size(), close))
            return false;
        previousEnd = span.max;
    }
    DCArray<String> inner;
    return ExtractDelimitedTexts(String(line.c_str(), line.size()), inner, open.c_str(), close.c_str()) &&
           inner.GetSize() == ranges.GetSize();
}

// False when a parse breaks the rules above.
inline bool ReadActingCommandsInput(const uint8_t* data, size_t size) {
    std::vector<std::string> texts;
    const uint8_t* const end = data + size;
    for (const uint8_t* at = data; texts.size() < 4;) {
        const uint8_t* const zero = std::find(at, end, uint8_t(0));
        texts.emplace_back(reinterpret_cast<const char*>(at), size_t(zero - at));
        if (zero == end)
            break;
        at = zero + 1;
    }
    texts.resize(4);
    const std::string& line = texts[0];
    const String speaker(texts[1].c_str(), texts[1].size());

    Cast cast;
    const ScopedService<ActorAgentService> installed(cast);
    ActingCommandSequence sequence;
    sequence.ParseLine(String(line.c_str(), line.size()), speaker);

    DCArray<String> commands;
    DCArray<Range> spans;
    ExtractDelimitedTexts(String(line.c_str(), line.size()), commands, "{", "}", &spans);
    if (sequence.mContexts.GetSize() != commands.GetSize())
        return false;
    float previous = 0.0f;
    for (int32_t i = 0; i < commands.GetSize(); ++i) {
        const Context& context = sequence.mContexts[i];
        String command = commands[i];
        if (!SameContext(context, Context(command.Trim(), speaker)))
            return false;
        if (!(context.mLinePosition >= previous && context.mLinePosition < 1.0f))
            return false;
        previous = context.mLinePosition;
        for (const auto& [key, value] : context.mParameters) {
            float number = 0.0f;
            int32_t whole = 0;
            uint32_t count = 0;
            String text;
            if (!context.GetFloat(key, number) || !context.GetInt(key, whole) || !context.GetUInt(key, count) ||
                !context.GetString(key, text) || text != value)
                return false;
        }
    }

    DCArray<Context> all;
    sequence.Select(ActingCommandSequence::Filter(), all);
    if (all.GetSize() != sequence.mContexts.GetSize())
        return false;
    sequence.ResolveStopKinds();
    for (const Context& context : all) {
        if (!sequence.InsertByLinePosition(context))
            return false;
    }
    for (int32_t i = 1; i < sequence.mContexts.GetSize(); ++i)
        if (sequence.mContexts[i].mLinePosition < sequence.mContexts[i - 1].mLinePosition)
            return false;

    return texts[2].empty() || texts[3].empty() || SpansKeepTheRules(line, texts[2], texts[3]);
}

inline std::vector<uint8_t> Input(const std::vector<std::string>& texts) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i)
            bytes.push_back(0);
        bytes.insert(bytes.end(), texts[i].begin(), texts[i].end());
    }
    return bytes;
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    return {
        Input({"{look at ANNA} Hello there."}),
        Input({"Well {BORIS act very angry} I never {pause 1.5} said {stop act}.", "BORIS"}),
        Input({"{s 3.5}{alias 3}{immediately}{BORIS Intensity_3}", "BOB"}),
        Input({"{BORIS stop look at ANNA} {bob looking towards anna} {body-slouch}", "ANNA"}),
        Input({"[sighs] {pause} <b>what</b> {{nested}} {open", "", "[", "]"}),
        Input({"<<a>>b>> <<c>", "", "<<", ">>"}),
        Input({"xAxax", "", "xa", "ax"}),
    };
}

} // namespace ActingCommandsFuzz
