/*
 * Turns the user's per-game folders into roots of the resource tree at start-up, and judges the
 * host folders that scripts name. SetUpUserSpace first creates the folder locations; each one that
 * exists is then swept of leftover temporaries, marked data-only and mounted through an enabled
 * patch set. ResolveHostFolder relies on those data-only locations, so before they exist it cannot
 * classify a user folder as data. The default location is separate process-wide state, a bare
 * pointer behind its own lock.
 */
#include "GameEngine/content/ResourceRoots.h"

#include "GameEngine/content/ContentServices.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/String.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory_Win.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "Platform/win32/UserFolders.h"
#include "Platform/win32/Win32.h"

#include <cstring>

namespace {

const Symbol kUserRootName("<User>");
const Symbol kTempRootName("<Temp>");
const Symbol kUserMountName("User");

struct DefaultLocationState {
    Win32::CriticalSection mLock;
    ResourceConcreteLocation* mpLocation = nullptr;   // holds no reference
};

DefaultLocationState& DefaultState() {
    static DefaultLocationState state;
    return state;
}

// The patch set `setName` mounting the folder into a new logical location
// named `rootName`, enabled.
void MountFolderRoot(const Ptr<ResourceConcreteLocation>& folder, const char* setName, Symbol rootName) {
    // The mark is set before the set is enabled, so the folder is data-only by the time its
    // content appears in the tree.
    folder->SetDataOnly(true);
    ResourcePatchSet* const set = new ResourcePatchSet();
    set->SetName(Symbol(setName));
    // The folder is the source and the root the destination, the order in which AddPair takes
    // them.
    set->AddPair(folder->GetName(), rootName);
    // The pointer is not kept: SetUpUserRoot gets the new location back by name through
    // FindLogicalLocation. It is created before Enable, so the set's destination exists when the
    // pair takes effect.
    new ResourceLogicalLocation(rootName);
    set->Enable(false, false);
}

// The start-up report of a sweep names this many files at most.
constexpr uint32_t kStaleNamesReported = 8;

// "<target>.<serial>.tmp" as the replacing writes name their temporaries:
// a target, then a decimal 32-bit serial.
bool IsStaleTemporaryName(const String& name) {
    static constexpr char kSuffix[] = ".tmp";
    static constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
    // The largest unsigned 32-bit value, 4294967295, has ten digits, so a longer run cannot be a
    // serial.
    static constexpr size_t kMaxSerialDigits = 10;
    if (name.size() <= kSuffixLength || std::strcmp(name.c_str() + name.size() - kSuffixLength, kSuffix) != 0)
        return false;
    // Walks back over the digits in front of the suffix. For "save.dat.12.tmp" (15 characters) it
    // starts at 11 and stops at 9, which gives two digits with a dot at index 8, so the name
    // matches. "notes.tmp" stops at once with no digits and is kept.
    size_t serialStart = name.size() - kSuffixLength;
    while (serialStart > 0 && name[serialStart - 1] >= '0' && name[serialStart - 1] <= '9')
        --serialStart;
    const size_t digits = name.size() - kSuffixLength - serialStart;
    // A start of at least 2 leaves room for the dot and one character of target, so ".12.tmp",
    // where the serial starts at 1, is not taken for a leftover.
    return digits > 0 && digits <= kMaxSerialDigits && serialStart >= 2 && name[serialStart - 1] == '.';
}

Ptr<ResourceConcreteLocation> CreateDataFolderLocation(const char* name, const std::string& path) {
    Ptr<ResourceConcreteLocation> location;
    // An empty path means the folder could not be had; the location then stays null, which callers
    // treat as "no such root".
    if (!path.empty())
        ResourceConcreteLocation_Directory::Create(location, Symbol(name), String(path.c_str()), false);
    if (location)
        location->SetDataOnly(true);
    return location;
}

bool IsInsideGameFolder(const String& path) {
    GameFolderService* const game = Service<GameFolderService>::Get();
    const String gameFolder = game ? game->GetGameFolder() : String();
    // With no service or no game folder nothing counts as inside. The path must arrive normalized,
    // as ResolveHostFolder passes it, since only the game folder is normalized here.
    return !gameFolder.empty() && IsFolderWithin(path, ResourceDirectory_Win::NormalizePath(gameFolder));
}

} // namespace

