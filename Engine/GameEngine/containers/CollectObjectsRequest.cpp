/*
 * Gathers the addresses of objects of a requested type by running the collect operation with a
 * callback that appends each one found to the request's array. Repeated Collect calls add to the
 * same array.
 */
#include "GameEngine/containers/CollectObjectsRequest.h"

#include "GameEngine/core/EngineHeap.h"

#include <new>

namespace {

void AddObject(void* output, void* object, MetaClassDescription*) {
    static_cast<DArray<void*>*>(output)->Append(object);
}

} // namespace

CollectObjectsRequest::CollectObjectsRequest(MetaClassDescription* requestedType) : mpRequestedType(requestedType) {
    if (void* block = EngineHeap::Alloc(sizeof(DArray<void*>), 16))
        mpResults = new (block) DArray<void*>();
}

CollectObjectsRequest::~CollectObjectsRequest() {
    if (!mpResults)
        return;
    // The array was built by placement new in a raw heap block, so it is destroyed by hand before
    // the block is freed.
    mpResults->~DArray();
    EngineHeap::Free(mpResults);
}

int32_t CollectObjectsRequest::Collect(void* object, MetaClassDescription* description) {
    if (!mpResults)
        return kNoResults;
    MetaCollectObjectsRecord record{mpRequestedType, mpResults, &AddObject};
    return PerformMetaOperation(object, description, nullptr, eMetaOpCollectObjects, MetaOperation_CollectObjects,
                                &record);
}
