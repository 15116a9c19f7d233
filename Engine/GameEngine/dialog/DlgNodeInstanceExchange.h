#pragma once

// The instances of exchange and text nodes.
//
// An exchange plays its node's chore on a controller of its own, at the
// integer part of the node's priority and with the exchange chore agent
// remap; a node without a loadable chore but with lines plays a chore made
// for it (empty, owned by its controller under kGeneratedChoreName and gone
// with it) at kGeneratedChorePriority. The instance finishes when the
// controller finishes or reaches the chore's crossfade time. Walks (run
// modes 2 and 3) pass it without playing.
//
// A text instance shows nothing itself: the execution's visitors see it
// once, and it finishes in its first Update in every run mode.

#include "GameEngine/dialog/DlgNodeInstanceChorePlayer.h"

#include <cstdint>

class DlgNodeExchange;

class DlgNodeInstanceExchange final : public DlgNodeInstanceChorePlayer {
public:
    static constexpr int32_t kGeneratedChorePriority = 9900;
    // Object data of the controller that owns a generated chore.
    static constexpr const char* kGeneratedChoreName = "Exchange-generated chore";
    // Controller flags: plays a generated chore; stopped before it finished.
    static constexpr uint32_t kFlagPlaysGeneratedChore = 0x400000;
    static constexpr uint32_t kFlagStoppedUnfinished = 0x100000;

    DlgNodeInstanceExchange(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& node);
    ~DlgNodeInstanceExchange() override;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    // Marks an unfinished controller stopped, stops and kills it, and drops
    // it.
    void ReleasePlayback() override;
    // The node's chore; empty when the node is gone.
    Handle<Chore> GetChoreHandle() override;

private:
    // The node, when it still exists.
    DlgNodeExchange* GetExchange() const;
    // State 1: starts the chore (or the generated one); 2 while it plays.
    int32_t StartChore();
    // The node's chore on a new controller; false when it cannot be had.
    bool PlayNodeChore(DlgNodeExchange& node);
    // An empty chore for the node's lines on a new controller; false when
    // the node has no line or nothing could be made.
    bool PlayGeneratedChore(DlgNodeExchange& node);
};

class DlgNodeInstanceText final : public DlgNodeInstance {
public:
    DlgNodeInstanceText(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& node);
    ~DlgNodeInstanceText() override;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
};