HostFolder ResolveHostFolder(const String& path) {
    HostFolder out;
    out.mPath = ResourceDirectory_Win::NormalizePath(path);
    // The kind is still eHostFolder_Refused here, its default, and it stays so at the end when
    // neither test below matches.
    if (out.mPath.empty())
        return out;
    // A path in another case names the folder the engine knows already, as
    // ResourceDirectory::Get finds it (description files pass lower-cased
    // paths).
    const ResourceAddress address = ResourceAddress::ConstructFromStringWithType(out.mPath, eResourceAddress_File);
    if (const Ptr<ResourceDirectory> known = ResourceDirectory::FindByAddress(address))
        out.mPath = known->GetPath();
    // Data-only is tested first, so a user folder that lies inside the game folder is still held
    // to data and does not pass as game content.
    if (ResourceConcreteLocation_Directory::IsInsideDataOnlyFolder(out.mPath))
        out.mKind = eHostFolder_DataOnly;
    else if (IsInsideGameFolder(out.mPath))
        out.mKind = eHostFolder_GameContent;
    return out;
}

void SetUpUserRoot(Ptr<ResourceConcreteLocation> userFolder) {
    if (!userFolder)
        return;
    // Sweeping before mounting keeps the leftovers from ever showing up as resources under the
    // root.
    DeleteStaleTemporaryResources(*userFolder, "the user's folder");
    MountFolderRoot(userFolder, "User Data", kUserRootName);
    // Without a master location the root still exists and can be reached by its own name; only the
    // "User" mount is left out.
    if (const Ptr<ResourceLogicalLocation> master = GetMasterLocation())
        master->AddChild(kUserMountName, kUserRootPriority, FindLogicalLocation(kUserRootName).Get());
}

void SetUpTempRoot(Ptr<ResourceConcreteLocation> tempFolder) {
    if (!tempFolder)
        return;
    DeleteStaleTemporaryResources(*tempFolder, "the temporary folder");
    MountFolderRoot(tempFolder, "Temp Space", kTempRootName);
}

// Passing null clears the default.
void SetDefaultLocation(Ptr<ResourceConcreteLocation> location) {
    DefaultLocationState& state = DefaultState();
    Win32::ScopedLock lock(state.mLock);
    state.mpLocation = location.Get();
}

Ptr<ResourceConcreteLocation> GetDefaultLocation() {
    DefaultLocationState& state = DefaultState();
    Win32::ScopedLock lock(state.mLock);
    return Ptr<ResourceConcreteLocation>(state.mpLocation);
}

uint32_t DeleteStaleTemporaryResources(ResourceConcreteLocation& location, const char* folderLabel) {
    const String mask("*.tmp");
    ResourceNameSet names;
    // The mask only narrows the listing; IsStaleTemporaryName decides. Names are gathered before
    // the first deletion, so the folder does not change under the listing.
    location.GetResourceNameStrings(names, &mask);
    uint32_t deleted = 0;
    String removed;
    for (const String& name : names) {
        // A file that cannot be deleted is passed over, neither counted nor named.
        if (!IsStaleTemporaryName(name) || !location.Delete(Symbol(name.c_str())))
            continue;
        if (++deleted <= kStaleNamesReported) {
            removed += deleted == 1 ? " " : ", ";
            removed += name;
        }
    }
    // With ten files deleted, eight are named and " and 2 more" follows. The text begins with a
    // space of its own, which is why the format below has none after the colon.
    if (deleted > kStaleNamesReported)
        removed += String(" and ") + String::FromUInt32(deleted - kStaleNamesReported) + " more";
    if (deleted)
        ConsolePrintf("Removed what interrupted writes left in %s:%s\n", folderLabel, removed.c_str());
    return deleted;
}

UserSpaceLocations CreateUserSpaceLocations(const String& gameName) {
    UserSpaceLocations out;
    const std::string maker = Win32::kMakerFolderName;
    // Both names become parts of folder paths, so they are checked before any path is built from
    // them.
    if (!IsSafeResourceFileName(String(maker.c_str())) || !IsSafeResourceFileName(gameName))
        return out;
    const std::string game = gameName.c_str();
    out.mpUser = CreateDataFolderLocation("<User>/", Win32::GetUserDataFolder(maker, game));
    out.mpTemp = CreateDataFolderLocation("<Temp>/", Win32::GetUserTempFolder(maker, game));
    out.mpDiskCache = CreateDataFolderLocation("<DiskCache>/", Win32::GetUserDiskCacheFolder(maker, game));
    return out;
}

bool SetUpUserSpace(const String& gameName) {
    UserSpaceLocations locations = CreateUserSpaceLocations(gameName);
    // Noted before the move, which empties the pointer. A missing temporary folder does not change
    // the answer.
    const bool madeUser = locations.mpUser != nullptr;
    if (madeUser)
        SetUpUserRoot(std::move(locations.mpUser));
    if (locations.mpTemp)
        SetUpTempRoot(std::move(locations.mpTemp));
    return madeUser;
}
