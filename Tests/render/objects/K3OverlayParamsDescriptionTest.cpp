// The overlay parameters' type description: members in stored order with
// their types, defaults, and the stored form through both meta streams.
// The chore handle's description comes from the chores, as at start-up.

#include "../../metastream/MetaStreamFixture.h"
#include "../../support/MetaExpect.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "../../support/JoinedText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace MetaStreamTest;

// Checks the overlay parameters against a live handle registry: two tests look at the type
// description and a fresh object, two write a filled object out and then read it back or search
// its text. The service declared here answers which type a chore handle has, and the fixture keeps
// it registered for as long as the fixture exists. Handles made in the test bodies go by resource
// name, so the registry has to be up before a body runs and come down after it.
class ChoreHandles final : public ChoreHandleTypeService {
public:
    MetaClassDescription* GetChoreHandleType() override { return GetMetaClassDescription<Handle<Chore>>(); }
};

class K3OverlayParamsDescription : public MetaStreamFixture {
protected:
    // Handles are stored by their resources' names.
    void SetUp() override {
        // The null record comes last because it belongs to the registry started just above. A
        // failed ASSERT_TRUE returns from here, so the services and the record are then not set
        // up.
        MetaStreamFixture::SetUp();
        Thread::Initialize();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
    }
    // The null record is destroyed while the registry is still up. GoogleTest runs this even after
    // a fatal failure in SetUp.
    void TearDown() override {
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
        MetaStreamFixture::TearDown();
    }

    ChoreHandles mChoreHandles;
    // Declared after mChoreHandles so that it is built from a finished object and destroyed first;
    // swapping the two members would leave the service registered past its object's life.
    ScopedService<ChoreHandleTypeService> mScoped{mChoreHandles};
};

TEST_F(K3OverlayParamsDescription, MembersInStoredOrder) {
    MetaClassDescription* const params = GetMetaClassDescription<K3OverlayParams>();
    EXPECT_STREQ(params->mpTypeInfoName, "struct K3OverlayParams");
    MetaClassDescription* const floating = GetMetaClassDescription<float>();
    MetaExpect::ExpectMembers(params, {
        {"mhBackgroundTexture", 0, GetMetaClassDescription<Handle<K3Texture>>()},
        {"mhChore", 0, GetMetaClassDescription<Handle<Chore>>()},
        {"mMinDisplayTime", 0, floating},
        {"mFadeTime", 0, floating},
    });
    EXPECT_STREQ(GetMetaClassDescription<Handle<Chore>>()->mpTypeInfoName, "class Handle<class Chore>");
}

TEST_F(K3OverlayParamsDescription, Defaults) {
    const K3OverlayParams params;
    EXPECT_TRUE(params.mhBackgroundTexture.IsEmpty());
    EXPECT_TRUE(params.mhChore.IsEmpty());
    EXPECT_EQ(0.0f, params.mMinDisplayTime);
    EXPECT_EQ(0.5f, params.mFadeTime);
}

TEST_F(K3OverlayParamsDescription, ReadsBackThroughBothStreams) {
    K3OverlayParams written;
    written.mhBackgroundTexture = Handle<K3Texture>(Symbol("loading_sky.d3dtx"));
    // The member is assigned as a HandleBase, although the description lists it as a
    // Handle<Chore>.
    written.mhChore = HandleBase(Handle<Chore>(Symbol("loading_spin.chore")));
    written.mMinDisplayTime = 1.5f;
    written.mFadeTime = 0.25f;
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        // A fresh object for each form, so values read through one stream cannot satisfy the
        // checks for the next. The times 1.5 and 0.25 differ from the defaults 0 and 0.5, so a
        // skipped member shows, and both are exact in binary.
        K3OverlayParams read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(Symbol("loading_sky.d3dtx"), read.mhBackgroundTexture.GetObjectName());
        EXPECT_EQ(Symbol("loading_spin.chore"), read.mhChore.GetObjectName());
        EXPECT_EQ(1.5f, read.mMinDisplayTime);
        EXPECT_EQ(0.25f, read.mFadeTime);
    }
}

// The plain text form keys members by their names' symbols, in stored order.
TEST_F(K3OverlayParamsDescription, TextFormWritesTheMembersInOrder) {
    K3OverlayParams written;
    written.mFadeTime = 2.0f;
    const std::string text = WriteJSON(written, MetaStream_JSON::eVariant_Plain);
    ASSERT_FALSE(text.empty()) << console.Text();
    const auto key = [](const char* name) {
        return TestText::Joined("\"", std::to_string(Symbol(name).GetCRC()), "\":");
    };
    size_t previous = 0;
    for (const char* member : {"mhBackgroundTexture", "mhChore", "mMinDisplayTime", "mFadeTime"}) {
        // Each search starts at the previous match, so a member written ahead of its predecessor
        // is not found and fails here.
        const size_t at = text.find(key(member), previous);
        ASSERT_NE(std::string::npos, at) << member << " in " << text;
        previous = at;
    }
    // The digit must follow the key's colon directly; 2 is also not the default, 0.5.
    EXPECT_NE(std::string::npos, text.find(key("mFadeTime") + "2")) << text;
}

} // namespace
