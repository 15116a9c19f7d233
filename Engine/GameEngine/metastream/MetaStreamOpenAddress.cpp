// Opening a meta stream by resource address, through the resource locations.

#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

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

// Read mode opens the resource; other modes create it under `nameText`, or
// under the location's spelling of a resource it holds.
Ptr<DataStream> OpenResourceStream(const ResourceAddress& address, const String& nameText, MetaStream::Mode mode) {
    Ptr<DataStream> stream;
    const Symbol name = address.GetResourceName();
    if (mode == MetaStream::eMetaStream_Closed || name.IsEmpty())
        return stream;
    const Ptr<ResourceConcreteLocation> location = LocationOf(address);
    if (!location)
        return stream;
    if (mode == MetaStream::eMetaStream_Read) {
        location->OpenResource(stream, name, kResourceOpenRead, 0);
        return stream;
    }
    String text = nameText;
    if (text.empty())
        location->GetResourceName(text, name);
    if (!text.empty())
        location->Create(stream, text, kResourceOpenWrite);
    return stream;
}

} // namespace

bool MetaStream_Binary::OpenAddress(const ResourceAddress& address, Mode mode, const MetaStreamParams* params) {
    const Ptr<DataStream> stream = OpenResourceStream(address, String(), mode);
    return stream && Open(stream, mode, params);
}

bool MetaStream_Binary::OpenAddress(const ResourceAddressString& address, Mode mode, const MetaStreamParams* params) {
    const Ptr<DataStream> stream =
        OpenResourceStream(ResourceAddress::ConstructFromParsed(address), address.GetResourceName(), mode);
    return stream && Open(stream, mode, params);
}
