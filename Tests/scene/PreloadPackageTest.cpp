// The scene preload package: its stored form through both meta streams, the
// scene's read attaching the package of its name, and a preload that queues
// each known resource with the asynchronous loader at the start time and
// priority asked (graphics resources passed over only when the caller and
// the scenes' switch both say so), and that, waiting, returns with them
// loaded.

#include "SceneTestSupport.h"

#include "AsyncLoadingSupport.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/scene/PreloadPackage.h"

#include <fstream>
#include <limits>

using namespace SceneTest;

namespace {

// A null type gives a fixed CRC that the tests rely on matching no known type.
PreloadPackage::ResourceKey Key(const char* name, MetaClassDescription* type) {
    return {Symbol(name), type ? type->GetTypeSymbol().GetCRC() : 0x1234567890ull};
}

// Builds three entries in a fixed order: a property set, a font and a resource of unknown type.
// The font's name is a parameter so that each case can use one not yet tried.
PreloadPackage::RuntimeDataScene MakePackage(const char* fontName = "b.font") {
    PreloadPackage::RuntimeDataScene package;
    for (const PreloadPackage::ResourceKey& key :
         {Key("a.prop", GetMetaClassDescription<PropertySet>()), Key(fontName, GetMetaClassDescription<Font>()),
          Key("c.prop", nullptr)})
        *package.mResources.AddElement() = key;
    return package;
}

// Puts small resource files in the game folder and holds handles to the property set and the
// current font, through which the tests read request states and the tear-down waits for loads.
class ScenePreloadPackage : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        StartAsyncLoading();
        // A fatal assertion inside StartAsyncLoading returns only from that function, so the
        // failure has to be checked here to stop the set-up.
        if (HasFatalFailure())
            return;
        MakePropFile("a.prop");
        MakePropFile("c.prop");
        // A font that fails to load is not asked for again: one per case.
        for (const char* name : {"b.font", "b1.font", "b2.font", "b3.font"})
            std::ofstream(Folder() + name) << "not a font";
        // The directory is refreshed once the files are written, and before the handles name them.
        ResourceDirectory::RefreshAll();
        mhProp = Handle<PropertySet>(Symbol("a.prop"));
        mhFont = Handle<Font>(Symbol("b.font"));
    }
    void TearDown() override {
        // A test that stops at an assertion can leave the queue paused, so it is resumed before
        // waiting for loads that run on it.
        JobScheduler::Get()->ResumeQueue(AsyncLoadManager::kJobQueue);
        AsyncLoadManager::Get()->WaitForAll({mhProp.GetHandleObjectInfo(), mhFont.GetHandleObjectInfo()});
        // The switch is static and would otherwise carry over into the next test.
        Scene::SetSkipRenderResourcesDuringPreload(false);
        mhProp.Clear();
        mhFont.Clear();
        StopAsyncLoading();
        SceneFixture::TearDown();
    }

    Handle<PropertySet> mhProp;
    Handle<Font> mhFont;
};

TEST_F(ScenePreloadPackage, RoundTripsThroughBothMetaStreams) {
    const PreloadPackage::RuntimeDataScene package = MakePackage();
    for (const bool bJson : {false, true}) {
        // A copy is written so that the comparisons below use a package the writer never touched.
        PreloadPackage::RuntimeDataScene written = package;
        const Bytes bytes = WriteObjectBytes(written, bJson);
        ASSERT_FALSE(bytes.empty()) << bJson;
        PreloadPackage::RuntimeDataScene read;
        ASSERT_EQ(eMetaOp_Succeed, ReadObjectBytes(bytes, read, bJson)) << bJson;
        ASSERT_EQ(3, read.mResources.GetSize()) << bJson;
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(package.mResources[i].mResourceName, read.mResources[i].mResourceName) << bJson << i;
            EXPECT_EQ(package.mResources[i].mMetaClassDescriptionCrc, read.mResources[i].mMetaClassDescriptionCrc)
                << bJson << i;
        }
    }
}

