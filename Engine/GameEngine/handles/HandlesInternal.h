#pragma once

// Helpers shared by the record, the registry and the handles; not for use
// outside this folder.

#include "GameEngine/handles/HandleObjectInfo.h"

class MetaMemberDescription;

namespace HandlesInternal {

// Types whose records are never located by name (flag 0x1000000, and the
// language resources).
bool IsNeverLocated(const MetaClassDescription* description);

// Meta operations run on a record's object with the record's description.
int32_t RunAttach(HandleObjectInfo* info, void* object);
int32_t RunDetach(HandleObjectInfo* info, void* object);
void RunDestroy(HandleObjectInfo* info, void* object);

// Frees the record when the release of `info`'s caller reference leaves only
// the registry's. Returns the new count (0 when freed).
int32_t ReleaseAndFreeIfUnused(HandleObjectInfo* info);

}
