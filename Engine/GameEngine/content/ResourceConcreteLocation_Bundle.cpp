/*
 * Presents the entries of a bundle as the resources of a location. The object holds addresses and
 * no bundle pointer: GetBundle resolves the bundle through the handle registry on each call, and
 * listing, look-up, opening and deletion are passed on to what it returns. Changing a state,
 * renaming and creating are refused without asking the bundle.
 */
#include "GameEngine/content/ResourceConcreteLocation_Bundle.h"

#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/resources/DataStream.h"

// The address is used only when no location of that name is listed yet. A later call with the same
// name and another address gets the existing location unchanged.
void ResourceConcreteLocation_Bundle::Create(Ptr<ResourceConcreteLocation>& out, Symbol name,
                                             const ResourceAddress& bundleAddress) {
    out = Find(name);
    if (!out)
        out = new ResourceConcreteLocation_Bundle(name, bundleAddress);
}

// mBundleAddress finds the bundle itself, while mAddress is the container address derived from it,
// under which the entries are addressed.
ResourceConcreteLocation_Bundle::ResourceConcreteLocation_Bundle(Symbol name, const ResourceAddress& bundleAddress)
    : ResourceConcreteLocation(name), mBundleAddress(bundleAddress),
      mAddress(bundleAddress.CreateContainerAddress(eResourceAddress_Bundle)) {}

ResourceConcreteLocation_Bundle::~ResourceConcreteLocation_Bundle() = default;

// Null without a registry, for an empty address or when the handle yields no object, so callers
// test the result before each use.
ResourceBundle* ResourceConcreteLocation_Bundle::GetBundle() {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry || mBundleAddress.GetType() == eResourceAddress_None)
        return nullptr;
    HandleBase handle;
    registry->GetHandle(handle, mBundleAddress, GetMetaClassDescription<ResourceBundle>());
    // The registry keeps the record and its object past this handle; callers
    // use the bundle on the main thread within the same operation.
    return static_cast<ResourceBundle*>(handle.GetHandleObjectPointer());
}

bool ResourceConcreteLocation_Bundle::GetResourceNames(ResourceSymbolSet& out, const String* mask) {
    MetaClassDescription* type = nullptr;
    if (mask) {
        // "*.abc" looks up the type for "abc". "*." is too short and "a*.abc" has the wrong start,
        // so both are refused. Without a mask the type stays null.
        if (mask->size() < 3 || mask->compare(0, 2, "*.") != 0)
            return false;
        type = FindMetaClassDescriptionByExtension(mask->c_str() + 2);
        if (!type)
            return false;
    }
    ResourceBundle* const bundle = GetBundle();
    if (!bundle)
        return false;
    bundle->GetResources(out, type);
    return true;
}

bool ResourceConcreteLocation_Bundle::HasResource(Symbol name) {
    ResourceBundle* const bundle = GetBundle();
    return bundle && bundle->FindEntry(name);
}

uint32_t ResourceConcreteLocation_Bundle::GetResourceState(Symbol name) {
    return HasResource(name) ? kResourceStateReadable | kResourceStateWritable : 0;
}

bool ResourceConcreteLocation_Bundle::SetResourceState(Symbol, uint32_t) { return false; }

bool ResourceConcreteLocation_Bundle::MakeResourceWritable(Symbol) { return false; }

bool ResourceConcreteLocation_Bundle::ReservedResourceQuery(Symbol) { return false; }

bool ResourceConcreteLocation_Bundle::GetResourceInfo(Symbol name, ConcreteResourceInfo* info) {
    ResourceBundle* const bundle = GetBundle();
    const ResourceBundle::ResourceInfo* const entry = bundle ? bundle->FindEntry(name) : nullptr;
    if (!entry || !info)
        return false;
    HandleObjectInfo* const own = bundle->GetHandleInfo();
    // The holder of the bundle's file fills the record first, and the lines below then replace
    // size, offset and preload size with the entry's. The other way round, the file's values would
    // win.
    if (own) {
        if (const Ptr<ResourceConcreteLocation> holder = own->GetLocation())
            holder->GetResourceInfo(own->GetName(), info);
    }
    // With the data section at 4096 and the entry at 200 within it, the offset becomes 4296.
    info->mSize = entry->mStreamSize;
    // The data section's place in the file already counts the bundle's own offset.
    info->mOffset = bundle->GetDataOffset() + entry->mStreamOffset;
    info->mPreloadSize = 0;
    return true;
}

void ResourceConcreteLocation_Bundle::GetResourceName(String& out, Symbol name) {
    ResourceBundle* const bundle = GetBundle();
    out = bundle ? bundle->GetEntryName(name) : String();
}

void ResourceConcreteLocation_Bundle::OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t) {
    out = nullptr;
    // The mode is compared as a whole, so read combined with write is refused too. The output is
    // already cleared by then, and the caller sees null.
    if (mode != kResourceOpenRead)
        return;
    if (ResourceBundle* const bundle = GetBundle())
        out = bundle->OpenEntry(name);
}

bool ResourceConcreteLocation_Bundle::Delete(Symbol name) {
    ResourceBundle* const bundle = GetBundle();
    return bundle && bundle->RemoveResource(name);
}

bool ResourceConcreteLocation_Bundle::Rename(Symbol, const String&) { return false; }

void ResourceConcreteLocation_Bundle::CreateResource(Ptr<DataStream>& out, const String&, uint32_t) { out = nullptr; }
