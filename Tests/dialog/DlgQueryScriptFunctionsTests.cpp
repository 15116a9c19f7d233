// The Dlg functions that read and (do not) edit dialog trees, run from Lua
// (lua/dlg_queries.lua, lua/dlg_edits.lua) on a dialog of the engine's own
// node kinds built here, with walk nodes standing in for choices nodes
// where a walk has to enter a choice.

#include "DlgManagerFixture.h"
#include "DlgWalkFixture.h"

#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/properties/PropertySet.h"

#include <memory>
#include <string>

namespace {

using DialogTest::WalkNode;

class DlgQueryScriptFunctions : public DialogTest::DlgManagerFixture {
protected:
    void SetUp() override {
        mpDialogName = "queries.dlog";
        DlgManagerFixture::SetUp();
        BuildLines();
        BuildDialog();
    }
    void TearDown() override {
        mhParentProps.Clear();
        mHeld.Release();
        DlgManagerFixture::TearDown();
        mLines.reset();
    }

    template <class Kind, class... Args>
    Kind* Add(const char* name, Args&&... args) {
        auto made = std::make_unique<Kind>(std::forward<Args>(args)...);
        made->mName = Symbol(name);
        made->mDlgObjID = DlgObjID(Symbol(name));
        Kind* const node = made.get();
        mDialog->AddNode(std::move(made));
        mDialog->IndexNodes();
        return node;
    }

    template <class Child>
    Child* AddChild(DlgNode& owner, DlgChildSet& set, const char* name, std::initializer_list<DlgNode*> chain = {}) {
        Child* const child = new Child();
        child->mName = Symbol(name);
        child->mDlgObjID = DlgObjID(Symbol(name));
        child->mParent.mDlgObjID = owner.GetID();
        set.AddChild(child);
        LinkDlgChain(*child, chain);
        mDialog->RebuildChildOwnerIndex();
        return child;
    }

    void HeadChain(DlgFolder& folder, const char* name, std::initializer_list<DlgNode*> chain) {
        DlgFolderChild* const head = folder.AddFolderChild(Symbol(name));
        head->mDlgObjID = DlgObjID(Symbol(name));
        LinkDlgChain(*head, chain);
        mDialog->RebuildChildOwnerIndex();
    }

    // Lines of the language database: voiced, voiced and silent, unvoiced,
    // and the text node's line.
    void BuildLines() {
        mLines = std::make_unique<LanguageDB>();
        const struct {
            uint32_t id;
            const char* speaker;
            const char* text;
            uint32_t flags;
        } lines[] = {
            {501, "KEEPER", "Ahoy.", eLanguageLine_IsVoiced},
            {502, "MARA", "(sighs)", eLanguageLine_IsVoiced | eLanguageLine_IsSilent},
            {503, "ABEL", "Unvoiced.", 0},
            {504, "KEEPER", "Again.", eLanguageLine_IsVoiced},
            {505, "", "Hello there.", 0},
        };
        for (const auto& line : lines) {
            LanguageRes& res = mLines->AddLanguageRes(line.id);
            res.MakeResolved().mPrefix = line.speaker;
            res.MakeResolved().mText = line.text;
            res.mFlags.mFlags |= line.flags;
        }
        mLines->Register();
    }

    // Folder talk: start -> hello (text) -> talk (exchange) -> onward (jump
    // to "last") -> last (text); and ask (a walk node answering as choices
    // node: choice "wc" heads behind (text) -> remark (script)).
    // Folder cut: snipped (text). On no chain: menu (choices node), back
    // (a jump that returns), hidden (a text its visibility script hides),
    // offer (choices: "oc", waiting for input, heads answer (text) ->
    // afterword (script)) -> linger (waits for ever).
    void BuildDialog() {
        DlgNodeStart* const start = Add<DlgNodeStart>("start");
        start->mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps)->SetKeyValue<int32_t>(Symbol("Output Index"), 3);
        DlgNodeText* const hello = Add<DlgNodeText>("hello");
        hello->mLangResProxy.mLangID = 505;
        hello->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<String>(Symbol("Mood"), "calm");
        mhParentProps = mHeld.Hold("query_parent.prop", &mParentProps);
        mParentProps.SetKeyValue<String>(Symbol("Tide"), "high");
        hello->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->AddParent(mhParentProps);

        DlgNodeExchange* const talk = Add<DlgNodeExchange>("talk");
        DlgLineCollection* const lines = talk->GetLineCollection();
        std::vector<int32_t> ids;
        for (const int32_t languageID : {501, 502, 503, 504})
            ids.push_back(lines->AddLine(languageID)->miUniqueID);
        // Entry order, not line order: Again, Ahoy, (sighs), Unvoiced.
        for (const int32_t id : {ids[3], ids[0], ids[1], ids[2]})
            talk->mEntries.PushBack(DlgNodeExchange::Entry{id, DlgNodeExchange::Entry::eLine});

        DlgNodeChoices* const menu = Add<DlgNodeChoices>("menu");
        DlgNodeText* const reply = Add<DlgNodeText>("reply");
        AddChild<DlgChoice>(*menu, menu->mChoices, "c1", {reply});
        AddChild<DlgChoice>(*menu, menu->mChoices, "c2")->mVisCond.mScriptVisCond = "return false";
        AddChild<DlgChoicesChildPre>(*menu, menu->mPreChoice, "pre-a");
        AddChild<DlgChoicesChildPre>(*menu, menu->mPreChoice, "pre-b");
        AddChild<DlgChoicesChildPost>(*menu, menu->mPostChoice, "post");

