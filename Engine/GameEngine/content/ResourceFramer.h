#pragma once

// The resource framer builds the resource layout from description scripts.
// Directories are handed to it; an assembly looks in each of the game's
// folders for files named "_res*", runs the registry script and then every
// "_res*.lua" found, and enables the sets still waiting. Folders of data
// (downloaded content, synced folders) are mounted under "<>" instead, above
// the game's sets and below the user's folder; none of their files runs.
// Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"

#include <cstdint>
#include <set>

class ResourceDirectory;

class ResourceFramer {
public:
    // The engine's copy of one description table of the registry script.
    struct ResourceLocationConfiguration {
        String name;
        String setName;
        String descriptionFilenameOverride;
        String logicalName;
        String logicalDestination;
        int32_t priority = 0;
        String localDir;
        String enableMode;
        String version;
        int32_t descriptionPriority = 0;
        String gameDataName;
        int32_t gameDataPriority = 0;
        String gameDataEnableMode;
        bool localDirIncludeBase = false;
        bool localDirRecurse = false;
        Set<String> localDirIncludeOnly;
        Set<String> localDirExclude;
        Set<String> gameDataArchives;
    };

    static void Initialize();
    static void Shutdown();
    // Null before Initialize.
    static ResourceFramer* Get();

    // Scanned at the next assembly; a directory given twice is kept once.
    void AddDirectory(const Ptr<ResourceDirectory>& directory);
    // Mounted as data at the next assembly, each folder once; its files are
    // found by name and its description files never run.
    void AddDataDirectory(const Ptr<ResourceDirectory>& directory);
    void AddConfiguration(const ResourceLocationConfiguration& configuration);
    // Always true.
    bool AssembleResources();

    const DCArray<ResourceLocationConfiguration>& GetConfigurations() const { return mConfigurations; }
    int32_t GetMountCounter() const { return mMountCounter; }
    // Description files that could not be loaded or failed as they ran.
    int32_t GetFailedDescriptionCount() const { return mFailedDescriptions; }
    uint32_t GetPendingDirectoryCount() const { return uint32_t(mDirectories.size() + mDataDirectories.size()); }

    // The registry script the assembly runs before the description files.
    static const char* GetRegistryScript();

private:
    // Ordered by object identity.
    struct DirectoryLess {
        bool operator()(const Ptr<ResourceDirectory>& a, const Ptr<ResourceDirectory>& b) const {
            return a.Get() < b.Get();
        }
    };

    ResourceFramer() = default;
    void MountDataDirectory(const Ptr<ResourceDirectory>& directory);

    std::set<Ptr<ResourceDirectory>, DirectoryLess> mDirectories;
    std::set<Ptr<ResourceDirectory>, DirectoryLess> mDataDirectories;
    // Folders of data mounted so far, each once.
    std::set<Ptr<ResourceDirectory>, DirectoryLess> mMountedData;
    DCArray<ResourceLocationConfiguration> mConfigurations;
    int32_t mMountCounter = 0;
    int32_t mFailedDescriptions = 0;
};

ENGINE_STRUCT_TYPE_NAME(ResourceFramer::ResourceLocationConfiguration);
