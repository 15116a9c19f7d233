/*
 * Keeps the process-wide list of type descriptions, finds them by name or file extension, and
 * offers member and object operations that work through a description. Initialize gives a
 * description its name hash; Insert then links it at the head and publishes it in the index. A
 * successful look-up brings its description to the front, at once under the lock or later through
 * the found log, so the list's order follows use and settles which of several matches answers.
 * Shutdown releases the descriptions and empties list, index and log together. The build lock at
 * the end stands apart from the registry lock.
 */
#include "GameEngine/meta/MetaClassDescription.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistryIndex.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The registry: one list, most recently found first, under one lock that the
// first registry call creates. Look-ups by name find descriptions through an
// index; the thread that writes the found log only logs its hit, without the
// lock, and the list takes the logged hits whenever it is read or changed
// under the lock.
MetaClassDescription* gpFirstDescription = nullptr;

Win32::CriticalSection& GetRegistryLock() {
    static Win32::CriticalSection lock(4000);
    return lock;
}

constexpr uint32_t kBuildSpinsBeforeSleep = 1000;

const char* const kRemovedTypeWords[] = {"class ", "struct ", "enum ", "std::"};

// The position stays put after an erase, so a repeat that slides into the gap is removed too:
// "class class A" becomes "A".
void RemoveAll(String& text, const char* word) {
    const size_t length = strlen(word);
    size_t pos = 0;
    while ((pos = text.find(word, pos, length)) != String::npos)
        text.erase(pos, length);
}

// The difference test comes before the end test, so a string that is only the start of the other
// is unequal: its terminator meets a letter.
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

// Both are constant-initialised, so static constructors in other source files can already use the
// registry.
constinit MetaRegistryIndex gRegistryIndex;
constinit MetaFoundLog gFoundLog;

// Walks the list for the first description matching `matches`. A second
// cursor at double speed stops the walk on a cycle. Lock held.
template <class Match>
MetaClassDescription* WalkList(const Match& matches) {
    MetaClassDescription* current = gpFirstDescription;
    const MetaClassDescription* fast = gpFirstDescription;
    while (current) {
        if (matches(*current))
            return current;
        current = current->pNextMetaClassDescription;
        for (int step = 0; step < 2 && fast; ++step)
            fast = fast->pNextMetaClassDescription;
        if (fast && fast == current)
            return nullptr;
    }
    return nullptr;
}

// A hint is the description's predecessor in the singly linked list, which lets MoveToFront unlink
// without a walk. A description the index keeps no hint for is left alone.
void SetHint(MetaClassDescription* description, MetaClassDescription* previous) {
    if (MetaClassDescription** const hint = gRegistryIndex.HintOf(description))
        *hint = previous;
}

// Makes `description` the head. Lock held.
void MoveToFront(MetaClassDescription* description) {
    if (gpFirstDescription == description)
        return;
    MetaClassDescription** const hint = gRegistryIndex.HintOf(description);
    MetaClassDescription* previous = hint ? *hint : nullptr;
    // The hint is trusted only if its link really leads here; a wrong one costs a walk but cannot
    // unlink the wrong description.
    if (!previous || previous->pNextMetaClassDescription != description) {
        // No hint (a second description of a shared name) or a stale one.
        previous = nullptr;
        // If the description is not listed, the walk ends with previous at the tail, whose link is
        // null, and the check below leaves the list as it was.
        WalkList([description, &previous](MetaClassDescription& d) {
            if (&d == description)
                return true;
            previous = &d;
            return false;
        });
        if (!previous || previous->pNextMetaClassDescription != description)
            return;   // not listed
    }
    // Moving C in A B C D gives C A B D, and three hints change: D's to B, A's to C and C's to
    // null.
    MetaClassDescription* const next = description->pNextMetaClassDescription;
    previous->pNextMetaClassDescription = next;
    if (next)
        SetHint(next, previous);
    description->pNextMetaClassDescription = gpFirstDescription;
    SetHint(gpFirstDescription, description);
    SetHint(description, nullptr);
    gpFirstDescription = description;
}

