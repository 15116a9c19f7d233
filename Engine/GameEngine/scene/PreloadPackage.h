#pragma once

// A scene's preload package ("<scene>.scene.preloadpackagerts"): the
// resources the scene needs, each named by its resource name and the
// Symbol CRC of its type's name. Preloading queues a timed load of each
// resource whose type is known with the asynchronous loader, measured
// against the object cache's preload timer; a waiting preload returns only
// once the loads finished and the render thread has taken the graphics
// objects they made.
//
// Main thread.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

struct AsyncPreloadBatch;
class PreloadTimer;

namespace PreloadPackage {

struct ResourceKey {
    Symbol mResourceName;
    uint64_t mMetaClassDescriptionCrc = 0;   // the Symbol CRC of the type's name

    static void BuildMetaClassDescription(MetaClassDescription& description);
};

class RuntimeDataScene {
public:
    static constexpr const char* kExtension = "preloadpackagerts";

    // Queues the package's resources to be wanted startTime seconds from
    // now at the priority. With bWait, returns once they are loaded (each
    // load blocks its frame); otherwise they load in the background.
    // bSkipRenderResources passes over graphics resources while the
    // scenes' skip switch is on.
    void Preload(float startTime, int32_t priority, bool bWait, bool bSkipRenderResources) const;
    void PreloadResources(float startTime, int32_t priority, bool bWait, bool bSkipRenderResources) const {
        Preload(startTime, priority, bWait, bSkipRenderResources);
    }

    static void BuildMetaClassDescription(MetaClassDescription& description);

    DCArray<ResourceKey> mResources;
    String mName;   // not stored: the name the package was loaded under
};

// Setting the name of a new package (meta operation 22): the String
// argument becomes the package's mName; answers success.
template <class Package>
int32_t SetPackageName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (object && name)
        static_cast<Package*>(object)->mName = *static_cast<const String*>(name);
    return 1;
}

// A loader batch whose times count from the timer's time and whose
// requests the timer owns (no timer: from 0, owned by no one).
AsyncPreloadBatch BeginPreloadBatch(PreloadTimer* timer);
// Returns once every load the batch asked for has finished.
void WaitForPreloadBatch(const AsyncPreloadBatch& batch);

// The package a scene's package handle holds once it is loaded; null
// otherwise (nothing is loaded here).
const RuntimeDataScene* GetLoadedScenePackage(const HandleBase& handle);

} // namespace PreloadPackage

ENGINE_TYPE_NAME(PreloadPackage::ResourceKey, "struct PreloadPackage::ResourceKey");
ENGINE_TYPE_NAME(PreloadPackage::RuntimeDataScene, "class PreloadPackage::RuntimeDataScene");

extern template class DCArray<PreloadPackage::ResourceKey>;
