// Link stand-ins for the tests while the platform object's base and the
// window layer's message queue are built elsewhere: CMake compiles this file
// only when their real sources are missing. Every operation answers its
// safe default.

#include "GameEngine/app/services/QBPlatform.h"
#include "GameEngine/handles/HandleBase.h"
#include "Platform/window/Message.h"

#include <deque>
#include <mutex>

namespace {
QBPlatform* gpPlatform = nullptr;
std::mutex gMessageLock;
std::deque<ui::Message> gMessages;
}  // namespace

#ifndef ENGINE_HAS_PLATFORM_BASE
QBPlatform::~QBPlatform() = default;
QBPlatform* QBPlatform::Get() { return gpPlatform; }
void QBPlatform::SetPlatform(QBPlatform* platform) {
    if (platform == gpPlatform)
        return;
    delete gpPlatform;
    gpPlatform = platform;
}
void QBPlatform::DestroyPlatform() { SetPlatform(nullptr); }
void QBPlatform::GetDeviceInfo(PlatformDeviceInfo&) {}
bool QBPlatform::IsConnectedToInternet() { return false; }
bool QBPlatform::IsUpdateRequired() { return false; }
void QBPlatform::SetUserSignedIn(bool, lua_State*) {}
bool QBPlatform::IsUserStorageAvailable() { return false; }
bool QBPlatform::IsUserSignedIn() { return false; }
void QBPlatform::OpenURL(const String&) {}
void QBPlatform::ResetSystemHardware() {}
void QBPlatform::OnEngineShutdown() {}
void QBPlatform::Update() {}
void QBPlatform::GetMachineID(String&) {}
bool QBPlatform::IsAgeRestricted() { return false; }
void QBPlatform::GetPlatformName(String&) {}
void QBPlatform::GetRegion(String&) {}
void QBPlatform::GetUserID(String&) {}
void QBPlatform::GetAppVersion(String&) {}
void QBPlatform::ShowFatalError(int32_t) {}
bool QBPlatform::IsPaused() { return false; }
void QBPlatform::GetOSDescription(String&) {}
void QBPlatform::GetCPUDescription(String&) {}
void QBPlatform::GetGPUDescription(String&) {}
void QBPlatform::GetNotificationID(String&) {}
void QBPlatform::RefreshSystemLanguage() {}
int32_t QBPlatform::GetSystemLanguage() { return 0; }
void QBPlatform::GetSystemLanguageName(String&) {}
bool QBPlatform::CheckParentalControls() { return false; }
bool QBPlatform::IsRunningFromPack() { return false; }
bool QBPlatform::IsDebuggerAttached() { return false; }
bool QBPlatform::HasJoystick() { return false; }
bool QBPlatform::IsKeyDown(int32_t) { return false; }
bool QBPlatform::SetGlobalDataInt(const String&, const String&, int32_t) { return false; }
bool QBPlatform::SetGlobalData(const String&, const String&, const String&) { return false; }
bool QBPlatform::GetGlobalData(const String&, const String&, String&) { return false; }
void QBPlatform::UnlockAchievement(const String&) {}
void QBPlatform::SetStatInt(const String&, int32_t) {}
void QBPlatform::SetStatFloat(const String&, float) {}
bool QBPlatform::GetStatInt(const String&, int32_t&) { return false; }
bool QBPlatform::GetStatFloat(const String&, float&) { return false; }
void QBPlatform::ResetStatsAndAchievements(bool) {}
void QBPlatform::GetAchievements(lua_State*, const DCArray<String>*) {}
void QBPlatform::StartExternalPlatforms() {}
void QBPlatform::OpenAccountPickerUI(lua_State*) {}
void QBPlatform::OpenHelpUI() {}
void QBPlatform::OpenAchievementUI() {}
void QBPlatform::SetPlayerSessionActive(bool) {}
void QBPlatform::SetPlayerSessionPaused(bool) {}
void QBPlatform::ReportProgress(float) {}
void QBPlatform::ReportEpisodesCompleted(int32_t) {}
void QBPlatform::ReportIncrementChoiceMade() {}
void QBPlatform::ReportIncrementTimesDied() {}
void QBPlatform::SetUserContext(const String&, const String&) {}
void QBPlatform::OnFileJobDataReady() {}
void QBPlatform::RegisterResourceDirectories() {}
PlatformUser* QBPlatform::GetActiveUser() { return nullptr; }
void QBPlatform::CreateUserLocation(Ptr<ResourceConcreteLocation>&, Symbol, const String&) {}
void QBPlatform::GetUserDataPath(String&, const String&) {}
void QBPlatform::GetCloudUserDataPath(String&, const String&) {}
void QBPlatform::CreateTempLocation(Ptr<ResourceConcreteLocation>&, Symbol, const String&) {}
void QBPlatform::CreateDiskCacheLocation(Ptr<ResourceConcreteLocation>&, Symbol, const String&) {}
uint64_t QBPlatform::GetFreeDiskSpace() { return 0; }
bool QBPlatform::GetDiskCacheFreeSpace(uint64_t&) { return false; }
bool QBPlatform::OnDiskCacheChanged() { return false; }
bool QBPlatform::IsDiscBootGame() { return false; }
void QBPlatform::BeginStorageActivity() {}
void QBPlatform::EndStorageActivity() {}
void QBPlatform::OnPlatformPropertiesLoaded(const Handle<PropertySet>&) {}
#endif

#ifndef ENGINE_HAS_MESSAGE_QUEUE
void ui::MessageQueue::Post(const Message& message) {
    const std::lock_guard<std::mutex> lock(gMessageLock);
    gMessages.push_back(message);
}
void ui::MessageQueue::PostQuit(int32_t exitCode) {
    Message quit;
    quit.mId = MessageId::Quit;
    quit.mWParam = uintptr_t(exitCode);
    Post(quit);
}
bool ui::MessageQueue::Peek(Message& out, bool bRemove) {
    const std::lock_guard<std::mutex> lock(gMessageLock);
    if (gMessages.empty())
        return false;
    out = gMessages.front();
    if (bRemove)
        gMessages.pop_front();
    return true;
}
void ui::MessageQueue::Clear() {
    const std::lock_guard<std::mutex> lock(gMessageLock);
    gMessages.clear();
}
#endif
