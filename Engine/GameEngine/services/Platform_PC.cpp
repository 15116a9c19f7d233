/*
 * Implements the engine's platform interface for Windows by passing each request to Win32 helpers,
 * to Steam and to Galaxy. StartExternalPlatforms brings the two services up, and the destructor
 * takes them down unless the engine is restarting, so they outlive one platform object.
 * Achievements, stats and presence are written to both services, while reads take one answer, from
 * Steam first. The user data, temp and disk cache folders all get their name from
 * GetSafeUserFolderName, which draws on a stored setting or the game folder. GetUserDataPath and
 * CreateUserLocation also keep their results in members, which the shutdown code clears.
 */
#include "GameEngine/services/Platform_PC.h"

#include "GameEngine/services/Galaxy.h"
#include "GameEngine/services/InputDeviceService.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/Steam.h"
#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/script/ScriptCall.h"
#include "Platform/win32/KeyStore.h"
#include "Platform/win32/Shell.h"
#include "Platform/win32/System.h"
#include "Platform/win32/UserFolders.h"
#include "Platform/win32/Win32.h"
#include "Platform/win32/Win32Directory.h"
#include "Platform/window/Window.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Locale languages and their language indices; any other language is 0.
struct LocaleLanguage {
    // Compared whole and with case, so "de" matches but "de-DE" or "DE" would not.
    const char* mCode;
    int32_t mIndex;
};
// English has no row here: it gets index 0 through the fallback that LanguageIndexOf passes.
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"zh", 7}, {"de", 3}, {"es", 4}, {"fr", 1}, {"it", 2}, {"ja", 5},
    {"ko", 8}, {"nl", 6}, {"pl", 11}, {"pt", 9}, {"ru", 10},
};

// Steam's game languages and their language indices.
constexpr LocaleLanguage kSteamLanguages[] = {
    {"english", 0}, {"french", 1},     {"italian", 2},    {"german", 3},   {"spanish", 4},  {"japanese", 5},
    {"russian", 10}, {"brazilian", 9}, {"portuguese", 9}, {"tchinese", 7}, {"schinese", 7},
};

// The index of the name in the table; `fallback` for a name not in it.
template <size_t Count>
int32_t FindLanguage(const LocaleLanguage (&table)[Count], const char* name, int32_t fallback) {
    for (const LocaleLanguage& entry : table) {
        // The null test comes first because strcmp may not be given a null pointer; a null name
        // ends at the fallback.
        if (name && std::strcmp(name, entry.mCode) == 0)
            return entry.mIndex;
    }
    return fallback;
}

// The first processor only.
constexpr uint64_t kMainThreadAffinity = 1;

// The order is fixed by the error codes: FatalErrorText shows entry code - 1, so a new text also
// needs its range check widened.
const char* const kFatalErrorTexts[] = {
    "Could not initialize Direct3D.\nMake sure you have current video drivers and\nclose any other applications "
    "that might be running.\nYou will need a video card that supports at least pixel shader version 1.2.\n",
    "Could not initialize Audio Hardware.\nMake sure you have current audio drivers and\nclose any other "
    "applications that might be running.\n",
    "Could not load game data!\nMake sure you are running the application from the\ndirectory it was installed to.\n",
};
const char* const kErrorCaption = "Error";
const char* const kCannotRecoverText = "Unfortunately, this error cannot be recovered.";

// The limit counts bytes, not characters; a shorter text comes back whole.
String Cut(const std::string& text, size_t maxBytes) { return String(std::string_view(text).substr(0, maxBytes)); }

// The path without its trailing "/", then its last element.
std::string LastFolderName(std::string path) {
    // Without this loop "D:/Games/Foo/" would end in an empty element; with it the answer is
    // "Foo".
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return Win32::PathFileName(path);
}

// The path the engine process holds wins; the Win32 query is used only when that one is null or
// empty.
std::string ProgramPath() {
    const char* const path = EngineProcess::GetModulePath();
    return path && path[0] ? std::string(path) : Win32::ModulePath();
}

std::string ProgramFolder() {
    const std::string path = ProgramPath();
    // Keeps the trailing slash: "D:/Games/Foo/foo.exe" gives "D:/Games/Foo/". With no slash, npos
    // + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of('/') + 1);
}

