#pragma once

// Legacy dialog runs played for real: the engine's Lua state (element
// scripts and script callbacks run there), a current language database, the
// object cache with the preferences and the kinds' default sets, and a held
// "run_test.dlg" whose elements the test makes, each given a fresh mUID.
// The dialog UI's callbacks are recorded in order as "<kind> <id>".
// Frame() runs one engine frame of the dialog system: the manager's update,
// the periodic objects, then the playback controllers.

#include "../../script/ScriptTestSupport.h"
#include "../../support/HeldObject.h"
#include "LegacyLinesFixture.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/dialog/legacy/DialogBase.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/dialog/legacy/TimedText.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/Rule.h"

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

class LegacyRunFixture : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptTest::ScriptFixture::SetUp();
        mpDatabase = MakeCurrentLinesDatabase(mhDatabase);
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        SetPreferencesLoaded(true);
        MakeDefaultDialogPropertySets();
        DialogManager::ResetInstanceIDs();
        DialogManager::ResetBehaviorFlags();
        DialogManager::SetExchangeRepeatedCallback(String());
        DialogManager::ClearRuntimeState();
        mResource = HoldLoadedObject<DialogResource>("run_test.dlg");
        mResource.Get()->mResourceName = "run_test.dlg";
        static const char* const kNames[] = {"new choice", "dialog begin", "dialog end", "branch begin", "branch end",
                                             "item begin", "item end", "exchange begin", "exchange end"};
        for (int32_t kind = 0; kind < DialogUI::kCallbackKindCount; ++kind) {
            mListeners.push_back(std::make_unique<Listener>(Listener{kNames[kind], &mHeard}));
            Listener* const listener = mListeners.back().get();
            DialogUI::GetCallbacks(DialogUI::CallbackKind(kind))
                .Add(CreateMethodCallback(listener, listener, &Listener::Heard));
        }
    }
    void TearDown() override {
        DialogManager::DestroyAllInstances();
        DialogUI::Reset();
        TimedText::Shutdown();
        DialogManager::ResetBehaviorFlags();
        DialogManager::SetExchangeRepeatedCallback(String());
        DialogManager::ClearRuntimeState();
        DialogManager::Update();
        PlaybackController::KillAll();
        mChores.clear();
        mResource = Handle<DialogResource>();
        PropertySet::ProcessPendingCallbacks();
        SetPreferencesLoaded(false);
        ReleasePreferences();
        mpCache.reset();
        LanguageDatabase::ClearCurrent();
        mhDatabase = Handle<LanguageDatabase>();
        ScriptTest::ScriptFixture::TearDown();
    }

    DialogResource& Resource() { return *mResource.Get(); }

    template <class Element>
    Element* Mark(const Ptr<Element>& element) {
        element->mUID = mNextUID++;
        return element.Get();
    }

    // A dialog whose start branch is Start(); more branches by name.
    DialogDialog* MakeDialog(const char* name) {
        DialogDialog* const dialog = Mark(Resource().AddNewDialog());
        dialog->mName = String(name);
        Mark(dialog->GetStartBranch())->mParentUID = int32_t(dialog->mUID);
        return dialog;
    }
    DialogBranch* AddBranch(DialogDialog& dialog, const char* name) {
        DialogBranch* const branch = Mark(dialog.AddNewBranch());
        branch->mName = String(name);
        branch->mParentUID = int32_t(dialog.mUID);
        return branch;
    }
    DialogItem* Named(const Ptr<DialogItem>& made, const char* name) {
        DialogItem* const item = Mark(made);
        item->mName = String(name);
        return item;
    }
    DialogItem* AddItem(DialogBranch& branch, const char* name) { return Named(branch.AddNewItem(), name); }
    DialogItem* AddEnterItem(DialogBranch& branch, const char* name) { return Named(branch.AddNewEnterItem(), name); }
    DialogItem* AddExitItem(DialogBranch& branch, const char* name) { return Named(branch.AddNewExitItem(), name); }
    DialogItem* AddSoloItem(const char* name) { return Named(Resource().AddNewSoloItem(), name); }

    // An exchange of the item with one line of text, spoken by ANNA.
    DialogExchange* AddExchange(DialogItem& item, const char* text = "A line.") {
        DialogExchange* const exchange = Mark(item.AddNewExchange());
        const int32_t id = mNextLine++;
        LanguageResource& line = mpDatabase->mLanguageResources[id];
        line.SetID(id);
        line.SetPrefix(String("ANNA"));
        line.SetText(String(text));
        Mark(exchange->AddNewLine())->mLangResProxy.mLangID = id;
        return exchange;
    }
    // Hidden by a rule whose condition the game state never meets.
    static void Hide(DialogBase& element) {
        element.GetRule()->mConditions.FindOrAddItem(String("never set key"), true);
    }
    // A loaded chore of that length, for exchanges and backgrounds.
    Handle<Chore> MakeChore(const char* name, float length) {
        Handle<Chore> chore = HoldLoadedObject<Chore>(name);
        chore.Get()->mLength = length;
        mChores.push_back(chore);
        return chore;
    }

    // One frame of the dialog system.
    void Frame(float seconds = 1.0f) {
        DialogManager::Update();
        Periodic::UpdateAll(seconds);
        PlaybackController::UpdateAll(seconds, seconds);
    }
    // Frames until the run is gone; false when it is still there after many.
    bool RunToEnd(int32_t id, int32_t frames = 60) {
        for (int32_t frame = 0; frame < frames && DialogManager::FindInstance(id); ++frame)
            Frame();
        return DialogManager::FindInstance(id) == nullptr;
    }
    // Starts a run of that dialog or solo item; the first frame starts it.
    int32_t Start(const char* name, const char* branch = "") {
        const int32_t id = DialogManager::RunDialog(mResource, String(name), String(branch));
        DialogManager::Update();
        return id;
    }

    // Lua helpers: run a chunk, read a global number (0 when not one).
    bool Lua(const std::string& code) { return ScriptTest::RunLua(code); }
    double Global(const char* name) {
        lua_getglobal(L, name);
        const double value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
        lua_pop(L, 1);
        return value;
    }
    // A script that adds one to the global counter of that name.
    static String Counts(const char* name) {
        return String((std::string(name) + " = (" + name + " or 0) + 1").c_str());
    }

    std::vector<std::string> TakeHeard() {
        std::vector<std::string> heard = std::move(mHeard);
        mHeard.clear();
        return heard;
    }

    struct Listener {
        const char* mName;
        std::vector<std::string>* mpHeard;
        void Heard(int32_t id) { mpHeard->push_back(std::string(mName) + " " + std::to_string(id)); }
    };

    Handle<LanguageDatabase> mhDatabase;
    LanguageDatabase* mpDatabase = nullptr;
    std::unique_ptr<ObjectCacheManager> mpCache;
    Handle<DialogResource> mResource;
    std::vector<Handle<Chore>> mChores;
    std::vector<std::unique_ptr<Listener>> mListeners;
    std::vector<std::string> mHeard;
    uint32_t mNextUID = 1000;
    int32_t mNextLine = 1;
};
