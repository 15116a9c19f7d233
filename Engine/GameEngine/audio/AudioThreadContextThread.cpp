// The audio thread of the context: its start, its loop and its end.

#include "GameEngine/audio/AudioThreadContext.h"

#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundMixCapture.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/script/ScriptInternal.h"
#include "Platform/audio/Studio.h"

#include <new>

namespace {

constexpr uint32_t kAudioThreadStackSize = 131072;
constexpr int32_t kAudioThreadKind = -2;
// Replaces a zero high word of the counter in the seed.
constexpr uint32_t kSeedFiller = 0x600D600F;

Thread* CreateEngineThread(const ThreadParams& params) { return Thread::Create(params); }

AudioThreadContext::ThreadCreator gThreadCreator = &CreateEngineThread;

} // namespace

void AudioThreadContext::SetThreadCreator(ThreadCreator creator) {
    gThreadCreator = creator ? creator : &CreateEngineThread;
}

bool AudioThreadContext::StartUp(Symbol masterKey, Symbol stringsKey) {
    // A failed start leaves no middleware, pool or file state behind.
    const bool bStarted = CreateSystem();
    if (bStarted) {
        // Kept across a temporary shutdown; the thread's end deletes it.
        CreateFileSystemLock();
        SoundMixCapture::Attach(mpLowLevelSystem);
        mbStudioMode = LoadMasterBanks(masterKey, stringsKey);
        BuildGuidRegistry();
        SoundSystemInternal::AudioThread::CreateBuses(*this);
    }
    InitCompletePayload report;
    report.mFailed = bStarted ? 0 : 1;
    report.mBusDescriptionPresent = mbBusDescriptionPresent ? 1 : 0;
    report.mStudioMode = mbStudioMode ? 1 : 0;
    PostToMainThread(SoundKeys::kInitComplete, &report, sizeof(report));
    FlushReplies();
    return bStarted;
}

bool AudioThreadContext::Start(Symbol masterKey, Symbol stringsKey) {
    if (mpThread)
        return true;
    void* const block = EngineHeap::AllocTagged(eAudio, uint32_t(sizeof(StartRecord)), 16);
    if (!block)
        return false;
    StartRecord* const record = new (block) StartRecord;
    record->mpContext = this;
    record->mMasterKey = masterKey;
    record->mStringsKey = stringsKey;

    const uint64_t counter = PerformanceTimer::ReadCounter();
    const uint32_t low = uint32_t(counter);
    const uint32_t high = uint32_t(counter >> 32);
    // The engine's own generator gives the other two words.
    Random& engine = ScriptInternal::GetRandom();
    const uint32_t first = engine.NextUInt32();
    const uint32_t second = engine.NextUInt32();
    mRandom.Seed(low, high ? high : low ^ kSeedFiller, second, first);

    // From here on only the thread touches the queues' receiving ends.
    mbOwnThread = true;
    mQuitWord.store(0, std::memory_order_relaxed);
    ThreadParams params;
    params.name = "Audio Thread";
    params.entry = &AudioThreadContext::ThreadMain;
    params.userData = record;
    params.kind = kAudioThreadKind;
    params.stackSize = kAudioThreadStackSize;
    mpThread = gThreadCreator(params);
    if (!mpThread) {
        mbOwnThread = false;
        record->~StartRecord();
        EngineHeap::Free(block);
        return false;
    }
    return true;
}

void AudioThreadContext::ThreadMain(void* startRecord) {
    StartRecord* const record = static_cast<StartRecord*>(startRecord);
    AudioThreadContext& context = *record->mpContext;
    const Symbol master = record->mMasterKey;
    const Symbol strings = record->mStringsKey;
    record->~StartRecord();
    EngineHeap::Free(record);

    if (!context.StartUp(master, strings))
        return;
    while (context.mQuitWord.load(std::memory_order_acquire) == 0)
        context.RunLoopPass();
    // Channels, buses and cached sounds free the middleware's objects, so
    // they go before it.
    SoundMixCapture::Detach(context.mpLowLevelSystem);
    context.StopAndReleaseSystem();
    DestroyFileSystemLock();
}

void AudioThreadContext::RunLoopPass() {
    const bool bWoken = mWakeEvent.TimedWait(kWakeWaitMilliseconds);
    if (bWoken)
        mWakeEvent.Reset();
    Tick(bWoken);
    LeadMixClock();
    if (mpStudioSystem)
        mpStudioSystem->update();
}

void AudioThreadContext::Stop() {
    if (!mpThread)
        return;
    mQuitWord.fetch_add(1, std::memory_order_acq_rel);
    mWakeEvent.Set();
    mpThread->Join();
    delete mpThread;
    mpThread = nullptr;
    // Anything posted meanwhile is for nobody now.
    mbOwnThread = false;
}
