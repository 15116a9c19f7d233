#pragma once

// The run-time choices node. Its instance offers the visible choices that
// lead somewhere in one Update and finishes; the offered choice instances
// wait in their execution's choice lists (kept in the block every context
// of one execution shares, so two dialogs never see each other's choices).
// Once per frame the dialog manager runs the choices pass of every running
// dialog: a choice whose conditions all hold is taken through a jump
// request framed by the visible pre- and post-choice chains, and every
// choice of its node is dropped.
//
// An offered choice instance holds its execution's shared block, which
// holds the lists: the lists must be cleared (ClearAllChoices) when the
// execution ends. The dialog manager does so as an instance leaves it.
// Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/dialog/DlgConditionInstance.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/properties/PropertySet.h"

#include <map>
#include <vector>

class DlgChoice;
class DlgConditionSet;
class DlgChoiceInstance;
class DlgNodeChoices;

class DlgNodeInstanceChoices final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    // From the choices, then the pre-choices, then the post-choices set.
    Ptr<DlgChildInstance> GetChildInstance(const DlgObjID& childID) override;

private:
    void GatherVisibleChoices(std::vector<DlgObjID>& visible);
    void OfferChoices(const std::vector<DlgObjID>& visible);
    // The presentation properties the choice and its chain carry.
    void CollectPresentation(const DlgNodeChoices& node, const DlgObjID& choiceID, DlgChoiceInstance& offered);

    DlgExecutor mExecutor;
};

class DlgChoiceInstance final : public DlgConditionSetInstance, public DlgChildInstance {
public:
    DlgChoiceInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& ownerNode,
                      const DlgObjID& choiceID, const DlgConditionSet* conditions);
    ~DlgChoiceInstance() override;

    // How many choice instances exist; with none, no dialog offers a choice
    // and the per-frame pass has nothing to do.
    static int32_t GetLiveCount() { return sLiveCount; }

    // Null when the owner, its dialog or the node is gone.
    DlgNodeChoices* GetChoicesNode() const;
    DlgChoice* GetChoice() const;
    // The text of the first line of the first exchange the choice leads
    // to; empty when any step of the lookup finds nothing.
    String GetChoiceText() const;
    void SetPresentationProps(const PropertySet* props);

    DlgObjID mChoicesNodeID;
    DlgObjID mChoiceID;
    PropertySet mProps;
    Ptr<DlgContext> mpOwner;

private:
    static int32_t sLiveCount;
};

using DlgChoiceArray = std::vector<Ptr<DlgChoiceInstance>>;

// One execution's choices by choices node, in offering order.
struct DlgChoiceLists {
    using List = std::map<DlgObjID, DlgChoiceArray, DlgObjIDLess>;
    List mActive;
    // Cleared with the active list; nothing adds to it.
    List mPending;
};

// The list operations, on the lists of the context's execution.
void DlgClearNodeChoices(DlgContext& context, const DlgObjID& nodeID);
void DlgAddChoiceInstance(const Ptr<DlgChoiceInstance>& choice);
// Every active choice, nodes in ascending id order.
void DlgCollectActiveChoiceInstances(DlgContext& context, DlgChoiceArray& out);
void DlgClearAllChoices(DlgContext& context);
// Empties both lists and calls the choices-changed callbacks.
void DlgCancelAllChoices(DlgContext& context);
// The per-frame pass: takes every active choice whose conditions hold.
void DlgProcessChoices(const Ptr<DlgInstance>& instance);
