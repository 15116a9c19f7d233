#pragma once

// The finite-state grammar of acting commands. States carry an accepting flag
// and an entry action; transitions go by token class. Tokens are classified
// against the project's actors, the agents of the scenes and the palette
// classes of the actor's style guides, then by keyword. One grammar exists,
// built on first use; main thread only.

#include "GameEngine/acting/ActingCommandSequence.h"

#include <cstdint>
#include <vector>

// The classes a token can have. A word that is none of the named kinds has
// itself as class, so the class names also work as keywords written in lower
// case ("pause", "immediately", "alias", "cam"); any other word is eOther.
enum class ActingTokenClass : uint8_t {
    eOther,
    eActor,
    eAgent,
    eLook,
    eAct,
    eStop,
    eSilent,
    eNatLangMod,
    ePreposition,
    eFloat,
    eIntensity,
    ePalClass,
    ePause,
    eImmediately,
    eAlias,
    eCam,
};

// The class name a token equal to it stands for; eOther for any other text.
ActingTokenClass ActingTokenClassNamed(const String& name);

// The class of one token while `context` is being filled.
ActingTokenClass ClassifyActingToken(const String& token, const ActingCommandSequence::Context& context);

// The number a text begins with, read as a decimal (sign, digits, fraction,
// exponent); false when it begins with none.
bool ReadLeadingDecimal(const String& text, double& out);

class ActingCommandGrammar {
public:
    using Action = void (*)(const String& token, ActingCommandSequence::Context& context);

    // Ignored when a state of that name exists.
    void AddState(const char* name, bool bAccepting, Action action);
    // Sets or replaces the transition; ignored unless both states exist.
    void AddTransition(const char* from, ActingTokenClass tokenClass, const char* to);

    // Starts a command for the context: back to the start state.
    void Begin(ActingCommandSequence::Context& context);
    // One step: false, changing nothing, when the current state has no
    // transition for the token's class; else moves and runs the entry action.
    bool Feed(const String& token);
    bool IsAccepting() const { return mbAccepting; }
    const char* GetCurrentStateName() const;

private:
    struct Transition {
        ActingTokenClass tokenClass;
        int32_t target;
    };
    struct State {
        const char* name;
        bool bAccepting;
        Action action;
        std::vector<Transition> transitions;
    };

    int32_t FindState(const char* name) const;

    std::vector<State> mStates;
    int32_t mCurrent = -1;
    bool mbAccepting = false;
    ActingCommandSequence::Context* mpContext = nullptr;
};

// The program's grammar, built on the first call.
ActingCommandGrammar& GetActingCommandGrammar();
