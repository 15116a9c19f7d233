// The Dialog script functions, called from Lua (lua/dialog_*.lua) as a game
// calls them, on the resource "harbour.dlg" made here:
//
//   dialog "Intro": branch "start" with the enter item "arrive" (its
//     exchange has no chore), the items "greet" and "linger" (no chore) and
//     the exit items "leave" and "wave" (whose first exchange has no chore
//     and whose second names the chore "absent.chore", which does not
//     load); branch "docks" with the item "ask";
//   dialog "Outro": branch "start" with the item "bye";
//   solo items "bark" (a cutscene, user data "gull", two exchanges whose
//     notes hold three entries; the first exchange's uid is BARK_EXCHANGE,
//     with two lines and a note) and "mutter" (hidden, one exchange without
//     a chore);
//   texts "sign" ("[reads] Harbour closed.") and "note" ("Low tide.").
//
// Every other exchange plays the loaded chore "wave.chore". Helpers, besides
// those of lua/common.lua:
// next_frame() runs one frame of the script threads and the dialog manager;
// fire_ui(kind, id) fires a dialog UI list ("NewChoice", "DialogBegin", ...);
// dialog_test_function() answers the function the dialog UI references;
// chore_agent_remap() the remap as a table; behaviors() the switch bits set;
// timed_text_flags() the timed texts' flags; has_background_chore(chore,
// dialog [, branch]) whether the element's background chore is the one
// named; set_strip(v) the
// preference "Strip director's comments"; add_runtime_state() and
// runtime_state_count() a key of the runtime state set and their count.

#include "GameEngine/dialog/legacy/DialogScriptServices.h"
#include "GameEngine/dialog/legacy/LegacyDialogScriptLibrary.h"

#include "LegacyRunFixture.h"

#include "../../handles/HandleTestSupport.h"
#include "../../script/ScriptTestSupport.h"
#include "../../support/HeldObject.h"
#include "../../support/TempFolder.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/dialog/legacy/Note.h"
#include "GameEngine/dialog/legacy/TimedText.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kBarkExchangeUID = 900;

struct Harbour {
    Handle<DialogResource> mResource;
    Handle<Chore> mWave;
    Handle<Chore> mDrift;
    uint32_t mNextUID = 1;

    // Each element made gets an identifier of its own.
    template <class Element>
    Element* Mark(const Ptr<Element>& element) {
        element->mUID = mNextUID++;
        return element.Get();
    }

    // An exchange of the item playing `chore` (an empty one plays nothing).
    DialogExchange* AddExchange(DialogItem& item, const Handle<Chore>& chore) {
        DialogExchange* const made = Mark(item.AddNewExchange());
        made->mhChore = chore;
        Mark(made->AddNewLine());
        return made;
    }
    DialogItem* AddItem(const Ptr<DialogItem>& made, const char* name) {
        DialogItem* const item = Mark(made);
        item->mName = String(name);
        return item;
    }
    DialogBranch* AddBranch(DialogDialog& dialog, const char* name) {
        DialogBranch* const branch =
            Mark(std::strcmp(name, "start") == 0 ? dialog.GetStartBranch() : dialog.AddNewBranch());
        branch->mName = String(name);
        branch->mParentUID = int32_t(dialog.mUID);
        return branch;
    }
    static void AddNoteEntries(DialogExchange& exchange, std::initializer_list<const char*> entries) {
        const Ptr<Note> note = exchange.AddNote();
        for (const char* const* entry = entries.begin(); entry != entries.end(); entry += 2) {
            Note::Entry* const made = note->AddEntry();
            made->mCategory = String(entry[0]);
            made->mText = String(entry[1]);
        }
    }

