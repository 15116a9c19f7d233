#pragma once

// A read-only directory that shows one cloud location's files: of the files
// in its inner folder, only those the location lists and that are not
// pending deletion. Its own path, inner path + location name + ".mft/",
// names no real folder; it only makes the view's address unique. Writing,
// creating and deleting are refused.
//
// Main thread only. Its lookups read the location's records without
// holding the manager lock (only the refresh of a newly found location
// takes it, briefly): records are added, dropped and given their pending
// actions on the main thread alone (the sync answers in
// NetworkCloudSync::Update, the transfers' completions in the file
// manager's Update), so a lookup never meets a change half made.

#include "GameEngine/resources/ResourceDirectory.h"

struct CloudLocation;

class ResourceDirectory_CloudSync final : public ResourceDirectory {
public:
    // The listed view of that address, pointed at `inner`, else a new view
    // that is listed. One view per address, so the framer and the location
    // always hold the same one.
    static Ptr<ResourceDirectory_CloudSync> Create(const Ptr<ResourceDirectory>& inner, const String& locationName);
    ~ResourceDirectory_CloudSync() override;

    bool ListFiles(ResourceNameSet& out, const String* mask) override;
    bool ListSubdirectories(ResourceNameSet& out, const String* mask) override;
    bool HasFile(Symbol name, int32_t flag) override;
    uint32_t GetFileState(Symbol name) override;
    bool SetFileState(Symbol name, uint32_t state) override;
    bool GetFileInfo(Symbol name, ConcreteResourceInfo* info) override;
    void GetFileName(String& out, Symbol name) override;
    bool RemoveFile(Symbol name) override;
    bool RenameFile(Symbol name, const String& newName) override;
    void CreateFileStream(Ptr<DataStream>& out, const String& name, uint32_t mode) override;
    void OpenFileStream(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) override;

    // After this the view answers like an empty directory.
    void DetachInner() { mpInner = nullptr; }
    // The next use looks the location up and refreshes it again.
    void ForgetLocation() { mpLocation = nullptr; }

    const Ptr<ResourceDirectory>& GetInner() const { return mpInner; }
    const String& GetLocationName() const { return mLocationName; }

    static String MakePath(const ResourceDirectory& inner, const String& locationName);

private:
    ResourceDirectory_CloudSync(const Ptr<ResourceDirectory>& inner, const String& locationName);

    CloudLocation* ResolveLocation();
    // The spelled name of a file the view shows; empty when it shows none.
    String FindShownFile(Symbol name);

    Ptr<ResourceDirectory> mpInner;
    String mLocationName;
    CloudLocation* mpLocation = nullptr;
};
