#pragma once

// The registry of idle groups, one per Symbol (a dialog idle node's agent
// or line), and their per-frame sweep: a group whose instances have all
// ended is deleted within the frame. One manager exists from start-up
// (made right after the palette class monitor, so that it sweeps just
// before it) to shutdown. Main thread only.

#include "GameEngine/acting/IdleGroup.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <map>
#include <vector>

class ResourceConcreteLocation;

class IdleManager final : public Periodic {
public:
    static constexpr const char* kProjectIdleFileName = "project_idle.prop";
    static constexpr int32_t kProjectSlotPriority = -998;

    // The one manager: made when missing, deleted with every group.
    static void Create();
    static void Destroy();
    // Null before Create and after Destroy.
    static IdleManager* Get();

    ~IdleManager() override;

    // The group registered under the name; null when none. A group lives
    // until the first sweep that finds nothing active in it: callers that
    // keep it longer hold a Ptr.
    IdleGroup* FindIdleGroup(Symbol name) const;
    // FindIdleGroup; when there is none and asked to, CreateIdleGroup.
    IdleGroup* GetIdleGroup(Symbol name, bool bCreate);
    // A new group under the name; null, with the old one kept, when the
    // name has one.
    IdleGroup* CreateIdleGroup(Symbol name);
    // Deletes the name's group; false when it has none.
    bool RemoveIdleGroup(Symbol name);
    // Deletes every group.
    void ClearAll();

    // Deletes the groups without an active instance.
    void Update() override;

    // Creates "project_idle.prop" in the location with the eleven slots'
    // defaults (priority -998, each slot named), or adds to an existing
    // one the keys it lacks; values it holds stay.
    static void CreateProjectIdleSettings(ResourceConcreteLocation& location);

private:
    IdleManager() = default;
    // Deletes the groups of the names still registered.
    void RemoveIdleGroups(const std::vector<Symbol>& names);

    std::map<Symbol, Ptr<IdleGroup>> mIdleGroups;
};