// Orders the list as moving each of `hits` (oldest first) to the front in
// turn would, in one pass: the hits, latest first and each once, then the
// rest in its old order. Lock held.
void MoveAllToFront(const std::vector<MetaClassDescription*>& hits) {
    // Kept between calls to reuse its storage, and never destroyed, so it outlasts static
    // destruction. The registry lock guards it.
    static std::vector<MetaClassDescription*>& listed = *new std::vector<MetaClassDescription*>();
    listed.clear();
    // The matcher never matches; it is used to collect the list in order.
    WalkList([](MetaClassDescription& d) {
        listed.push_back(&d);
        return false;
    });
    // While the list is rebuilt, this link marks a description not yet placed.
    MetaClassDescription* const unplaced = reinterpret_cast<MetaClassDescription*>(uintptr_t(1));
    for (MetaClassDescription* d : listed)
        d->pNextMetaClassDescription = unplaced;
    MetaClassDescription* first = nullptr;
    MetaClassDescription* last = nullptr;
    // Appends `d` unless placed already; its hint changes with its predecessor.
    const auto place = [&first, &last, unplaced](MetaClassDescription* d, const MetaClassDescription* oldPrevious) {
        // A repeated hit has lost the marker by now, and a hit that is not on the list never had
        // it, so both are skipped.
        if (d->pNextMetaClassDescription != unplaced)
            return;
        d->pNextMetaClassDescription = nullptr;
        (last ? last->pNextMetaClassDescription : first) = d;
        // The hits pass the marker as their old predecessor, which equals no real one, so their
        // hints are always written. The rest skip the write when their predecessor is unchanged.
        if (last != oldPrevious)
            SetHint(d, last);
        last = d;
    };
    // For the list A B C D and hits B, C, B, the reverse pass places B, C and skips the older B; A
    // and D follow, giving B C A D.
    for (auto hit = hits.rbegin(); hit != hits.rend(); ++hit)
        place(*hit, unplaced);
    for (size_t i = 0; i < listed.size(); ++i)
        place(listed[i], i ? listed[i - 1] : nullptr);
    gpFirstDescription = first;
}

// Brings the list up to date with the hits logged without the lock. A few
// hits are moved one by one; many are placed in one pass. Lock held.
void ApplyFoundLog() {
    static std::vector<MetaClassDescription*>& hits = *new std::vector<MetaClassDescription*>();
    hits.clear();
    gFoundLog.Drain(hits);
    constexpr size_t kFewHits = 8;
    if (hits.size() > kFewHits) {
        MoveAllToFront(hits);
        return;
    }
    // Oldest first, so the latest hit ends up at the head.
    for (MetaClassDescription* d : hits)
        MoveToFront(d);
}

// Lock held: the list is brought up to date, then `description` goes first.
void MoveToFrontNow(MetaClassDescription* description) {
    // Pending hits must go in before this move; applied later, they would land in front of a
    // description found after them.
    ApplyFoundLog();
    MoveToFront(description);
    gFoundLog.NoteMovedUnderLock();
}

template <class Match>
MetaClassDescription* FindAndMoveToFront(const Match& matches) {
    Win32::ScopedLock lock(GetRegistryLock());
    // The walk answers with the match nearest the front, so the order has to include the logged
    // hits before it starts.
    ApplyFoundLog();
    MetaClassDescription* const found = WalkList(matches);
    if (found)
        MoveToFrontNow(found);
    return found;
}

// Compared with strcmp, so only these lower-case spellings match, whereas descriptions' own
// extensions match in any case.
const char* const kSoundExtensions[] = {"wav", "vox", "aud", "mp3", "ogg", "aif", "wma", "wmv", "mid", "mod"};

struct LegacyName {
    const char* mpOld;
    const char* mpCurrent;
};
// Matched as substrings of normalised names, hence no spaces. The sample entries include the
// closing '>', so a name already in the current form, with a comma there, is not rewritten again.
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
    // Null gives an empty name. Spaces go last because the keywords are matched with their
    // trailing space: "class std::vector<struct Foo >" becomes "vector<Foo>".
    out = typeInfoName ? typeInfoName : "";
    for (const char* word : kRemovedTypeWords)
        RemoveAll(out, word);
    RemoveAll(out, " ");
}

