#pragma once

// The concrete location over one archive: mounted like a folder, read-only.
// It can have the archive's container cached in memory or on disk, and keeps
// that caching in step with whether the location is active. Archive locations
// are also kept on a list of their own, in creation order, so that they can
// be found by the path of their file.

#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <cstdint>
#include <memory>

class QBArchive2;

class ResourceLocation_QBArchive final : public ResourceConcreteLocation,
                                         public ListNode<ResourceLocation_QBArchive, 0> {
public:
    // Cache modes (kResourceCacheModeNone: none).
    static constexpr int32_t kCacheModeMemory = 0;     // "mem"
    static constexpr int32_t kCacheModeDiskSync = 1;   // "hddsync"
    static constexpr int32_t kCacheModeDiskAsync = 2;  // "hddasync"

    // Inactive and not caching; the mode is only stored.
    ResourceLocation_QBArchive(Symbol name, const String& path, std::unique_ptr<QBArchive2> archive,
                               int32_t cacheMode);
    ~ResourceLocation_QBArchive() override;

    void Activate() override;
    void Deactivate() override;
    bool IsActive() override { return mbActive; }
    bool GetResourceNames(ResourceSymbolSet& out, const String* mask) override;
    bool GetResourceNameStrings(ResourceNameSet& out, const String* mask) override;
    const ResourceAddress& GetAddress() const override;
    bool HasResource(Symbol name) override;
    uint32_t GetResourceState(Symbol name) override;
    bool SetResourceState(Symbol, uint32_t) override { return false; }
    bool MakeResourceWritable(Symbol) override { return false; }
    bool ReservedResourceQuery(Symbol) override { return false; }
    bool GetResourceInfo(Symbol name, ConcreteResourceInfo* info) override;
    void GetResourceName(String& out, Symbol name) override;
    // Null when the mode asks to write.
    void OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) override;
    bool Delete(Symbol) override { return false; }
    bool Rename(Symbol, const String&) override { return false; }
    void SetCacheMode(int32_t mode) override;
    bool IsCaching() override;
    void CreateResource(Ptr<DataStream>& out, const String&, uint32_t) override;

    // The base's Create of a resource stays callable on an archive location.
    using ResourceConcreteLocation::Create;
    // The location of that name if one exists; else a new one over the
    // archive in `file`, null when it does not open. Its path is the file's
    // name as the location holding the file spells it.
    static Ptr<ResourceConcreteLocation> Create(Symbol name, const Ptr<DataStream>& file, int32_t cacheMode);
    // The first archive location whose path is exactly `path` (case-sensitive).
    static Ptr<ResourceLocation_QBArchive> FindArchiveLocation(const String& path);
    // Opens `file` as the location's archive in place of the old one; null,
    // changing nothing, when it does not open or the location is no archive.
    static QBArchive2* ReplaceLocationArchive(ResourceConcreteLocation* location, const Ptr<DataStream>& file);
    // The paths of the archive locations that match the pattern.
    static void FindArchiveLocationNames(ResourceNameSet& out, const String& pattern);
    static QBArchive2* GetLocationArchive(ResourceConcreteLocation* location);
    static uint32_t GetArchiveLocationCount();

    const String& GetPath() const { return mPath; }
    int32_t GetCacheMode() const { return mCacheMode; }
    // Whether the cache mode is applied to the archive's container.
    bool IsCacheApplied() const { return mbCaching; }

private:
    void ApplyCacheMode();
    void StopCaching();

    std::unique_ptr<QBArchive2> mpArchive;
    String mPath;
    bool mbActive = false;
    bool mbCaching = false;
    int32_t mCacheMode = kResourceCacheModeNone;
};

inline void PtrModifyRefCount(ResourceLocation_QBArchive* location, int32_t delta) {
    location->AdjustRefCount(delta);
}
