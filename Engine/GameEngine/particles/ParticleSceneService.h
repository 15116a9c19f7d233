#pragma once

// What particle emitters ask of agents and scenes, which the scene layer
// installs at start-up. Without it an emitter is attached by hand (tests,
// tools) and draws from a generator of its own. Main thread.

#include "GameEngine/core/Service.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/Symbol.h"

class Agent;
class Node;
class PropertySet;
class Random;
class SceneParticleSet;

class ParticleSceneService {
public:
    static constexpr const char* kServiceName = "ParticleSceneService";

    // The engine's shared generator.
    virtual Random& GetRandom() = 0;
    // Each answers null or false once the agent is gone.
    //
    // The agent's node and loaded property set; null when it has none.
    virtual Node* GetAgentNode(const WeakPtr<Agent>& agent) = 0;
    virtual PropertySet* GetAgentProperties(const WeakPtr<Agent>& agent) = 0;
    // The particle set of the agent's scene, made on first use; null outside
    // a scene.
    virtual SceneParticleSet* GetParticleSet(const WeakPtr<Agent>& agent) = 0;
    // The agent of that name; empty when there is none.
    virtual WeakPtr<Agent> FindAgent(Symbol name) = 0;
    // The scale an emitter on the agent inherits: the mesh render object of
    // the agent's node, else of the agent its location names, as its global
    // scale times its axis scale's Y. False when no mesh is found.
    virtual bool GetInheritedScale(const WeakPtr<Agent>& agent, float& scale) = 0;

protected:
    ~ParticleSceneService() = default;
};

// The service's generator, else one kept for the particles alone.
Random& GetParticleRandom();
