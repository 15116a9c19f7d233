#pragma once

// The disk cache: copies of containers (archives) in the local cache folder
// "<DiskCache>/", made block by block in the background or at once, read in
// place of their sources afterwards, and evicted against a budget. One
// instance; the engine frame drives it. Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/Symbol.h"

class DataStream;
class DataStreamContainerImpl;

class DiskCache {
public:
    struct RequestParams {
        Symbol mName;
        Ptr<DataStream> mSource;
        int32_t mMode = 1;   // 1 copy at the next update, 2 in the background
    };

    static void Initialize();
    static void Shutdown();
    static bool Exists();
    static DiskCache* Get();

    bool AddRequest(DataStreamContainerImpl* container, const RequestParams& params);
    // The per-frame step.
    void Update();
    void Cancel(DataStreamContainerImpl* container);
    bool IsQueued(DataStreamContainerImpl* container) const;
    bool Promote(DataStreamContainerImpl* container);
};