// A data-only folder location of the name over the path; the location of
// that name when one exists already.
Ptr<ResourceConcreteLocation> DataFolderLocation(Symbol name, const std::string& path) {
    Ptr<ResourceConcreteLocation> location;
    // An empty path creates nothing, so the caller gets a null location and must be ready for it.
    if (!path.empty())
        ResourceConcreteLocation_Directory::Create(location, name, String(path.c_str()), false);
    // Runs for a location that existed already as well as for a new one, so both come back
    // data-only.
    if (location)
        location->SetDataOnly(true);
    return location;
}

void AddFramerDirectory(ResourceFramer& framer, const std::string& path) {
    // A folder for which no resource directory can be had is passed over silently.
    if (const Ptr<ResourceDirectory> directory = ResourceDirectory::Get(String(path.c_str()), false))
        framer.AddDirectory(directory);
}

} // namespace

// Steam and Galaxy stay up across an engine restart: each loads once per
// process.
// Out of line, where the user location's type is whole.
Platform_PC::Platform_PC() = default;

Platform_PC::~Platform_PC() {
    // During a restart the next platform object goes on using the running services;
    // StartExternalPlatforms makes the matching test and does not create them again.
    if (!EngineProcess::IsRestarting()) {
        Steam::DestroyState();
        Galaxy::DestroyState();
    }
    mUserDataFolder.clear();
    mpUserLocation = nullptr;
}

// Lets go of the user location before the platform object itself is destroyed; the folder text in
// mUserDataFolder stays.
void Platform_PC::OnEngineShutdown() {
    mpUserLocation = nullptr;
}

void Platform_PC::GetDeviceInfo(PlatformDeviceInfo& info) {
    info.mProcessorCount = Win32::ProcessorCount();
    info.mDeviceType = "PC";
    info.mDeviceModel = "PC";
    info.mDeviceName = Win32::ComputerName().c_str();
}

// A successful lookup of one fixed host name counts as being connected.
bool Platform_PC::IsConnectedToInternet() { return Win32::ResolveHost(kProbeHostName); }

// The Steam overlay is offered the address first. Neither it nor the opener
// gets anything but a web address.
void Platform_PC::OpenURL(const String& address) {
    if (!Win32::IsOpenableURL(address.c_str()))
        return;
    // True means the overlay took the address, and opening it again below would show the page
    // twice.
    if (Steam::OpenWebPageInOverlay(address.c_str()))
        return;
    Win32::OpenURL(address.c_str());
}

void Platform_PC::ResetSystemHardware() { EngineProcess::RequestRestart(); }

void Platform_PC::GetMachineID(String& out) {
    const Win32::MachineIdSources sources = Win32::GetMachineIdSources();
    // One checksum runs through all the sources, each call starting from the last result. Changing
    // the order of the sources, or adding one, changes the ID of every machine.
    uint64_t crc = 0;
    crc = Crc64(crc, sources.mBoardSerial.data(), sources.mBoardSerial.size());
    crc = Crc64(crc, sources.mBiosSerial.data(), sources.mBiosSerial.size());
    crc = Crc64(crc, sources.mMachineGuid.data(), sources.mMachineGuid.size());
    // A missing volume serial is left out of the checksum rather than counted as zero.
    if (sources.mVolumeSerial) {
        const uint32_t serial = *sources.mVolumeSerial;
        // The bytes are laid out lowest first by hand, so 0x12345678 is fed in as 78 56 34 12
        // whatever the processor's own byte order.
        const uint8_t bytes[4] = {uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), uint8_t(serial >> 24)};
        crc = Crc64(crc, bytes, sizeof(bytes));
    }
    out = std::to_string(crc).c_str();
}

// The suffixes add up: with both services running the name is "PC-steam-galaxy".
void Platform_PC::GetPlatformName(String& out) {
    out = "PC";
    if (Steam::IsInitialized())
        out += "-steam";
    if (Galaxy::IsInitialized())
        out += "-galaxy";
}

void Platform_PC::GetRegion(String& out) { out = std::to_string(Win32::GeoRegionId()).c_str(); }

