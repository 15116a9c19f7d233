#pragma once

// A reference to a resource by name. HandleBase holds one counted pointer to
// a HandleObjectInfo record and nothing else, so copying is cheap and two
// handles to the same resource share one record, one load and one object.
// Handle<T> is the typed form; HandleLock<T> also holds a lock on its record.
//
// Handles may be copied, assigned and released on any thread. Reading the
// object stamps the record with the frame number and loads it on demand; off
// the main thread the read blocks until the main thread has loaded it.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <cstdint>

class HandleObjectInfo;
class ResourceConcreteLocation;
template <class T>
class Ptr;

// The records a Handle<T> description links to: its base-class member and its
// operations. Each Handle<T> keeps its own static set.
struct HandleTypedDescriptionRecords {
    static constexpr uint32_t kOperationCount = 9;
    MetaMemberDescription mBaseClass;
    MetaOperationDescription mOperations[kOperationCount];
};

class HandleBase {
public:
    HandleBase() = default;
    HandleBase(const HandleBase& other);
    HandleBase(HandleBase&& other) noexcept : mpHandleObjectInfo(other.mpHandleObjectInfo) {
        other.mpHandleObjectInfo = nullptr;
    }
    ~HandleBase();
    HandleBase& operator=(const HandleBase& other) {
        Assign(other);
        return *this;
    }
    HandleBase& operator=(HandleBase&& other) noexcept;

    // Points at the record with one reference added.
    static HandleBase ConstructFromInfo(HandleObjectInfo* info);
    // Takes the new reference before dropping the old one: self-assignment is safe.
    void Assign(const HandleBase& other);
    // The same for a raw record; returns the release result of the old record.
    int32_t SetHandleObjectInfo(HandleObjectInfo* info);
    // Adopts a record whose reference the caller already holds.
    void AdoptHandleObjectInfo(HandleObjectInfo* info);
    // The record the registry finds or creates for the address and type. A
    // type that differs from the existing record's gives the null record;
    // without a registry the handle becomes empty.
    void SetObject(const ResourceAddress& address, MetaClassDescription* description);
    // Releases the reference; returns the release result (0 for the empty handle).
    int32_t Clear();

    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    bool IsEmpty() const { return mpHandleObjectInfo == nullptr; }

    Symbol GetObjectName() const;
    MetaClassDescription* GetTypeDescription() const;
    Ptr<ResourceConcreteLocation> GetLocation() const;
    ResourceAddress GetObjectResourceAddress() const;
    ResourceAddress GetLocationAddress() const;
    bool IsLoaded() const;
    bool HasGeneratedName() const;
    bool HasLoadFailed() const;
    bool IsCreatedByRegistry() const;
    bool CanProvideObject() const;
    bool IsUnloadable() const;
    static bool IsRegisteredObject(const void* object);

    // Stamps the record's last-use frame and loads on demand; null when the
    // object cannot be had.
    void* GetHandleObjectPointer() const;
    bool EnsureLoaded() const;
    bool Save() const;
    bool Revert() const;

    bool Equals(const HandleBase& other) const;
    bool operator==(const HandleBase& other) const { return Equals(other); }
    // Order by name as an unsigned 64-bit number; the empty handle is name 0.
    bool operator<(const HandleBase& other) const { return GetObjectName() < other.GetObjectName(); }
    bool operator<=(const HandleBase& other) const { return GetObjectName() <= other.GetObjectName(); }
    bool operator>(const HandleBase& other) const { return GetObjectName() > other.GetObjectName(); }
    bool operator>=(const HandleBase& other) const { return GetObjectName() >= other.GetObjectName(); }
    bool operator<(const Symbol& name) const { return GetObjectName() < name; }
    bool operator<=(const Symbol& name) const { return GetObjectName() <= name; }
    bool operator>(const Symbol& name) const { return GetObjectName() > name; }
    bool operator>=(const Symbol& name) const { return GetObjectName() >= name; }

    // Meta operations of the HandleBase description, and the typed forms
    // that Handle<T> descriptions call with T's description.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* stream);
    static int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* record);
    static int32_t MetaOperation_ComputeChecksum(void* object, MetaClassDescription* description,
                                                 MetaMemberDescription* member, void* record);
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* description,
                                                        MetaMemberDescription* member, void* userData);
    static int32_t MetaOperation_GetObjectName(void* object, MetaClassDescription* description,
                                               MetaMemberDescription* member, void* outString);
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* record);
    static int32_t MetaOperation_FromString(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* text);
    static int32_t MetaOperation_IsSet(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData);

    static int32_t SerializeTyped(HandleBase* handle, MetaClassDescription* target, void* stream);
    static int32_t ConvertFromTyped(HandleBase* handle, MetaClassDescription* target,
                                    MetaClassDescription* description, void* record);
    static int32_t FromStringTyped(HandleBase* handle, MetaClassDescription* target, void* text);

    // Fills the description of Handle<T> (flags, object operations, base
    // member, the operations common to every T).
    static void BuildTypedDescription(MetaClassDescription& description, HandleTypedDescriptionRecords& records,
                                      MetaOperation serialize, MetaOperation convertFrom, MetaOperation fromString);

protected:
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

static_assert(sizeof(HandleBase) == sizeof(void*));

ENGINE_CLASS_TYPE_NAME(HandleBase);

template <>
struct MetaClassBuilder<HandleBase> {
    static void Build(MetaClassDescription& description);
};

