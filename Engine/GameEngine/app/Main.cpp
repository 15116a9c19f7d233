// The GameEngine executable. Until the application subsystem exists it starts
// the core runtime against a game folder, runs a few timed frames with worker
// threads, moves the boot script through jobs and containers, runs the boot
// script in the script runtime, prints a summary and shuts down.

#include "GameEngine/app/DemoProperties.h"
#include "GameEngine/app/DemoResources.h"
#include "GameEngine/app/DemoSaveBundle.h"
#include "GameEngine/app/DemoSaveData.h"
#include "GameEngine/app/DemoScripts.h"
#include "GameEngine/app/DemoStreams.h"
#include "GameEngine/app/GameEngine.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/StringAllocator.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/handles/ObjectCacheManager.h"

#include <atomic>
#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int kDemoFrames = 8;
constexpr int kWorkerCount = 2;
constexpr uint32_t kFrameMilliseconds = 16;

void PrintLine(const TextBuffer::Line& line, void*) {
    std::fputs(line.GetText(), stdout);
    std::fputc('\n', stdout);
}

void RunFrame() {
    Thread::Sleep(kFrameMilliseconds);
    FrameTimer::Update();
    if (ObjectCacheManager* cache = ObjectCacheManager::Get()) {
        cache->UpdateMemoryPressure(0);
        cache->StepUnloadRings();
    }
    GameEngine::RunFrameServices();
    FrameTimer::EndFrame();
}

bool FileExists(const String& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

struct WorkerResult {
    uint64_t symbolHash = 0;
    bool hadScratchHeap = false;
};

// A worker hashes a name through its own scratch heap and a pooled block.
void WorkerEntry(void* userData) {
    auto* result = static_cast<WorkerResult*>(userData);
    result->hadScratchHeap = ThreadTempHeap::HasBlock();
    TempBuffer scratch(64);
    String name = String::Format("%s/Worker%d", Thread::GetCurrentName(), 1);
    BlockPool* pool = BlockPool::FindForSize(48);
    void* block = pool ? pool->Alloc(48, "DemoWorker") : nullptr;
    result->symbolHash = Symbol(name.c_str()).GetCRC();
    if (pool)
        pool->Free(block);
}

} // namespace

int main(int argc, char** argv) {
    const String gameFolder = argc > 1 ? String(argv[1]) : String("Games/Demo");

    if (!GameEngine::Initialize()) {
        std::fprintf(stderr, "GameEngine: initialisation failed\n");
        return 1;
    }
    ConsoleBase* console = ConsoleBase::GetConsole();
    console->AddListener(&PrintLine, nullptr);

    ConsolePrintf("GameEngine starting: game folder \"%s\"\n", gameFolder.c_str());
    const String bootScript = gameFolder + "/_boot.lua";
    if (!FileExists(bootScript)) {
        ConsoleReportFailure("boot script missing");
        ConsolePrintf("GameEngine: no \"_boot.lua\" in \"%s\"\n", gameFolder.c_str());
        GameEngine::Shutdown();
        return 1;
    }
    ConsolePrintf("Boot script \"%s\" found\n", bootScript.c_str());

    WorkerResult results[kWorkerCount];
    Thread* workers[kWorkerCount] = {};
    int started = 0;
    for (int i = 0; i < kWorkerCount; ++i) {
        ThreadParams params;
        params.name = String::Format("DemoWorker%d", i);
        params.entry = &WorkerEntry;
        params.userData = &results[i];
        workers[i] = Thread::Create(params);
        if (workers[i])
            ++started;
    }

    for (int frame = 0; frame < kDemoFrames; ++frame)
        RunFrame();
    bool streamsOk = DemoStreams::Run(bootScript, &RunFrame) && DemoResources::Run(gameFolder) &&
                     DemoProperties::Run(FrameTimer::GetFrameCounter()) && DemoScripts::Run() &&
                     DemoSaveBundle::Run();

    for (Thread* worker : workers) {
        if (!worker)
            continue;
        worker->Join();
        delete worker;
    }
    int workersWithScratch = 0;
    for (const WorkerResult& result : results)
        workersWithScratch += result.hadScratchHeap ? 1 : 0;

    ConsolePrintf("Frames: %d, game time %.3f s, average step %.4f s\n", FrameTimer::GetFrameCounter(),
                  FrameTimer::GetGameTime(), FrameTimer::GetAverageFrameTime());
    ConsolePrintf("Threads: main \"%s\" + %d engine threads (%d with a scratch heap)\n",
                  Thread::GetCurrentName(), started, workersWithScratch);
    ConsolePrintf("Heap: %llu bytes in use, budget %u bytes\n",
                  static_cast<unsigned long long>(EngineHeap::GetBytesInUse()), EngineHeap::GetBudget());
    Map<String, int> figures;
    figures[String("frames")] = FrameTimer::GetFrameCounter();
    figures[String("engine threads")] = started;
    figures[String("heap KiB in use")] = int(EngineHeap::GetBytesInUse() / 1024);
    streamsOk = DemoSaveData::Run(figures) && streamsOk;
    ConsolePrintf("GameEngine shutting down\n");

    console->RemoveListener(&PrintLine, nullptr);
    GameEngine::Shutdown();
    std::printf("Engine Shutdown\n");
    return streamsOk ? 0 : 1;
}
