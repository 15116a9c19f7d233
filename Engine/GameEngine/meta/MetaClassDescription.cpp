#include "GameEngine/meta/MetaClassDescription.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The registry: one list, most recently found first, under one lock that the
// first registry call creates. The head is also read without the lock (a hit
// already first moves nowhere), so it is published atomically.
MetaClassDescription* gpFirstDescription = nullptr;

void PublishFirst(MetaClassDescription* description) {
    __atomic_store_n(&gpFirstDescription, description, __ATOMIC_RELEASE);
}

Win32::CriticalSection& GetRegistryLock() {
    static Win32::CriticalSection lock(4000);
    return lock;
}

constexpr uint32_t kBuildSpinsBeforeSleep = 1000;

const char* const kRemovedTypeWords[] = {"class ", "struct ", "enum ", "std::"};

void RemoveAll(String& text, const char* word) {
    const size_t length = strlen(word);
    size_t pos = 0;
    while ((pos = text.find(word, pos, length)) != String::npos)
        text.erase(pos, length);
}

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const uint8_t ca = FoldAscii(uint8_t(*a));
        const uint8_t cb = FoldAscii(uint8_t(*b));
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// Beside the list, an open-addressed index from name symbol to description,
// so a look-up by symbol does not walk. Each entry also keeps the
// description's predecessor in the list as a hint, which makes moving a hit to
// the front constant-time; the list stays the authority, so a hint is checked
// against the links before use and a stale one costs a walk. Symbols that
// several registered descriptions share are looked up by walking, so the one
// nearest the front wins as before. Guarded by the registry lock.
class RegistryIndex {
public:
    struct Entry {
        MetaClassDescription* mpDescription;   // null: empty slot
        MetaClassDescription* mpPrevious;      // hint: the predecessor in the list
        uint64_t mKey;
        bool mbShared;
    };

    Entry* Find(uint64_t key) {
        if (mEntries.empty())
            return nullptr;
        for (size_t slot = SlotOf(key);; slot = (slot + 1) & (mEntries.size() - 1)) {
            Entry& entry = mEntries[slot];
            if (!entry.mpDescription)
                return nullptr;
            if (entry.mKey == key)
                return &entry;
        }
    }

    // The hint of a description that is itself indexed (not shared).
    void SetPrevious(MetaClassDescription* description, MetaClassDescription* previous) {
        Entry* const entry = Find(description->mHash.GetCRC());
        if (entry && entry->mpDescription == description)
            entry->mpPrevious = previous;
    }

    // `description` is becoming the head: its link already holds the old head.
    void AddHead(MetaClassDescription* description) {
        if (MetaClassDescription* const next = description->pNextMetaClassDescription)
            SetPrevious(next, description);
        const uint64_t key = description->mHash.GetCRC();
        if (Entry* const existing = Find(key)) {
            existing->mbShared = true;
            return;
        }
        if (2 * (mCount + 1) > mEntries.size())
            Grow();
        Place({description, nullptr, key, false});
        ++mCount;
    }

    void Clear() {
        mEntries.clear();
        mCount = 0;
    }

private:
    size_t SlotOf(uint64_t key) const {
        return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & (mEntries.size() - 1);
    }

    void Place(const Entry& entry) {
        size_t slot = SlotOf(entry.mKey);
        while (mEntries[slot].mpDescription)
            slot = (slot + 1) & (mEntries.size() - 1);
        mEntries[slot] = entry;
    }

    void Grow() {
        std::vector<Entry> old(std::max<size_t>(64, 2 * mEntries.size()));
        old.swap(mEntries);
        for (const Entry& entry : old)
            if (entry.mpDescription)
                Place(entry);
    }

    std::vector<Entry> mEntries;
    size_t mCount = 0;
};

RegistryIndex& GetRegistryIndex() {
    static RegistryIndex* const index = new RegistryIndex();
    return *index;
}

// Unlinks `description` from after `previous` and makes it the head, keeping
// the index's hints in step.
void MoveToFront(MetaClassDescription* description, MetaClassDescription* previous) {
    RegistryIndex& index = GetRegistryIndex();
    MetaClassDescription* const next = description->pNextMetaClassDescription;
    previous->pNextMetaClassDescription = next;
    if (next)
        index.SetPrevious(next, previous);
    description->pNextMetaClassDescription = gpFirstDescription;
    index.SetPrevious(gpFirstDescription, description);
    index.SetPrevious(description, nullptr);
    PublishFirst(description);
}

