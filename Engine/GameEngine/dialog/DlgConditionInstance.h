#pragma once

// The run-time state of dialog conditions: one instance per condition, made
// by its condition and owned by the condition-set instance of a running
// choice or wait node. An instance follows its condition weakly; once the
// condition is deleted, rule and time instances no longer hold and an input
// instance still answers from the input registry.
//
// Time instances count game time only while active, not paused and
// evaluated: each evaluation adds the lap since the previous one, scaled by
// the global time scale and the top scene's. Input instances hold once a
// script selects their id in the input registry, a process-wide map from
// input id to "selected" that an input instance joins when made and leaves
// when destroyed.
//
// The context is passed through for the kinds that may need it; none of
// these reads it, and it may be null. Main thread only; no locks.

#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>
#include <memory>
#include <vector>

class DlgCondition;
class DlgConditionSet;
class DlgConditionTime;
class DlgContext;

class DlgConditionInstance {
public:
    explicit DlgConditionInstance(DlgCondition* condition);
    DlgConditionInstance(const DlgConditionInstance&) = delete;
    DlgConditionInstance& operator=(const DlgConditionInstance&) = delete;
    virtual ~DlgConditionInstance();

    virtual bool Evaluate(DlgContext* context) = 0;
    virtual void SetActive(bool bActive) { mbActive = bActive; }
    virtual void Pause() {}
    virtual void Resume() {}

protected:
    bool mbActive = true;
    WeakPtr<DlgCondition> mpCondition;
};

// Holds while its rule's conditions test true.
class DlgConditionInstanceRule final : public DlgConditionInstance {
public:
    using DlgConditionInstance::DlgConditionInstance;
    bool Evaluate(DlgContext* context) override;
};

// Holds once its condition's seconds of game time have been counted. Its
// owner id is never given (-1).
class DlgConditionInstanceTime final : public DlgConditionInstance, public UID::Owner {
public:
    // Inactive, with nothing counted, until SetActive(true).
    explicit DlgConditionInstanceTime(DlgCondition* condition);

    bool Evaluate(DlgContext* context) override;
    // Activating starts the count again from 0.
    void SetActive(bool bActive) override;
    // Banks the time up to now, then stops counting.
    void Pause() override;
    // Counts on from now, leaving the paused interval out. Nothing when not
    // paused.
    void Resume() override;

    // The seconds left (10000 for a time that never passes) and the seconds
    // in all (-1 for one that never passes). A deleted condition answers as
    // one that never passes.
    float GetTimeRemaining() const;
    float GetTimeTotal() const;

private:
    // The time condition, when it still exists; null for any other kind.
    const DlgConditionTime* GetTimeCondition() const;

    PerformanceTimer mLapTimer;
    float mElapsed = 0.0f;
    bool mbPaused = false;
    // Whether the condition is a time condition, looked at once.
    bool mbTimeKind = false;
};

// Holds once a script selects its input id; the id comes from the input
// registry's generator.
class DlgConditionInstanceInput final : public DlgConditionInstance, public UID::Owner {
public:
    explicit DlgConditionInstanceInput(DlgCondition* condition);
    ~DlgConditionInstanceInput() override;

    bool Evaluate(DlgContext* context) override;

    // Marks the id selected or not; nothing when no input instance has it.
    static void SetInputSelected(int32_t inputID, bool bSelected);
    // False also when no input instance has the id.
    static bool IsInputSelected(int32_t inputID);
};

// The instances of one condition set, in the set's order. Base of the
// run-time choice and wait node.
class DlgConditionSetInstance {
public:
    // One active instance per condition of the set; none without a set.
    explicit DlgConditionSetInstance(const DlgConditionSet* conditions);
    DlgConditionSetInstance(const DlgConditionSetInstance&) = delete;
    DlgConditionSetInstance& operator=(const DlgConditionSetInstance&) = delete;
    virtual ~DlgConditionSetInstance();

    // Every instance holds (an empty set holds); stops at the first that
    // does not.
    bool Evaluate(DlgContext* context);
    void PauseAll();
    void ResumeAll();

    // True when the set has an input instance; id: the last one's input id,
    // else -1.
    bool GetInputConditionID(int32_t& id) const;
    // True when the set has a time instance; the last one's id (-1), time
    // remaining and time in all.
    bool GetTimeCondition(int32_t& id, float& remaining, float& total) const;

private:
    template <class T>
    T* FindLast() const;

    std::vector<std::unique_ptr<DlgConditionInstance>> mInstances;
};