TEST_F(ScenePreloadPackage, QueuesKnownResourcesAndSkipsGraphicsOnlyWhenBothAsk) {
    struct Case {
        const char* mpName;
        const char* mpFont;
        bool mbSkipAsked;
        bool mbSkipSwitch;
        bool mbFontQueued;
        // Rows that name no times ask for a start of 2.5 and expect the same; the last row gives
        // NaN and expects 0.
        float mStart = 2.5f;
        float mWantedIn = 2.5f;
    } const cases[] = {
        {"no skipping", "b.font", false, true, true},
        {"asked, switch off", "b1.font", true, false, true},
        {"asked, switch on", "b2.font", true, true, false},
        // A script's start of no number is at once.
        {"a start of no number", "b3.font", false, false, true, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        const PreloadPackage::RuntimeDataScene package = MakePackage(c.mpFont);
        // The member follows the case's font, so the tear-down waits for the right one if the case
        // stops early.
        mhFont = Handle<Font>(Symbol(c.mpFont));
        // With the queue paused the requests stay pending, so their state can still be read after
        // Preload returns.
        JobScheduler::Get()->PauseQueue(AsyncLoadManager::kJobQueue);
        Scene::SetSkipRenderResourcesDuringPreload(c.mbSkipSwitch);
        package.Preload(c.mStart, 3, false, c.mbSkipAsked);
        AsyncLoadRequestState prop;
        ASSERT_TRUE(AsyncLoadManager::Get()->GetRequestState(mhProp.GetHandleObjectInfo(), prop)) << c.mpName;
        EXPECT_EQ(3, prop.mPriority) << c.mpName;
        // The wanted time is absolute: the preload timer's present time plus the start, so a start
        // of 2.5 at timer time 10 gives 12.5.
        EXPECT_EQ(mpCache->GetPreloadTimer().GetTime() + c.mWantedIn, prop.mWantedTime) << c.mpName;
        AsyncLoadRequestState font;
        EXPECT_EQ(c.mbFontQueued, AsyncLoadManager::Get()->GetRequestState(mhFont.GetHandleObjectInfo(), font))
            << c.mpName;
        // The unknown type's resource is never asked for.
        EXPECT_FALSE(Handle<PropertySet>(Symbol("c.prop")).IsLoaded()) << c.mpName;
        JobScheduler::Get()->ResumeQueue(AsyncLoadManager::kJobQueue);
        AsyncLoadManager::Get()->WaitForAll({mhProp.GetHandleObjectInfo(), mhFont.GetHandleObjectInfo()});
        AsyncLoadManager::Get()->Update();
        // Unloading a.prop lets the next case request it afresh; the fonts need no such step, as
        // each case has its own.
        mhProp.GetHandleObjectInfo()->Unload();
    }
}

TEST_F(ScenePreloadPackage, AWaitingPreloadReturnsWithTheResourcesLoaded) {
    // The third argument asks for the wait, so a.prop is checked straight after the call with no
    // frame run between. The font isn't checked, since its file holds no valid font.
    MakePackage().Preload(0.0f, 0, true, false);
    EXPECT_TRUE(mhProp.IsLoaded());
}

TEST_F(ScenePreloadPackage, ASceneFindsThePackageOfItsName) {
    PreloadPackage::RuntimeDataScene package = MakePackage();
    const Bytes bytes = WriteObjectBytes(package);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // directory is refreshed and the scene made.
    std::ofstream(Folder() + "harbour.scene.preloadpackagerts", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ResourceDirectory::RefreshAll();
    const Handle<Scene> scene = MakeScene({"harbour.scene"});
    ASSERT_NE(scene.Get(), nullptr);
    const PreloadPackage::RuntimeDataScene* const found =
        PreloadPackage::GetLoadedScenePackage(scene.Get()->GetPreloadPackageHandle());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(3, found->mResources.GetSize());
    // MakePackage sets no name, so the one found here comes from loading the package by its file
    // name.
    EXPECT_STREQ("harbour.scene.preloadpackagerts", found->mName.c_str());
}

} // namespace
