/*
 * Supplies the default meta operations for resources: load, save, copy, delete, and the
 * registration of embedded members when an object joins or leaves its record. Each takes its
 * request through the untyped user data pointer and answers with a meta operation result. Loading
 * and copying share one reader; saving serialises to memory first and replaces the stored bytes
 * only from a complete result. A copy reads its source into the request, then saves that object
 * through the type's save operation. Embedded members are registered with the object cache under
 * names derived from their owner, so that unregistering can derive them again.
 */
#include "GameEngine/handles/ResourceMetaOperations.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/handles/AsyncObjectSave.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/LoadStreamParams.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

namespace {

void ReportLocationFailure() { ConsoleSetStatus(1, "ResourceLocation"); }

// Reads a new object of the description's type from the stream. The object
// is stored in `out` whenever one was made; true when it was read.
bool ReadObject(const Ptr<DataStream>& stream, MetaClassDescription* description, const LoadStreamParams* params,
                void*& out) {
    // Stored before anything can fail, so after a false return the caller may hold a half-read
    // object and has to dispose of it.
    out = description->New();
    if (!out)
        return false;
    // Null params and params without a cipher both give a plain stream.
    MetaStream_Binary meta = params && params->GetCipher() ? MetaStream_Binary(params->GetCipher())
                                                             : MetaStream_Binary();
    if (!meta.Open(stream, MetaStream::eMetaStream_Read))
        return false;
    const int32_t result = MetaSerializeFull(&meta, out, description);
    // Reading rejects only an outright failure, while WriteObjectToMemory insists on success. The
    // error state is taken before the stream is closed.
    const bool read = result != eMetaOp_Fail && !meta.HasError();
    meta.Close();
    return read;
}

} // namespace

// Serialises the whole object into a memory stream, or returns null, so a caller can finish every
// step that may fail before it touches the stored resource.
Ptr<DataStream> WriteObjectToMemory(void* object, MetaClassDescription* description, Symbol name) {
    Ptr<DataStream> bytes = DataStreamMemory::Create(name);
    if (!bytes)
        return nullptr;
    MetaStream_Binary meta;
    if (!meta.Open(bytes, MetaStream::eMetaStream_Write))
        return nullptr;
    const int32_t result = MetaSerializeFull(&meta, object, description);
    const bool failed = result != eMetaOp_Succeed || meta.HasError();
    const uint64_t total = meta.Close();
    // The byte count from Close must equal the stream's size: 120 bytes reported with 100 in the
    // stream counts as a failed write. An empty result is refused too.
    if (failed || total == 0 || total != bytes->GetSize())
        return nullptr;
    return bytes;
}

// ---- Load and save ---------------------------------------------------------------

std::optional<int32_t> AnswerLocationQuery(ResourceLoadRequest& request) {
    // A location chosen by the caller is kept; the search by name runs only when there is none.
    if (!request.mpLocation)
        FindResourceLocation(request.mpLocation, request.mName);
    switch (request.mMode) {
    case ResourceLoadRequest::eMode_FindLocation:
        return request.mpLocation ? eMetaOp_Succeed : eMetaOp_Fail;
    case ResourceLoadRequest::eMode_Locate:
        // Not finding the resource is still a successful query here: the answer is in mbFound,
        // whereas the mode above reports a missing location as a failure.
        request.mbFound = request.mpLocation && request.mpLocation->HasResource(request.mName);
        return eMetaOp_Succeed;
    default:
        // No value means the request is a real load and the caller has to go on.
        return std::nullopt;
    }
}

int32_t LoadObjectDefault(void*, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    ResourceLoadRequest* const request = static_cast<ResourceLoadRequest*>(userData);
    if (!request)
        return eMetaOp_Fail;
    // This tests whether there is an answer, not what it says: a location query that found nothing
    // holds eMetaOp_Fail and must return here instead of falling through to the load.
    if (const std::optional<int32_t> answer = AnswerLocationQuery(*request))
        return *answer;
    if (!description || !request->mpLocation) {
        ReportLocationFailure();
        return eMetaOp_Fail;
    }
    request->mpLocation->OpenResource(request->mpStream, request->mName, kResourceOpenRead, 0);
    if (!request->mpStream) {
        ReportLocationFailure();
        return eMetaOp_Fail;
    }
    void* object = nullptr;
    const bool read = ReadObject(request->mpStream, description, request->mpStreamParams.Get(), object);
    if (!read) {
        // The request receives the object only on success, so a partly read one has no other owner
        // and is deleted here.
        if (object)
            description->Delete(object);
        ReportLocationFailure();
        return eMetaOp_Fail;
    }
    request->mpObject = object;
    // The size is that of the stored stream, not of the object in memory.
    request->mSize = request->mpStream->GetSize();
    return eMetaOp_Succeed;
}

