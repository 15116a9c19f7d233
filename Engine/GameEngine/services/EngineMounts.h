#pragma once

// The start-up steps that mount the user, temporary and project folders and
// bring the preferences and project settings together, and the service the
// subsystems above install to run once the user folder is there.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Service.h"

class ResourceConcreteLocation;
class String;

class EngineMounts {
public:
    // "<User>/" for the project name, "<Temp>/" and "<DiskCache>/",
    // "prefs.prop" read into the preferences, "<Project>" with
    // "project.prop" and its "project_*.prop" parents.
    static bool MountUserFolder();
    static bool MountTempFolders();
    static bool LoadPreferences();
    static bool MountProject();
    // "Project Name" of the preferences, else of "project_general.prop";
    // `out` keeps its value when none is found.
    static bool GetProjectName(String& out);
    // The first project name found, at most 55 bytes; empty until one is.
    static const char* GetProjectNameCached();
    // The project's settings folder "<Project>/Properties/", where module
    // defaults are published; null when the project has none.
    static Ptr<ResourceConcreteLocation> FindProjectSettings();
};

// What engine start-up runs once a real user folder is mounted: the user-space
// services of the subsystems above (cloud sync), installed by them. Not
// installed: none run.
class UserSpaceService {
public:
    static constexpr const char* kServiceName = "UserSpaceService";

    virtual void StartUserSpaceServices() = 0;

protected:
    ~UserSpaceService() = default;
};
