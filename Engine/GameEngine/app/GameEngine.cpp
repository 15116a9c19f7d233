#include "GameEngine/app/GameEngine.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Memory.h"
#include "GameEngine/core/Thread.h"

namespace {
bool gbInitialized = false;
}

bool GameEngine::Initialize() {
    if (gbInitialized)
        return false;

    // A restart finds the thread system still up.
    Thread::Shutdown();
    MemoryInitialize();
    EventPool::Initialize();
    Thread::Initialize();
    FrameTimer::InitializeStartTime();
    FrameTimer::Initialize();
    ConsoleBase::Initialize();
    if (!AsyncHeap::Initialize()) {
        ConsoleReportFailure("AsyncHeap");
        return false;
    }
    gbInitialized = true;
    return true;
}

void GameEngine::Shutdown() {
    if (!gbInitialized)
        return;
    AsyncHeap::Shutdown();
    ConsoleBase::Shutdown();
    Thread::Shutdown();
    EventPool::Shutdown();
    MemoryShutdown();
    gbInitialized = false;
}

bool GameEngine::IsInitialized() {
    return gbInitialized;
}