// Walks the list for the first description matching `matches`; a hit moves to
// the front. A second cursor at double speed stops the walk on a cycle. The
// caller holds the registry lock.
template <class Match>
MetaClassDescription* WalkAndMoveToFront(const Match& matches) {
    MetaClassDescription* previous = nullptr;
    MetaClassDescription* current = gpFirstDescription;
    const MetaClassDescription* fast = gpFirstDescription;
    while (current) {
        if (matches(*current)) {
            if (previous)
                MoveToFront(current, previous);
            return current;
        }
        previous = current;
        current = current->pNextMetaClassDescription;
        for (int step = 0; step < 2 && fast; ++step)
            fast = fast->pNextMetaClassDescription;
        if (fast && fast == current)
            return nullptr;
    }
    return nullptr;
}

template <class Match>
MetaClassDescription* FindAndMoveToFront(const Match& matches) {
    Win32::ScopedLock lock(GetRegistryLock());
    return WalkAndMoveToFront(matches);
}

const char* const kSoundExtensions[] = {"wav", "vox", "aud", "mp3", "ogg", "aif", "wma", "wmv", "mid", "mod"};

struct LegacyName {
    const char* mpOld;
    const char* mpCurrent;
};
const LegacyName kLegacyNames[] = {
    {"D3DTexture", "K3Texture"},
    {"D3DVertexBuffer", "K3VertexBuffer"},
    {"D3DIndexBuffer", "K3IndexBuffer"},
    {"D3DPixelShader", "K3PixelShader"},
    {"K3VertexBufferSample<K3PositionSampleData>", "K3VertexBufferSample<K3PositionSampleData,K3HeapAllocator>"},
    {"K3VertexBufferSample<K3NormalSampleData>", "K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>"},
};

}

// ---- Names -----------------------------------------------------------------

void NormaliseTypeName(const char* typeInfoName, String& out) {
    out = typeInfoName ? typeInfoName : "";
    for (const char* word : kRemovedTypeWords)
        RemoveAll(out, word);
    RemoveAll(out, " ");
}

