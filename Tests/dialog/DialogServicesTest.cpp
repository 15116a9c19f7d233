// The dialog trees' services to the layers below: while no dialog resource
// loads, a text node is never found and the text it was asked for is left
// as it was; the service is there only between install and removal.

#include "GameEngine/dialog/DialogServices.h"

#include "../support/HandleRegistryFixture.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/objects/TextDialogService.h"

#include <gtest/gtest.h>

namespace {

using DialogServices = HandleRegistryFixture;

TEST_F(DialogServices, NoTextNodeIsFoundWhileNoDialogLoads) {
    EXPECT_EQ(nullptr, Service<TextDialogService>::Get());
    InstallDialogServices();
    TextDialogService* const texts = Service<TextDialogService>::Get();
    ASSERT_NE(nullptr, texts);

    HandleBase dialog;
    HandleObjectInfoRegistry::Get()->GetHandle(dialog, ResourceAddress::ConstructFromString(String("harbour.dlog")),
                                               nullptr);
    String text("kept");
    EXPECT_FALSE(texts->GetTextNodeText(Handle<Dlg>(dialog), Symbol("greeting"), text));
    EXPECT_EQ("kept", std::string(text));

    RemoveDialogServices();
    EXPECT_EQ(nullptr, Service<TextDialogService>::Get());
}

}  // namespace
