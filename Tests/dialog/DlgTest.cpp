// The dialog resource at its least: described under its extension, a stored
// dialog refused with a message rather than read as nothing, and the
// dialog handle's description handed to the overlay texts below.

#include "../metastream/MetaStreamFixture.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/DialogServices.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/render/objects/K3OverlayData.h"

#include <gtest/gtest.h>

namespace {

using namespace MetaStreamTest;

class DlgTest : public MetaStreamFixture {};

TEST_F(DlgTest, DescribedUnderItsExtension) {
    MetaClassDescription* const dialog = GetMetaClassDescription<Dlg>();
    EXPECT_STREQ(dialog->mpTypeInfoName, "class Dlg");
    EXPECT_EQ(dialog, FindMetaClassDescriptionByExtension("dlog"));
    EXPECT_STREQ(GetMetaClassDescription<Handle<Dlg>>()->mpTypeInfoName, "class Handle<class Dlg>");
}

TEST_F(DlgTest, StoredDialogsAreRefused) {
    Dlg written;
    const Bytes file = WriteObject(written);
    ASSERT_FALSE(file.empty()) << console.Text();
    Dlg read;
    EXPECT_EQ(eMetaOp_Fail, ReadObject(file, read));
    EXPECT_NE(std::string::npos, console.Text().find("dialog trees cannot be read yet")) << console.Text();
}

TEST_F(DlgTest, ServicesHandTheHandleDescriptionDown) {
    ASSERT_EQ(nullptr, Service<DialogHandleTypeService>::Get());
    InstallDialogServices();
    DialogHandleTypeService* const service = Service<DialogHandleTypeService>::Get();
    ASSERT_NE(nullptr, service);
    EXPECT_EQ(GetMetaClassDescription<Handle<Dlg>>(), service->GetDialogHandleType());
    RemoveDialogServices();
    EXPECT_EQ(nullptr, Service<DialogHandleTypeService>::Get());
}

} // namespace
