#pragma once

// A location that really holds resources and hands out a stream for each:
// a folder, a bundle or an archive. Every concrete location is also a logical
// one, and all of them are kept on one process-wide list (newest first) so
// that code can find a location by its name or by its address.

#include "GameEngine/core/Service.h"
#include "GameEngine/resources/DateStamp.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <atomic>
#include <cstdint>

class DataStream;
namespace Win32 {
class CriticalSection;
}

// GetResourceState: 0 when the location does not hold the resource.
constexpr uint32_t kResourceStateReadable = 1;
constexpr uint32_t kResourceStateWritable = 2;

// OpenResource and CreateResource modes, passed through to the file stream.
constexpr uint32_t kResourceOpenRead = 1;
constexpr uint32_t kResourceOpenWrite = 2;
// With kResourceOpenWrite: a file the call creates is its owner's alone.
constexpr uint32_t kResourceOpenOwnerOnly = 4;
// The creation argument of OpenResource that makes the resource anew
// (truncating an existing one); any other value opens an existing one only.
constexpr uint32_t kResourceCreateNew = 1;

// SetCacheMode: no caching. Other values belong to archives.
constexpr int32_t kResourceCacheModeNone = -1;

// Filled by GetResourceInfo with what the location knows; the caller
// prepares it (the defaults below).
struct ConcreteResourceInfo {
    uint64_t mSize = 0;
    uint64_t mOffset = 0;       // first byte inside the file that holds it
    uint64_t mPreloadSize = 0;  // leading bytes an archive loads ahead
    int32_t mReserved = -1;
    DateStamp mCreationTime;
    DateStamp mModificationTime;
};

class ResourceConcreteLocation : public ResourceLogicalLocation, public ListNode<ResourceConcreteLocation, 0> {
public:
    explicit ResourceConcreteLocation(Symbol name);
    ~ResourceConcreteLocation() override;

    // Children first (highest priority first), then the own content.
    void LocateResource(Ptr<ResourceConcreteLocation>& out, Symbol name) override;
    // The children's answers, then the own names that `out` does not hold yet.
    bool GetResourceAddresses(ResourceAddressMap& out, const String* mask) override;
    bool GetResourceLocations(ResourceLocationMap& out, const String* mask) override;
    // The own names' texts only; children are not visited.
    bool GetResourceNameStrings(ResourceNameSet& out, const String* mask) override;
    // Inserts the name of every own resource that matches the mask.
    bool GetResourceNames(ResourceSymbolSet& out, const String* mask) override = 0;
    ResourceConcreteLocation* AsConcrete() override { return this; }

    // The location's own (container) address.
    virtual const ResourceAddress& GetAddress() const = 0;
    virtual bool HasResource(Symbol name) = 0;
    // 0, or kResourceStateReadable with kResourceStateWritable when writable.
    virtual uint32_t GetResourceState(Symbol name) = 0;
    // A state with kResourceStateWritable makes the resource writable,
    // without it read-only. False changes nothing.
    virtual bool SetResourceState(Symbol name, uint32_t state) = 0;
    // When the resource exists: SetResourceState(name, kResourceStateWritable).
    virtual bool MakeResourceWritable(Symbol name);
    virtual bool ReservedResourceQuery(Symbol name);
    // False when the resource is unknown.
    virtual bool GetResourceInfo(Symbol name, ConcreteResourceInfo* info) = 0;
    // The stored text of the name; empty when unknown.
    virtual void GetResourceName(String& out, Symbol name) = 0;
    // Null when the resource is missing or the mode is refused.
    virtual void OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) = 0;
    virtual bool Delete(Symbol name) = 0;
    // Moves the resource to a new name in the same location.
    virtual bool Rename(Symbol name, const String& newName);
    virtual void SetCacheMode(int32_t mode);
    virtual bool IsCaching();
    // A write stream on a new (or truncated) resource; null when the kind
    // cannot create or the name is refused.
    virtual void CreateResource(Ptr<DataStream>& out, const String& name, uint32_t mode) = 0;

    // The count kept by Ptr<ResourceConcreteLocation>, apart from the
    // logical one; returns the count before the change, zero frees nothing.
    int32_t AdjustRefCount(int32_t delta) { return mConcreteRefCount.Adjust(delta); }
    int32_t GetConcreteRefCount() const { return mConcreteRefCount.Get(); }

    // Newest first; only concrete locations are found.
    static Ptr<ResourceConcreteLocation> Find(Symbol name);
    static Ptr<ResourceConcreteLocation> FindByAddress(const ResourceAddress& address);
    // The location holding an address's root parent. A root of no type (a
    // memory stream's) has no holder, even where some location's own address
    // is empty too.
    static Ptr<ResourceConcreteLocation> FindHolding(const ResourceAddress& address);
    static void GetAllNames(ResourceSymbolSet& out);
    static uint32_t GetCount();

    // Unloads a loaded handle object of the name, runs CreateResource, then
    // lets a handle made earlier for the new resource's address find it (both
    // through the handle service).
    void Create(Ptr<DataStream>& out, const String& name, uint32_t mode);
    // Copies every resource of source into destination (optionally deleting
    // destination's others); answers the number copied.
    static uint32_t CopyAll(const Ptr<ResourceConcreteLocation>& destination,
                            const Ptr<ResourceConcreteLocation>& source, bool deleteOthers);

    // The re-entrant lock of the list of concrete locations. The logical lock
    // may be taken while holding it, never the other way round.
    static Win32::CriticalSection& GetLock();

    // A data-only location (the user's and temporary folders, downloads) may
    // override data but never supplies code: script loading passes it over.
    void SetDataOnly(bool dataOnly) { mbDataOnly.store(dataOnly, std::memory_order_release); }
    bool IsDataOnly() const { return mbDataOnly.load(std::memory_order_acquire); }
    // A location opened inside another (an archive or a bundle in a folder,
    // a bundle in a bundle) is data-only when the one holding it is.
    void TakeDataOnlyFrom(const ResourceConcreteLocation& holder) {
        if (holder.IsDataOnly())
            SetDataOnly(true);
    }

private:
    RefCount mConcreteRefCount;
    std::atomic<bool> mbDataOnly{false};
};

// The name of the resource at `address` for messages: as the location
// holding it (else the first below the master location that has the name)
// spells it, else the Symbol in decimal.
String GetResourceNameText(const ResourceAddress& address);

// LocateResource for code: the first location below `root`, asked in the
// same order, that holds the name and is not data-only.
void LocateCodeResource(Ptr<ResourceConcreteLocation>& out, ResourceLogicalLocation& root, Symbol name);

inline void PtrModifyRefCount(ResourceConcreteLocation* location, int32_t delta) { location->AdjustRefCount(delta); }

// ---- What locations ask of the handle layer, which sits above resources ------
class ResourceHandleService {
public:
    static constexpr const char* kServiceName = "ResourceHandleService";

    // Unloads the loaded handle object of a resource name, if any.
    virtual void UnloadResource(Symbol name) = 0;
    // Called after a resource was created at `address`, so a handle
    // registered there before the resource existed can find its location now.
    virtual void OnResourceCreated(const ResourceAddress& address) = 0;

protected:
    ~ResourceHandleService() = default;
};

// Unloads through the installed service; nothing when none is installed.
void UnloadResourceHandle(Symbol name);
