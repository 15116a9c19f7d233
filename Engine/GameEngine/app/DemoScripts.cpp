/*
 * Plays the boot script through a cut-down game loop and judges the run by what it left behind.
 * The script manager is initialised and given the script's name, then stepped one fixed frame at a
 * time until the script has ended or the frame limit is reached. The script's name and thread
 * count are read while the manager is still up. The settings title is read after shutdown, so that
 * check rests on the property set and not on the Lua state.
 */
#include "GameEngine/app/DemoScripts.h"
#include "GameEngine/app/GameEngine.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"

namespace {

const char* const kBootScriptName = "_boot.lua";
const char* const kSettingsName = "demo.prop";
const Symbol kSettingsTitleKey("Demo Title");
// What the boot script appends to the settings' title.
const char* const kBootedSuffix = " (booted)";
// At 1/30 second a frame this allows ten seconds of game time, which bounds the loop when a script
// thread never ends.
constexpr int kMaxFrames = 300;
constexpr float kSecondsPerFrame = 1.0f / 30.0f;

// One frame of the game loop as far as it exists: the clock, the property
// flushes around the script update.
void RunScriptFrame() {
    // The step is fixed, so the script sees the same elapsed time however long the frame really
    // took.
    FrameTimer::UpdateWithElapsed(kSecondsPerFrame);
    PropertySet::ProcessPendingCallbacks();
    ScriptManager::Update();
    // The second flush delivers the property changes the script has just made within the same
    // frame; the first handles those pending from before it.
    PropertySet::ProcessPendingCallbacks();
    GameEngine::RunFrameServices();
    FrameTimer::EndFrame();
}

// The settings' title as the boot script left it.
String ReadSettingsTitle() {
    const Handle<PropertySet> settings{Symbol(kSettingsName)};
    String title;
    if (PropertySet* const set = settings.Get())
        set->GetKeyValue<String>(kSettingsTitleKey, title);
    return title;
}

// A thread count of zero cannot tell a script that has ended from one not yet begun, so the script
// must also be the current one with none queued.
bool BootHasEnded() {
    return !ScriptManager::HasNextScript() && ScriptManager::GetCurrentScriptName() == kBootScriptName &&
           ScriptManager::CountLiveThreads() == 0;
}

} // namespace

bool DemoScripts::Run() {
    // Taken as a baseline: with 2 reports before and 5 after, the summary prints 3.
    const uint32_t errorsBefore = ScriptManager::GetReportCount("ScriptError");
    if (!ScriptManager::Initialize(false, true)) {
        ConsolePrintf("Scripts: the Lua state could not be built\n");
        return false;
    }
    ScriptManager::SetNextScript(String(kBootScriptName), false);
    int frames = 0;
    while (frames < kMaxFrames) {
        RunScriptFrame();
        ++frames;
        if (BootHasEnded())
            break;
    }
    const bool booted = ScriptManager::GetCurrentScriptName() == kBootScriptName;
    const int32_t threadsLeft = ScriptManager::CountLiveThreads();
    ConsolePrintf("Scripts: \"%s\" %s; %d frame(s), %d line(s) logged, %u script error report(s), %d thread(s) left\n",
                  kBootScriptName, booted ? "ran" : "did not run", frames, GetLoggedLineCount(),
                  ScriptManager::GetReportCount("ScriptError") - errorsBefore, threadsLeft);
    ScriptManager::Shutdown();
    const String title = ReadSettingsTitle();
    const bool titleWritten = title.EndsWith(kBootedSuffix);
    ConsolePrintf("Scripts: \"%s\" title after the boot script: \"%s\"\n", kSettingsName, title.c_str());
    // Script errors are printed but do not count here, so a run that reported some can still
    // return true.
    return booted && threadsLeft == 0 && GetLoggedLineCount() > 0 && titleWritten;
}
