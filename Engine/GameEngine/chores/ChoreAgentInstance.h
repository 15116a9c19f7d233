#pragma once

// Each agent's share of a running chore. No chore can run yet, so the
// frame's pass finds no share to advance; what a share does when it drives
// a key of its agent is here already.

#include "GameEngine/meta/Symbol.h"

class Agent;
class PlaybackController;

class ChoreAgentInstance {
public:
    static void UpdateAll();

    // A chore playing under `controller` drives `key` of the agent. The
    // movie keys ("Movie name", "Movie playing") hand the top-most
    // controller above it to the agent's movie player; other keys, and
    // agents without a player, take nothing.
    static void OnKeyDriven(Agent& agent, Symbol key, PlaybackController& controller);

private:
    ChoreAgentInstance() = default;
};