// Steam's ID wins when both services run, and the text is emptied when neither does, so no earlier
// content of the argument survives.
void Platform_PC::GetUserID(String& out) {
    if (Steam::IsInitialized())
        out = std::to_string(Steam::GetUserID()).c_str();
    else if (Galaxy::IsInitialized())
        out = std::to_string(Galaxy::GetUserID()).c_str();
    else
        out.clear();
}

void Platform_PC::GetAppVersion(String& out) { out = EngineProcess::GetAppVersion(); }

String Platform_PC::FatalErrorText(int32_t code) {
    // Codes 1 to 3 map to entries 0 to 2; 0, 4 or a negative code falls through to the numbered
    // text.
    if (code >= 1 && code <= 3)
        return kFatalErrorTexts[code - 1];
    // The fixed words take 27 characters and the longest int32_t 11, so 39 bytes with the
    // terminator fit.
    char text[64];
    std::snprintf(text, sizeof(text), "Unknown error has occured: %d", code);
    return text;
}

void Platform_PC::ShowFatalError(int32_t code) {
    Win32::MessageBox(FatalErrorText(code).c_str(), kErrorCaption);
    Win32::MessageBox(kCannotRecoverText, kErrorCaption);
    Win32::FatalExit(1);
}

void Platform_PC::GetOSDescription(String& out) { out = Cut(Win32::OSDescription(), kMaxOSDescription); }
void Platform_PC::GetCPUDescription(String& out) { out = Win32::CPUName().c_str(); }
void Platform_PC::GetGPUDescription(String& out) { out = Cut(Win32::GPUDescription(), kMaxGPUDescription); }

int32_t Platform_PC::LanguageIndexOf(const char* languageName) { return FindLanguage(kLocaleLanguages, languageName, 0); }

// Unknown names give -1 and not 0, because 0 is a real answer here, English.
int32_t Platform_PC::SteamLanguageIndexOf(const char* steamLanguage) {
    return FindLanguage(kSteamLanguages, steamLanguage, -1);
}

// The game's language in Steam first (Steam is started for it), then the
// locale's.
int32_t Platform_PC::GetSystemLanguage() {
    // The language may be asked for before StartExternalPlatforms has run, so Steam is brought up
    // on demand.
    if (!Steam::IsInitialized()) {
        Steam::CreateState();
        Steam::Update();
    }
    String steamLanguage;
    if (Steam::IsInitialized() && Steam::GetCurrentGameLanguage(steamLanguage)) {
        const int32_t index = SteamLanguageIndexOf(steamLanguage.c_str());
        // Index 0 must pass this test, or "english" would be overruled by the locale. A name
        // outside the table, such as "polish", gives -1 and leaves the choice to the locale, where
        // "pl" gives 11.
        if (index >= 0)
            return index;
    }
    return LanguageIndexOf(Win32::SystemLanguageName().c_str());
}

// No parental-control service exists here.
bool Platform_PC::CheckParentalControls() { return true; }
bool Platform_PC::IsRunningFromPack() { return mbRunningFromPack; }
bool Platform_PC::IsDebuggerAttached() { return Win32::IsDebuggerAttached(); }
bool Platform_PC::HasJoystick() {
    InputDeviceService* const devices = Service<InputDeviceService>::Get();
    // Without an input device service the answer is no joystick.
    return devices && devices->HasJoystick();
}

// Held now, or pressed since the last query.
bool Platform_PC::IsKeyDown(int32_t keyCode) {
    InputDeviceService* const devices = Service<InputDeviceService>::Get();
    // Zero stands for both a missing device service and a code with no virtual key; either way the
    // key counts as not down.
    const int32_t virtualKey = devices ? devices->InputCodeToVirtualKey(keyCode) : 0;
    return virtualKey != 0 && ui::Pointer::GetAsyncKeyState(virtualKey) != 0;
}

// Numbers are stored as decimal text, 42 as "42", so GetGlobalData reads them back as text.
bool Platform_PC::SetGlobalDataInt(const String& section, const String& key, int32_t value) {
    return SetGlobalData(section, key, String(std::to_string(value).c_str()));
}

bool Platform_PC::SetGlobalData(const String& section, const String& key, const String& value) {
    return Win32::KeyStore::User().Set(section.c_str(), key.c_str(), value.c_str());
}