int32_t SaveObjectDefault(void* object, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    ResourceSaveRequest* const request = static_cast<ResourceSaveRequest*>(userData);
    if (!object || !description || !request || !request->mpLocation || request->mName.IsEmpty())
        return eMetaOp_Fail;
    ResourceConcreteLocation* const location = request->mpLocation.Get();
    // A type that reads its files by a load of its own (a sound) has no
    // stored form a meta stream could write: the file stays as it is.
    if (const MetaOperation load = description->GetOperation(eMetaOpLoadObject); load && load != &LoadObjectDefault) {
        String name;
        location->GetResourceName(name, request->mName);
        ConsolePrintf("\"%s\" (%s) has no stored form to write, so it cannot be saved\n",
                      (name.empty() ? SymbolTexts::Describe(request->mName) : name).c_str(),
                      description->mpTypeInfoName);
        return eMetaOp_Fail;
    }
    // A resource that does not exist yet has to be created before it can pass this check, which is
    // why SaveResourceCopy makes an empty one first.
    if (!(location->GetResourceState(request->mName) & kResourceStateWritable))
        return eMetaOp_Fail;

    // Up to this point and through the serialisation nothing has been written, so a failure leaves
    // the stored resource as it was.
    const Ptr<DataStream> bytes = WriteObjectToMemory(object, description, request->mName);
    if (!bytes)
        return eMetaOp_Fail;
    return ReplaceResourceBytes(location, request->mName, bytes.Get()) ? eMetaOp_Succeed : eMetaOp_Fail;
}

bool ReadResourceObject(ResourceConcreteLocation* location, Symbol name, MetaClassDescription* description,
                        void*& out) {
    // Cleared first so that an early return cannot leave a stale pointer. After a failed read it
    // may still be set, as ReadObject describes.
    out = nullptr;
    if (!location || !description)
        return false;
    Ptr<DataStream> source;
    location->OpenResource(source, name, kResourceOpenRead, 0);
    return source && ReadObject(source, description, nullptr, out);
}

// ---- Copy and delete ---------------------------------------------------------------

bool ReadResourceCopySource(ResourceCopyRequest* request, MetaClassDescription* description) {
    if (!request || !description || !request->mpSourceLocation || !request->mpDestName)
        return false;
    // A refused destination name ends the copy before the source is opened, so no object has been
    // made yet.
    if (!IsSafeResourceFileName(*request->mpDestName)) {
        ReportLocationFailure();
        return false;
    }
    // The source must be read before anything is created at the destination.
    return ReadResourceObject(request->mpSourceLocation.Get(), request->mSourceName, description,
                              request->mpNewObject);
}

// Second half of a copy: expects the object that ReadResourceCopySource left in the request. The
// object stays in the request whether the save succeeds or fails; nothing here deletes it.
int32_t SaveResourceCopy(ResourceCopyRequest* request, MetaClassDescription* description) {
    if (!request || !description || !request->mpNewObject || !request->mpDestName)
        return eMetaOp_Fail;
    const String& destName = *request->mpDestName;
    // The operation receives a mutable pointer, so it gets its own copy and the request's name
    // cannot change under the code below. The result is ignored because a type need not handle the
    // renaming.
    String nameText = destName;
    PerformMetaOperation(request->mpNewObject, description, nullptr, eMetaOpSetObjectName,
                         MetaOperationNotHandled, &nameText);

    ResourceConcreteLocation* const dest = request->mpDestLocation.Get();
    if (!dest)
        return eMetaOp_Fail;
    const Symbol destSymbol(destName);
    // A new name is made empty first so that the save may write it, and goes
    // again when the save fails. An existing one is replaced whole by the
    // save, never truncated; its loaded object no longer matches.
    const bool existed = dest->HasResource(destSymbol);
    if (existed) {
        UnloadResourceHandle(destSymbol);
    } else {
        // The stream is scoped to this block so that its reference is dropped before the save
        // replaces the bytes.
        Ptr<DataStream> created;
        dest->Create(created, destName, kResourceOpenWrite);
        if (!created)
            return eMetaOp_Fail;
    }

    ResourceSaveRequest save;
    save.mName = destSymbol;
    save.mpLocation = request->mpDestLocation;
    // The type's own save operation runs if it has one; SaveObjectDefault is the fallback.
    if (PerformMetaOperation(request->mpNewObject, description, nullptr, eMetaOpSaveObject, SaveObjectDefault,
                             &save) == eMetaOp_Succeed)
        return eMetaOp_Succeed;
    // Only a name created above is removed. Deleting one that existed before would lose the
    // earlier resource because of a failed copy.
    if (!existed)
        dest->Delete(destSymbol);
    return eMetaOp_Fail;
}