bool NormaliseTypeName(const char* typeInfoName, char* out, uint32_t capacity) {
    String name;
    NormaliseTypeName(typeInfoName, name);
    if (name.size() + 1 > capacity)
        return false;
    memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

void MetaClassDescription::Initialize(const char* typeInfoName) {
    mpTypeInfoName = typeInfoName;
    String name;
    NormaliseTypeName(typeInfoName, name);
    mHash = Symbol(name);

    static const Symbol kInitializedKey("Meta Class Initialized");
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddStringValue(kInitializedKey, mHash, 10, 0);
    EventLogger::EndEvent();
}

void MetaClassDescription::GetTypeName(String& out) const {
    NormaliseTypeName(mpTypeInfoName, out);
}

void MetaClassDescription::GetTypeSymbol(Symbol& out) const {
    String name;
    NormaliseTypeName(mpTypeInfoName, name);
    out = Symbol(name);
}

bool MetaClassDescription::MatchesSymbolCrc(uint32_t low, uint32_t high) const {
    return mHash.GetCRC() == ((uint64_t(high) << 32) | low);
}

void MapLegacyTypeName(String& name) {
    for (const LegacyName& legacy : kLegacyNames) {
        const size_t pos = name.find(legacy.mpOld);
        if (pos != String::npos)
            name.replace(pos, strlen(legacy.mpOld), legacy.mpCurrent);
    }
}

MetaClassDescription* FindMetaClassDescriptionByStoredName(const String& name, Symbol* lastTried) {
    Symbol symbol(name);
    MetaClassDescription* found = FindMetaClassDescription(symbol);
    if (!found) {
        String normalised;
        NormaliseTypeName(name.c_str(), normalised);
        symbol = Symbol(normalised);
        found = FindMetaClassDescription(symbol);
        if (!found) {
            MapLegacyTypeName(normalised);
            symbol = Symbol(normalised);
            found = FindMetaClassDescription(symbol);
        }
    }
    if (lastTried)
        *lastTried = symbol;
    return found;
}

// ---- Registry --------------------------------------------------------------

void MetaClassDescription::Insert() {
    Win32::ScopedLock lock(GetRegistryLock());
    if (mFlags & MetaFlag_Initialized)
        return;
    // The flag is set before the head is published, so a look-up that finds
    // this description without the lock sees it initialised.
    const bool link = pNextMetaClassDescription == nullptr && gpFirstDescription != this;
    if (link) {
        pNextMetaClassDescription = gpFirstDescription;
        GetRegistryIndex().AddHead(this);
    }
    __atomic_or_fetch(&mFlags, uint32_t(MetaFlag_Initialized), __ATOMIC_RELEASE);
    if (link)
        PublishFirst(this);
}

MetaClassDescription* FindMetaClassDescription(const Symbol& symbol) {
    MetaClassDescription* const first = __atomic_load_n(&gpFirstDescription, __ATOMIC_ACQUIRE);
    if (first && first->mHash == symbol)
        return first;
    Win32::ScopedLock lock(GetRegistryLock());
    const RegistryIndex::Entry* const entry = GetRegistryIndex().Find(symbol.GetCRC());
    if (!entry)
        return nullptr;
    MetaClassDescription* const found = entry->mpDescription;
    if (found == gpFirstDescription)
        return found;
    MetaClassDescription* const previous = entry->mpPrevious;
    if (entry->mbShared || !previous || previous->pNextMetaClassDescription != found)
        return WalkAndMoveToFront([symbol](const MetaClassDescription& d) { return d.mHash == symbol; });
    MoveToFront(found, previous);
    return found;
}

MetaClassDescription* FindMetaClassDescriptionBySymbolCrc(uint32_t low, uint32_t high) {
    return FindMetaClassDescription(Symbol::FromCrc((uint64_t(high) << 32) | low));
}

MetaClassDescription* FindMetaClassDescriptionByExtension(const char* extension) {
    if (!extension || !*extension)
        return nullptr;
    MetaClassDescription* found = FindAndMoveToFront([extension](const MetaClassDescription& d) {
        return d.mpExt && EqualsIgnoringCase(d.mpExt, extension);
    });
    if (found)
        return found;
    for (const char* sound : kSoundExtensions) {
        if (strcmp(sound, extension) == 0) {
            static const Symbol kSoundData("SoundData");
            return FindMetaClassDescription(kSoundData);
        }
    }
    return nullptr;
}

MetaClassDescription* GetFirstMetaClassDescription() {
    Win32::ScopedLock lock(GetRegistryLock());
    return gpFirstDescription;
}

MetaClassDescription* CreateRuntimeMetaClassDescription(const char* typeName, uint32_t size, uint32_t flags) {
    const size_t length = strlen(typeName);
    auto* description = static_cast<MetaClassDescription*>(EngineHeap::Alloc(uint32_t(sizeof(MetaClassDescription))));
    char* name = static_cast<char*>(EngineHeap::Alloc(uint32_t(length + 1)));
    if (!description || !name) {
        EngineHeap::Free(description);
        EngineHeap::Free(name);
        return nullptr;
    }
    memcpy(name, typeName, length + 1);
    memset(static_cast<void*>(description), 0, sizeof(MetaClassDescription));
    description->mFlags = flags | MetaFlag_RuntimeCreated;
    description->Initialize(name);
    description->mClassSize = size;
    return description;
}

namespace {

void ReleaseNamedValues(MetaMemberDescription* member) {
    if (member->mFlags & (MemberFlag_EnumIntType | MemberFlag_NamedValues)) {
        MetaEnumDescription* value = member->GetEnumDescriptions();
        while (value) {
            MetaEnumDescription* next = value->mpNext;
            if (value->mFlags & MemberFlag_RuntimeCreated) {
                EngineHeap::Free(const_cast<char*>(value->mpEnumName));
                EngineHeap::Free(value);
            } else {
                memset(static_cast<void*>(value), 0, sizeof(*value));
            }
            value = next;
        }
    } else if (member->mFlags & MemberFlag_FlagType) {
        MetaFlagDescription* value = member->GetFlagDescriptions();
        while (value) {
            MetaFlagDescription* next = value->mpNext;
            memset(static_cast<void*>(value), 0, sizeof(*value));
            value = next;
        }
    }
    member->mpNamedValues = nullptr;
}

void ReleaseDescription(MetaClassDescription* description) {
    FreeSerializedVersionInfo(description->mpCompiledVersionSerializedVersionInfo);
    description->mpCompiledVersionSerializedVersionInfo = nullptr;
    MetaMemberDescription* member = description->mpFirstMember;
    while (member) {
        MetaMemberDescription* next = member->mpNextMember;
        ReleaseNamedValues(member);
        if (member->mFlags & MemberFlag_RuntimeCreated)
            EngineHeap::Free(member);
        else
            memset(static_cast<void*>(member), 0, sizeof(*member));
        member = next;
    }
    EngineHeap::Free(description->mpSerializeTable);
    if (description->mFlags & MetaFlag_RuntimeCreated) {
        MetaOperationDescription* operation = description->mMetaOperationsList;
        while (operation) {
            MetaOperationDescription* next = operation->mpNext;
            EngineHeap::Free(operation);
            operation = next;
        }
        EngineHeap::Free(const_cast<char*>(description->mpTypeInfoName));
        EngineHeap::Free(description);
    } else {
        memset(static_cast<void*>(description), 0, sizeof(*description));
    }
}

}

void ShutdownMetaClassRegistry() {
    Win32::ScopedLock lock(GetRegistryLock());
    MetaClassDescription* description = gpFirstDescription;
    while (description) {
        MetaClassDescription* next = description->pNextMetaClassDescription;
        ReleaseDescription(description);
        description = next;
    }
    PublishFirst(nullptr);
    GetRegistryIndex().Clear();
}

// ---- Members and object operations ---------------------------------------------

void MetaClassDescription::AddMember(MetaMemberDescription* member) {
    member->mpHostClass = this;
    member->mpNextMember = nullptr;
    MetaMemberDescription** link = &mpFirstMember;
    while (*link)
        link = &(*link)->mpNextMember;
    *link = member;
}

MetaMemberDescription* MetaClassDescription::FindMember(const char* name) const {
    if (!name)
        return nullptr;
    for (MetaMemberDescription* member = mpFirstMember; member; member = member->mpNextMember) {
        if (member->mpName && strcmp(member->mpName, name) == 0)
            return member;
    }
    return nullptr;
}

MetaMemberDescription* MetaClassDescription::FindMember(const String& name) const {
    return FindMember(name.c_str());
}

void* MetaClassDescription::New() const {
    return mpObjectOperations && mpObjectOperations->mpNew ? mpObjectOperations->mpNew() : nullptr;
}

void MetaClassDescription::Delete(void* object) const {
    if (object && mpObjectOperations && mpObjectOperations->mpDelete)
        mpObjectOperations->mpDelete(object);
}

void* MetaClassDescription::Construct(void* address) const {
    return mpObjectOperations && mpObjectOperations->mpConstruct ? mpObjectOperations->mpConstruct(address) : nullptr;
}

void MetaClassDescription::CopyConstruct(void* address, const void* source) const {
    if (mpObjectOperations && mpObjectOperations->mpCopyConstruct)
        mpObjectOperations->mpCopyConstruct(address, source);
}

void MetaClassDescription::Destroy(void* object) const {
    if (object && mpObjectOperations && mpObjectOperations->mpDestroy)
        mpObjectOperations->mpDestroy(object);
}

void MetaClassDescription::CastToConcreteObject(void** object, MetaClassDescription** description) const {
    if (mpObjectOperations && mpObjectOperations->mpCastToConcreteObject)
        mpObjectOperations->mpCastToConcreteObject(object, description);
}

void* MetaClassDescription::CastToBase(const void* object, const MetaClassDescription* base) const {
    if (base == this)
        return const_cast<void*>(object);
    for (MetaMemberDescription* member = mpFirstMember; member; member = member->mpNextMember) {
        if (!(member->mFlags & MemberFlag_BaseClass) || !member->mpMemberDesc)
            continue;
        void* found = member->mpMemberDesc->CastToBase(static_cast<const char*>(object) + member->mOffset, base);
        if (found)
            return found;
    }
    return nullptr;
}

bool MetaClassDescription::IsDerivedFrom(const MetaClassDescription* base) const {
    if (base == this)
        return true;
    if (!base)
        return false;
    for (MetaMemberDescription* member = mpFirstMember; member; member = member->mpNextMember) {
        if ((member->mFlags & MemberFlag_BaseClass) && member->mpMemberDesc && member->mpMemberDesc->IsDerivedFrom(base))
            return true;
    }
    return false;
}

// ---- Lazy build support -----------------------------------------------------

namespace MetaDetail {

void* HeapAlloc(uint32_t size, uint32_t alignment) {
    return EngineHeap::Alloc(size, alignment);
}

void HeapFree(void* block) {
    EngineHeap::Free(block);
}

bool AcquireBuildLock(uint32_t* lock) {
    uint32_t self = Win32::GetCurrentThreadId();
    if (self == 0)
        self = 0xFFFFFFFFu;
    uint32_t failures = 0;
    for (;;) {
        uint32_t expected = 0;
        if (__atomic_compare_exchange_n(lock, &expected, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return true;
        if (expected == self)
            return false;
        if (++failures > kBuildSpinsBeforeSleep)
            Win32::Sleep(1);
    }
}

void ReleaseBuildLock(uint32_t* lock) {
    __atomic_store_n(lock, 0u, __ATOMIC_RELEASE);
}

}