template <class T>
class Handle : public HandleBase {
public:
    Handle() = default;
    Handle(const HandleBase& other) : HandleBase(other) {}
    explicit Handle(const ResourceAddress& address) { SetObject(address, GetMetaClassDescription<T>()); }
    explicit Handle(Symbol name) { SetObject(ResourceAddress::ConstructFromSymbol(name), GetMetaClassDescription<T>()); }

    Handle& operator=(const HandleBase& other) {
        Assign(other);
        return *this;
    }

    void SetObject(const ResourceAddress& address) { HandleBase::SetObject(address, GetMetaClassDescription<T>()); }
    using HandleBase::SetObject;

    // Reads the object (loading it on demand); null when it cannot be had.
    T* Get() const { return static_cast<T*>(GetHandleObjectPointer()); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    operator T*() const { return Get(); }
};

template <class T>
struct TypeName<Handle<T>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T>("class Handle");
        return name;
    }
};

namespace HandleDetail {
template <class T>
int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
    return HandleBase::SerializeTyped(static_cast<HandleBase*>(object), GetMetaClassDescription<T>(), stream);
}
template <class T>
int32_t ConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription*, void* record) {
    return HandleBase::ConvertFromTyped(static_cast<HandleBase*>(object), GetMetaClassDescription<T>(),
                                        description, record);
}
template <class T>
int32_t FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* text) {
    return HandleBase::FromStringTyped(static_cast<HandleBase*>(object), GetMetaClassDescription<T>(), text);
}
}

template <class T>
struct MetaClassBuilder<Handle<T>> {
    static constexpr uint32_t kPresetFlags = MetaFlag_Handle | MetaFlag_BasicType;
    static void Build(MetaClassDescription& description) {
        static HandleTypedDescriptionRecords records;
        HandleBase::BuildTypedDescription(description, records, &HandleDetail::Serialize<T>,
                                          &HandleDetail::ConvertFrom<T>, &HandleDetail::FromString<T>);
    }
};

// The operation records of one HandleLock<T> description.
struct HandleLockDescriptionRecords {
    static constexpr uint32_t kOperationCount = 5;
    MetaOperationDescription mOperations[kOperationCount];
};

// A handle that also holds one lock on its record, so the object is never
// unloaded while it points at it. Copies take their own lock.
class HandleLockBase : public HandleBase {
public:
    HandleLockBase() = default;
    HandleLockBase(const HandleBase& other) { Assign(other); }
    HandleLockBase(const HandleLockBase& other) : HandleBase() { Assign(other); }
    ~HandleLockBase();
    HandleLockBase& operator=(const HandleLockBase& other) {
        Assign(other);
        return *this;
    }
    HandleLockBase& operator=(const HandleBase& other) {
        Assign(other);
        return *this;
    }

    // Drops the lock on the old record, points at the other's record and locks it.
    void Assign(const HandleBase& other);
    void Clear();

    // Operation 74 of every HandleLock<T>: the general handle form (the
    // name's Symbol and, for a set handle, its type's; the name's text in
    // binary streams before version 5). A read that points the handle at a
    // record takes one lock on it.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* stream);
    // Operations 6 and 10 of HandleLock<T>: Handle<T>'s, then the lock follows
    // the record the handle ends on. Operation 6 leaves a handle to another
    // type's record to the generic conversion.
    static int32_t ConvertFromTyped(HandleLockBase* lock, MetaClassDescription* target,
                                    MetaClassDescription* description, void* record);
    static int32_t FromStringTyped(HandleLockBase* lock, MetaClassDescription* target, void* text);

    // Fills the description of HandleLock<T>: no members; operations 74, 15,
    // 10, 9 and 6.
    static void BuildLockDescription(MetaClassDescription& description, HandleLockDescriptionRecords& records,
                                     MetaOperation convertFrom, MetaOperation fromString);
};

template <class T>
class HandleLock : public HandleLockBase {
public:
    HandleLock() = default;
    HandleLock(const HandleBase& other) : HandleLockBase(other) {}

    HandleLock& operator=(const HandleBase& other) {
        Assign(other);
        return *this;
    }

    T* Get() const { return static_cast<T*>(GetHandleObjectPointer()); }
    T* operator->() const { return Get(); }
};

template <class T>
struct TypeName<HandleLock<T>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T>("class HandleLock");
        return name;
    }
};

namespace HandleDetail {
template <class T>
int32_t ConvertLockFrom(void* object, MetaClassDescription* description, MetaMemberDescription*, void* record) {
    return HandleLockBase::ConvertFromTyped(static_cast<HandleLockBase*>(object), GetMetaClassDescription<T>(),
                                            description, record);
}
template <class T>
int32_t LockFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* text) {
    return HandleLockBase::FromStringTyped(static_cast<HandleLockBase*>(object), GetMetaClassDescription<T>(), text);
}
}

// A basic type, not a Handle<T>: stored in the general handle form.
template <class T>
struct MetaClassBuilder<HandleLock<T>> {
    static constexpr uint32_t kPresetFlags = MetaFlag_BasicType;
    static void Build(MetaClassDescription& description) {
        static HandleLockDescriptionRecords records;
        HandleLockBase::BuildLockDescription(description, records, &HandleDetail::ConvertLockFrom<T>,
                                             &HandleDetail::LockFromString<T>);
    }
};
