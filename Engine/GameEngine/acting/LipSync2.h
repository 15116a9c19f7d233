#pragma once

// The second lip-sync scheme: a voice line's phoneme track becomes a chore.
// For each line played on an agent and each phoneme table in use, a chore
// is built once (then found in the resource cache under its name) whose
// resources are the table's phoneme animations, each faded in and out at
// the times of the line's phoneme keys, over the table's "Default" phoneme
// as a base. The chore plays under a controller that follows the line's own
// controller; changing the agent's "Phoneme Table" while a line plays
// cross-fades from the old table's chore to the new one.
//
// One LipSync2 lives in the object data of each agent with the lip-sync
// module; it is a Periodic object that advances the cross-fades and drops
// the lines whose controllers have stopped. Main thread only.

#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/Agent.h"

#include <map>

class Chore;
class PropertySet;
class ResourceConcreteLocation;

class LipSync2 final : public Periodic {
public:
    static constexpr const char* kProjectFileName = "project_lipsync2.prop";
    static constexpr const char* kEnableKey = "Enable LipSync 2.0";
    static constexpr const char* kPhonemeTableKey = "Phoneme Table";
    // The mixer priority of every generated chore.
    static constexpr int32_t kChorePriority = 11000;
    // How long a change of table fades the old chore out and the new one in.
    static constexpr float kTableFadeTime = 0.25f;
    // The base phoneme, played under the whole line.
    static constexpr const char* kDefaultPhoneme = "Default";

    // One voice line played on the agent: its controller, its animation and
    // one controller per table whose chore plays for it.
    class PhonemeAnimationData final : private PlaybackStopCallback {
    public:
        struct AttachParams {
            Agent* mpAgent = nullptr;
            Ptr<PlaybackController> mpLineController;
            Handle<Animation> mhLine;
        };

        PhonemeAnimationData() = default;
        PhonemeAnimationData(const PhonemeAnimationData&) = delete;
        PhonemeAnimationData& operator=(const PhonemeAnimationData&) = delete;
        // Runs the stop handling when the line still plays.
        ~PhonemeAnimationData();

        // Holds the controller and listens for its stop; the first attach
        // also keeps the agent and the line.
        void Attach(const AttachParams& params);
        // Fades the old table's chore out and the new one's in (made when
        // missing); nothing without a line controller.
        void SwitchTable(const Handle<PhonemeTable>& oldTable, const Handle<PhonemeTable>& newTable);
        // The table's chore played under a child of the line controller;
        // null when the table or the chore cannot be had.
        Ptr<PlaybackController> CreateTableController(const Handle<PhonemeTable>& table);
        // Ends every table's chore and lets go of the line controller.
        void OnLineStopped(PlaybackController* controller);
        // Advances the running fades of the table controllers.
        void UpdateFades(float step);

        bool HasLineController() const { return mpLineController != nullptr; }
        PlaybackController* GetTableController(const Handle<PhonemeTable>& table) const;

        WeakPtr<Agent> mpAgent;
        Ptr<PlaybackController> mpLineController;
        Handle<Animation> mhLine;
        std::map<Handle<PhonemeTable>, Ptr<PlaybackController>> mTableControllers;

    private:
        void OnPlaybackStopped(PlaybackController* controller) override { OnLineStopped(controller); }
    };

    LipSync2() = default;
    LipSync2(const LipSync2&) = delete;
    LipSync2& operator=(const LipSync2&) = delete;
    ~LipSync2() override;

    // The engine heap, as every periodic object; in place for descriptions.
    using Periodic::operator new;
    using Periodic::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // The project switch "Enable LipSync 2.0", kept by the callback that
    // WatchProjectSwitch installs.
    static bool IsEnabled();
    static void SetEnabled(bool bEnabled);
    // Start-up: writes "project_lipsync2.prop" with its default into the
    // project's settings, and keeps the flag equal to the key of the project
    // properties (the preferences, whose parents the project files are).
    static void CreateProjectProperties(const Ptr<ResourceConcreteLocation>& location);
    static void BuildProjectProperties(PropertySet& set);
    static void WatchProjectSwitch(PropertySet& projectProperties);

    // The agent-module step of the lip-sync module.
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    // The agent's LipSync2, or null.
    static LipSync2* Find(const Agent& agent);

    void SetAgent(Agent* agent);
    void ReleaseAgent();
    // Callback of "Phoneme Table".
    void SetPhonemeTable(const Handle<PhonemeTable>& table);
    // Called by the voice-line code with the line and its controller.
    void PlayLine(const Handle<Animation>& line, const Ptr<PlaybackController>& lineController);
    void Update() override;

    // The generated chore of the line and the table: found in the resource
    // cache, or built and registered there. Empty when the line has no
    // "Phoneme" keys. `remap` gains "default" -> the agent when the chore
    // plays phoneme animations on the speaking agent.
    static Handle<Chore> BuildPhonemeChore(PhonemeAnimationData& data, const Handle<PhonemeTable>& table,
                                           Map<String, String>& remap);
    // The name of that chore: the decimal line and table names, ".chore".
    static String GetPhonemeChoreText(Symbol lineName, Symbol tableName);

    // Lists "mhPhonemeTable"; the agent is a weak reference, not described.
    static void BuildMetaClassDescription(MetaClassDescription& description);

    const Handle<PhonemeTable>& GetPhonemeTable() const { return mhPhonemeTable; }
    // The line data of that controller, or null.
    PhonemeAnimationData* FindLineData(PlaybackController* lineController);
    size_t GetLineCount() const { return mLineData.size(); }

    WeakPtr<Agent> mpAgent;
    Handle<PhonemeTable> mhPhonemeTable;

private:
    std::map<PlaybackController*, std::unique_ptr<PhonemeAnimationData>> mLineData;
};

ENGINE_CLASS_TYPE_NAME(LipSync2);
