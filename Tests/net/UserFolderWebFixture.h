#pragma once

// A web stand-in suite over the handle tests' fixture with what the player's
// services need: an object cache, the test's platform (`Platform`, made
// fresh for each test), the preferences, and the test folder's "user/" and
// "temp/" mounted as the user location (named by the suite) and "<Temp>/",
// and the test folder's "data/" as the user's data home, where the key
// store that holds the key of sealed secrets lives.

#include "WebSuiteFixture.h"

#include "../handles/HandleTestSupport.h"
#include "../support/ScopedEnvironment.h"

#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/QBPlatform.h"

#include <filesystem>
#include <memory>
#include <string>

template <class Platform>
class UserFolderWebTest : public WebSuiteOn<HandleTest::HandleFixture> {
protected:
    explicit UserFolderWebTest(const char* userFolder) : mpUserFolderName(userFolder) {}

    void SetUp() override {
        HandleFixture::SetUp();
        mpCache = std::make_unique<ObjectCacheManager>();
        mpPlatform = new Platform();
        QBPlatform::SetPlatform(mpPlatform);
        CreatePreferences();
        ASSERT_NE(GetPreferences(), nullptr);
        for (const char* folder : {"user/", "temp/", "data/"})
            std::filesystem::create_directories(mFolder + folder);
        mEnvironment.Set("XDG_DATA_HOME", mFolder + "data");
        ResourceConcreteLocation_Directory::Create(mUser, Symbol(mpUserFolderName), String(UserPath().c_str()),
                                                   false);
        ResourceConcreteLocation_Directory::Create(mTempFolder, Symbol("<Temp>/"),
                                                   String((mFolder + "temp/").c_str()), false);
        ASSERT_TRUE(mUser && mTempFolder);
    }
    void TearDown() override {
        mUser = nullptr;
        mTempFolder = nullptr;
        ReleasePreferences();
        QBPlatform::SetPlatform(nullptr);
        mpCache.reset();
        HandleFixture::TearDown();
    }

    std::string UserPath() const { return mFolder + "user/"; }

    std::unique_ptr<ObjectCacheManager> mpCache;
    Platform* mpPlatform = nullptr;
    Ptr<ResourceConcreteLocation> mUser;
    Ptr<ResourceConcreteLocation> mTempFolder;

private:
    ScopedEnvironment mEnvironment;
    const char* mpUserFolderName;
};
