#pragma once

// How Skeleton::CreateInstance reaches the skeleton instances, which live
// with the chores above this layer: the chores install one factory at
// start-up (InstallChoresServices) and remove it at shutdown.

class Agent;
class Node;
class Skeleton;
class SkeletonInstance;
template <class T>
class Handle;

class SkeletonInstanceFactory {
public:
    static constexpr const char* kServiceName = "SkeletonInstanceFactory";
    // The instance as Skeleton::CreateInstance describes it; the table is
    // already built.
    virtual SkeletonInstance* CreateInstance(Agent* agent, Node& parentNode, const Handle<Skeleton>& handle) = 0;

protected:
    ~SkeletonInstanceFactory() = default;
};