int32_t CopyResourceThroughStreams(void*, MetaClassDescription* description, MetaMemberDescription*,
                                   void* userData) {
    ResourceCopyRequest* const request = static_cast<ResourceCopyRequest*>(userData);
    // Stopping here on a failed read keeps the destination untouched.
    if (!ReadResourceCopySource(request, description))
        return eMetaOp_Fail;
    return SaveResourceCopy(request, description);
}

int32_t DeleteFromLocationDefault(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // Deletion shares the save's request type but reads only its name and location.
    ResourceSaveRequest* const request = static_cast<ResourceSaveRequest*>(userData);
    if (!request || !request->mpLocation)
        return eMetaOp_Fail;
    return request->mpLocation->Delete(request->mName) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Embedded resources --------------------------------------------------------------

bool IsEmbeddedResourceMember(const MetaMemberDescription* member) {
    // Both the member and its type must be serialised; the embedded flag alone is not enough.
    return member && (member->mFlags & kMemberFlagEmbeddedResource) && !(member->mFlags & MemberFlag_NotSerialized) &&
           member->mpMemberDesc && !member->mpMemberDesc->HasFlags(MetaFlag_NotSerialized);
}

// An owner whose CRC prints as 42 and a member "mData" give "42:mData" Embedded Resource, the
// first part in quotes. A null member name leaves nothing after the colon. Changing this format
// changes the name of every embedded resource.
String MakeEmbeddedResourceText(Symbol owner, const char* memberName) {
    String text = "\"";
    text += String::FromUInt64(owner.GetCRC());
    text += ":";
    text += memberName ? memberName : "";
    text += "\" Embedded Resource";
    return text;
}

Symbol MakeEmbeddedResourceName(Symbol owner, const char* memberName) {
    return Symbol(MakeEmbeddedResourceText(owner, memberName));
}

namespace {

// Calls visit(name, member object, member) for every embedded member of the
// object attached to the record given as user data.
template <class Visit>
int32_t VisitEmbeddedMembers(void* object, MetaClassDescription* description, void* userData, Visit visit) {
    const HandleObjectInfo* const info = static_cast<const HandleObjectInfo*>(userData);
    if (!object || !description || !info)
        return eMetaOp_Fail;
    // Walks this type's own member list only; it does not descend into the members' types.
    for (MetaMemberDescription* member = description->mpFirstMember; member; member = member->mpNextMember) {
        if (IsEmbeddedResourceMember(member))
            visit(MakeEmbeddedResourceName(info->mObjectName, member->mpName),
                  static_cast<char*>(object) + member->mOffset, member);
    }
    return eMetaOp_Succeed;
}

} // namespace

int32_t RegisterEmbeddedResources(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                  void* userData) {
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    return VisitEmbeddedMembers(object, description, userData,
                                [cache](Symbol name, void* memberObject, MetaMemberDescription* member) {
                                    // Without a cache the walk registers nothing and still reports
                                    // success.
                                    if (cache)
                                        cache->RegisterRuntimeObject(name, memberObject, member->mpMemberDesc);
                                });
}

int32_t UnregisterEmbeddedResources(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                    void* userData) {
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    // The names are derived again from the owner's record, so its name must be the same as at
    // registration or the records will not be found.
    return VisitEmbeddedMembers(object, description, userData, [cache](Symbol name, void*, MetaMemberDescription*) {
        if (cache)
            cache->UnregisterRuntimeObject(name);
    });
}

// ---- Defaults ----------------------------------------------------------------------------

void InstallHandleMetaOperationDefaults() {
    SetDefaultMetaOperation(eMetaOpLoadObject, LoadObjectDefault);
    SetDefaultMetaOperation(eMetaOpSaveObject, SaveObjectDefault);
    SetDefaultMetaOperation(eMetaOpCopyResource, CopyResourceThroughStreams);
    SetDefaultMetaOperation(eMetaOpDeleteFromLocation, DeleteFromLocationDefault);
    // These two belong together: what attaching registers, detaching has to undo, so a type that
    // overrides one must keep to the names the other uses.
    SetDefaultMetaOperation(eMetaOpAttachToHandle, RegisterEmbeddedResources);
    SetDefaultMetaOperation(eMetaOpDetachFromHandle, UnregisterEmbeddedResources);
}
