#pragma once

// The finite-state grammar of acting commands. States carry an accepting flag
// and an entry action; transitions go by token class. Tokens are classified
// against the project's actors, the agents of the scenes and the palette
// classes of the actor's style guides, then by keyword. One grammar exists,
// built on first use; main thread only.

#include "GameEngine/acting/ActingCommandSequence.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class AgentMap;
class StyleGuide;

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

// The class a text's beginning gives it ("LookAt...", a leading number,
// "Intensity..."); eOther when its beginning gives none. It stops short of
// the first space, so words joined after the first change nothing.
ActingTokenClass ActingTokenClassOfLead(const String& text);

// What classifying the words of one command reads of the project: its
// actors and their style guides. The agent map and each guide asked for are
// resolved once per command (nothing a command does changes them) and let go
// at its end.
class ActingCast {
public:
    void Begin();
    void End();
    // The dialogs' answer when they installed the translation, else whether
    // the agent map (with entries) maps the name to an agent.
    bool IsActorName(const String& name) const;
    // Whether the actor's base guide, or with bBody the guide of its body
    // classes, has the palette class.
    bool HasPaletteClass(const String& actor, bool bBody, const String& word);
    // No longer text is the name of an actor, an agent or one of the
    // actor's palette classes; SIZE_MAX when the dialogs cannot tell.
    size_t GetLongestName(const String& actor);

private:
    struct Guide {
        String actor;
        bool bBody;
        Handle<StyleGuide> guide;
    };
    const StyleGuide* FindGuide(const String& actor, bool bBody);

    Handle<AgentMap> mhMap;
    const AgentMap* mpMap = nullptr;
    std::vector<Guide> mGuides;
};

// The class of one token while `context` is being filled.
ActingTokenClass ClassifyActingToken(const String& token, const ActingCommandSequence::Context& context,
                                     ActingCast& cast);

// The number a text begins with, read as a decimal (sign, digits, fraction,
// exponent); false when it begins with none.
bool ReadLeadingDecimal(const String& text, double& out);

class ActingCommandGrammar {
public:
    using Action = void (*)(const String& token, ActingCommandSequence::Context& context, ActingCast& cast);

    // Ignored when a state of that name exists.
    void AddState(const char* name, bool bAccepting, Action action);
    // Sets or replaces the transition; ignored unless both states exist.
    void AddTransition(const char* from, ActingTokenClass tokenClass, const char* to);

    // Starts a command for the context: back to the start state. End lets
    // go of what the command read.
    void Begin(ActingCommandSequence::Context& context);
    void End();
    // One step: false, changing nothing, when the current state has no
    // transition for the token's class; else moves and runs the entry action.
    bool Feed(const String& token);
    bool IsAccepting() const { return mbAccepting; }
    // The cast's GetLongestName for the context's actor.
    size_t GetLongestName();
    // What Feed answers, without the text, for a text longer than
    // GetLongestName() whose lead has class `lead` and whose part after
    // its first dash is `afterDash` (null when it has no dash).
    bool TakesLongText(ActingTokenClass lead, const String* afterDash);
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
    bool Takes(ActingTokenClass tokenClass) const;

    std::vector<State> mStates;
    int32_t mCurrent = -1;
    bool mbAccepting = false;
    ActingCommandSequence::Context* mpContext = nullptr;
    ActingCast mCast;
};

// The program's grammar, built on the first call.
ActingCommandGrammar& GetActingCommandGrammar();