// The capacity counts the terminator, so "K3Texture" needs 10. When the name does not fit, out is
// left untouched.
bool NormaliseTypeName(const char* typeInfoName, char* out, uint32_t capacity) {
    String name;
    NormaliseTypeName(typeInfoName, name);
    if (name.size() + 1 > capacity)
        return false;
    memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

// The name pointer is kept, not copied, so the string must live as long as the description;
// GetTypeName and GetTypeSymbol normalise it again on each call. The hash is of the normalised
// name, which is what look-ups compare.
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

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// Halves 0x01234567 and 0x89ABCDEF make 0x0123456789ABCDEF.
bool MetaClassDescription::MatchesSymbolCrc(uint32_t low, uint32_t high) const {
    return mHash.GetCRC() == ((uint64_t(high) << 32) | low);
}

// Replaces the first occurrence of each old name, also inside a longer one: "Handle<D3DTexture>"
// becomes "Handle<K3Texture>".
void MapLegacyTypeName(String& name) {
    for (const LegacyName& legacy : kLegacyNames) {
        const size_t pos = name.find(legacy.mpOld);
        if (pos != String::npos)
            name.replace(pos, strlen(legacy.mpOld), legacy.mpCurrent);
    }
}

// Tries the name as stored, then normalised, then with legacy names mapped: "class
// Handle<D3DTexture>", "Handle<D3DTexture>", "Handle<K3Texture>". lastTried receives the symbol of
// the final attempt, whether or not it was found.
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
    // Tested under the lock, so when threads race to insert one description only the first links
    // it.
    if (mFlags & MetaFlag_Initialized)
        return;
    // A null link alone does not mean unlisted: the only description in a list has one too, hence
    // the test against the head.
    const bool link = pNextMetaClassDescription == nullptr && gpFirstDescription != this;
    if (link) {
        // Hits logged before this insertion go in first.
        ApplyFoundLog();
        pNextMetaClassDescription = gpFirstDescription;
        gpFirstDescription = this;
        gFoundLog.NoteMovedUnderLock();
    }
    // The flag is set before the index publishes the description, so a
    // look-up that finds it without the lock sees it initialised.
    __atomic_or_fetch(&mFlags, uint32_t(MetaFlag_Initialized), __ATOMIC_RELEASE);
    if (link) {
        gRegistryIndex.Add(this);
        // The former head now has a predecessor, so its hint must follow.
        if (pNextMetaClassDescription)
            SetHint(pNextMetaClassDescription, this);
    }
}

// A look-up is also a change to the order: the result becomes the head, directly or through the
// log. An unknown symbol returns null without taking the lock.
MetaClassDescription* FindMetaClassDescription(const Symbol& symbol) {
    const bool writer = gFoundLog.IsWriter();
    if (writer) {
        // The first description answers for its name, whether others share it or not.
        MetaClassDescription* const latest = gFoundLog.Latest();
        if (latest && latest->mHash == symbol)
            return latest;
    }
    bool shared = false;
    MetaClassDescription* const found = gRegistryIndex.Find(symbol.GetCRC(), shared);
    if (!found)
        return nullptr;
    if (shared) {
        // Several descriptions carry the name: the one nearest the front answers.
        return FindAndMoveToFront([symbol](const MetaClassDescription& d) { return d.mHash == symbol; });
    }
    // Other threads, and a writer whose hit the log does not accept, fall through to the locked
    // move.
    if (writer && gFoundLog.Record(found))
        return found;
    Win32::ScopedLock lock(GetRegistryLock());
    MoveToFrontNow(found);
    return found;
}

MetaClassDescription* FindMetaClassDescriptionBySymbolCrc(uint32_t low, uint32_t high) {
    return FindMetaClassDescription(Symbol::FromCrc((uint64_t(high) << 32) | low));
}

// The index knows only names, so this walks the list. Where several descriptions share an
// extension, the one used most recently answers.
MetaClassDescription* FindMetaClassDescriptionByExtension(const char* extension) {
    if (!extension || !*extension)
        return nullptr;
    MetaClassDescription* found = FindAndMoveToFront([extension](const MetaClassDescription& d) {
        return d.mpExt && EqualsIgnoringCase(d.mpExt, extension);
    });
    if (found)
        return found;
    // Reached only when no description claims the extension, so a registered type takes precedence
    // over the sound fallback.
    for (const char* sound : kSoundExtensions) {
        if (strcmp(sound, extension) == 0) {
            static const Symbol kSoundData("SoundData");
            return FindMetaClassDescription(kSoundData);
        }
    }
    return nullptr;
}

