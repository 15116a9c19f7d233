/*
 * Sends one chapter number through a bundle file and back. Start must come first: it writes an
 * empty bundle, fills it through its handle, saves it, unloads it and queues a background load.
 * IsLoaded can then be polled until ReadChapter has something to read. The functions keep no state
 * between calls; each finds the bundle again by its name.
 */
#include "Games/Demo/native/DemoSaveBundle.h"

#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"

namespace {

// The file is written through this address but looked up by kBundleName, so the two must keep the
// same file name.
const char* const kBundleAddress = "logical:<User>/demo_save.bundle";
const char* const kBundleName = "demo_save.bundle";
const char* const kEntryName = "progress.prop";
const char* const kChapterKey = "Chapter";

// An empty bundle file in the user space, so the handle layer can load it.
bool WriteEmptyBundle() {
    ResourceBundle empty;
    MetaStream_Binary stream;
    if (!stream.OpenAddress(ResourceAddressString::ConstructFromText(kBundleAddress), MetaStream::eMetaStream_Write))
        return false;
    const bool written = MetaSerializeFull(&stream, &empty, GetMetaClassDescription<ResourceBundle>()) ==
                         eMetaOp_Succeed;
    // Close comes first in the condition so that the stream is closed even when serializing
    // failed; success needs both.
    return stream.Close() != 0 && written;
}

ResourceBundle* BundleOf(const Handle<ResourceBundle>& handle) {
    return static_cast<ResourceBundle*>(handle.GetHandleObjectPointer());
}

} // namespace

bool DemoSaveBundle::Start(int32_t chapter) {
    if (!WriteEmptyBundle())
        return false;
    const Handle<ResourceBundle> handle{Symbol(kBundleName)};
    ResourceBundle* const bundle = BundleOf(handle);
    if (!bundle)
        return false;
    const HandleBase entry = bundle->CreateResource(String(kEntryName), GetMetaClassDescription<PropertySet>());
    auto* progress = static_cast<PropertySet*>(entry.GetHandleObjectPointer());
    if (!progress)
        return false;
    progress->SetKeyValue(Symbol(kChapterKey), chapter, true);
    if (!handle.Save())
        return false;
    // Work still pending on the bundle has to end before the unloads below take its objects away.
    bundle->WaitForPending();

    // Read back from the file, loaded in the background by the frames that
    // follow: the bundle and its entry are unloaded first.
    entry.GetHandleObjectInfo()->Unload();
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    info->Unload();
    AsyncLoadManager* const loads = AsyncLoadManager::Get();
    // True means only that the request was accepted; the data may arrive later.
    return loads && loads->RequestLoad(info, 0, 0.0f, AsyncLoadManager::kNoDueTime, 0);
}

bool DemoSaveBundle::IsLoaded() {
    const Handle<ResourceBundle> handle{Symbol(kBundleName)};
    const HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    return info && info->IsLoaded();
}

bool DemoSaveBundle::ReadChapter(int32_t& chapter) {
    const Handle<ResourceBundle> handle{Symbol(kBundleName)};
    // Until the load has arrived the bundle stays null and no entry is looked up.
    ResourceBundle* const bundle = IsLoaded() ? BundleOf(handle) : nullptr;
    const HandleBase stored = bundle ? bundle->GetResource(Symbol(kEntryName)) : HandleBase();
    auto* progress = static_cast<PropertySet*>(stored.GetHandleObjectPointer());
    return progress && progress->GetKeyValue<int32_t>(Symbol(kChapterKey), chapter);
}
