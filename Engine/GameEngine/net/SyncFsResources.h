#pragma once

// Resource helpers of the synced file systems: the MD5 of a resource, a copy
// or move between locations, and a delete that also unloads the object that
// was loaded from the deleted file. Any thread, except where the handle layer
// unloads (main thread).

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class ResourceConcreteLocation;

namespace SyncFs {

// The read block of ComputeResourceMD5.
inline constexpr uint32_t kDigestBlockSize = 1u << 20;

// The MD5 of the resource's bytes as 32 lower-case hexadecimal digits, or
// empty when it does not open.
String ComputeResourceMD5(const Ptr<ResourceConcreteLocation>& location, Symbol name);

// Copies the source resource to a new target resource (which unloads a loaded
// object of that name) and, when asked, deletes the source afterwards. False
// when the source does not open, the target cannot be created or the copy
// comes up short; the source is then kept.
bool CopyResource(const Ptr<ResourceConcreteLocation>& source, Symbol sourceName,
                  const Ptr<ResourceConcreteLocation>& target, const String& targetName, bool deleteSource);
bool CopyWithinLocation(const Ptr<ResourceConcreteLocation>& location, Symbol sourceName,
                        const String& targetName, bool deleteSource);

// Deletes the resource when the location holds it, then unloads its object.
void DeleteResource(const Ptr<ResourceConcreteLocation>& location, const String& name);
void UnloadResource(const String& name);

} // namespace SyncFs
