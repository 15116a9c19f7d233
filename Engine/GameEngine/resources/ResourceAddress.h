#pragma once

// The name of every resource: a scheme, the Symbol of a name and an optional
// parent naming the container the resource lives in. Parents live in one
// process-wide intern set and are never freed, so parent pointers stay valid
// and equal parents have identical pointers.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

enum ResourceAddressType : int32_t {
    eResourceAddress_None = 0,
    eResourceAddress_Locator = 1,
    eResourceAddress_File = 2,
    eResourceAddress_Http = 3,
    eResourceAddress_Logical = 4,
    eResourceAddress_QbCache = 5,
    eResourceAddress_QbArch = 6,
    eResourceAddress_Bundle = 7,
    eResourceAddress_WinExe = 8,
    eResourceAddress_Ps3Save = 9,
    eResourceAddress_Memory = 10,
};

constexpr int32_t kResourceAddressTypeCount = 11;

// The scheme text of a type ("" outside 1 to 10).
const char* GetResourceAddressSchemeText(int32_t type);

class ResourceAddress;

// The parsed text form: the path is kept as text.
class ResourceAddressString {
public:
    ResourceAddressString() = default;
    ResourceAddressString(int32_t type, const String& path, const ResourceAddress* parent = nullptr)
        : mType(type), mPath(path), mpParent(parent) {}

    static ResourceAddressString ConstructFromText(const String& text, int32_t defaultType = eResourceAddress_Locator);
    static ResourceAddressString ConstructFromText(const char* text, int32_t defaultType = eResourceAddress_Locator);

    // Parses `text`; answers the text after a "!" that this level did not use.
    String Parse(const String& text, int32_t defaultType);

    void Clear();
    const String& GetResourceName() const;
    bool Equals(const ResourceAddressString& other) const;
    bool operator==(const ResourceAddressString& other) const { return Equals(other); }
    String ToString() const;
    // The root parent of the address this text names.
    const ResourceAddress& GetRootParent() const;

    int32_t mType = eResourceAddress_None;
    String mPath;
    const ResourceAddress* mpParent = nullptr;

    static const ResourceAddressString& Empty();
};

class ResourceAddress {
public:
    ResourceAddress() = default;
    ResourceAddress(int32_t type, Symbol name, const ResourceAddress* parent = nullptr)
        : mType(type), mName(name), mpParent(parent) {}

    static ResourceAddress ConstructCopy(const ResourceAddress& other) { return other; }
    static ResourceAddress ConstructFromSymbol(Symbol name) { return ResourceAddress(eResourceAddress_Locator, name); }
    static ResourceAddress ConstructFromSymbolAndType(Symbol name, int32_t type) { return ResourceAddress(type, name); }
    static ResourceAddress ConstructFromString(const String& text);
    static ResourceAddress ConstructFromCString(const char* text);
    static ResourceAddress ConstructFromStringWithType(const String& text, int32_t defaultType);
    static ResourceAddress ConstructFromParsed(const ResourceAddressString& parsed);

    void Clear() { *this = ResourceAddress(); }

    const Symbol& GetResourceName() const;
    bool IsContainer() const;
    static bool HasOnlyConcreteAncestors(const ResourceAddress* first);

    bool Equals(const ResourceAddress& other) const {
        return mType == other.mType && mName == other.mName && mpParent == other.mpParent;
    }
    bool operator==(const ResourceAddress& other) const { return Equals(other); }
    bool Less(const ResourceAddress& other) const;
    bool operator<(const ResourceAddress& other) const { return Less(other); }

    // The stored copy of `address`, inserted first when absent. Never freed.
    static const ResourceAddress* Intern(const ResourceAddress& address);

    // ---- Resolution through the resource locations -----------------------
    // Locator and logical addresses (and their descendants) turned into the
    // concrete address of the location that holds them; empty when none does.
    ResourceAddress Resolve() const;
    // The interned container the resolved address lives in (or its topmost
    // ancestor); the shared empty address for container-less types.
    const ResourceAddress& GetRootParent() const;
    // `type` 0 parses the path as it is; another type parses scheme text +
    // ":" + path and keeps only a result of that type. With `resolve`, an
    // address with a locator or logical part is resolved.
    static ResourceAddress ConstructFromSchemeAndPath(const String& path, int32_t type, bool resolve);

    ResourceAddress CreateChild(Symbol name) const;
    ResourceAddressString CreateChildString(const String& name) const;
    ResourceAddress CreateContainerAddress(int32_t type) const;

    // Diagnostic text: names show as the decimal value of their hash.
    String ToString() const;

    int32_t GetType() const { return mType; }
    const Symbol& GetName() const { return mName; }
    const ResourceAddress* GetParent() const { return mpParent; }

    static const ResourceAddress& Empty();

    int32_t mType = eResourceAddress_None;
    Symbol mName;
    const ResourceAddress* mpParent = nullptr;
};

ENGINE_CLASS_TYPE_NAME(ResourceAddress);

// "///" then every non-empty run between slashes, each followed by "/"
// (a last run that the text does not end with a slash gets none).
String NormalizeDirectoryPath(const String& path);
