/*
 * Saves a bundle in two stages, first into memory and then out to the target. SaveTo probes the
 * target, serializes the bundle into a memory stream, loads that image back and starts the copy.
 * WriteEntries takes each entry's bytes from a live object, from the bundle of the current save or
 * from the present data stream, and then records the entry's new offset and size. An entry that
 * fails stops the whole image, so no copy starts from a partial one.
 */
#include "GameEngine/content/ResourceBundle.h"

#include "GameEngine/content/ContentServices.h"
#include "GameEngine/content/ResourceBundleInternal.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"

// Saving: every entry is written into a memory image of the whole bundle,
// stored entries are pointed into it, and the copy to the file starts.

using ResourceBundleInternal::AsBinary;
using ResourceBundleInternal::EntryLabel;
using ResourceBundleInternal::Registry;

namespace {

// Size of the stack buffer in CopyBytesInto, so raising it raises the stack use of every entry
// copied as bytes.
constexpr uint32_t kCopyChunk = 16384;

// `size` bytes of `source` from `offset` appended to the stream's current section.
bool CopyBytesInto(MetaStream* stream, const Ptr<DataStream>& source, uint64_t offset, uint64_t size) {
    alignas(16) uint8_t buffer[kCopyChunk];
    DataStreamCursor cursor(source, offset);
    while (size) {
        // The minimum is taken in 64 bits and narrowed afterwards, so a large size is not cut.
        // 40000 bytes go as 16384, 16384 and 7232.
        const uint32_t chunk = uint32_t(std::min<uint64_t>(size, kCopyChunk));
        // Chunks already appended stay in the stream after a failure, so the caller has to give up
        // the image.
        if (!cursor.ReadExact(buffer, chunk) || !stream->WriteData(buffer, chunk))
            return false;
        size -= chunk;
    }
    return true;
}

} // namespace

// ---- Entries into the image ---------------------------------------------------------

bool ResourceBundle::WriteObject(MetaStream* stream, ResourceInfo& entry, void* object) {
    MetaStream_Binary* const binary = AsBinary(stream);
    if (!binary || !entry.mpType || !binary->BeginNestedStream())
        return false;
    const bool written = MetaSerializeFull(binary, object, entry.mpType) == eMetaOp_Succeed;
    // Closed even when the serialization failed, so that no nested section is left open on the
    // stream.
    const bool closed = binary->EndNestedStream();
    if (!written || !closed)
        return false;
    // Without a location the bytes are written, but the entry's handle, state and dirty flag stay
    // as they were.
    if (!mpLocation)
        return true;
    // A created entry keeps its handle and only loses the dirty mark. A replaced one is bound anew
    // to its address inside this bundle.
    if (entry.mState == eEntry_Created) {
        if (HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo())
            info->SetDirty(false);
    } else if (entry.mState == eEntry_Replaced && Registry()) {
        entry.mHandle.Clear();
        Registry()->GetHandle(entry.mHandle, EntryAddress(entry.mResNameSymbol), entry.mpType);
    }
    entry.mState = eEntry_Stored;
    return true;
}

bool ResourceBundle::WriteCarried(MetaStream* stream, ResourceInfo& entry) {
    CurrentSaveService* const saves = Service<CurrentSaveService>::Get();
    ResourceBundle* const save = saves ? saves->GetCurrentSave() : nullptr;
    const ResourceInfo* const source = save ? save->FindEntry(entry.mResNameSymbol) : nullptr;
    // An entry of zero size in the current save counts as not found, and the entry's own bytes are
    // tried next.
    if (source && source->mStreamSize && save->mpDataStream) {
        if (!CopyBytesInto(stream, save->mpDataStream, source->mStreamOffset, source->mStreamSize))
            return false;
        if (mpLocation && Registry()) {
            entry.mHandle.Clear();
            Registry()->GetHandle(entry.mHandle, EntryAddress(entry.mResNameSymbol), entry.mpType);
            // An object loaded from the old bytes is read again from the new ones.
            HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo();
            // A dirty object stays loaded, because its changes are not in the bytes just copied.
            if (info && info->IsLoaded() && !info->HasFlags(eHandleFlag_Dirty))
                info->Unload();
            entry.mState = eEntry_Stored;
        }
        return true;
    }
    // No current save to take it from: the entry keeps the bytes it has.
    if (entry.mStreamSize && mpDataStream)
        return CopyBytesInto(stream, mpDataStream, entry.mStreamOffset, entry.mStreamSize);
    // This still counts as success, so one entry without bytes does not stop the save.
    // WriteEntries then records a size of 0 for it.
    ConsolePrintf("Bundle \"%s\": carried entry \"%s\" has no bytes to keep\n", mName.c_str(), EntryLabel(entry));
    return true;
}

