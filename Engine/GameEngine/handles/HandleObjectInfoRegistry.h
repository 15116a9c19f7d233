#pragma once

// The single global table of HandleObjectInfo records, so that two references
// to one resource share one record, one load and one object.
//
// Eight buckets, each a red-black tree of records keyed by name (several
// records may share a name; a new one goes after the equal ones), each with
// its own lock. A record lives in bucket (low word of its name) & 7. No
// operation holds two bucket locks. The tree holds one reference on every
// record in it. Lookups that find nothing answer the shared null record.
//
// One thread, the first to look a name up, finds records of "locator" and
// "qbcache" addresses without the bucket lock (HandleNameIndex.h); what it
// cannot decide that way it asks under the lock like every other thread.

#include "GameEngine/handles/HandleObjectInfo.h"

#include <cstdint>

class HandleBase;
class MetaClassDescription;
struct HandleRegistryBucket;

class HandleObjectInfoRegistry {
public:
    static constexpr uint32_t kBucketCount = 8;

    // ForEach callback results.
    enum VisitResult : int32_t {
        eVisit_Continue = 0,
        eVisit_Stop = 1,
        eVisit_Remove = 2,
        eVisit_RemoveAndStop = 3,
    };
    using VisitFunction = int32_t (*)(HandleObjectInfo* info, void* argument);

    class Visitor {
    public:
        virtual int32_t Visit(HandleObjectInfo* info) = 0;
    protected:
        ~Visitor() = default;
    };

    // Resumable walk position: the bucket and the last name visited there.
    struct Cursor {
        uint32_t mBucket = 0;
        Symbol mLastName;
    };

    // Creates the global registry; false without memory. A second call keeps the first.
    static bool Initialize();
    // Unlinks every record (records stay allocated), frees the registry.
    static void Shutdown();
    static HandleObjectInfoRegistry* Get();

    // The shared null record: empty name, dirty and load-failed. The object
    // cache creates it at start-up and destroys it at shutdown.
    static void CreateNullRecord();
    static void DestroyNullRecord();
    // Null before CreateNullRecord.
    static HandleObjectInfo* GetNullRecord();

    static uint32_t GetBucketIndex(Symbol name) { return uint32_t(name.GetCRC()) & (kBucketCount - 1); }

    // ---- Under the caller's bucket lock --------------------------------------
    void LockBucket(Symbol name);
    void UnlockBucket(Symbol name);
    // The record of the address (see the identity rules in the .cpp), or the
    // null record.
    HandleObjectInfo* FindInBucket(const ResourceAddress& address);
    HandleObjectInfo* FindOrCreateInBucket(const ResourceAddress& address, void* object,
                                           MetaClassDescription* description, uint32_t extraFlags);
    // The null record on a type mismatch.
    HandleObjectInfo* FindOrCreate(const ResourceAddress& address, MetaClassDescription* description);
    // Removes the record and gives back the tree's reference.
    void RemoveAndRelease(HandleObjectInfo* info);
    // Around a removal decided by a record's reference count, from before the
    // count is read until the record has left the tree: an unlocked look-up
    // in the bucket meanwhile gives its reference back and asks under the lock.
    void BeginCountedRemoval(Symbol name);
    void EndCountedRemoval(Symbol name);

    // ---- Locked operations ------------------------------------------------------
    // Counted results carry one reference for the caller.
    void Find(HandleBase& out, const ResourceAddress& address);
    bool Contains(const ResourceAddress& address);
    // The record with one reference added (the null record for an empty name
    // or a type mismatch; null only when there is no null record either).
    HandleObjectInfo* FindOrCreateCounted(const ResourceAddress& address, MetaClassDescription* description);
    void GetHandle(HandleBase& out, const ResourceAddress& address, MetaClassDescription* description);
    // Registers an in-memory object under the address, or gives the existing record that object.
    void SetObject(HandleBase& out, const ResourceAddress& address, void* object, MetaClassDescription* description);
    // The existing record untouched, or a new one holding the object.
    void FindOrCreateWithObject(HandleBase& out, const ResourceAddress& address, void* object,
                                MetaClassDescription* description);
    // Under a "qbcache" address; an empty name becomes a generated one.
    void AddCachedObject(HandleBase& out, Symbol name, void* object, MetaClassDescription* description,
                         bool callerKeepsObject);
    // Frees a record that only the tree refers to: the count is checked again
    // under the bucket lock and the record leaves the tree there, then it is
    // unloaded (a refused unload only detaches the object) and destroyed. The
    // caller must know the record alive; one that gives up its own reference
    // uses ReleaseHandleAndFreeIfUnused, which holds it across the release.
    bool FreeIfUnused(HandleObjectInfo* info);
    bool ReleaseHandleAndFreeIfUnused(HandleBase& handle);
    void Rename(const ResourceAddress& address, Symbol newName);
    void RenameRecord(HandleObjectInfo* info, Symbol newName);
    // Removes the record from its tree, keeping every reference.
    void Unlink(HandleObjectInfo* info);

    // Walks bucket 0 to 7, each in name order under its lock.
    void ForEach(VisitFunction function, void* argument);
    void ForEach(Visitor& visitor);
    // True when every bucket was walked to the end (the cursor's bucket is then 8).
    bool ForEachFrom(Cursor& cursor, VisitFunction function, void* argument);
    uint32_t Count();
    void FindByObject(HandleBase& out, const void* object);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    HandleObjectInfoRegistry();
    ~HandleObjectInfoRegistry();
    HandleObjectInfoRegistry(const HandleObjectInfoRegistry&) = delete;
    HandleObjectInfoRegistry& operator=(const HandleObjectInfoRegistry&) = delete;

    HandleRegistryBucket& BucketOf(Symbol name);
    // The counted record of a "locator" or "qbcache" address found without the
    // bucket lock, by the one thread allowed to; null when the lock must decide.
    HandleObjectInfo* FindUnlocked(const ResourceAddress& address, MetaClassDescription* description);
    void Insert(HandleRegistryBucket& bucket, HandleObjectInfo* info);
    void Erase(HandleRegistryBucket& bucket, HandleObjectInfo* info);
    bool WalkBucket(uint32_t index, Symbol after, bool useAfter, Cursor* cursor,
                    VisitFunction function, void* argument);

    HandleRegistryBucket* mpBuckets = nullptr;
};

// Start-up and shutdown: the services the resources and the core ask of
// the handle layer, and the engine's meters for the object cache.
void InstallHandleServices();
void RemoveHandleServices();
