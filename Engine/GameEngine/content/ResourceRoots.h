#pragma once

// The fixed roots of the resource tree besides "<>": the user space "<User>",
// mounted under "<>" above every other location, and the temporary space
// "<Temp>", reached only by name. Each gets its content from one folder
// location ("<User>/", "<Temp>/") mounted by a patch set ("User Data",
// "Temp Space"). Both folders may override data but never supply code.
// Also the process-wide default location that scripts may set, and the rule
// for host folders that scripts name.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class ResourceConcreteLocation;

inline constexpr int32_t kUserRootPriority = 10000;
// Folders of data the framer mounts (downloaded content, synced folders).
inline constexpr int32_t kMountedDataPriority = 5000;

// Builds "<User>" over the folder location (which is marked data-only and
// swept of stale temporary files first) and mounts it under "<>" as "User".
void SetUpUserRoot(Ptr<ResourceConcreteLocation> userFolder);
// Builds "<Temp>" over the folder location, marked data-only and swept as
// the user's folder is.
void SetUpTempRoot(Ptr<ResourceConcreteLocation> tempFolder);

void SetDefaultLocation(Ptr<ResourceConcreteLocation> location);
Ptr<ResourceConcreteLocation> GetDefaultLocation();

// Deletes the leftovers of interrupted replacing writes,
// "<target>.<serial>.tmp", from the location, and nothing else; one console
// line names what went from the folder `folderLabel` names. Answers how many
// went.
uint32_t DeleteStaleTemporaryResources(ResourceConcreteLocation& location, const char* folderLabel);

// The current user's folder locations for the game: "<User>/", "<Temp>/" and
// "<DiskCache>/", all data-only. A location is null when its folder cannot
// be made; all are null when the game name is not a plain file name.
struct UserSpaceLocations {
    Ptr<ResourceConcreteLocation> mpUser;
    Ptr<ResourceConcreteLocation> mpTemp;
    Ptr<ResourceConcreteLocation> mpDiskCache;
};
UserSpaceLocations CreateUserSpaceLocations(const String& gameName);

// Engine start-up, after the resource sets were assembled: the user's folder
// locations, then the roots of those that could be made. False when the user
// folder could not be made.
bool SetUpUserSpace(const String& gameName);

// What a host folder named by a script is, judged by its real path (links
// resolved, ".." folded, see ResourceDirectory): inside the folder of a
// data-only folder location (the user's, temporary and cache folders) it may
// hold data only; otherwise inside the game folder (GameFolderService) it is
// the game's own content; anywhere else it is refused. Nothing is created.
enum HostFolderKind : int32_t {
    eHostFolder_Refused = 0,
    eHostFolder_DataOnly = 1,
    eHostFolder_GameContent = 2,
};
struct HostFolder {
    HostFolderKind mKind = eHostFolder_Refused;
    String mPath;   // the real path, ending in "/"; empty when there is none
};
HostFolder ResolveHostFolder(const String& path);