        DlgNodeJump* const onward = Add<DlgNodeJump>("onward");
        onward->mJumpToName = Symbol("last");
        onward->mJumpBehavior = DlgNodeJump::eJumpAndExecute;
        DlgNodeText* const last = Add<DlgNodeText>("last");
        Add<DlgNodeJump>("back")->mJumpBehavior = DlgNodeJump::eReturn;

        WalkNode* const ask = Add<WalkNode>("ask", DlgNode::eTypeChoices, uint32_t(DlgNode::eClassFlagHasChildSets));
        DlgNodeText* const behind = Add<DlgNodeText>("behind");
        DlgChoice* const wc = AddChild<DlgChoice>(*ask, ask->mChoices, "wc", {behind, Add<DlgNodeScript>("remark")});
        wc->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<String>(Symbol("Choice Display Text"),
                                                                                   "Ask about the lamp");
        Add<DlgNodeText>("hidden")->mVisCond.mScriptVisCond = "return false";

        DlgNodeChoices* const offer = Add<DlgNodeChoices>("offer");
        DlgChoice* const oc = AddChild<DlgChoice>(*offer, offer->mChoices, "oc",
                                                  {Add<DlgNodeText>("answer"), Add<DlgNodeScript>("afterword")});
        oc->AddCondition(static_cast<DlgConditionInput*>(GetMetaClassDescription<DlgConditionInput>()->New()));
        oc->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<String>(Symbol("Choice Display Text"),
                                                                                   "Offer it");
        // The dialog waits after offering, so the choice stays offered.
        Chain({offer, AddProbe("linger", DialogTest::ProbeNode::kForever)});
        DlgNodeText* const snipped = Add<DlgNodeText>("snipped");

        DlgFolder* const talkFolder = mDialog->AddFolder(Symbol("talk"));
        HeadChain(*talkFolder, "main", {start, hello, talk, onward, last});
        HeadChain(*talkFolder, "pick", {ask});
        HeadChain(*mDialog->AddFolder(Symbol("cut")), "cut-head", {snipped});
    }

    // Outlives the object cache, which may hold dialogs loaded from it.
    ScriptTest::MountedScriptFolder mFixtureFolder;
    ScriptTest::HeldObjects mHeld;
    PropertySet mParentProps;
    Handle<PropertySet> mhParentProps;
    std::unique_ptr<LanguageDB> mLines;
};

TEST_F(DlgQueryScriptFunctions, ReadNodesLinksWalksAndLinesAsAGameCallsThem) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("dlg_queries.lua"));
}

TEST_F(DlgQueryScriptFunctions, EditingFunctionsRefuseAndChangeNothing) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("dlg_edits.lua"));
    EXPECT_NE(mDialog->FindNodeByName(Symbol("hello")), nullptr);
    EXPECT_EQ(mDialog->FindNodeByName(Symbol("renamed")), nullptr);
    EXPECT_EQ(mDialog->GetNodes().size(), size_t(17));
}

// Hostile values in every position, and a menu whose choice comes back to
// it (circle: choice cc heads round -> again, a jump back to circle), which
// a deep look walks round and round.
TEST_F(DlgQueryScriptFunctions, HostileArgumentsAnswerNotFoundQuietly) {
    WalkNode* const circle = Add<WalkNode>("circle", DlgNode::eTypeChoices, uint32_t(DlgNode::eClassFlagHasChildSets));
    DlgNodeJump* const again = Add<DlgNodeJump>("again");
    again->mJumpToName = Symbol("circle");
    again->mJumpBehavior = DlgNodeJump::eJumpAndExecute;
    AddChild<DlgChoice>(*circle, circle->mChoices, "cc", {Add<DlgNodeText>("round"), again});
    EXPECT_TRUE(ScriptTest::RunLuaFile("dlg_hostile.lua"));
}

// A dialog that is not loaded yet is loaded by the node lookup of an
// editing function, and stays as its file has it.
TEST_F(DlgQueryScriptFunctions, EditingADialogNotLoadedLoadsItUnchanged) {
    ASSERT_TRUE(mFixtureFolder.Mount(std::string(ENGINE_DIALOG_FIXTURES) + "/", "<Game>/", "game"));
    const Handle<Dlg> harbour(Symbol("harbour.dlog"));
    const Handle<Dlg> keeper(Symbol("keeper.dlog"));
    ASSERT_FALSE(harbour.IsLoaded());
    ASSERT_FALSE(keeper.IsLoaded());
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        expect_answers({
            {"DlgSetNodeName", {"harbour.dlog", "farewell", "goodbye"}, {false}},
            {"DlgAddNode", {"keeper.dlog", "Text", "new", "greeting"}, {n = 1}},
        })
    )"));
    ASSERT_TRUE(harbour.IsLoaded());
    EXPECT_TRUE(keeper.IsLoaded());
    EXPECT_EQ(harbour.Get()->GetNodes().size(), size_t(3));
    EXPECT_NE(harbour.Get()->FindNodeByName(Symbol("farewell")), nullptr);
    EXPECT_EQ(harbour.Get()->FindNodeByName(Symbol("goodbye")), nullptr);
}

}  // namespace
