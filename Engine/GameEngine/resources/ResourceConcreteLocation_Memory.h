#pragma once

// A location whose resources are streams held in memory: what is written
// into it stays until it is deleted, renamed over or the location is
// emptied, and is read back from the same bytes. The engine writes the sets
// it builds itself into one before it registers them; nothing on disk is
// touched. Main thread only, like the writers that use it.

#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <map>

class ResourceConcreteLocation_Memory final : public ResourceConcreteLocation {
public:
    // The listed location of that name when there is one (a memory one), else
    // a new empty one; null when the name belongs to a location of another kind.
    static Ptr<ResourceConcreteLocation_Memory> FindOrCreate(Symbol name);

    ~ResourceConcreteLocation_Memory() override;

    // Drops every resource.
    void Clear();

    bool GetResourceNames(ResourceSymbolSet& out, const String* mask) override;
    const ResourceAddress& GetAddress() const override { return mAddress; }
    bool HasResource(Symbol name) override;
    uint32_t GetResourceState(Symbol name) override;
    bool SetResourceState(Symbol name, uint32_t state) override;
    bool GetResourceInfo(Symbol name, ConcreteResourceInfo* info) override;
    void GetResourceName(String& out, Symbol name) override;
    // With kResourceCreateNew the resource is made anew (empty).
    void OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) override;
    bool Delete(Symbol name) override;
    bool Rename(Symbol name, const String& newName) override;
    void CreateResource(Ptr<DataStream>& out, const String& name, uint32_t mode) override;

private:
    explicit ResourceConcreteLocation_Memory(Symbol name);

    struct Entry {
        String mName;
        Ptr<DataStream> mpBytes;
        uint32_t mState = kResourceStateReadable | kResourceStateWritable;
    };
    Entry* FindEntry(Symbol name);

    // A container address of its own, so that its resources have addresses.
    ResourceAddress mAddress;
    std::map<Symbol, Entry> mEntries;
};
