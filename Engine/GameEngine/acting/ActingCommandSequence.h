#pragma once

// The acting commands of one dialog line. Writers embed them in the text
// between "{" and "}" ({look at ANNA}, {pause 1.5}, {s 2}); each parses into a
// Context: its actor, whether it looks or acts, what it commands and its named
// parameters. A sequence keeps a line's contexts in text order.
//
// Parsing uses the one acting-command grammar of the program: main thread
// only, never re-entered.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"

#include <cstdint>
#include <optional>

class ActingCommandSequence {
public:
    class Context {
    public:
        enum Kind : int32_t { eKindAct = 0, eKindLook = 1, eKindNotSaid = 3 };
        enum Command : int32_t {
            eCommandPlain = 0,
            eCommandStop = 1,
            eCommandPause = 2,
            eCommandSilent = 3,
            eCommandAlias = 4,
        };

        Context() = default;
        Context(const String& text, const String& defaultActor) { Parse(text, defaultActor); }

        // Fills the context from one command's text (without its braces);
        // the actor starts as the default one. Returns and keeps whether the
        // grammar accepted the whole text. Fields set before a word that did
        // not fit stay set.
        bool Parse(const String& text, const String& defaultActor);

        // A parameter read as a number: its longest decimal prefix (0 when it
        // has none); integers saturate at their type's range. False, leaving
        // the output unchanged, when the key is absent.
        bool GetFloat(const String& key, float& out) const;
        bool GetInt(const String& key, int32_t& out) const;
        bool GetUInt(const String& key, uint32_t& out) const;
        bool GetString(const String& key, String& out) const;

        // Whether one of the two is a look or act command and the other the
        // stop command that ends it (same actor ignoring case; the stop's kind
        // not said or the same; the stop's parameters all in the command's).
        // A pause, silent-line or alias context matches any context of its
        // actor.
        bool Matches(const Context& other) const;
        // Every parameter of this context is in the other's with the same
        // bytes; the other may hold more.
        bool ParametersMatch(const Context& other) const;

        Map<String, String> mParameters;
        String mActor;
        int32_t mKind = eKindNotSaid;
        int32_t mCommand = eCommandPlain;
        bool mbComplete = false;
        // The offset of the command's "{" over the length of its line.
        float mLinePosition = 0.0f;
    };

    // Which contexts a Select keeps; an unset field keeps all.
    struct Filter {
        std::optional<int32_t> kind;
        std::optional<int32_t> command;
        std::optional<String> actor;   // compared ignoring case
    };

    // Replaces the contexts with those of every braced command of the line,
    // trimmed and parsed with the speaker as default actor.
    void ParseLine(const String& line, const String& speaker);

    // Appends copies of the contexts the filter keeps, in order.
    void Select(const Filter& filter, DCArray<Context>& out) const;
    // Inserts before the first context further along the line, else at the end.
    bool InsertByLinePosition(const Context& context);
    // Gives every stop command that names no kind the kind of the nearest
    // earlier context it matches.
    void ResolveStopKinds();

    DCArray<Context> mContexts;
};

ENGINE_CLASS_TYPE_NAME(ActingCommandSequence);
ENGINE_TYPE_NAME(ActingCommandSequence::Context, "class ActingCommandSequence::Context");
