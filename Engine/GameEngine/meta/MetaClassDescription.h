#pragma once

// Run-time type descriptions and the type registry.
//
// Every reflected type has one MetaClassDescription: its name and name Symbol,
// size, flags, file extension, member chain, specialised meta operations and
// object operations. GetMetaClassDescription<T>() builds it on first call and
// links it into the global registry, where it can be found by Symbol or by
// file extension.
//
// A type supplies its description through MetaClassBuilder<T> (see the end of
// this file). All records here are plain data: a static description starts as
// all zero and is filled by its getter.

#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <new>
#include <type_traits>

class String;
class SerializedVersionInfo;
class MetaClassDescription;
class MetaMemberDescription;
struct MetaSerializeTableEntry;

// Description flags (type descriptions).
enum MetaFlag : uint32_t {
    MetaFlag_NotSerialized = 0x1,          // skipped by the default serializer
    MetaFlag_NoBlock = 0x2,                // members of the type are written without a block
    MetaFlag_BasicType = 0x4,              // bool, int32, float, String and the handle types
    MetaFlag_EnumWrapper = 0x8,            // with 0x8000 on enumeration wrapper types
    MetaFlag_EnumBase = 0x20,              // with 0x1 on EnumBase
    MetaFlag_Container = 0x100,            // object derives from ContainerInterface
    MetaFlag_SharedValueType = 0x200,      // typed property getters treat all such types as one
    MetaFlag_RuntimeCreated = 0x400,       // heap description owned by the registry
    MetaFlag_NoChecksum = 0x2000,          // excluded from checksums
    MetaFlag_EnumWrapperClass = 0x8000,    // with 0x8 on enumeration wrapper types
    MetaFlag_Handle = 0x20000,             // Handle<T> (set with 0x4)
    MetaFlag_SymbolOrToolProps = 0x400000, // on Symbol and ToolProps (with 0x2); carried, not read
    MetaFlag_Initialized = 0x20000000,     // complete and registered
    MetaFlag_ValueType = 0x40000000,       // a value type (ValueType.h); the engine's own bit
};

// Member flags.
enum MetaMemberFlag : uint32_t {
    MemberFlag_NotSerialized = 0x1,
    MemberFlag_NoBlock = 0x2,
    MemberFlag_BaseClass = 0x10,           // the member is the base sub-object
    MemberFlag_Tagged = 0x20,              // carried unchanged
    MemberFlag_EnumIntType = 0x40,         // enumeration with named values
    MemberFlag_NamedValues = 0x80,         // named values, freed like 0x40
    MemberFlag_RuntimeCreated = 0x400,     // heap record freed at shutdown
    MemberFlag_NoChecksum = 0x2000,
    MemberFlag_FlagType = 0x40000,         // flag word with named bits
};

// Every meta operation: (object, its description, member description or
// null, user data) -> 1 done, 0 failed, 2 not handled or skipped.
using MetaOperation = int32_t (*)(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);

enum MetaOperationResult : int32_t {
    eMetaOp_Fail = 0,
    eMetaOp_Succeed = 1,
    eMetaOp_Invalid = 2,   // not handled or skipped
};

// A named value of an enumeration member. Lists are built by prepending.
struct MetaEnumDescription {
    const char* mpEnumName;
    uint32_t mFlags;       // MemberFlag_RuntimeCreated: record and name are heap blocks
    int32_t mEnumIntValue;
    MetaEnumDescription* mpNext;
};

// A named bit of a flag member. Lists are built by prepending.
struct MetaFlagDescription {
    const char* mpFlagName;
    uint32_t mFlagValue;
    MetaFlagDescription* mpNext;
};

// One specialised operation of a type.
struct MetaOperationDescription {
    int32_t id;
    MetaOperation mpOpFn;
    MetaOperationDescription* mpNext;
};

// Object operations of a type; any entry may be null.
struct MetaObjectOperations {
    void* (*mpNew)();
    void (*mpDelete)(void* object);
    void* (*mpConstruct)(void* address);
    void (*mpCopyConstruct)(void* address, const void* source);
    void (*mpDestroy)(void* object);
    void (*mpCastToConcreteObject)(void** object, MetaClassDescription** description);
};

