// Resolution of addresses needs the resource locations, so it lives apart
// from the address record.

#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

namespace {

bool IsUnresolved(int32_t type) { return type == eResourceAddress_Locator || type == eResourceAddress_Logical; }

bool IsContainerlessType(int32_t type) {
    return type == eResourceAddress_None || type == eResourceAddress_Locator || type == eResourceAddress_QbCache ||
           type == eResourceAddress_Ps3Save || type == eResourceAddress_Memory;
}

} // namespace

// An address with a parent resolves the parent first and is rebuilt on the result, so the
// recursion replaces the locator or logical part wherever it sits in the chain. A failure at any
// level makes the whole result empty.
ResourceAddress ResourceAddress::Resolve() const {
    if (!IsUnresolved(mType) && (!mpParent || HasOnlyConcreteAncestors(mpParent)))
        return *this;

    if (mpParent) {
        const ResourceAddress parent = mpParent->Resolve();
        if (parent.mType == eResourceAddress_None || (parent.mName.IsEmpty() && !parent.mpParent))
            return {};
        // A logical child takes the concrete type: if "<Data>/" resolves to the file folder
        // "///d/", then "a.txt" in it becomes a file address. Other types, such as qbarch, keep
        // their own.
        const int32_t type = mType == eResourceAddress_Logical ? parent.mType : mType;
        return ResourceAddress(type, mName, Intern(parent));
    }

    Ptr<ResourceConcreteLocation> location;
    if (mType == eResourceAddress_Locator)
        FindResourceLocation(location, mName);
    else
        location = ResourceConcreteLocation::Find(mName);
    if (!location)
        return {};
    const ResourceAddress& own = location->GetAddress();
    const Symbol& name = GetResourceName();
    if (name.IsEmpty())
        return own;  // a logical location's own name
    return ResourceAddress(own.mType, name, Intern(own));
}

const ResourceAddress& ResourceAddress::GetRootParent() const {
    const ResourceAddress resolved = Resolve();
    if (IsContainerlessType(resolved.mType))
        return Empty();
    const ResourceAddress* current = &resolved;
    // Stops at a nameless ancestor even if that has a parent, so a resource in an archive yields
    // the archive container and not the folder of its file.
    while (current->mpParent && !current->mName.IsEmpty())
        current = current->mpParent;
    // Interning gives the reference a lasting target, since resolved is a local.
    return *Intern(*current);
}

const ResourceAddress& ResourceAddressString::GetRootParent() const {
    return ResourceAddress::ConstructFromParsed(*this).GetRootParent();
}

ResourceAddress ResourceAddress::ConstructFromSchemeAndPath(const String& path, int32_t type, bool resolve) {
    if (type < 0 || type >= kResourceAddressTypeCount)
        return {};
    ResourceAddress address;
    if (type == eResourceAddress_None) {
        address = ConstructFromString(path);
    } else {
        String text(GetResourceAddressSchemeText(type));
        text += ':';
        text.append(path);
        address = ConstructFromString(text);
        // Also catches text that failed to parse, whose type is None.
        if (address.mType != type)
            return {};
    }
    if (resolve && address.mType != eResourceAddress_None && !HasOnlyConcreteAncestors(&address))
        return address.Resolve();
    return address;
}
