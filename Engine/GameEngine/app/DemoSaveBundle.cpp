#include "GameEngine/app/DemoSaveBundle.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"

namespace {

const char* const kBundleAddress = "logical:<User>/demo_save.bundle";
const char* const kBundleName = "demo_save.bundle";
const char* const kEntryName = "progress.prop";
const char* const kChapterKey = "Chapter";
constexpr int32_t kChapter = 3;
constexpr int32_t kMaxLoadFrames = 300;

// An empty bundle file in the user space, so the handle layer can load it.
bool WriteEmptyBundle() {
    ResourceBundle empty;
    MetaStream_Binary stream;
    if (!stream.OpenAddress(ResourceAddressString::ConstructFromText(kBundleAddress), MetaStream::eMetaStream_Write))
        return false;
    const bool written = MetaSerializeFull(&stream, &empty, GetMetaClassDescription<ResourceBundle>()) ==
                         eMetaOp_Succeed;
    return stream.Close() != 0 && written;
}

ResourceBundle* BundleOf(const Handle<ResourceBundle>& handle) {
    return static_cast<ResourceBundle*>(handle.GetHandleObjectPointer());
}

} // namespace

bool DemoSaveBundle::Run() {
    if (!WriteEmptyBundle()) {
        ConsolePrintf("Save bundle: \"%s\" could not be made in the user space\n", kBundleName);
        return false;
    }
    const Handle<ResourceBundle> handle{Symbol(kBundleName)};
    ResourceBundle* bundle = BundleOf(handle);
    if (!bundle) {
        ConsolePrintf("Save bundle: \"%s\" did not load\n", kBundleName);
        return false;
    }
    const HandleBase entry = bundle->CreateResource(String(kEntryName), GetMetaClassDescription<PropertySet>());
    auto* progress = static_cast<PropertySet*>(entry.GetHandleObjectPointer());
    if (!progress)
        return false;
    progress->SetKeyValue(Symbol(kChapterKey), kChapter, true);
    if (!handle.Save()) {
        ConsolePrintf("Save bundle: saving failed\n");
        return false;
    }
    bundle->WaitForPending();

    // Read back from the file, loaded in the background: the bundle and its
    // entry unloaded first, then frames run until the load has arrived.
    entry.GetHandleObjectInfo()->Unload();
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    info->Unload();
    AsyncLoadManager* const loads = AsyncLoadManager::Get();
    const bool requested = loads && loads->RequestLoad(info, 0, 0.0f, AsyncLoadManager::kNoDueTime, 0);
    int32_t frames = 0;
    for (; requested && !info->IsLoaded() && frames < kMaxLoadFrames; ++frames) {
        Thread::Sleep(1);
        GameEngine::RunFrameServices();
    }
    ConsolePrintf("Save bundle: %s after %d frame(s)\n",
                  info->IsLoaded() ? "loaded in the background" : "not loaded in the background", frames);
    bundle = BundleOf(handle);
    const HandleBase reloaded = bundle ? bundle->GetResource(Symbol(kEntryName)) : HandleBase();
    auto* stored = static_cast<PropertySet*>(reloaded.GetHandleObjectPointer());
    int32_t chapterValue = -1;
    const bool found = stored && stored->GetKeyValue<int32_t>(Symbol(kChapterKey), chapterValue);
    const int32_t* chapter = found ? &chapterValue : nullptr;
    ConsolePrintf("Save bundle: \"%s\" in \"<User>\" holds %d entr%s; \"%s\" read back with chapter %d\n",
                  kBundleName, bundle ? bundle->GetEntryCount() : 0,
                  bundle && bundle->GetEntryCount() == 1 ? "y" : "ies", kEntryName, chapter ? *chapter : -1);
    return chapter && *chapter == kChapter;
}