class MetaMemberDescription {
public:
    const char* mpName;
    uint32_t mOffset;
    uint32_t mFlags;
    MetaClassDescription* mpHostClass;
    MetaMemberDescription* mpNextMember;
    // MetaEnumDescription* (flags 0x40/0x80) or MetaFlagDescription* (flag 0x40000).
    void* mpNamedValues;
    MetaClassDescription* mpMemberDesc;

    MetaEnumDescription* GetEnumDescriptions() const { return static_cast<MetaEnumDescription*>(mpNamedValues); }
    MetaFlagDescription* GetFlagDescriptions() const { return static_cast<MetaFlagDescription*>(mpNamedValues); }
};

class MetaClassDescription {
public:
    const char* mpExt;
    const char* mpTypeInfoName;
    Symbol mHash;
    uint32_t mFlags;
    uint32_t mClassSize;
    SerializedVersionInfo* mpCompiledVersionSerializedVersionInfo;
    MetaMemberDescription* mpFirstMember;
    MetaOperationDescription* mMetaOperationsList;
    MetaClassDescription* pNextMetaClassDescription;
    const MetaObjectOperations* mpObjectOperations;
    MetaSerializeTableEntry* mpSerializeTable;   // built on first use; atomically installed

    // Name pointer kept (not copied); name Symbol from the normalised name;
    // records "Meta Class Initialized" in the event log.
    void Initialize(const char* typeInfoName);
    // The readable type name stands in for the Windows run-time type record.
    void InitializeFromTypeInfo(const char* typeInfoName) { Initialize(typeInfoName); }
    // Links into the registry (once) and sets MetaFlag_Initialized.
    void Insert();

    bool IsInitialized() const { return (__atomic_load_n(&mFlags, __ATOMIC_ACQUIRE) & MetaFlag_Initialized) != 0; }
    bool HasFlags(uint32_t flags) const { return (mFlags & flags) != 0; }

    void GetTypeName(String& out) const;
    void GetTypeSymbol(Symbol& out) const;
    Symbol GetTypeSymbol() const { return mHash; }
    bool MatchesSymbolCrc(uint32_t low, uint32_t high) const;

    // Exact, case-sensitive member name.
    MetaMemberDescription* FindMember(const char* name) const;
    MetaMemberDescription* FindMember(const String& name) const;

    void* New() const;
    void Delete(void* object) const;
    void* Construct(void* address) const;
    void CopyConstruct(void* address, const void* source) const;
    void Destroy(void* object) const;
    void CastToConcreteObject(void** object, MetaClassDescription** description) const;

    // Address of the `base` sub-object of `object`, or null.
    void* CastToBase(const void* object, const MetaClassDescription* base) const;
    bool IsDerivedFrom(const MetaClassDescription* base) const;

    void SetSerializedVersionInfo(SerializedVersionInfo* info) { mpCompiledVersionSerializedVersionInfo = info; }

    // Meta operations (MetaOperations.cpp).
    MetaOperation GetOperation(int32_t id) const;
    // GetOperation of the equivalence, kept by InstallOperation for holders
    // that compare values on every write.
    MetaOperation GetEquivalenceOperation() const { return mpEquivalence; }
    // IsPlainBytesType(this) (PlainBytesType.h), worked out at the first ask
    // after the equivalence was installed.
    bool IsPlainBytes() const {
        const uint8_t kind = __atomic_load_n(&mPlainBytesKind, __ATOMIC_RELAXED);
        return kind ? kind == kPlainBytes : WorkOutPlainBytes();
    }
    // The first record installed for an id stays; later ones are ignored.
    void InstallOperation(MetaOperationDescription* record);
    // Same rule, for callers that keep their own static record.
    void InstallSpecializedMetaOperation(MetaOperationDescription* record) { InstallOperation(record); }
    // The serialize table (built once); null when nothing is serialised.
    MetaSerializeTableEntry* BuildSerializeTable();

