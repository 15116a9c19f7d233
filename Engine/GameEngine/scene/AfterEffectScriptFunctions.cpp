// The Render function that reaches an agent's after effect. The agent is
// named by text, Symbol or script object; an agent without an after effect,
// or no agent, is left alone without a report.

#include "GameEngine/scene/AfterEffect.h"
#include "GameEngine/script/ScriptFunctions.h"

// RenderSetAgentSelectableAE(agent, selectable)
SCRIPT_FUNCTION(RenderSetAgentSelectableAE) {
    Agent* const agent = call.ToAgent(1);
    const bool bSelectable = call.ToBool(2);
    if (AfterEffect* const effect = AfterEffect::FindForAgent(agent))
        effect->SetSelectable(bSelectable);
    return call.Return();
}

SCRIPT_COLLECTION(AfterEffect,
    SCRIPT_ENTRY(RenderSetAgentSelectableAE))
