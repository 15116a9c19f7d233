#pragma once

// The run-time instances of the node kinds that steer a dialog rather than
// perform it: start, exit, jump, logic, script, wait, idle, notes, marker and
// storyboard. Each is made by its node's CreateInstance when a dialog
// instance reaches the node and is driven by its Update (see
// DlgNodeInstance.h for the states). A kind changes the course of the dialog
// only by posting requests into the execution's queue: an exit posts a stop,
// a jump a jump or a return.
//
// Start, exit, notes, marker and storyboard run the visitors once and never
// look at a stop request; the others run the visitors only when the node is
// visible (or gone) and stop (state 4) once a stop was requested. In the
// walks (run modes 2 and 3) every kind but the jump and the exit finishes
// without acting, counting an execution in mode 3 only. Main thread only.

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dialog/DlgConditionInstance.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeInstanceOrganizer.h"

#include <cstdint>

class DlgNodeIdle;
class DlgNodeJump;
class ScriptThread;

// A kind whose instance adds to the base only its visitor entry and Update.
#define ENGINE_DLG_FLOW_INSTANCE(Instance)                                       \
    class Instance final : public DlgNodeInstance {                              \
    public:                                                                      \
        using DlgNodeInstance::DlgNodeInstance;                                  \
        void Accept(const Ptr<DlgContextVisitor>& visitor) override;             \
        int32_t Update() override;                                               \
    }

// Notes, markers and storyboards count an execution and finish in their
// first Update (run modes 1 and 3 count; 2 does not).
ENGINE_DLG_FLOW_INSTANCE(DlgNodeInstanceNotes);
ENGINE_DLG_FLOW_INSTANCE(DlgNodeInstanceMarker);
ENGINE_DLG_FLOW_INSTANCE(DlgNodeInstanceStoryBoard);
// As the notes; in run mode 1 it also preloads what the node's chain needs.
ENGINE_DLG_FLOW_INSTANCE(DlgNodeInstanceStart);
// Run mode 1: counts, posts one stop (priority 1000) and keeps running until
// the dialog carries the stop out. A counting walk passes it; a plain walk
// stops at it (state 2).
ENGINE_DLG_FLOW_INSTANCE(DlgNodeInstanceExit);
// Run mode 1: counts, then applies the node's rule to the game-logic set
// (its actions when its conditions hold, else its else-actions).
ENGINE_DLG_FLOW_INSTANCE(DlgNodeInstanceLogic);

#undef ENGINE_DLG_FLOW_INSTANCE

// Run mode 1: counts and plays the node's idle in its slot of the idle group
// named after the execution (GetDebugName), made when missing; the node's
// style and time when it overrides them, else the slot's defaults.
class DlgNodeInstanceIdle final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;

private:
    void PlayIdle(const DlgNodeIdle& node);
};

// Run mode 1: counts, then runs until the node's conditions all hold (an
// empty set holds at once). Pausing stops its timers.
class DlgNodeInstanceWait final : public DlgNodeInstance, public DlgConditionSetInstance {
public:
    DlgNodeInstanceWait(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& node);
    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    void Pause() override;
    void Resume() override;
};

// Run mode 1: counts and starts the node's text (source only) as a script
// thread that sees the execution's user table as `self`; a text marked to
// run on retire is instead appended to the execution's
// "post_exit_script_calls". A blocking node runs until its thread has ended;
// a non-blocking one finishes at once and leaves the thread running.
class DlgNodeInstanceScript final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;

    // The thread the node started while it has not ended; else null.
    ScriptThread* GetRunningThread() const;

private:
    WeakPtr<ScriptThread> mpThread;
};

// Goes to the node's target (by name, to the chain's owner node, or to the
// node after the owner's first wait node; in the node's jump dialog when it
// has one). Jump-and-execute posts a jump request (priority 500) and waits
// for the dialog to carry it out; a return posts a return request and, when
// nobody carries it out, removes it on its next Update and finishes.
// Execute-and-return runs the target's chain nested, following jumps and
// returns inside it, and finishes when it has ended. A target that cannot be
// found, or that is invisible while visibility is obeyed, is passed over.
class DlgNodeInstanceJump final : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    DlgNodeInstanceJump(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& node);
    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    // The nested chain's executing node instance; null without one.
    Ptr<DlgNodeInstance> GetExecutingInstance() override;
    // The nested chain's dialog instance; null without one.
    Ptr<DlgInstance> GetSubInstance() override;
    // Stops the nested chain too.
    void Stop() override;

    // The resolved target, the empty start id and the dialog the target is in.
    void ChooseTarget(DlgObjID& target, int32_t runMode, DlgObjID& startID, bool bRunVisitors, bool bNotify,
                      Handle<Dlg>& dialog) override;

private:
    DlgNodeJump* GetJumpNode() const;
    // The target dialog holds the target node and, when visibility is to be
    // obeyed, a probe instance of it finds it visible.
    bool IsTargetUsable(const DlgObjID& target, const Handle<Dlg>& dialog, bool bObeyVisibility);
    // Jump-and-execute and return: the first Update posts the request, the
    // later ones of a return take it back when nobody carried it out.
    int32_t StartJumpOrReturn(DlgNodeJump& node);
    int32_t FinishReturn(const DlgNodeJump& node);
};