// A missing value returns false and leaves the output as it was. A stored empty value returns true
// with empty text, so a caller that needs text has to test for that too.
bool Platform_PC::GetGlobalData(const String& section, const String& key, String& out) {
    const std::optional<std::string> value = Win32::KeyStore::User().Get(section.c_str(), key.c_str());
    if (!value)
        return false;
    out = value->c_str();
    return true;
}

// ---- Steam and GOG Galaxy: each acts only while it runs --------------------------------

void Platform_PC::UnlockAchievement(const String& name) {
    Steam::UnlockAchievement(name.c_str());
    Galaxy::UnlockAchievement(name.c_str());
}

void Platform_PC::SetStatInt(const String& name, int32_t value) {
    Steam::SetStatInt(name.c_str(), value);
    Galaxy::SetStatInt(name.c_str(), value);
}

void Platform_PC::SetStatFloat(const String& name, float value) {
    Steam::SetStatFloat(name.c_str(), value);
    Galaxy::SetStatFloat(name.c_str(), value);
}

bool Platform_PC::GetStatInt(const String& name, int32_t& out) {
    // While Steam runs its answer is final, even a failure: Galaxy is not tried second.
    // GetStatFloat chooses the same way.
    return Steam::IsInitialized() ? Steam::GetStatInt(name.c_str(), out) : Galaxy::GetStatInt(name.c_str(), out);
}

bool Platform_PC::GetStatFloat(const String& name, float& out) {
    return Steam::IsInitialized() ? Steam::GetStatFloat(name.c_str(), out) : Galaxy::GetStatFloat(name.c_str(), out);
}

void Platform_PC::ResetStatsAndAchievements(bool bAlsoAchievements) {
    Steam::ResetStatsAndAchievements(bAlsoAchievements);
    Galaxy::ResetStatsAndAchievements(bAlsoAchievements);
}

// The names join both caches; the running platform's cache answers, an
// empty table when neither runs.
void Platform_PC::GetAchievements(ScriptCall& call, const DCArray<String>* names) {
    // The names only make sure of an entry in each cache; they do not narrow the answer. Null
    // skips the step, which is how the script function GetAchievements calls it.
    if (names) {
        for (int32_t index = 0; index < names->GetSize(); ++index) {
            Steam::FindOrAddAchievement((*names)[index]);
            Galaxy::FindOrAddAchievement((*names)[index]);
        }
    }
    if (Steam::IsInitialized())
        Steam::PushAchievements(call);
    else if (Galaxy::IsInitialized())
        Galaxy::PushAchievements(call);
    else
        call.PushNewTable();
}

void Platform_PC::SetUserContext(const String& key, const String& value) {
    Steam::SetRichPresence(key.c_str(), value.c_str());
    Galaxy::SetRichPresence(key.c_str(), value.c_str());
}

void Platform_PC::StartExternalPlatforms() {
    // Failing to pin the thread changes nothing else.
    Win32::SetCurrentThreadAffinityMask(kMainThreadAffinity);
    // Only the services are skipped on a restart; the thread has been pinned again by then.
    if (EngineProcess::IsRestarting())
        return;
    Steam::CreateState();
    Galaxy::CreateState();
}

// Only Steam is asked; with Galaxy alone nothing is requested from it.
void Platform_PC::OpenAchievementUI() { Steam::OpenAchievementsOverlay(); }

// The game folder and the folders below it; never the working folder, so a
// stray file where the program was started cannot pass for game content.
// The framer looks in each folder for resource descriptions, each of which
// maps its own folder only: the walk stays within a game's few levels of
// content folders, and hidden folders (a version store, say) hold none.
void Platform_PC::RegisterResourceDirectories() {
    const char* const gameFolder = EngineProcess::GetGameFolder();
    ResourceFramer* const framer = ResourceFramer::Get();
    // The test for an empty folder also protects root.back() below, which may not be called on an
    // empty string.
    if (!framer || !gameFolder || !gameFolder[0])
        return;
    std::string root = gameFolder;
    if (root.back() != '/')
        root += '/';
    // The root is added before the walk, so it is registered whatever the walk's result.
    AddFramerDirectory(*framer, root);
    std::vector<std::string> folders;
    const Win32::FolderWalkLimits limits{kMaxResourceFolderDepth, kMaxResourceFolders, true};
    // Each case breaks instead of returning: after a walk cut short, the folders already listed
    // are still added by the loop below.
    switch (Win32::DirectoryListFolders(root.c_str(), limits, folders)) {
    case Win32::FolderWalkResult::eComplete:
        break;
    case Win32::FolderWalkResult::eLimitReached:
        // %u and %zu have to match the types of the two constants; changing either type means
        // changing the format.
        ConsolePrintf("Game folder %s: folders more than %u levels below it or past the first %zu are not searched "
                      "for resource descriptions\n",
                      root.c_str(), kMaxResourceFolderDepth, kMaxResourceFolders);
        break;
    case Win32::FolderWalkResult::eUnreadable:
        ConsolePrintf("Game folder %s: a folder below it cannot be read; the folders after it are not searched "
                      "for resource descriptions\n",
                      root.c_str());
        break;
    }
    // The listed folders get the closing slash that the root was given above.
    for (const std::string& folder : folders)
        AddFramerDirectory(*framer, folder + "/");
}

