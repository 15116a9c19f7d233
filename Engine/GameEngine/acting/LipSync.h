#pragma once

// Lip sync: an agent's mouth follows phoneme keys. The agent's LipSync (the
// module object of "module_lipsync.prop", filed on the agent's node under
// the empty name) listens to "Phoneme Table", "Phoneme", "Phoneme Override"
// and "Phoneme Enable". Each phoneme table it meets gets a table entry: an
// animation of mixers applied once to the agent under the entry's looping
// controller (priority 11000), and one play per phoneme, made when the
// table is first used and parked until a key starts it. A started play
// runs under its own controller, child of the entry's, whose contribution
// rises, holds and falls over the key's times; newer plays take higher
// priorities (11100, 11200, ...; back to 11100 once none is running).
// An entry lives while it is current or has running plays.
// Main thread only.

#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/scene/Agent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class PropertySet;
class ResourceConcreteLocation;

class LipSync final : public Periodic {
public:
    static constexpr const char* kModuleFileName = "module_lipsync.prop";
    static constexpr int32_t kTablePriority = 11000;
    static constexpr int32_t kFirstPhonemePriority = 11100;
    static constexpr int32_t kPhonemePriorityStep = 100;

    class TableEntry;

    LipSync();
    ~LipSync() override;
    LipSync(const LipSync&) = delete;
    LipSync& operator=(const LipSync&) = delete;

    // On the engine heap like every periodic object; in place for the
    // type description's Construct.
    using Periodic::operator new;
    using Periodic::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // Module hooks: the module set saved at start-up, and the attach step.
    static void CreateModuleProperties(const Ptr<ResourceConcreteLocation>& location);
    // The module's keys at their defaults, in order, onto the set.
    static void BuildModuleProperties(PropertySet& set);
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    // The agent's lip-sync object, or null.
    static LipSync* Find(const Agent& agent);

    // Binds the object to the agent's keys and applies their values now.
    void SetAgent(Agent* agent);
    // Takes the object's bindings off the agent's keys.
    void ReleaseAgent();

    // Key callbacks.
    void SetPhonemeKey(const PhonemeKey& key);
    void SetPhonemeTable(Handle<PhonemeTable> table);
    void SetEnabled(bool bEnabled);

    // Steps every running play by the frame time.
    void Update() override;
    // The same with a given step.
    void Step(float dt);

    Agent* GetAgent() const { return mpAgent.Get(); }
    const PhonemeKey& GetCurrentKey() const { return mCurrentKey; }
    bool IsEnabled() const { return mbEnabled; }

private:
    // The entry of the table, built and applied to the agent when new.
    TableEntry* MakeTableEntry(const Handle<PhonemeTable>& table);

    WeakPtr<Agent> mpAgent;
    // The set the bindings are on: it may outlive the agent.
    Handle<PropertySet> mhBoundProperties;
    TableEntry* mpCurrentTable = nullptr;
    // One entry per table used so far, in table-name order.
    struct NamedEntry {
        Symbol mName;
        std::unique_ptr<TableEntry> mpEntry;
    };
    std::vector<NamedEntry> mTableEntries;
    // Where the entry of the name is, or would go.
    std::vector<NamedEntry>::iterator FindTableEntry(Symbol name);
    // After a step: entries neither current nor running go; the priorities
    // start again once nothing runs.
    void DropUnusedTables();
    int32_t mNextPriority = kFirstPhonemePriority;
    PhonemeKey mCurrentKey;
    bool mbEnabled = true;
};

ENGINE_CLASS_TYPE_NAME(LipSync);
