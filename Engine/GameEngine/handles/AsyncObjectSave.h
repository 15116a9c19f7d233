#pragma once

// Saving an object to its resource location without waiting for the disk.
// The object is serialised into memory on the calling thread; jobs write the
// bytes to a temporary resource beside the target and rename it over the
// target; a completion function then runs on the main thread with the jobs'
// result. A write or rename that fails, or a save that never runs, leaves
// the stored resource as it was and removes the temporary one.

#include "GameEngine/core/AsyncCallQueue.h"

#include <cstdint>

class DataStream;
class MetaClassDescription;
class MetaMemberDescription;
class ResourceConcreteLocation;
class Symbol;
struct ResourceSaveRequest;

// Runs at the main thread's next drain of queue 0 after the write, or on a
// thread that waits for the request. `object` is the object given to the
// save; `result` is eJobResult_Success when the resource holds the new bytes,
// else eJobResult_Failed, eJobResult_OutOfMemory or eJobResult_NotRun.
using ObjectSaveCompletion = void (*)(void* object, int32_t result);

// True when the object was serialised and the write started; the completion
// (which may be null) will then run exactly once. False, with nothing written
// and no completion to come, without a location or slot, when the location
// does not let the existing resource be written, when serialising fails, or
// when the temporary resource or the jobs cannot be made. An earlier save
// still held by the slot is finished first, its completion running on this
// thread.
bool SaveMetaObjectAtLocationAsync(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   const ResourceSaveRequest* request, AsyncOperationPtr* slot,
                                   ObjectSaveCompletion completion);

// The same replacement without jobs: writes `bytes` whole to a temporary
// resource beside the location's resource `name` and renames it over that
// resource. True when the resource holds the new bytes; otherwise it keeps
// its old ones and the temporary is removed. With `bOwnerOnly` the new
// file can be read and written by its owner only.
bool ReplaceResourceBytes(ResourceConcreteLocation* location, const Symbol& name, DataStream* bytes,
                          bool bOwnerOnly = false);