    void Build() {
        DialogResource& resource = *mResource.Get();
        resource.mResourceName = "harbour.dlg";
        DialogDialog* const intro = Mark(resource.AddNewDialog());
        intro->mName = "Intro";
        DialogBranch* const start = AddBranch(*intro, "start");
        AddExchange(*AddItem(start->AddNewEnterItem(), "arrive"), Handle<Chore>());
        AddExchange(*AddItem(start->AddNewItem(), "greet"), mWave);
        AddExchange(*AddItem(start->AddNewItem(), "linger"), Handle<Chore>());
        AddExchange(*AddItem(start->AddNewExitItem(), "leave"), mWave);
        DialogItem* const wave = AddItem(start->AddNewExitItem(), "wave");
        AddExchange(*wave, Handle<Chore>());
        AddExchange(*wave, mDrift);
        AddExchange(*AddItem(AddBranch(*intro, "docks")->AddNewItem(), "ask"), mWave);
        DialogDialog* const outro = Mark(resource.AddNewDialog());
        outro->mName = "Outro";
        AddExchange(*AddItem(AddBranch(*outro, "start")->AddNewItem(), "bye"), mWave);

        DialogItem* const bark = AddItem(resource.AddNewSoloItem(), "bark");
        bark->mbCutscene = true;
        bark->mUserData = Symbol("gull");
        DialogExchange* const first = AddExchange(*bark, mWave);
        first->mUID = kBarkExchangeUID;
        Mark(first->AddNewLine());
        AddNoteEntries(*first, {"blocking", "step left", "audio", "add gulls"});
        AddNoteEntries(*AddExchange(*bark, mWave), {"camera", "wide"});
        DialogItem* const mutter = AddItem(resource.AddNewSoloItem(), "mutter");
        mutter->mDependentVisBranch = "nowhere";
        AddExchange(*mutter, Handle<Chore>());

        const struct {
            const char* mName;
            int32_t mLine;
        } texts[] = {{"sign", 5}, {"note", 6}};
        for (const auto& text : texts) {
            DialogText* const made = Mark(resource.AddNewText());
            made->mName = text.mName;
            made->GetLangResProxy().mLangID = text.mLine;
        }
    }
};

Harbour* gHarbour = nullptr;

int NextFrame(lua_State* L) {
    FrameTimer::UpdateWithElapsed(1.0f / 30.0f);
    ScriptManager::UpdateThreads(L);
    DialogManager::Update();
    FrameTimer::EndFrame();
    return 0;
}

int FireUI(lua_State* L) {
    static const char* const kKinds[] = {"NewChoice",  "DialogBegin", "DialogEnd",     "BranchBegin",  "BranchEnd",
                                         "ItemBegin",  "ItemEnd",     "ExchangeBegin", "ExchangeEnd"};
    static_assert(std::size(kKinds) == DialogUI::kCallbackKindCount);
    const int kind = luaL_checkoption(L, 1, nullptr, kKinds);
    DialogUI::FireCallbacks(DialogUI::CallbackKind(kind), int32_t(luaL_checkinteger(L, 2)));
    return 0;
}

int DialogTestFunction(lua_State* L) {
    const int32_t reference = DialogUI::GetDlgTestFunction();
    if (reference == 0)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    return 1;
}

int ChoreAgentRemap(lua_State* L) {
    lua_newtable(L);
    for (const auto& [actor, agent] : DialogManager::GetChoreAgentRemap()) {
        lua_pushstring(L, agent.c_str());
        lua_setfield(L, -2, actor.c_str());
    }
    return 1;
}

int Behaviors(lua_State* L) {
    lua_Integer bits = 0;
    for (const uint32_t flag : {1u, 2u, 4u, 8u})
        if (DialogManager::HasBehaviorFlag(flag))
            bits |= flag;
    lua_pushinteger(L, bits);
    return 1;
}

int TimedTextFlags(lua_State* L) {
    lua_pushinteger(L, lua_Integer(TimedText::GetFlags()));
    return 1;
}

int HasBackgroundChore(lua_State* L) {
    const Ptr<DialogDialog> dialog = gHarbour->mResource.Get()->FindDialogByName(String(luaL_checkstring(L, 2)));
    DialogBase* element = dialog.Get();
    if (dialog && !lua_isnoneornil(L, 3))
        element = dialog->FindBranchByName(String(luaL_checkstring(L, 3))).Get();
    lua_pushboolean(L, element && !element->mhBackgroundChore.IsEmpty() &&
                           element->mhBackgroundChore.GetObjectName() == Symbol(luaL_checkstring(L, 1)));
    return 1;
}

