#pragma once

// Dialogs made in memory for the tests of walks over node chains: a node
// kind whose type number and class flags the test chooses, whose instance
// passes the walk modes like every kind and completes at once when it runs,
// and which can hold choices (then it answers as a choices node). The
// fixture holds the dialog under a handle, a dialog state set of its own
// and the engine's script state.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/properties/PropertySet.h"

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace DialogTest {

class WalkNodeInstance final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override { visitor->VisitNode(Self()); }
    Ptr<DlgChildInstance> GetChildInstance(const DlgObjID& childID) override { return MakeChildInstance(childID); }
    int32_t Update() override {
        int32_t result = 0;
        if (RunOpeningSteps(result))
            return result;
        mState = eStateFinished;
        return mState;
    }
};

class WalkNode final : public DlgNode {
public:
    WalkNode(int32_t type, uint32_t classFlags) : mType(type), mClassFlags{classFlags} {
        AddChildSet(Symbol("choices"), &mChoices);
    }

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override {
        return MakeDlgNodeInstance<WalkNodeInstance>(*this, parent, dialog);
    }
    const Flags& GetClassFlags() const override { return mClassFlags; }
    int32_t GetType() const override { return mType; }
    DlgNodeClassInfo* GetClassInfo() const override { return &mInfo; }
    MetaClassDescription* GetMetaClassDescription() const override {
        return ::GetMetaClassDescription<DlgNode>();
    }
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) const override {
        sets.push_back(const_cast<DlgChildSetChoice*>(&mChoices));
        return int32_t(sets.size());
    }

    int32_t mType;
    Flags mClassFlags;
    mutable DlgNodeClassInfo mInfo;
    DlgChildSetChoice mChoices;
};

class WalkFixture : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        mDialog = std::make_unique<Dlg>();
        mDialog->mName = "walks.dlog";
        mhDialog = mHeld.Hold("walks.dlog", mDialog.get());
        mhState = NewSet("walks_state.prop");
    }
    void TearDown() override {
        mHeld.Release();
        mhDialog.Clear();
        mhState.Clear();
        mDialog.reset();
        mSets.clear();
        ScriptFixture::TearDown();
    }

    // An empty property set of the test's under that name.
    Handle<PropertySet> NewSet(const char* name) {
        mSets.push_back(std::make_unique<PropertySet>());
        return Handle<PropertySet>(mHeld.Hold(name, mSets.back().get()));
    }

    // A node of the dialog with that id (and name).
    WalkNode* Add(const char* id, int32_t type, uint32_t classFlags = 0) {
        auto node = std::make_unique<WalkNode>(type, classFlags);
        node->mDlgObjID.mID = Symbol(id);
        node->mName = Symbol(id);
        mNames.emplace_back(node->GetID(), id);
        return static_cast<WalkNode*>(mDialog->AddNode(std::move(node)));
    }
    // A node of one of the engine's kinds.
    template <class Kind>
    Kind* AddKind(const char* id) {
        auto node = std::make_unique<Kind>();
        node->mDlgObjID.mID = Symbol(id);
        node->mName = Symbol(id);
        mNames.emplace_back(node->GetID(), id);
        return static_cast<Kind*>(mDialog->AddNode(std::move(node)));
    }
    // The name a node was added with; "?" for an unknown id.
    std::string NameOf(const DlgObjID& id) const {
        for (const auto& [known, name] : mNames)
            if (known == id)
                return name;
        return "?";
    }
    // A choice of the node heading a chain of the nodes.
    DlgChoice* AddChoice(WalkNode& owner, const char* id, std::initializer_list<DlgNode*> chain) {
        DlgChoice* const choice = new DlgChoice();
        choice->mDlgObjID.mID = Symbol(id);
        choice->mParent.mDlgObjID = owner.GetID();
        owner.mChoices.AddChild(choice);
        LinkDlgChain(*choice, chain);
        mDialog->RebuildChildOwnerIndex();
        return choice;
    }
    // Links the nodes one after another under a head of their own.
    void Chain(std::span<DlgNode* const> nodes) {
        mHeads.push_back(std::make_unique<DlgChainHead>());
        LinkDlgChain(*mHeads.back(), nodes);
    }
    void Chain(std::initializer_list<DlgNode*> nodes) { Chain(std::span<DlgNode* const>(nodes.begin(), nodes.size())); }

    Handle<Dlg> DialogHandle() const { return Handle<Dlg>(mhDialog); }
    // A context of the dialog on the test's state set, in the run mode.
    Ptr<DlgContext> NewContext(int32_t runMode) const {
        return Ptr<DlgContext>(new DlgContext(DialogHandle(), runMode, nullptr, mhState));
    }

    ScriptTest::HeldObjects mHeld;
    std::vector<std::unique_ptr<PropertySet>> mSets;
    std::unique_ptr<Dlg> mDialog;
    HandleBase mhDialog;
    Handle<PropertySet> mhState;
    std::vector<std::unique_ptr<DlgChainHead>> mHeads;
    std::vector<std::pair<DlgObjID, std::string>> mNames;
};

} // namespace DialogTest
