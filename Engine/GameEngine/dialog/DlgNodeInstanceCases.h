#pragma once

// The instances of cancel-choices, conditional and chore nodes.
//
// A cancel-choices instance withdraws every choice the running dialog offers
// (both lists, every choices node) and finishes in its first Update.
//
// A conditional runs the chain of its first visible case as a nested dialog
// instance and finishes when that chain has ended (or at once when no case
// is visible). The case instances are made when the instance is made and
// again on RebuildCaseInstances; a case added later is never chosen before
// a rebuild. Choosing a case in the counting run modes calls the
// conditional-child begin callbacks and records the case as executed; a
// plain walk only runs the visitors on it.
//
// A chore instance plays its node's chore on a controller of its own at the
// node's priority, looping when the node says so and fading in when the
// chore is a background fade, and finishes when the controller finishes or
// reaches the chore's crossfade time. Walks pass it without playing.

#include "GameEngine/containers/Map.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeInstanceChorePlayer.h"
#include "GameEngine/dialog/DlgNodeInstanceOrganizer.h"

#include <cstdint>

class DlgNodeChore;
class DlgNodeConditional;

class DlgNodeInstanceCancelChoices final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
};

class DlgConditionalCaseInstance final : public DlgChildInstance {
public:
    using DlgChildInstance::DlgChildInstance;
};

class DlgNodeInstanceConditional final : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    using CaseInstanceMap = Map<DlgObjID, Ptr<DlgConditionalCaseInstance>, DlgObjIDLess>;

    DlgNodeInstanceConditional(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                               const WeakPtr<DlgNode>& node);
    ~DlgNodeInstanceConditional() override;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    // The base's, then the case instances.
    void Init() override;
    int32_t Update() override;
    // The nested chain's executing node instance; null without one.
    Ptr<DlgNodeInstance> GetExecutingInstance() override;
    // A new instance of the node's case with the id; null when the node is
    // gone or has no such case.
    Ptr<DlgChildInstance> GetChildInstance(const DlgObjID& caseID) override;
    // Stops the nested chain too.
    void Stop() override;
    // The nested chain's dialog instance; null without one.
    Ptr<DlgInstance> GetSubInstance() override;
    // The case a plain walk would choose now; false when none.
    bool GetPendingElementID(DlgObjID& caseID) override;

    // The chain of the first visible case that has an instance, with the
    // case's id in startID; both null when none. The dialog becomes this
    // instance's.
    void ChooseTarget(DlgObjID& target, int32_t runMode, DlgObjID& startID, bool bRunVisitors, bool bNotify,
                      Handle<Dlg>& dialog) override;

    // Makes the case instances anew from the node's cases, in order (none
    // when the node is gone).
    void RebuildCaseInstances();
    const CaseInstanceMap& GetCaseInstances() const { return mCaseInstances; }

private:
    DlgNodeConditional* GetConditional() const;

    CaseInstanceMap mCaseInstances;
};

class DlgNodeInstanceChore final : public DlgNodeInstanceChorePlayer {
public:
    // Fade-in of a chore flagged as a background fade, in seconds.
    static constexpr float kBackgroundFadeSeconds = 0.25f;

    using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    // The node's chore; empty when the node is gone.
    Handle<Chore> GetChoreHandle() override;

private:
    DlgNodeChore* GetChoreNode() const;
    // State 1 (counted by the opening): starts the chore and runs (2), or
    // finishes (3) when the chore cannot be had.
    int32_t StartChore();
};

// The body of the script function that resets a conditional's cases: when
// the execution's current node instance is a conditional, its case instances
// are rebuilt. False when the instance or its conditional is missing.
bool DlgResetConditionNodeElementsOf(int32_t instanceID);
