#pragma once

// A temporary resource beside a target. Commit renames it over the target;
// otherwise, or when it is never committed, it is removed and the target
// keeps its old bytes: a crash or a full disk loses nothing.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

#include <atomic>

class DataStream;
class ResourceConcreteLocation;

class ResourceReplacement {
public:
    ResourceReplacement(const Ptr<ResourceConcreteLocation>& location, const String& target);
    ~ResourceReplacement();
    ResourceReplacement(const ResourceReplacement&) = delete;
    ResourceReplacement& operator=(const ResourceReplacement&) = delete;

    // Creates the temporary, named "<target>.<serial>.tmp" so that no two
    // replacements of this process share one. False when it cannot be made.
    bool Begin();
    // Before Begin: the temporary, and so the replaced file, can be read and
    // written by its owner only.
    void MakeOwnerOnly() { mbOwnerOnly = true; }
    // The temporary's write stream until Commit or Discard.
    const Ptr<DataStream>& GetStream() const { return mpStream; }
    // Puts the temporary on the device and renames it over the target; on
    // failure it is removed and the target is left as it was.
    bool Commit();
    // Removes the temporary unless it was renamed or removed already.
    void Discard();

    const String& GetTarget() const { return mTarget; }

private:
    Ptr<ResourceConcreteLocation> mpLocation;
    Ptr<DataStream> mpStream;
    Symbol mTemporary;
    String mTarget;
    std::atomic<bool> mbTemporaryExists{false};
    bool mbOwnerOnly = false;
};
