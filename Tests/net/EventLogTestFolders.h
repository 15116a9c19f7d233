#pragma once

// The engine's event-log services over a temporary user folder: "<User>/"
// and "<Temp>/" mounted under the master location "<>", an object cache,
// the logger, the file budget, the store map and the uploader. Start after
// the handle registry exists; Stop before it goes (the store map saves its
// storages on the way).

#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/EventLogFileBudget.h"
#include "GameEngine/net/EventLogStore.h"
#include "GameEngine/net/EventLogUploader.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

class EventLogTestFolders {
public:
    // Without the user folder when `withUser` is false.
    void Start(bool withUser = true) {
        ResetLocations();
        mRoot = mTemp.Create("event_logs");
        ASSERT_FALSE(mRoot.empty());
        std::filesystem::create_directories(mRoot + "user");
        std::filesystem::create_directories(mRoot + "temp");
        CreateMasterLocation();
        if (withUser)
            Mount("<User>/", "user/", "user", mUser);
        Mount("<Temp>/", "temp/", "temp", mTempLocation);
        mpCache = std::make_unique<ObjectCacheManager>();
        EventLogger::Initialize();
        EventLogFileBudget::Initialize();
        EventLogStoreMap::Initialize();
        EventLogUploader::Initialize();
    }

    void Stop() {
        EventLogStoreMap::Shutdown();
        EventLogUploader::Shutdown();
        EventLogFileBudget::Shutdown();
        EventLogger::Shutdown();
        mpCache.reset();
        mUser = nullptr;
        mTempLocation = nullptr;
        ResetLocations();
        mTemp.Remove();
    }

    bool UserFileExists(const std::string& name) const {
        return std::filesystem::exists(mRoot + "user/" + name);
    }
    const Ptr<ResourceConcreteLocation>& User() const { return mUser; }

private:
    static void ResetLocations() {
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
        ClearMasterLocation();
    }

    void Mount(const char* name, const char* folder, const char* child, Ptr<ResourceConcreteLocation>& out) {
        ResourceConcreteLocation_Directory::Create(out, Symbol(name), String((mRoot + folder).c_str()), false);
        ASSERT_TRUE(out);
        GetMasterLocation()->AddChild(Symbol(child), 10, out.Get());
    }

    TempFolder mTemp;
    std::string mRoot;
    Ptr<ResourceConcreteLocation> mUser;
    Ptr<ResourceConcreteLocation> mTempLocation;
    std::unique_ptr<ObjectCacheManager> mpCache;
};
