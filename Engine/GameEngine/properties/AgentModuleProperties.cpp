/*
 * Keeps one process-wide flag that Initialize sets and Release clears; no handle is stored, so the
 * count stays zero.
 */
#include "GameEngine/properties/AgentModuleProperties.h"

namespace {
bool gbAgentModuleHandlesHeld = false;
}

void AgentModuleProperties::Initialize() { gbAgentModuleHandlesHeld = true; }

void AgentModuleProperties::Release() { gbAgentModuleHandlesHeld = false; }

uint32_t AgentModuleProperties::GetHandleCount() { return 0; }

bool AgentModuleProperties::IsInitialized() { return gbAgentModuleHandlesHeld; }