// The lock is released on return, so a caller following the links needs the list to stay unchanged
// meanwhile.
MetaClassDescription* GetFirstMetaClassDescription() {
    Win32::ScopedLock lock(GetRegistryLock());
    ApplyFoundLog();
    return gpFirstDescription;
}

// Returns an unlisted description that still has to go through Insert, or null when an allocation
// fails. The flags must not include MetaFlag_Initialized, or Insert would return without linking
// it. The name is copied, so the caller's string may go away.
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
    // Clearing stands in for a constructor, so it has to come before the first field is set.
    memset(static_cast<void*>(description), 0, sizeof(MetaClassDescription));
    // This flag makes ReleaseDescription free the block, its name and its operations instead of
    // clearing it in place.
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
            // The link is read first because the value is freed or zeroed below; the other release
            // loops do the same.
            MetaEnumDescription* next = value->mpNext;
            // A runtime-created value owns its name. Others are static objects, which are cleared
            // in place, never freed.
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

// Works from the inside out: named values before their member, members before the description,
// since each step needs pointers the next one destroys.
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
    // Freed for both kinds of description, and before the clearing below would lose the pointer.
    EngineHeap::Free(description->mpSerializeTable);
    if (description->mFlags & MetaFlag_RuntimeCreated) {
        // Operations installed on a runtime-created description must come from EngineHeap, as they
        // are freed here. A static description's operations are merely unlinked by the clearing.
        MetaOperationDescription* operation = description->mMetaOperationsList;
        while (operation) {
            MetaOperationDescription* next = operation->mpNext;
            EngineHeap::Free(operation);
            operation = next;
        }
        EngineHeap::Free(const_cast<char*>(description->mpTypeInfoName));
        EngineHeap::Free(description);
    } else {
        // This also clears the initialised flag and the list link, so Insert can register the
        // description again.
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
    // List, index and log all hold pointers to the released descriptions, so they are emptied
    // under the same lock. Hits not yet applied are dropped.
    gpFirstDescription = nullptr;
    gRegistryIndex.Clear();
    gFoundLog.Clear();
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

// Searches this class's own list with case; members inside a base class are not found here.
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

// A type without the operation gives null, the same result as a failed creation.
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

// Without the operation nothing happens, and the memory at address stays unconstructed.
void MetaClassDescription::CopyConstruct(void* address, const void* source) const {
    if (mpObjectOperations && mpObjectOperations->mpCopyConstruct)
        mpObjectOperations->mpCopyConstruct(address, source);
}

void MetaClassDescription::Destroy(void* object) const {
    if (object && mpObjectOperations && mpObjectOperations->mpDestroy)
        mpObjectOperations->mpDestroy(object);
}

// Without the operation both arguments keep their values, so the object stands as its own concrete
// type.
void MetaClassDescription::CastToConcreteObject(void** object, MetaClassDescription** description) const {
    if (mpObjectOperations && mpObjectOperations->mpCastToConcreteObject)
        mpObjectOperations->mpCastToConcreteObject(object, description);
}

// Goes depth first through base-class members, adding offsets on the way: a base at 16 whose own
// base lies at 8 yields object + 24. The first path found wins, and null means there is none.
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

// The same search as CastToBase without an object. A class counts as derived from itself, and a
// null base gives false.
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

// The lock word holds the owner's thread id, 0 when free. True means the caller now owns it and
// must release it; false means this thread already held it, so a nested build neither waits for
// itself nor releases.
bool AcquireBuildLock(uint32_t* lock) {
    uint32_t self = Win32::GetCurrentThreadId();
    if (self == 0)
        self = 0xFFFFFFFFu;
    uint32_t failures = 0;
    for (;;) {
        // Reset on each turn, because a failed exchange overwrites it with the current owner's id.
        uint32_t expected = 0;
        if (__atomic_compare_exchange_n(lock, &expected, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return true;
        if (expected == self)
            return false;
        // The first 1000 failures retry at once; from the 1001st on, each sleeps before retrying.
        if (++failures > kBuildSpinsBeforeSleep)
            Win32::Sleep(1);
    }
}

// Only the caller that got true may call this, as the owner is not checked. The release store
// pairs with the acquire above, so the next owner sees everything written during the build.
void ReleaseBuildLock(uint32_t* lock) {
    __atomic_store_n(lock, 0u, __ATOMIC_RELEASE);
}

}