int SetStrip(lua_State* L) {
    const Symbol key("Strip director's comments");
    if (lua_isboolean(L, 1))
        GetPreferences()->SetKeyValue<bool>(key, lua_toboolean(L, 1) != 0);
    else
        GetPreferences()->RemoveKey(key);
    return 0;
}

int AddRuntimeState(lua_State* L) {
    const Handle<PropertySet> runtime = DialogManager::GetRuntimeStateSet();
    runtime.Get()->SetKeyValue<int32_t>(Symbol(luaL_checkstring(L, 1)), 1);
    return 0;
}

int RuntimeStateCount(lua_State* L) {
    const Handle<PropertySet> runtime = DialogManager::GetRuntimeStateSet();
    lua_pushinteger(L, runtime.Get()->GetNumKeys(false));
    return 1;
}

class DialogScripts : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterLegacyDialogScriptFunctions();
        ScriptFixture::SetUp();
        InstallLegacyDialogScriptServices();
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        SetPreferencesLoaded(true);
        mpDatabase = MakeCurrentLinesDatabase(mhDatabase);
        for (const auto& [id, text] : {std::pair<int32_t, const char*>{5, "[reads] Harbour closed."}, {6, "Low tide."}}) {
            LanguageResource& line = mpDatabase->mLanguageResources[id];
            line.SetID(id);
            line.SetText(String(text));
        }
        DialogManager::ResetInstanceIDs();
        mHarbour.mResource = HoldLoadedObject<DialogResource>("harbour.dlg");
        mHarbour.mWave = HoldLoadedObject<Chore>("wave.chore");
        mHarbour.mDrift = Handle<Chore>(Symbol("absent.chore"));
        mHarbour.Build();
        gHarbour = &mHarbour;
        const struct {
            const char* mName;
            lua_CFunction mFunction;
        } helpers[] = {{"next_frame", &NextFrame},
                       {"fire_ui", &FireUI},
                       {"dialog_test_function", &DialogTestFunction},
                       {"chore_agent_remap", &ChoreAgentRemap},
                       {"behaviors", &Behaviors},
                       {"timed_text_flags", &TimedTextFlags},
                       {"has_background_chore", &HasBackgroundChore},
                       {"set_strip", &SetStrip},
                       {"add_runtime_state", &AddRuntimeState},
                       {"runtime_state_count", &RuntimeStateCount}};
        for (const auto& helper : helpers)
            lua_register(L, helper.mName, helper.mFunction);
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
        ASSERT_TRUE(ScriptTest::RunLuaFile("common.lua"));
        lua_pushinteger(L, lua_Integer(kBarkExchangeUID));
        lua_setglobal(L, "BARK_EXCHANGE");
    }
    void TearDown() override {
        DialogManager::DestroyAllInstances();
        DialogManager::ClearRuntimeState();
        DialogManager::ResetBehaviorFlags();
        DialogUI::Reset();
        TimedText::Shutdown();
        ScriptManager::Shutdown();
        PlaybackController::KillAll();
        gHarbour = nullptr;
        mHarbour = Harbour();
        RemoveLegacyDialogScriptServices();
        LanguageDatabase::ClearCurrent();
        mhDatabase = Handle<LanguageDatabase>();
        SetPreferencesLoaded(false);
        ReleasePreferences();
        PropertySet::ProcessPendingCallbacks();
        mpCache->Shutdown();
        mpCache.reset();
        ScriptFixture::TearDown();
    }

    std::unique_ptr<ObjectCacheManager> mpCache;
    Handle<LanguageDatabase> mhDatabase;
    LanguageDatabase* mpDatabase = nullptr;
    Harbour mHarbour;
};