String Platform_PC::GetUserFolderName() {
    String stored;
    // The section is the program's file name, so a renamed program looks up a different setting.
    const String section(Win32::PathFileName(ProgramPath()).c_str());
    // A stored name that fails the check is ignored as if it were missing, and the folder name is
    // used instead.
    if (GetGlobalData(section, kSaveGameFolderNameKey, stored) && IsSafeResourceFileName(stored))
        return stored;
    const char* const gameFolder = EngineProcess::GetGameFolder();
    const std::string folder = gameFolder && gameFolder[0] ? std::string(gameFolder) : ProgramFolder();
    return LastFolderName(folder).c_str();
}

// Checks the name again because GetUserFolderName checks only the stored one, not the name taken
// from the folder. An unfit name becomes empty text.
std::string Platform_PC::GetSafeUserFolderName() {
    const String name = GetUserFolderName();
    return IsSafeResourceFileName(name) ? name.c_str() : "";
}

// The user name argument is ignored: the folder depends on the program and game folder alone. The
// kept copy is refreshed on each call.
void Platform_PC::GetUserDataPath(String& out, const String&) {
    mUserDataFolder = Win32::GetUserDataFolder(Win32::kMakerFolderName, GetSafeUserFolderName()).c_str();
    out = mUserDataFolder;
}

void Platform_PC::CreateUserLocation(Ptr<ResourceConcreteLocation>& out, Symbol name, const String& userName) {
    // A location already registered under this name is reused, and then no path is worked out and
    // mUserDataFolder is not refreshed.
    out = ResourceConcreteLocation::Find(name);
    if (!out) {
        String path;
        GetUserDataPath(path, userName);
        out = DataFolderLocation(name, path.c_str());
    }
    // Holds a reference until OnEngineShutdown or the destructor; a failed creation stores null
    // here and replaces any earlier location.
    mpUserLocation = out;
}

// Below the user's cache folder rather than the data folder: temporary files
// are no user data.
void Platform_PC::CreateTempLocation(Ptr<ResourceConcreteLocation>& out, Symbol name, const String&) {
    out = DataFolderLocation(name, Win32::GetUserTempFolder(Win32::kMakerFolderName, GetSafeUserFolderName()));
}

void Platform_PC::CreateDiskCacheLocation(Ptr<ResourceConcreteLocation>& out, Symbol name, const String&) {
    out = DataFolderLocation(name, Win32::GetUserDiskCacheFolder(Win32::kMakerFolderName, GetSafeUserFolderName()));
}

uint64_t Platform_PC::GetFreeDiskSpace() {
    String path;
    GetUserDataPath(path, String());
    uint64_t bytes = 0;
    // A failed query gives 0, the same as a full disk; GetDiskCacheFreeSpace tells the two apart
    // through its return value.
    return !path.empty() && Win32::DirectoryGetFreeSpace(path.c_str(), bytes) ? bytes : 0;
}

bool Platform_PC::GetDiskCacheFreeSpace(uint64_t& out) {
    const std::string path = Win32::GetUserDiskCacheFolder(Win32::kMakerFolderName, GetSafeUserFolderName());
    // With an empty path the query is not made and the output keeps its old value, so use it only
    // after a true result.
    return !path.empty() && Win32::DirectoryGetFreeSpace(path.c_str(), out);
}
