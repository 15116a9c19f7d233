#pragma once

// The run-time instances of sequence and parallel nodes. Both run an
// element's chain as a nested dialog instance in an executor of their own,
// so the element's nodes execute while the node stays the current node of
// the outer dialog.
//
// A sequence plays one element per visit and keeps, across runs of its
// dialog, where it stands: the play order of the current cycle, the uses
// each element has left, the cycles completed and whether a single-run
// sequence is used up. That state lives in the context's dialog state set
// under the node's state keys (DlgStatePropKeyOwner), is read when the
// instance is made and written whenever it changes; saved state that no
// longer fits the node (elements added, removed or changed) is dropped for
// a fresh order. A finished sequence is invisible.
//
// A parallel starts the chains of all its visible elements at once, each in
// an executor of its own, and finishes when every one has ended.
//
// Main thread only: nested instances run inside the node's Update.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeInstanceOrganizer.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"

#include <cstdint>
#include <memory>
#include <vector>

class DlgExecutor;
class DlgNodeSequence;

class DlgNodeInstanceSequence final : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    // The stored form of one element instance ("elem data").
    struct ElemInstanceData {
        DlgObjID mElemID;
        int32_t miCurNumUsesRemaining = 0;
    };

    // One element of the play order and the plays it has left.
    class ElemInstance final : public DlgChildInstance {
    public:
        static constexpr int32_t kUnlimitedUses = -1;

        // Fresh uses from the element's repeat setting.
        ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& ownerNode,
                     const DlgObjID& elementID);

        // Uses left: kUnlimitedUses, 0 when used up.
        int32_t GetUsesRemaining() const { return miCurNumUsesRemaining; }
        void SetUsesRemaining(int32_t uses) { miCurNumUsesRemaining = uses; }
        bool HasUsesLeft() const { return miCurNumUsesRemaining > 0 || miCurNumUsesRemaining == kUnlimitedUses; }
        // Takes one play when there is one; bLeft tells whether plays remain.
        bool TakeUse(bool& bLeft);

        // The plays an element's repeat setting grants: kUnlimitedUses for
        // eIndefinitely, 1 to 6 for eOne to eSix, one for anything else.
        static int32_t FreshUses(int32_t repeat);

    private:
        int32_t miCurNumUsesRemaining = 0;
    };

    DlgNodeInstanceSequence(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& node);
    ~DlgNodeInstanceSequence() override;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    // Loads the saved state (or builds a fresh order) and moves on to an
    // available element without playing it.
    void Init() override;
    // Plays the current element's chain; finished at once when there is none.
    int32_t Update() override;
    Ptr<DlgNodeInstance> GetExecutingInstance() override;
    Ptr<DlgChildInstance> GetChildInstance(const DlgObjID& childID) override;
    // Stops the nested chain, then releases playback.
    void Stop() override;
    Ptr<DlgInstance> GetSubInstance() override;
    // The element the sequence would play now; may move on and save.
    bool GetPendingElementID(DlgObjID& id) override;
    void RestoreState() override;
    void SaveState() override;
    bool HasSavedState() override;
    void RegisterStateKeys() override;
    // A new element order for the current cycle, saved; the cycle count and
    // the finished flag stay.
    virtual void ResetElements();

    // Invisible once finished; otherwise the usual test.
    bool IsVisible(DlgStatePropKeyOwner* owner, const Ptr<DlgContext>& context) override;

    void ChooseTarget(DlgObjID& target, int32_t runMode, DlgObjID& startID, bool bRunVisitors, bool bNotify,
                      Handle<Dlg>& dialog) override;

    bool IsFinished() const { return mbFinished; }
    int32_t GetCompleteCycles() const { return miCompleteCycles; }
    // The element ids of the current cycle, in play order.
    std::vector<DlgObjID> GetPlayOrder() const;

private:
    DlgNodeSequence* GetSequenceNode() const;
    Ptr<ElemInstance> MakeElemInstance(const DlgObjID& elementID);
    ElemInstance* GetCurrentElement() const;
    bool IsAvailable(ElemInstance* element);
    bool IsCurrentAvailable() { return IsAvailable(GetCurrentElement()); }
    // Builds the play order: first elements, the middle ones (in order or
    // shuffled), the last ones.
    void BuildOrder(const DlgNodeSequence& node);
    // Drops the order, builds a fresh one and saves.
    void RebuildOrder();
    // Moves to the next available element, starting new cycles as the
    // lifetime mode allows; false when there is none.
    bool SelectNext();
    // The saved order still fits the node's elements.
    bool RestoredOrderFits(const DlgNodeSequence& node) const;

    int32_t miCurElemIndex = 0;
    int32_t miCompleteCycles = 0;
    bool mbFinished = false;
    int32_t miElemUsesInCycle = 0;
    DlgObjID mFinalShuffle = DlgObjID::Empty();
    DCArray<Ptr<ElemInstance>> mElements;
};

class DlgNodeInstanceParallel final : public DlgNodeInstance {
public:
    struct ElemInstanceData {
        DlgObjID mElemID;
    };

    class ElemInstance final : public DlgChildInstance {
    public:
        using DlgChildInstance::DlgChildInstance;
    };

    DlgNodeInstanceParallel(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& node);
    ~DlgNodeInstanceParallel() override;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    // Keeps the elements visible now, each with an executor of its own.
    void Init() override;
    // Starts every kept element's chain, then steps them until all ended.
    int32_t Update() override;
    Ptr<DlgChildInstance> GetChildInstance(const DlgObjID& childID) override;
    // Stops every chain, then releases playback.
    void Stop() override;
    Ptr<DlgInstance> GetSubInstance() override;
    // Any element's chain leads to a flagged kind, else what follows the node.
    bool TestDownstream() override;

    int32_t GetElementCount() const { return mElements.GetSize(); }

private:
    DCArray<Ptr<ElemInstance>> mElements;
    // One per kept element, at the same index.
    std::vector<std::unique_ptr<DlgExecutor>> mExecutors;
};

ENGINE_CLASS_TYPE_NAME(DlgNodeInstanceSequence);
ENGINE_CLASS_TYPE_NAME(DlgNodeInstanceParallel);
ENGINE_CLASS_TYPE_NAME(DlgNodeInstanceSequence::ElemInstance);
ENGINE_CLASS_TYPE_NAME(DlgNodeInstanceParallel::ElemInstance);
ENGINE_STRUCT_TYPE_NAME(DlgNodeInstanceSequence::ElemInstanceData);
ENGINE_STRUCT_TYPE_NAME(DlgNodeInstanceParallel::ElemInstanceData);

// Members: mElemID, miCurNumUsesRemaining. A property value type.
template <>
struct MetaClassBuilder<DlgNodeInstanceSequence::ElemInstanceData> {
    static void Build(MetaClassDescription& description);
};

// Members: mElemID. A property value type.
template <>
struct MetaClassBuilder<DlgNodeInstanceParallel::ElemInstanceData> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<DlgNodeInstanceSequence::ElemInstanceData>;
extern template class DCArray<Ptr<DlgNodeInstanceSequence::ElemInstance>>;
extern template class DCArray<Ptr<DlgNodeInstanceParallel::ElemInstance>>;
