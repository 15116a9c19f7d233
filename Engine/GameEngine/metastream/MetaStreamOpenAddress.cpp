// Opening a meta stream by resource address, through the resource locations.

#include "GameEngine/core/Console.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceReplacement.h"

#include <new>

namespace {

// The concrete location of the address's container; for an address without
// one, the location that holds the name.
Ptr<ResourceConcreteLocation> LocationOf(const ResourceAddress& address) {
    Ptr<ResourceConcreteLocation> location;
    if (const ResourceAddress* const parent = address.GetParent()) {
        const ResourceAddress container = parent->Resolve();
        if (container.GetType() != eResourceAddress_None)
            location = ResourceConcreteLocation::FindByAddress(container);
    } else if (address.GetType() == eResourceAddress_Locator) {
        FindResourceLocation(location, address.GetResourceName());
    }
    return location;
}

} // namespace

bool MetaStream_Binary::OpenAddress(const ResourceAddress& address, Mode mode, const MetaStreamParams* params) {
    return OpenResourceAt(address, String(), mode, params);
}

bool MetaStream_Binary::OpenAddress(const ResourceAddressString& address, Mode mode, const MetaStreamParams* params) {
    return OpenResourceAt(ResourceAddress::ConstructFromParsed(address), address.GetResourceName(), mode, params);
}

bool MetaStream_Binary::OpenResourceAt(const ResourceAddress& address, const String& nameText, Mode mode,
                                       const MetaStreamParams* params) {
    if (mMode != eMetaStream_Closed)
        Close();
    const Symbol name = address.GetResourceName();
    if (mode == eMetaStream_Closed || name.IsEmpty())
        return false;
    const Ptr<ResourceConcreteLocation> location = LocationOf(address);
    if (!location)
        return false;
    Ptr<DataStream> stream;
    if (mode == eMetaStream_Read) {
        location->OpenResource(stream, name, kResourceOpenRead, 0);
        return stream && Open(stream, mode, params);
    }
    if (!location->HasResource(name)) {
        if (nameText.empty())
            return false;  // no spelling to create it under
        location->Create(stream, nameText, kResourceOpenWrite);
        return stream && Open(stream, mode, params);
    }

    String target;
    location->GetResourceName(target, name);
    if (target.empty())
        return false;
    // A loaded object of that name would no longer match what is written.
    UnloadResourceHandle(name);
    ResourceReplacement* const replacement = new (std::nothrow) ResourceReplacement(location, target);
    if (!replacement || !replacement->Begin()) {
        delete replacement;
        return false;
    }
    // The temporary carries the resource's own address, so the stream's
    // name is the resource's.
    DataStreamRange range;
    range.mResourceAddress = location->GetAddress().CreateChild(name);
    replacement->GetStream()->GetSubStream(stream, range);
    if (!stream || !Open(stream, mode, params)) {
        delete replacement;
        return false;
    }
    mpReplacement = replacement;
    return true;
}

uint64_t MetaStream_Binary::SettleReplacement(uint64_t written) {
    if (!mpReplacement)
        return written;
    ResourceReplacement* const replacement = mpReplacement;
    mpReplacement = nullptr;
    const bool replaced = written != 0 && replacement->Commit();
    if (written != 0 && !replaced)
        ConsolePrintf("ERROR: meta stream %s: the written stream could not replace the resource\n",
                      replacement->GetTarget().c_str());
    delete replacement;  // removes the temporary when it was not renamed
    return replaced ? written : 0;
}