    // Appends a member at the end of the chain and sets its host.
    void AddMember(MetaMemberDescription* member);

    // Zero in a new description: no equivalence, plain bytes not worked out.
    MetaOperation mpEquivalence;
    mutable uint8_t mPlainBytesKind;

private:
    static constexpr uint8_t kPlainBytes = 1;
    static constexpr uint8_t kNotPlainBytes = 2;
    bool WorkOutPlainBytes() const;
};

static_assert(std::is_trivially_copyable_v<MetaClassDescription>);

// Removes "class ", "struct ", "enum ", "std::" and then every space.
void NormaliseTypeName(const char* typeInfoName, String& out);
// The same, into a bounded buffer; returns false (and writes nothing) when it does not fit.
bool NormaliseTypeName(const char* typeInfoName, char* out, uint32_t capacity);

MetaClassDescription* FindMetaClassDescription(const Symbol& symbol);
MetaClassDescription* FindMetaClassDescriptionBySymbolCrc(uint32_t low, uint32_t high);
// Case-insensitive; sound-file extensions fall back to "SoundData".
MetaClassDescription* FindMetaClassDescriptionByExtension(const char* extension);
// Registered descriptions, most recently found first (for tests and tools).
MetaClassDescription* GetFirstMetaClassDescription();
void MapLegacyTypeName(String& name);
// The registered type a name stored in data stands for: the name as it is,
// its normalised form, then that form with legacy names replaced; the first
// one registered wins. `lastTried`, when given, gets the Symbol of the found
// name, or of the last form tried when none is registered.
MetaClassDescription* FindMetaClassDescriptionByStoredName(const String& name, Symbol* lastTried = nullptr);
// Frees run-time descriptions and returns static ones to all zero.
void ShutdownMetaClassRegistry();

// A description made at run time (flag 0x400): the registry owns it and its
// copied name. Initialised, not yet inserted.
MetaClassDescription* CreateRuntimeMetaClassDescription(const char* typeName, uint32_t size, uint32_t flags);

// ---- Object operations generated for a C++ type ---------------------------

namespace MetaDetail {
void* HeapAlloc(uint32_t size, uint32_t alignment);
void HeapFree(void* block);

template <class T>
struct ObjectOps {
    static constexpr bool kHasClassNew = requires { T::operator new(sizeof(T)); };

    static void* New() {
        if constexpr (kHasClassNew) {
            return new T();
        } else {
            void* block = HeapAlloc(uint32_t(sizeof(T)), alignof(T) > 16 ? uint32_t(alignof(T)) : 16u);
            return block ? new (block) T() : nullptr;
        }
    }
    static void Delete(void* object) {
        if (!object)
            return;
        if constexpr (kHasClassNew) {
            delete static_cast<T*>(object);
        } else {
            static_cast<T*>(object)->~T();
            HeapFree(object);
        }
    }
    // A null address is ignored.
    static void* Construct(void* address) { return address ? new (address) T() : nullptr; }
    static void CopyConstruct(void* address, const void* source) {
        if (address)
            new (address) T(*static_cast<const T*>(source));
    }
    static void Destroy(void* object) { static_cast<T*>(object)->~T(); }