TEST_F(DialogScripts, RunsAreRequestedWaitedOnAndStopped) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("dialog_runs.lua")) << mpConsole->Text();
}

TEST_F(DialogScripts, ResourcesAreReadByName) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("dialog_resources.lua")) << mpConsole->Text();
}

// A resource the game loads by name lists its missing chores, and is named
// in reports, under that name: harbour-exchanges.dlg, which stores no name,
// as "quay.dlg" in a folder that holds none of its chores.
TEST_F(DialogScripts, MissingChoresNameTheFileTheGameLoaded) {
    TempFolder temp;
    const std::string& folder = temp.Create("dialog_missing_chores");
    ASSERT_FALSE(folder.empty());
    std::filesystem::copy_file(std::filesystem::path(ENGINE_DLG_FIXTURES) / "harbour-exchanges.dlg",
                               folder + "quay.dlg");
    CreateMasterLocation();
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol("<MissingChores>/"), String(folder.c_str()), false);
    ASSERT_TRUE(location);
    GetMasterLocation()->AddChild(Symbol("dialogs"), 10, location.Get());
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        same_list(DialogGetMissingChores("quay.dlg"), {
            "FILE: quay.dlg\t DIALOG: harbour\t BRANCH: START\t ITEM: item 1\t EXCHANGE NUMBER: 1",
        }, "missing chores of the file loaded")
        for _, name in ipairs({"Nowhere", "item 1"}) do
            expect_report("Dialog System",
                          'RunDialog: "' .. name .. '" is neither a dialog nor a solo item in quay.dlg',
                          function() expect_eq(DialogRun("quay.dlg", name), -1) end, name)
        end
    )")) << mpConsole->Text();
    // The records found there go before their location does.
    lua_gc(L, LUA_GCCOLLECT, 0);
    HandleTest::DropUnreferencedRecords();
    location = nullptr;
    HandleTest::ResetLocations();
}

TEST_F(DialogScripts, SettingsAndCallbacksAreKept) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("dialog_settings.lua")) << mpConsole->Text();
}

// A run deleted without ending (a scene closing, a game loading) lets its
// waiter go at the next script update, not while it is torn down.
TEST_F(DialogScripts, TheWaiterOfADestroyedRunGoesOnAtTheNextUpdate) {
    ASSERT_TRUE(ScriptTest::RunLua("local run = DialogRun('harbour.dlg', 'Intro')\n"
                                   "ThreadStart(function() DialogWait(run); log('went on') end)\n"
                                   "next_frame()"));
    DialogManager::DestroyAllInstances();
    EXPECT_TRUE(ScriptTest::RunLua("same_list(events, {}, 'torn down')"));
    ScriptTest::StepFrames(1);
    EXPECT_TRUE(ScriptTest::RunLua("same_list(events, {'went on'}, 'the next update')"));
}

// A replaced request ends, and its waiter goes on to wait on another run:
// the end of the first, told again as it is deleted, leaves that wait alone.
TEST_F(DialogScripts, AWaitOnAnotherRunOutlastsTheFirstRunsDeletion) {
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        local bark = DialogRun("harbour.dlg", "bark")
        local first = DialogRun("harbour.dlg", "Intro")
        ThreadStart(function()
            DialogWait(first)
            log("first ended")
            DialogWait(bark)
            log("bark ended")
        end)
        DialogRun("harbour.dlg", "Outro")
        same_list(events, {"first ended"}, "replaced")
        next_frame()
        same_list(events, {"first ended"}, "waits on the solo item")
        DialogStop(bark)
        same_list(events, {"first ended", "bark ended"}, "stopped")
    )", "replaced.lua"));
}

