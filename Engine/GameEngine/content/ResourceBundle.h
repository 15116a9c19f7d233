#pragma once

// One file that holds several named resources. An entry is either bytes
// stored in the file (kept as a stream over the file's async section) or an
// object held in memory that is written into the file at the next save. A
// bundle attached to its handle gets its own concrete location, through which
// its entries are opened by address ("bundle" scheme). Saving writes the whole
// bundle into memory, then a background job copies that image over the file
// through a temporary file and a rename. Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <cstdint>

class HandleObjectInfo;
class MetaClassDescription;
class MetaStream;

class ResourceBundle : public ListNode<ResourceBundle> {
public:
    enum EntryState : int32_t {
        eEntry_Empty = 0,
        eEntry_Stored = 1,     // its bytes are in the data stream
        eEntry_Replaced = 2,   // an object supplied through a handle
        eEntry_Created = 3,    // a new object made in the bundle
        eEntry_Carried = 4,    // bytes taken from the current save at the next save
    };

    static constexpr int32_t kCurrentVersion = 1;
    static constexpr uint32_t kNameTextSize = 16;   // zero-terminated: 15 characters kept
    // A failed copy to the file is tried this many times in all, waiting
    // kSaveRetryDelayMs, then twice that, and so on before each retry.
    static constexpr int32_t kMaxSaveAttempts = 4;
    static constexpr uint32_t kSaveRetryDelayMs = 20;

    struct ResourceInfo {
        int32_t mState = eEntry_Empty;
        char mNameText[kNameTextSize] = {};
        Symbol mResNameSymbol;
        uint32_t mStreamOffset = 0;
        uint32_t mStreamSize = 0;
        HandleBase mHandle;
        MetaClassDescription* mpType = nullptr;
    };

    ResourceBundle();
    ~ResourceBundle();
    ResourceBundle(const ResourceBundle&) = delete;
    ResourceBundle& operator=(const ResourceBundle&) = delete;

    // ---- Entries --------------------------------------------------------------
    // The entry of that name, or a new created entry with a new object of the
    // type. Empty without a location or a type that can make objects.
    HandleBase CreateResource(const String& name, MetaClassDescription* type);
    // The handle's object replaces the entry of its name (or a new one).
    void SetResource(const HandleBase& handle);
    // The entry of the handle's name keeps the bytes of the current save.
    void CarryResource(const HandleBase& handle);
    // Removes every entry of that name; the last entry moves into the gap.
    bool RemoveResource(Symbol name);
    // The entry's handle (made on first use); empty when there is none.
    HandleBase GetResource(Symbol name);
    // Names of all entries, or of the entries of exactly that type.
    void GetResources(Set<Symbol>& out, MetaClassDescription* type) const;
    // A stream over a stored entry's bytes; null otherwise.
    Ptr<DataStream> OpenEntry(Symbol name);
    // The stored name text (at most 15 characters); empty when absent.
    String GetEntryName(Symbol name) const;
    // Removes the entries whose name `keep` lacks; answers how many.
    int32_t RemoveEntriesNotIn(const Set<Symbol>& keep);

    const ResourceInfo* FindEntry(Symbol name) const;
    int32_t GetEntryCount() const { return mResourceInfo.GetSize(); }
    const ResourceInfo& GetEntry(int32_t index) const { return mResourceInfo[index]; }

    // ---- Data and saving --------------------------------------------------------
    // Reads the data section of a bundle file, nested loaded bundles too.
    bool LoadData(const Ptr<DataStream>& stream);
    // Waits for the background copy (and its retries) to finish.
    void WaitForPending();
    // From a save until its copy's completion (after the last retry) has run.
    bool HasPending() const { return mpSaveMemory; }
    // Serialises the bundle into memory, points stored entries into that
    // image and starts the copy to `name` at `location`. False when
    // serialising failed or the file cannot be written.
    bool SaveTo(const Ptr<ResourceConcreteLocation>& location, Symbol name);
    // Failed copies reported since start-up (each after its last attempt).
    static uint32_t GetFailedSaveCount();

    static void WaitForAllPending();
    // Whether any bundle's write to its file is still in flight.
    static bool IsAnyWritePending();
    static void ReleaseAllData();
    static void ReloadAll();


    int32_t GetVersion() const { return mVersion; }
    const String& GetName() const { return mName; }
    const Ptr<ResourceConcreteLocation>& GetLocation() const { return mpLocation; }
    const Ptr<DataStream>& GetDataStream() const { return mpDataStream; }
    // Where the data section starts inside the stream the bundle was read from.
    uint64_t GetDataOffset() const;
    HandleObjectInfo* GetHandleInfo() const { return mpHandleInfo; }

    // The type description's work (operations 68, 71, 72, 73, 74). Reading
    // takes version-0 files too: their entries have no table after the
    // members and are named and typed by members of an older entry layout.
    int32_t Serialize(MetaStream* stream, MetaClassDescription* description, MetaMemberDescription* member);
    void AttachTo(HandleObjectInfo* info);
    void DetachFrom(HandleObjectInfo* info);

private:
    friend struct ResourceBundleAccess;

    ResourceInfo* FindEntryMutable(Symbol name);
    ResourceInfo& EntryForName(Symbol name);
    void ResetEntry(ResourceInfo& entry);
    void RemoveEntryAt(int32_t index);
    void FillNameText(ResourceInfo& entry, Symbol name, const Ptr<ResourceConcreteLocation>& location);
    ResourceAddress EntryAddress(Symbol name) const;
    void MakeEntryHandle(ResourceInfo& entry);
    void ReleaseData();

    bool WriteEntries(MetaStream* stream);
    bool WriteCarried(MetaStream* stream, ResourceInfo& entry);
    bool WriteObject(MetaStream* stream, ResourceInfo& entry, void* object);
    bool SerializeEntryTable(MetaStream* stream);
    bool TakeDataSection(MetaStream* stream);
    bool EntriesFitData() const;
    bool ReloadFromFile();

    void StartCopy(uint32_t delayMs);
    static void CopyFinished(void* bundle);

    int32_t mVersion = kCurrentVersion;
    String mName;
    Ptr<ResourceConcreteLocation> mpLocation;
    DCArray<ResourceInfo> mResourceInfo;
    Ptr<DataStream> mpDataStream;
    AsyncOperationPtr mpPendingCall;
    Ptr<DataStream> mpSaveMemory;
    Ptr<ResourceConcreteLocation> mpSaveLocation;
    Symbol mSaveName;
    int32_t mSaveAttempt = 0;
    HandleObjectInfo* mpHandleInfo = nullptr;
};

ENGINE_CLASS_TYPE_NAME(ResourceBundle);
ENGINE_TYPE_NAME(ResourceBundle::ResourceInfo, "struct ResourceBundle::ResourceInfo");

// Extension "bundle"; members mVersion, mName, mResourceInfo.
template <>
struct MetaClassBuilder<ResourceBundle> {
    static void Build(MetaClassDescription& description);
};

// Members mResNameSymbol, mStreamOffset, mStreamSize.
template <>
struct MetaClassBuilder<ResourceBundle::ResourceInfo> {
    static void Build(MetaClassDescription& description);
};
