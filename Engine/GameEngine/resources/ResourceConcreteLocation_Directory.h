#pragma once

// The concrete location of a folder: puts one resource directory into the
// resource tree and passes every resource operation to it. A folder inside
// the folder of a data-only location (the user's folders) is data-only too.

#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceDirectory.h"

class ResourceConcreteLocation_Directory final : public ResourceConcreteLocation {
public:
    // Both give the listed location of that name when there is one, so a
    // name is never made twice. Null when no directory could be made.
    static void Create(Ptr<ResourceConcreteLocation>& out, Symbol name, const String& path, bool createFolder);
    static void CreateForDirectory(Ptr<ResourceConcreteLocation>& out, Symbol name,
                                   const Ptr<ResourceDirectory>& directory);
    // Whether the folder of a data-only folder location holds the folder
    // `path` (in its normal form) or is that folder.
    static bool IsInsideDataOnlyFolder(const String& path);

    ~ResourceConcreteLocation_Directory() override;

    bool GetResourceNames(ResourceSymbolSet& out, const String* mask) override;
    bool GetResourceNameStrings(ResourceNameSet& out, const String* mask) override;
    const ResourceAddress& GetAddress() const override;
    bool HasResource(Symbol name) override;
    uint32_t GetResourceState(Symbol name) override;
    bool SetResourceState(Symbol name, uint32_t state) override;
    bool GetResourceInfo(Symbol name, ConcreteResourceInfo* info) override;
    void GetResourceName(String& out, Symbol name) override;
    void OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) override;
    bool Delete(Symbol name) override;
    bool Rename(Symbol name, const String& newName) override;
    void CreateResource(Ptr<DataStream>& out, const String& name, uint32_t mode) override;

    const Ptr<ResourceDirectory>& GetDirectory() const { return mpDirectory; }

private:
    ResourceConcreteLocation_Directory(Symbol name, const Ptr<ResourceDirectory>& directory)
        : ResourceConcreteLocation(name), mpDirectory(directory) {}

    Ptr<ResourceDirectory> mpDirectory;
};
