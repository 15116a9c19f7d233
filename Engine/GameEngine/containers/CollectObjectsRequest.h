#pragma once

// A request to collect the objects of one type under an object: the results
// are the addresses found (a sub-object of the requested type for a derived
// object), in the order of the walk. The request owns its results.

#include "GameEngine/containers/DArray.h"

#include <cstdint>

class CollectObjectsRequest {
public:
    // The walk answers this when there is nowhere to put the results.
    static constexpr int32_t kNoResults = 3;

    // The results header comes from the engine heap; null when it gives none.
    explicit CollectObjectsRequest(MetaClassDescription* requestedType);
    ~CollectObjectsRequest();
    CollectObjectsRequest(const CollectObjectsRequest&) = delete;
    CollectObjectsRequest& operator=(const CollectObjectsRequest&) = delete;

    // Runs the type's collect operation on the object; kNoResults, walking
    // nothing, without a results header.
    int32_t Collect(void* object, MetaClassDescription* description);

    DArray<void*>* mpResults = nullptr;
    MetaClassDescription* mpRequestedType = nullptr;
    int32_t mFlags = 0;
};
