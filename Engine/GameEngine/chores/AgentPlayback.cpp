#include "GameEngine/chores/AgentPlayback.h"

void AgentPlayback::UpdateAll(float frameTime) {
    (void)frameTime;
}
