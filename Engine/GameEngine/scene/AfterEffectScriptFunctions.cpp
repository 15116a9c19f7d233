// The Render function that reaches an agent's after effect. The agent is
// named by text, Symbol or script object; an agent without an after effect,
// a name of no agent, or nil, is left alone without a report. Any other
// value is reported.

#include "GameEngine/scene/AfterEffect.h"
#include "GameEngine/script/ScriptFunctions.h"

// RenderSetAgentSelectableAE(agent, selectable)
SCRIPT_FUNCTION(RenderSetAgentSelectableAE) {
    Agent* const agent = call.IsName(1) ? call.ToAgent(1) : call.OptAgent(1);
    const bool bSelectable = call.ToBool(2);
    if (AfterEffect* const effect = AfterEffect::FindForAgent(agent))
        effect->SetSelectable(bSelectable);
    return call.Return();
}

SCRIPT_COLLECTION(AfterEffect,
    SCRIPT_ENTRY(RenderSetAgentSelectableAE))
