/*
 * Takes a save bundle through a full round trip spread over several frames. Start writes an empty
 * bundle file, loads it through its handle, adds a property set with a chapter number, saves,
 * unloads both and requests a background load. The caller then lets frames run and asks IsLoaded,
 * and Finish reads the number back. No pointer is kept between the calls; each one finds the
 * bundle again by name.
 */
#include "GameEngine/app/DemoSaveBundle.h"

#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"

namespace {

// The full address is used to write the first, empty file; after that the bundle is reached by the
// bare name below, so the two must name the same file.
const char* const kBundleAddress = "logical:<User>/demo_save.bundle";
const char* const kBundleName = "demo_save.bundle";
const char* const kEntryName = "progress.prop";
const char* const kChapterKey = "Chapter";
constexpr int32_t kChapter = 3;

// An empty bundle file in the user space, so the handle layer can load it.
bool WriteEmptyBundle() {
    ResourceBundle empty;
    MetaStream_Binary stream;
    if (!stream.OpenAddress(ResourceAddressString::ConstructFromText(kBundleAddress), MetaStream::eMetaStream_Write))
        return false;
    const bool written = MetaSerializeFull(&stream, &empty, GetMetaClassDescription<ResourceBundle>()) ==
                         eMetaOp_Succeed;
    // Close stands first so that it runs even when the writing failed; a failure of either gives
    // false.
    return stream.Close() != 0 && written;
}

// The cast holds because the handle is typed; the result is null when there is no object, and
// callers test for that.
ResourceBundle* BundleOf(const Handle<ResourceBundle>& handle) {
    return static_cast<ResourceBundle*>(handle.GetHandleObjectPointer());
}

} // namespace

bool DemoSaveBundle::Start() {
    if (!WriteEmptyBundle()) {
        ConsolePrintf("Save bundle: \"%s\" could not be made in the user space\n", kBundleName);
        return false;
    }
    const Handle<ResourceBundle> handle{Symbol(kBundleName)};
    ResourceBundle* const bundle = BundleOf(handle);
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
    // The save runs in the background, so it has to finish before the unloading below takes the
    // objects away.
    bundle->WaitForPending();

    // Read back from the file, loaded in the background by the frames that
    // follow: the bundle and its entry are unloaded first.
    entry.GetHandleObjectInfo()->Unload();
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    info->Unload();
    AsyncLoadManager* const loads = AsyncLoadManager::Get();
    return loads && loads->RequestLoad(info, 0, 0.0f, AsyncLoadManager::kNoDueTime, 0);
}

bool DemoSaveBundle::IsLoaded() {
    const Handle<ResourceBundle> handle{Symbol(kBundleName)};
    const HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    return info && info->IsLoaded();
}

bool DemoSaveBundle::Finish(int32_t framesWaited) {
    // The load state is asked before the bundle object is fetched, so the line printed tells what
    // the background load achieved by itself.
    const Handle<ResourceBundle> handle{Symbol(kBundleName)};
    ConsolePrintf("Save bundle: %s after %d frame(s)\n",
                  IsLoaded() ? "loaded in the background" : "not loaded in the background", framesWaited);
    ResourceBundle* const bundle = BundleOf(handle);
    const HandleBase reloaded = bundle ? bundle->GetResource(Symbol(kEntryName)) : HandleBase();
    auto* stored = static_cast<PropertySet*>(reloaded.GetHandleObjectPointer());
    int32_t chapterValue = -1;
    const bool found = stored && stored->GetKeyValue<int32_t>(Symbol(kChapterKey), chapterValue);
    ConsolePrintf("Save bundle: \"%s\" in \"<User>\" holds %d entr%s; \"%s\" read back with chapter %d\n",
                  kBundleName, bundle ? bundle->GetEntryCount() : 0,
                  bundle && bundle->GetEntryCount() == 1 ? "y" : "ies", kEntryName, found ? chapterValue : -1);
    // Success needs both the key and the value: a bundle that loads without its entry leaves found
    // false and the printed chapter at -1.
    return found && chapterValue == kChapter;
}
