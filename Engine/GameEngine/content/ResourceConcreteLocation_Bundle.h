#pragma once

// The concrete location of a loaded bundle: its entries are its resources,
// opened by address ("bundle" scheme under the bundle's own address). Every
// operation first gets the bundle through its handle; a bundle that cannot be
// loaded answers every look-up negatively. Entries cannot be created or
// renamed here.

#include "GameEngine/resources/ResourceConcreteLocation.h"

class ResourceBundle;

class ResourceConcreteLocation_Bundle final : public ResourceConcreteLocation {
public:
    // The listed location of that name when there is one.
    static void Create(Ptr<ResourceConcreteLocation>& out, Symbol name, const ResourceAddress& bundleAddress);
    ~ResourceConcreteLocation_Bundle() override;

    // No mask, or "*.<extension of a registered type>".
    bool GetResourceNames(ResourceSymbolSet& out, const String* mask) override;
    const ResourceAddress& GetAddress() const override { return mAddress; }
    bool HasResource(Symbol name) override;
    uint32_t GetResourceState(Symbol name) override;
    bool SetResourceState(Symbol name, uint32_t state) override;
    bool MakeResourceWritable(Symbol name) override;
    bool ReservedResourceQuery(Symbol name) override;
    // The entry's place inside the file that holds the bundle.
    bool GetResourceInfo(Symbol name, ConcreteResourceInfo* info) override;
    void GetResourceName(String& out, Symbol name) override;
    // Read mode only.
    void OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) override;
    bool Delete(Symbol name) override;
    bool Rename(Symbol name, const String& newName) override;
    void CreateResource(Ptr<DataStream>& out, const String& name, uint32_t mode) override;

    const ResourceAddress& GetBundleAddress() const { return mBundleAddress; }

private:
    ResourceConcreteLocation_Bundle(Symbol name, const ResourceAddress& bundleAddress);
    ResourceBundle* GetBundle();

    ResourceAddress mBundleAddress;
    ResourceAddress mAddress;
};
