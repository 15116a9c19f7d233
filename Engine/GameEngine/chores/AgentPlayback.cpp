#include "GameEngine/chores/AgentPlayback.h"

#include "GameEngine/chores/PathMover.h"

void AgentPlayback::UpdateAll(float frameTime) {
    (void)frameTime;
    // Path moves run on their controllers' clocks, already advanced.
    PathMover::UpdateAll();
}