    static constexpr MetaObjectOperations MakeTable() {
        MetaObjectOperations table = {};
        if constexpr (std::is_default_constructible_v<T> && std::is_destructible_v<T>) {
            table.mpNew = &New;
            table.mpConstruct = &Construct;
        }
        if constexpr (std::is_destructible_v<T>) {
            table.mpDelete = &Delete;
            table.mpDestroy = &Destroy;
        }
        if constexpr (std::is_copy_constructible_v<T>)
            table.mpCopyConstruct = &CopyConstruct;
        return table;
    }
    static constexpr MetaObjectOperations kTable = MakeTable();
};

// The object operations of a polymorphic T whose virtual pair answers the
// whole object's description and address: CastToConcreteObject goes through
// them, the rest are ObjectOps<T>'s.
template <class T, MetaClassDescription* (T::*Describe)() const, void* (T::*Concrete)()>
struct ConcreteCastOps {
    static void Cast(void** object, MetaClassDescription** description) {
        T* const part = static_cast<T*>(*object);
        if (!part)
            return;
        *description = (part->*Describe)();
        *object = (part->*Concrete)();
    }
    static constexpr MetaObjectOperations MakeTable() {
        MetaObjectOperations table = ObjectOps<T>::MakeTable();
        table.mpCastToConcreteObject = &Cast;
        return table;
    }
    static constexpr MetaObjectOperations kTable = MakeTable();
};

// Per-type storage: constant-initialised to zero before any code runs.
template <class T>
struct DescriptionStorage {
    static inline MetaClassDescription sDescription{};
    static inline uint32_t sLock = 0;   // 0 free, else the building thread's id
};

// Takes the per-type lock; returns false (without the lock) when the calling
// thread already holds it, i.e. a builder reached its own type again.
bool AcquireBuildLock(uint32_t* lock);
void ReleaseBuildLock(uint32_t* lock);
}

// How a type describes itself. Specialise it, or give the type a static
//     void BuildMetaClassDescription(MetaClassDescription& description);
// Optional static members of a specialisation:
//     static constexpr uint32_t kPresetFlags    flags set before initialisation
//     static constexpr const char* kTypeName   a plain name ("int32") instead of the run-time name
//     static const MetaObjectOperations* GetObjectOperations()
template <class T>
struct MetaClassBuilder {
    static void Build(MetaClassDescription& description) {
        if constexpr (requires { T::BuildMetaClassDescription(description); })
            T::BuildMetaClassDescription(description);
    }
};

// A bare pointer type, described by its name and a pointer's size only: no
// members, no operations and no object-operation table.
struct BarePointerMetaBuilder {
    static void Build(MetaClassDescription&) {}
    static const MetaObjectOperations* GetObjectOperations() { return nullptr; }
};

template <>
struct MetaClassBuilder<void*> : BarePointerMetaBuilder {};

template <class T>
const char* GetMetaTypeInfoName() {
    if constexpr (requires { MetaClassBuilder<T>::kTypeName; })
        return MetaClassBuilder<T>::kTypeName;
    else
        return TypeName<T>::Get();
}

template <class T>
MetaClassDescription* BuildMetaClassDescriptionFor(MetaClassDescription& description, uint32_t* lock) {
    if (!MetaDetail::AcquireBuildLock(lock))
        return &description;   // our own builder asked again: the partial description
    if (!description.IsInitialized()) {
        if constexpr (requires { MetaClassBuilder<T>::kPresetFlags; })
            description.mFlags = MetaClassBuilder<T>::kPresetFlags;
        description.InitializeFromTypeInfo(GetMetaTypeInfoName<T>());
        description.mClassSize = uint32_t(sizeof(T));
        if constexpr (requires { MetaClassBuilder<T>::GetObjectOperations(); })
            description.mpObjectOperations = MetaClassBuilder<T>::GetObjectOperations();
        else
            description.mpObjectOperations = &MetaDetail::ObjectOps<T>::kTable;
        MetaClassBuilder<T>::Build(description);
        description.Insert();
    }
    MetaDetail::ReleaseBuildLock(lock);
    return &description;
}

// T's description, built on the first call from any thread.
template <class T>
inline MetaClassDescription* GetMetaClassDescription() {
    using Bare = std::remove_cv_t<T>;
    MetaClassDescription& description = MetaDetail::DescriptionStorage<Bare>::sDescription;
    if (description.IsInitialized())
        return &description;
    return BuildMetaClassDescriptionFor<Bare>(description, &MetaDetail::DescriptionStorage<Bare>::sLock);
}

// A static member record filled by a builder; `Owner` is the described class.
#define META_MEMBER_OFFSET(Owner, Member) uint32_t(offsetof(Owner, Member))

// The intrinsic types' builders must be seen wherever their descriptions are
// asked for, or the general builder would make a second, wrong description.
#include "GameEngine/meta/MetaIntrinsics.h"
