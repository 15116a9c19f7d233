#include "GameEngine/chores/AgentPlayback.h"

void AgentPlayback::UpdateAll(float frameTime) {
    // Path movers walk in the periodic pass.
    (void)frameTime;
}
