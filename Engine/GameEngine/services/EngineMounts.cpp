// Start-up steps that mount the user, temporary and project folders and
// bring the preferences and project settings together.

#include "GameEngine/services/EngineMounts.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/services/TextCut.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/content/ResourceRoots.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

namespace {

constexpr size_t kProjectNameBufferSize = 56;

const char kUserFolder[] = "<User>/";
const char kUserRoot[] = "<User>";
const char kTempFolder[] = "<Temp>/";
const char kDiskCacheFolder[] = "<DiskCache>/";
const char kProjectRoot[] = "<Project>";
const char kProjectPropertiesFolder[] = "<Project>/Properties/";
const char kPreferencesFile[] = "prefs.prop";
const char kProjectFile[] = "project.prop";
const char kProjectParentsMask[] = "project_*.prop";

// Holds 55 bytes and the terminator. An empty first byte means that no name has been found yet.
char gProjectNameCached[kProjectNameBufferSize] = {};

// Writes `out` only on success, which lets GetProjectName try a second set and lets callers preset
// a fallback.
bool ReadProjectName(PropertySet* set, String& out) {
    String name;
    if (!set || !set->GetKeyValue<String>(Symbol("Project Name"), name))
        return false;
    out = name;
    return true;
}

// The name used for the user, temporary and disk cache folders; "default" survives when
// GetProjectName finds nothing.
String StartingProjectName() {
    String name("default");
    EngineMounts::GetProjectName(name);
    return name;
}

// An empty property set file in the location.
void WriteEmptySet(ResourceConcreteLocation& location, const char* fileName) {
    PropertySet empty;
    WritePropertySetAt(location, String(fileName), empty);
}

}  // namespace

bool EngineMounts::GetProjectName(String& out) {
    if (!QBPlatform::Get())
        return false;
    // The preferences win over the general project file, which is looked up only when they lack
    // the key. The loaded flag is not asked, so a name set in memory before LoadPreferences counts
    // too.
    if (ReadProjectName(GetPreferences(), out))
        return true;
    const Handle<PropertySet> general(Symbol("project_general.prop"));
    return ReadProjectName(general.Get(), out);
}

const char* EngineMounts::GetProjectNameCached() {
    // An empty cache is looked up again on each call. Once filled it is not refreshed, so a later
    // change of the project name does not show here.
    if (gProjectNameCached[0] == '\0') {
        String name;
        if (GetProjectName(name))
            CopyTextCut(gProjectNameCached, kProjectNameBufferSize, name.c_str());
    }
    return gProjectNameCached;
}

bool EngineMounts::MountUserFolder() {
    const String name = StartingProjectName();
    QBPlatform* const platform = QBPlatform::Get();
    if (!platform)
        return true;
    Ptr<ResourceConcreteLocation> user;
    platform->CreateUserLocation(user, Symbol(kUserFolder), name);
    // A platform that gives no user location does not fail start-up, but the root, the services
    // and the assembly below are then skipped.
    if (!user)
        return true;
    // The order matters: the services start with the user root in place, and the assembly runs
    // after both, so it works with whatever they have set up.
    SetUpUserRoot(user);
    // Every user location here is a real folder.
    if (UserSpaceService* const services = Service<UserSpaceService>::Get())
        services->StartUserSpaceServices();
    if (ResourceFramer* const framer = ResourceFramer::Get())
        framer->AssembleResources();
    return true;
}

bool EngineMounts::MountTempFolders() {
    const String name = StartingProjectName();
    QBPlatform* const platform = QBPlatform::Get();
    if (!platform)
        return true;
    Ptr<ResourceConcreteLocation> temp;
    platform->CreateTempLocation(temp, Symbol(kTempFolder), name);
    if (temp)
        SetUpTempRoot(temp);
    // Only the creation matters here: unlike the temporary folder, the disk cache gets no root set
    // up, and its result is not checked.
    Ptr<ResourceConcreteLocation> diskCache;
    platform->CreateDiskCacheLocation(diskCache, Symbol(kDiskCacheFolder), name);
    return true;
}

bool EngineMounts::LoadPreferences() {
    // MountUserFolder has to run first, as it asks the platform for this location; without it the
    // loaded flag stays unset.
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol(kUserFolder));
    if (!user)
        return false;
    const Symbol name(kPreferencesFile);
    Ptr<ResourceConcreteLocation> holder;
    // A missing root and a root without the file both leave `holder` null, and both lead to a new
    // empty file.
    if (const Ptr<ResourceLogicalLocation> root = FindLogicalLocation(Symbol(kUserRoot)))
        root->LocateResource(holder, name);
    if (!holder) {
        WriteEmptySet(*user, kPreferencesFile);
    } else {
        // A file that cannot be read leaves the preferences as they are.
        MetaClassDescription* const description = GetMetaClassDescription<PropertySet>();
        void* stored = nullptr;
        PropertySet* const preferences = GetPreferences();
        // Keys already set in memory win over the stored ones; the file only adds those that are
        // missing.
        if (ReadResourceObject(holder.Get(), name, description, stored) && preferences)
            preferences->CopyKeysAndParentsFrom(*static_cast<PropertySet*>(stored),
                                                PropertySet::eCopy_MissingKeysOnly);
        // Tested apart from the read's result, so an object left behind by a failed read is
        // deleted as well.
        if (stored)
            description->Delete(stored);
    }
    // Reached for a new, a read and an unreadable file alike; from here on ReadPreference looks
    // into the set instead of giving its fallbacks.
    SetPreferencesLoaded(true);
    return true;
}

Ptr<ResourceConcreteLocation> EngineMounts::FindProjectSettings() {
    return ResourceConcreteLocation::Find(Symbol(kProjectPropertiesFolder));
}

bool EngineMounts::MountProject() {
    const Ptr<ResourceLogicalLocation> project = FindLogicalLocation(Symbol(kProjectRoot));
    const Symbol projectName(kProjectFile);
    if (project) {
        Ptr<ResourceConcreteLocation> holder;
        project->LocateResource(holder, projectName);
        // The folder is looked up only when no project file was found, so an existing one is never
        // replaced by an empty set.
        const Ptr<ResourceConcreteLocation> properties =
            holder ? Ptr<ResourceConcreteLocation>() : ResourceConcreteLocation::Find(Symbol(kProjectPropertiesFolder));
        if (properties)
            WriteEmptySet(*properties, kProjectFile);
    }

    // Resolved after the step above, so that a file just created can be found.
    const Handle<PropertySet> projectHandle(projectName);
    PropertySet* const projectSet = projectHandle.Get();
    if (project && projectSet) {
        ResourceSymbolSet names;
        // The underscore keeps "project.prop" itself out: "project_general.prop" matches, and the
        // set is not offered as its own parent.
        const String mask(kProjectParentsMask);
        project->GetResourceNames(names, &mask);
        for (const Symbol& name : names) {
            const Handle<PropertySet> parent(name);
            // Parents the set already has are passed over, so mounting again does not add them
            // twice.
            if (!projectSet->IsMyParent(parent, false))
                projectSet->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild);
        }
    }

    PropertySet* const preferences = GetPreferences();
    if (projectSet && preferences) {
        // The user's values stay; the project's fill the gaps.
        preferences->CopyKeysAndParentsFrom(*projectSet, PropertySet::eCopy_MissingKeysOnly);
        // Must follow the copy, or the project's values would be gone before the preferences took
        // them. The emptied set then becomes a parent of the preferences.
        projectSet->ClearKeys(true);
        preferences->AddParent(projectHandle, PropertySet::eAddParent_CheckDuplicateChild);
    }
    return true;
}
