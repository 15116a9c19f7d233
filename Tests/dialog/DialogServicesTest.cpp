// The dialogs' services to the layers below: the text objects find a text
// by name in a legacy dialog resource or a dialog tree's text node, in the
// language databases loaded, with directions removed; every other case
// misses and leaves the text as it was. The service is there only between
// install and removal.

#include "GameEngine/dialog/DialogServices.h"

#include "../support/HandleRegistryFixture.h"
#include "../support/HeldObject.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/SubtitleServices.h"
#include "GameEngine/render/objects/TextDialogService.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class DialogServices : public HandleRegistryFixture {
protected:
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        InstallDialogServices();
        mpTexts = Service<TextDialogService>::Get();
        ASSERT_NE(nullptr, mpTexts);
    }
    void TearDown() override {
        // The objects are the test's: the records let go of them first.
        for (HandleBase* handle : {&mResource, &mDialog})
            if (handle->GetHandleObjectInfo())
                handle->GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
        mResource.Clear();
        mDialog.Clear();
        DlgManager::Shutdown();
        RemoveDialogServices();
        HandleRegistryFixture::TearDown();
    }

    static void Register(HandleBase& out, const char* name, void* object, MetaClassDescription* type) {
        HandleObjectInfoRegistry::Get()->SetObject(out, ResourceAddress::ConstructFromString(String(name)), object,
                                                   type);
    }

    TextDialogService* mpTexts = nullptr;
    HandleBase mResource;
    HandleBase mDialog;
};

TEST_F(DialogServices, LegacyResourcesGiveTheirTextsByNameWithoutDirections) {
    DialogResource resource;
    const Ptr<DialogText> greeting = resource.AddNewText();
    greeting->mName = String("Greeting");
    greeting->GetLangResProxy().SetText(String("  [aside] Welcome aboard {smile}\n"));
    // A second text of the same name, listed later, is never reached.
    const Ptr<DialogText> shadowed = resource.AddNewText();
    shadowed->mName = String("greeting");
    shadowed->GetLangResProxy().SetText(String("the second"));
    // A new text takes the lowest free "text N": the first two were renamed.
    resource.AddNewText()->GetLangResProxy().SetText(String("unnamed"));
    Register(mResource, "harbour.dlg", &resource, GetMetaClassDescription<DialogResource>());

    const Handle<DialogResource> loaded(mResource);
    const Handle<DialogResource> absent(Symbol("nowhere.dlg"));
    const struct {
        const Handle<DialogResource>* mpResource;
        const char* mpName;
        bool mbFound;
        const char* mpText;
    } cases[] = {
        {&loaded, "greeting", true, "Welcome aboard"},
        {&loaded, "GREETING", true, "Welcome aboard"},
        {&loaded, "text 1", true, "unnamed"},
        {&loaded, "farewell", false, "kept"},
        {&loaded, "", false, "kept"},
        {&absent, "greeting", false, "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        String text("kept");
        EXPECT_EQ(c.mbFound, mpTexts->GetDialogResourceText(*c.mpResource, String(c.mpName), text));
        EXPECT_EQ(std::string(c.mpText), std::string(text));
    }
}

TEST_F(DialogServices, DialogTreesGiveTheTextOfTheirTextNodeInTheLoadedLanguage) {
    LanguageDB database;
    database.AddLanguageRes(7).MakeResolved().mText = String("{wave} Ahoy [laughs] ");
    database.Register();

    Dlg dialog;
    auto text = std::make_unique<DlgNodeText>();
    text->mName = Symbol("greeting");
    text->mLangResProxy.mLangID = 7;
    // Another kind of node of the same name comes first: it is passed over.
    auto exit = std::make_unique<DlgNodeExit>();
    exit->mName = Symbol("greeting");
    dialog.AddNode(std::move(exit));
    dialog.AddNode(std::move(text));
    auto sign = std::make_unique<DlgNodeExit>();
    sign->mName = Symbol("sign");
    dialog.AddNode(std::move(sign));
    auto unvoiced = std::make_unique<DlgNodeText>();
    unvoiced->mName = Symbol("unwritten");
    unvoiced->mLangResProxy.mLangID = 8;
    dialog.AddNode(std::move(unvoiced));
    Register(mDialog, "harbour.dlog", &dialog, GetMetaClassDescription<Dlg>());

    const Handle<Dlg> loaded(mDialog);
    const Handle<Dlg> absent(Symbol("nowhere.dlog"));
    const struct {
        const Handle<Dlg>* mpDialog;
        const char* mpNode;
        bool mbFound;
        const char* mpText;
    } cases[] = {
        {&loaded, "greeting", true, "Ahoy"},
        // A text node whose line no loaded database holds shows nothing.
        {&loaded, "unwritten", true, ""},
        {&loaded, "sign", false, "kept"},
        {&loaded, "missing", false, "kept"},
        {&absent, "greeting", false, "kept"},
    };
    // Without the dialog manager (the legacy dialogs run) nothing is found.
    String text0("kept");
    EXPECT_FALSE(mpTexts->GetTextNodeText(loaded, Symbol("greeting"), text0));
    ASSERT_TRUE(DlgManager::Initialize());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpNode);
        String found("kept");
        EXPECT_EQ(c.mbFound, mpTexts->GetTextNodeText(*c.mpDialog, Symbol(c.mpNode), found));
        EXPECT_EQ(std::string(c.mpText), std::string(found));
    }
}

// Subtitles ask whether a legacy dialog run lets scripts hear of its lines:
// a running run answers its switch, an id of no run answers nothing.
TEST_F(DialogServices, SubtitlesFindALegacyRunsSwitch) {
    SubtitleDialogService* const runs = Service<SubtitleDialogService>::Get();
    ASSERT_NE(runs, nullptr);
    ObjectCacheManager cache;   // holds the runs' state set
    DialogManager::ResetInstanceIDs();
    const Handle<DialogResource> book = HoldLoadedObject<DialogResource>("services_book.dlg");
    book.Get()->AddNewDialog()->mName = String("harbour");
    const int32_t id = DialogManager::RunDialog(book, String("harbour"), String());
    ASSERT_GT(id, 0);
    DialogManager::Update();
    bool bNotify = false;
    ASSERT_TRUE(runs->FindRunNotifyUI(id, bNotify));
    EXPECT_TRUE(bNotify);
    DialogManager::FindInstance(id)->SetNotifyUI(false);
    ASSERT_TRUE(runs->FindRunNotifyUI(id, bNotify));
    EXPECT_FALSE(bNotify);
    EXPECT_FALSE(runs->FindRunNotifyUI(id + 1, bNotify));
    DialogManager::DestroyAllInstances();
    EXPECT_FALSE(runs->FindRunNotifyUI(id, bNotify));
    cache.Shutdown();
}

TEST_F(DialogServices, TheServiceIsThereOnlyWhileInstalled) {
    RemoveDialogServices();
    EXPECT_EQ(nullptr, Service<TextDialogService>::Get());
    InstallDialogServices();
    EXPECT_NE(nullptr, Service<TextDialogService>::Get());
}

}  // namespace