// Runs played for real (see LegacyRunFixture.h) on "run_test.dlg":
//
//   dialog "talk": branch START offers "ask" (display text "[points] Ask
//     the way", first line "[smiles] Where to?", user data "route", the
//     loaded texture "map.d3dtx") and "leave" (ends the dialog; its
//     exchange's own trigger does not, and it plays "leave.chore");
//     branch "side" offers "stay";
//   dialog "chat": branch START offers "hello", branch "side" "linger";
//   solo items "shout" (a cutscene playing "shout.chore"; its exchange's
//     own trigger would end a dialog, the item's does not), "whisper" (no
//     chore: a timed text shows it) and "echo" (one exchange, ECHO_EXCHANGE,
//     played again each run).
//
// frame() runs one frame of the script threads and the dialog system;
// close_every_dialog() does to the legacy dialogs what closing every scene
// does: the dialog UI goes back to idle and every run is destroyed.
class DialogRunScripts : public LegacyRunFixture {
protected:
    void SetUp() override {
        LegacyRunFixture::SetUp();
        RegisterLegacyDialogScriptFunctions();
        InstallLegacyDialogScriptServices();
        ScriptTest::InstallTestFunctions(L);
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
        ASSERT_TRUE(ScriptTest::RunLuaFile("common.lua"));
        lua_register(L, "frame", &DialogRunScripts::LuaFrame);
        lua_register(L, "close_every_dialog", &DialogRunScripts::CloseEveryDialog);
        lua_register(L, "set_strip", &SetStrip);
        gpRun = this;

        LanguageResource& shown = mpDatabase->mLanguageResources[900];
        shown.SetID(900);
        shown.SetText(String("[points] Ask the way"));
        DialogDialog* const talk = MakeDialog("talk");
        DialogItem* const ask = AddItem(*talk->GetStartBranch(), "ask");
        ask->mDispTextProxy.mLangID = 900;
        ask->mUserData = Symbol("route");
        mTexture = HoldLoadedObject<K3Texture>("map.d3dtx");
        ask->mhTexture = mTexture;
        AddExchange(*ask, "[smiles] Where to?");
        DialogItem* const leave = AddItem(*talk->GetStartBranch(), "leave");
        leave->mExitTrigger = DialogItem::kExitTriggerEndsDialog;
        AddExchange(*leave, "Goodbye.")->mhChore = MakeChore("leave.chore", 2.0f);
        AddExchange(*AddItem(*AddBranch(*talk, "side"), "stay"));
        DialogDialog* const chat = MakeDialog("chat");
        AddExchange(*AddItem(*chat->GetStartBranch(), "hello"));
        AddExchange(*AddItem(*AddBranch(*chat, "side"), "linger"));

        DialogItem* const shout = AddSoloItem("shout");
        shout->mbCutscene = true;
        DialogExchange* const shouted = AddExchange(*shout, "Ahoy!");
        shouted->mhChore = MakeChore("shout.chore", 3.0f);
        shouted->mExitTrigger = DialogExchange::kExitTriggerEndsDialog;
        AddExchange(*AddSoloItem("whisper"), "Psst.");
        lua_pushinteger(L, lua_Integer(AddExchange(*AddSoloItem("echo"), "Echo.")->mUID));
        lua_setglobal(L, "ECHO_EXCHANGE");
    }
    void TearDown() override {
        gpRun = nullptr;
        RemoveLegacyDialogScriptServices();
        mTexture = Handle<K3Texture>();
        LegacyRunFixture::TearDown();
    }

    static int LuaFrame(lua_State* state) {
        ScriptManager::UpdateThreads(state);
        gpRun->Frame();
        return 0;
    }
    static int CloseEveryDialog(lua_State*) {
        DialogUI::Reset();
        DialogManager::DestroyAllInstances();
        return 0;
    }

    static DialogRunScripts* gpRun;
    Handle<K3Texture> mTexture;
};

DialogRunScripts* DialogRunScripts::gpRun = nullptr;

TEST_F(DialogRunScripts, ChoicesItemsAndControllersOfARun) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("dialog_choices.lua")) << mpConsole->Text();
}

// A callback that clears the runtime state, stops its own run or closes
// every dialog ends it: the waiter goes on and the dialog runs again.
TEST_F(DialogRunScripts, ACallbackThatClearsOrStopsItsRunEndsIt) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("dialog_clearing.lua")) << mpConsole->Text();
}

} // namespace
