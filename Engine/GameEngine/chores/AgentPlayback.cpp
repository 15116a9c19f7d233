#include "GameEngine/chores/AgentPlayback.h"

namespace {
uint32_t gAgentPlaybackUpdates = 0;
double gAgentPlaybackElapsed = 0.0;
}

void AgentPlayback::UpdateAll(float frameTime) {
    ++gAgentPlaybackUpdates;
    gAgentPlaybackElapsed += frameTime;
}

uint32_t AgentPlayback::GetUpdateCount() { return gAgentPlaybackUpdates; }

double AgentPlayback::GetElapsedTime() { return gAgentPlaybackElapsed; }