bool ResourceBundle::WriteEntries(MetaStream* stream) {
    for (ResourceInfo& entry : mResourceInfo) {
        const uint64_t start = stream->GetPos();
        bool written = true;
        if (entry.mState == eEntry_Carried) {
            written = WriteCarried(stream, entry);
        } else {
            if (entry.mState == eEntry_Replaced)
                MakeEntryHandle(entry);
            HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo();
            void* object = info ? info->GetObject() : nullptr;
            // Only replaced and created entries ask for their object here. A stored entry that is
            // not loaded falls through to the byte copy below.
            if (!object && info && (entry.mState == eEntry_Replaced || entry.mState == eEntry_Created))
                object = info->GetHandleObjectPointer();
            if (object)
                written = WriteObject(stream, entry, object);
            else if (entry.mStreamSize && mpDataStream)
                written = CopyBytesInto(stream, mpDataStream, entry.mStreamOffset, entry.mStreamSize);
        }
        const uint64_t end = stream->GetPos();
        // Offset and size are 32-bit fields. Testing the end is enough, since neither the start
        // nor the size can exceed it.
        if (!written || stream->HasError() || end > UINT32_MAX) {
            ConsolePrintf("Bundle \"%s\": entry \"%s\" could not be written\n", mName.c_str(), EntryLabel(entry));
            return false;
        }
        // Set only after the write, because the byte copy still reads from the old offset and
        // size. An entry written from 100 to 350 gets offset 100 and size 250.
        entry.mStreamOffset = uint32_t(start);
        entry.mStreamSize = uint32_t(end - start);
    }
    return true;
}

// ---- Saving -------------------------------------------------------------------------

bool ResourceBundle::SaveTo(const Ptr<ResourceConcreteLocation>& location, Symbol name) {
    if (!mpLocation || !location || name.IsEmpty())
        return false;
    WaitForPending();
    // A target that cannot be opened for writing (a bundle inside a bundle)
    // fails now rather than after every retry.
    Ptr<DataStream> probe;
    // A bundle location reports its entries as writable but opens them in plain read mode only, so
    // asking for read and write leaves the probe null there.
    if (location->GetResourceState(name) & kResourceStateWritable)
        location->OpenResource(probe, name, kResourceOpenRead | kResourceOpenWrite, 0);
    if (!probe) {
        ConsolePrintf("Bundle \"%s\": the target cannot be written\n", mName.c_str());
        return false;
    }
    probe = nullptr;
    MetaStream_Binary writer;
    if (!writer.OpenForWriteToMemory(location->GetAddress().CreateChild(name)))
        return false;
    const bool serialized =
        MetaSerializeFull(&writer, this, GetMetaClassDescription<ResourceBundle>()) == eMetaOp_Succeed &&
        !writer.HasError();
    Ptr<DataStream> image;
    // The stream is closed before the result is tested, so a failed serialization ends the writer
    // too.
    writer.CloseAndGetStream(image);
    if (!serialized || !image || !LoadData(image))
        return false;

    // The members hold the image and the target after this function returns. True means that the
    // copy was started, not that it is finished.
    mpSaveMemory = image;
    mpSaveLocation = location;
    mSaveName = name;
    mSaveAttempt = 0;
    StartCopy(0);
    return true;
}
