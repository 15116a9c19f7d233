/*
 * Keeps lists of the resources a game exchanges with a web service, and runs the bulk requests
 * that upload and download them. An upload is written to a temporary file, listed as an outgoing
 * info and packed with others into one request body; its completion tells the callbacks and
 * removes info and file. A download lists an info for each document stored, and the read methods
 * later convert its file into an object, text, property set or stream. Requests complete through
 * static callbacks that own the Request, so the lists are guarded by one lock, infos are reference
 * counted, and a counter of running requests tells Shutdown when the manager can go.
 */
#include "GameEngine/net/NetworkResourceManager.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamJSON.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/HttpRequest.h"
#include "GameEngine/net/NetworkDocumentCollection.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include "Platform/win32/Win32.h"

#include <algorithm>
#include <map>

namespace {

// Shutdown takes the pointer out before it waits, so Get answers null from then on, while running
// completions reach the manager through their Request.
std::atomic<NetworkResourceManager*> gpResourceManager{nullptr};

// Streams take at most this many bytes per call; a text read whole is held
// in one String.
constexpr size_t kResourceChunk = size_t(1) << 30;
constexpr uint64_t kMaxResourceText = uint64_t(1) << 31;

// The location holding the file of an address, and the file's name there.
Ptr<ResourceConcreteLocation> FindResourceHolder(const ResourceAddressString& text, Symbol& name) {
    // An address with neither type nor path names no file, so there is nothing to look up and
    // `name` is left alone.
    if (text.mType == eResourceAddress_None && text.mPath.empty())
        return nullptr;
    const ResourceAddress address = ResourceAddress::ConstructFromParsed(text);
    name = address.GetResourceName();
    return ResourceConcreteLocation::FindHolding(address);
}

void DeleteResourceFile(const ResourceAddressString& text) {
    Symbol name;
    if (const Ptr<ResourceConcreteLocation> holder = FindResourceHolder(text, name))
        holder->Delete(name);
}

// Fails for an empty or oversized stream and for a short read; `out` changes only when the whole
// text has arrived.
bool ReadResourceText(const Ptr<DataStream>& stream, String& out) {
    const uint64_t size = stream->GetSize();
    if (size == 0 || size > kMaxResourceText)
        return false;
    String text(size_t(size), '\0');
    DataStreamCursor cursor(stream);
    for (size_t done = 0; done < text.size();) {
        const size_t part = std::min(kResourceChunk, text.size() - done);
        if (!cursor.ReadExact(text.data() + done, uint32_t(part)))
            return false;
        done += part;
    }
    out = std::move(text);
    return true;
}

} // namespace

// Frees the info when a decrement brings the count to 0: a previous 1 with a delta of -1 does, a
// previous 2 does not. An info that was never referenced is not freed here; Remove deletes that
// one directly.
void PtrModifyRefCount(NetworkResourceInfo* info, int32_t delta) {
    const int32_t previous = info->ModifyRefCount(delta);
    if (delta < 0 && previous + delta == 0)
        delete info;
}

// mLock guards the lists, the sequences, the file names and the cached location, which have to
// change together. mInFlight is atomic because Shutdown polls it without the lock.
struct NetworkResourceManager::State {
    Win32::CriticalSection mLock{4000};
    // Index 1 outgoing, 0 incoming. Each listed info holds one reference.
    std::set<NetworkResourceInfo*> mLists[2];
    // The sequences in use per name; a name without listed infos is absent.
    std::map<String, std::set<int32_t>> mSequences[2];
    // The "OUT_" files of live outgoing infos: one of a name made while an
    // earlier one waits gets a file of its own.
    std::set<String> mOutgoingFiles;
    Ptr<ResourceConcreteLocation> mpTemp;
    std::atomic<int32_t> mInFlight{0};
};

// One request and what it carries, from its start to its completion.
struct NetworkResourceManager::Request {
    // Send sets this just before the request starts. The completion works through it, since the
    // global pointer may be null by then.
    NetworkResourceManager* mpManager = nullptr;
    NetworkDocumentCollection mDocuments;
    // The infos sent, by their document key.
    std::map<String, Ptr<NetworkResourceInfo>> mSent;
    // Called once when the request completes, after the callbacks of the single infos. It is not
    // called when Send or UploadPending answers false.
    NetworkRequestCallback mpCallback = nullptr;
    void* mpUserData = nullptr;
    // The direction of the infos a download lists.
    bool mbOutgoing = false;

    // The key that separates the documents comes with the answer's own headers, so body and
    // headers must be of the same response.
    String ReadAnswer(const HttpResponse& response) {
        return mDocuments.ParseResponse(response.mResult, WebHeaders::GetItemKey(response.mHeaders));
    }
};

NetworkResourceManager::NetworkResourceManager() : mpState(new State) {}

NetworkResourceManager::~NetworkResourceManager() {
    // The infos are copied out first because Remove takes the lock itself and erases from the very
    // sets being walked. Files of listed infos go too, incoming ones included.
    std::vector<NetworkResourceInfo*> listed;
    {
        Win32::ScopedLock lock(mpState->mLock);
        for (const std::set<NetworkResourceInfo*>& list : mpState->mLists)
            listed.insert(listed.end(), list.begin(), list.end());
    }
    for (NetworkResourceInfo* info : listed)
        Remove(info, true);
    delete mpState;
}

void NetworkResourceManager::Initialize() {
    if (!gpResourceManager.load())
        gpResourceManager.store(new NetworkResourceManager);
}

void NetworkResourceManager::Shutdown() {
    NetworkResourceManager* const manager = gpResourceManager.exchange(nullptr);
    if (!manager)
        return;
    uint32_t waited = 0;
    // A completion touches the manager until its last statement, so the manager may be freed only
    // once the counter has come down to 0. The wait is bounded so that a stuck request cannot hold
    // up the shutdown for good.
    for (; manager->GetRequestsInFlight() > 0 && waited < Http::kShutdownWaitMs; waited += Http::kShutdownPollMs)
        Win32::Sleep(Http::kShutdownPollMs);
    if (manager->GetRequestsInFlight() > 0) {
        // Its completions still need it; it is kept rather than freed under them.
        ConsolePrintf("NetworkResourceManager::Shutdown: %d request(s) still in flight after %u ms\n",
                      manager->GetRequestsInFlight(), waited);
        return;
    }
    delete manager;
}

NetworkResourceManager* NetworkResourceManager::Get() { return gpResourceManager.load(); }

int32_t NetworkResourceManager::GetRequestsInFlight() const { return mpState->mInFlight.load(); }

bool NetworkResourceManager::IsRequestableName(const String& name) {
    if (name.empty())
        return false;
    // Names are joined with commas into one header value, so a comma would split a name in two and
    // a control character could break the header line. The cast keeps bytes from 0x80 up, negative
    // where char is signed, from being taken for control characters.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == ',' || (unsigned char)c < 0x20 || c == 0x7f; });
}

Ptr<ResourceConcreteLocation> NetworkResourceManager::GetTempLocation() {
    Win32::ScopedLock lock(mpState->mLock);
    // Looked up until found: a location mounted later still counts.
    if (!mpState->mpTemp)
        mpState->mpTemp = ResourceConcreteLocation::Find(Symbol(NetworkDocumentCollection::kTempFolder));
    return mpState->mpTemp;
}

bool NetworkResourceManager::HasResource(const String& name, bool outgoing) {
    Win32::ScopedLock lock(mpState->mLock);
    // TakeOffList erases a name's entry along with its last sequence, so the presence of the key
    // is answer enough.
    return mpState->mSequences[outgoing].count(name) != 0;
}

NetworkResourceInfo* NetworkResourceManager::CreateInfo(const String& name, bool outgoing,
                                                        NetworkResourceCallback callback, void* userData) {
    const Ptr<ResourceConcreteLocation> temp = GetTempLocation();
    if (!temp)
        return nullptr;
    // An outgoing name becomes a file name and a document key.
    if (outgoing && !NetworkDocumentCollection::IsStorableDocumentName(name))
        return nullptr;
    // The info is neither listed nor referenced yet. The caller passes it on to Add, or to Remove,
    // which deletes it as long as nobody holds it.
    NetworkResourceInfo* const info = new NetworkResourceInfo;
    info->mName = name;
    info->mpCallback = callback;
    info->mpUserData = userData;
    if (outgoing) {
        info->mFlags = NetworkResourceInfo::kOutgoingFlag;
        Win32::ScopedLock lock(mpState->mLock);
        const String first = String(kOutgoingPrefix) + name;
        String file = first;
        // Both tests are needed: the set knows names reserved by infos whose file is not written
        // yet, the location knows files that no live info owns. With "OUT_save" taken, the next
        // tries are "OUT_save-1" and "OUT_save-2". Search and reservation share one lock, so two
        // threads cannot settle on the same file.
        for (int32_t copy = 1; mpState->mOutgoingFiles.count(file) || temp->HasResource(Symbol(file)); ++copy)
            file = first + "-" + String::FromInt(copy);
        mpState->mOutgoingFiles.insert(file);
        info->mAddress = temp->GetAddress().CreateChildString(file);
    }
    return info;
}

// Adding a listed info again changes nothing, neither its sequence nor its count. The reference
// taken at the end belongs to the list, and Remove gives it back.
void NetworkResourceManager::Add(NetworkResourceInfo* info) {
    Win32::ScopedLock lock(mpState->mLock);
    const bool outgoing = info->IsOutgoing();
    if (!mpState->mLists[outgoing].insert(info).second)
        return;
    // The lowest sequence no listed info of the name holds.
    std::set<int32_t>& used = mpState->mSequences[outgoing][info->mName];
    // Gaps are filled first: with 0 and 2 in use the new info gets 1. Infos already listed keep
    // their numbers when another one leaves.
    int32_t sequence = 0;
    while (used.count(sequence))
        ++sequence;
    used.insert(sequence);
    info->mSequence = sequence;
    info->ModifyRefCount(1);
}

// The Ptr is made while the lock is held, so no other thread can drop the list's reference before
// the caller has its own. The scan is linear because the set is ordered by pointer and not by
// name.
Ptr<NetworkResourceInfo> NetworkResourceManager::Find(const String& name, int32_t sequence, bool outgoing) {
    Win32::ScopedLock lock(mpState->mLock);
    for (NetworkResourceInfo* info : mpState->mLists[outgoing]) {
        if (info->mSequence == sequence && info->mName == name)
            return Ptr<NetworkResourceInfo>(info);
    }
    return nullptr;
}

// The caller must hold mLock, as list and sequences change together. The list's reference is not
// dropped here: Remove releases it, and after Unlist it is still outstanding.
bool NetworkResourceManager::TakeOffList(NetworkResourceInfo* info) {
    const bool outgoing = info->IsOutgoing();
    if (mpState->mLists[outgoing].erase(info) == 0)
        return false;
    auto& sequences = mpState->mSequences[outgoing];
    const auto found = sequences.find(info->mName);
    if (found != sequences.end()) {
        found->second.erase(info->mSequence);
        if (found->second.empty())
            sequences.erase(found);
    }
    return true;
}

// Handles listed infos and those that never got that far. A listed one loses the list's reference
// and lives on while others hold it; an unlisted one without references, such as WriteOutgoing's
// after a failed write, is deleted outright.
void NetworkResourceManager::Remove(NetworkResourceInfo* info, bool deleteFile) {
    bool listed = false;
    {
        Win32::ScopedLock lock(mpState->mLock);
        const bool outgoing = info->IsOutgoing();
        listed = TakeOffList(info);
        // Removed already by another thread: its holders free it, and its
        // file may be a newer resource's by now.
        if (!listed && info->mRefCount.load() != 0)
            return;
        if (outgoing)
            mpState->mOutgoingFiles.erase(info->mAddress.GetResourceName());
    }
    // The file goes before the reference does, because the info, and the address in it, may be
    // gone after the next step.
    if (deleteFile)
        DeleteResourceFile(info->mAddress);
    if (listed)
        PtrModifyRefCount(info, -1);
    else
        delete info;
}

// Takes the info off its list but leaves its file and the reserved file name alone. On true the
// list's reference passes to the caller.
bool NetworkResourceManager::Unlist(NetworkResourceInfo* info) {
    Win32::ScopedLock lock(mpState->mLock);
    return TakeOffList(info);
}

bool NetworkResourceManager::GetAddress(const String& name, ResourceAddressString& out) {
    // Sequence 0 is the one a download gives its info, after removing the previous holder of that
    // number.
    const Ptr<NetworkResourceInfo> info = Find(name, 0, false);
    if (!info)
        return false;
    out = info->mAddress;
    return true;
}

// The caller must hold mLock. A lone "save" with sequence 0 goes as "save"; two go as "save:0" and
// "save:1", and if the first then leaves, the other remains "save:1". The key can thus change as
// infos come and go, which is why a Request stores the one it sent and its completion does not
// work it out again.
String NetworkResourceManager::KeyOf(const NetworkResourceInfo& info) const {
    const auto& sequences = mpState->mSequences[1];
    const auto found = sequences.find(info.mName);
    const bool alone = found == sequences.end() || found->second.size() <= 1;
    if (alone && info.mSequence == 0)
        return info.mName;
    return info.mName + ":" + String::FromInt(info.mSequence);
}

// ---- Reading downloads ------------------------------------------------------------------

namespace {

// Opens the incoming resource of the name (sequence 0) and converts it; on
// success with `remove`, the resource and its file go.
template <class Convert>
bool ReadIncoming(NetworkResourceManager& manager, const String& name, bool remove, Convert&& convert) {
    // This reference keeps the info alive while its file is read, even if another thread removes
    // it from the list meanwhile.
    const Ptr<NetworkResourceInfo> info = manager.Find(name, 0, false);
    if (!info)
        return false;
    Symbol file;
    const Ptr<ResourceConcreteLocation> holder = FindResourceHolder(info->mAddress, file);
    if (!holder)
        return false;
    Ptr<DataStream> stream;
    holder->OpenResource(stream, file, kResourceOpenRead, 0);
    // A failed conversion leaves resource and file in place even when `remove` is set, so the
    // caller can try again.
    if (!stream || !convert(stream))
        return false;
    // The file is closed before it goes.
    stream = nullptr;
    if (remove)
        manager.Remove(info.Get(), true);
    return true;
}

} // namespace

// Reads straight into the object behind the handle, without a copy in between. That is why a
// failure part way has to unload it.
bool NetworkResourceManager::LoadIntoObject(HandleBase& handle, const String& name, bool remove) {
    if (handle.IsEmpty())
        return false;
    return ReadIncoming(*this, name, remove, [&](const Ptr<DataStream>& stream) {
        void* const object = handle.GetHandleObjectPointer();
        MetaClassDescription* const description = handle.GetTypeDescription();
        if (!object || !description)
            return false;
        MetaStream_JSON json;
        if (!json.Open(stream, MetaStream::eMetaStream_Read))
            return false;
        const int32_t result = MetaSerializeFull(&json, object, description);
        const bool error = json.HasError();
        json.Close();
        if (!error && result == eMetaOp_Succeed)
            return true;
        // Half a document may have gone into it: the stored object comes back
        // on the next load.
        if (HandleObjectInfo* const record = handle.GetHandleObjectInfo())
            record->Unload();
        return false;
    });
}

bool NetworkResourceManager::ReadText(String& out, const String& name, bool remove) {
    return ReadIncoming(*this, name, remove, [&](const Ptr<DataStream>& stream) {
        String text;
        if (!ReadResourceText(stream, text))
            return false;
        // Only line breaks at the end go: "abc\r\n" becomes "abc", while breaks inside stay. A
        // text of nothing but line breaks becomes empty and still counts as read.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        out = std::move(text);
        return true;
    });
}

bool NetworkResourceManager::LoadIntoPropertySet(PropertySet& set, const String& name, bool remove) {
    return ReadIncoming(*this, name, remove,
                        [&](const Ptr<DataStream>& stream) { return stream->GetSize() != 0 && set.LoadFromJSON(stream); });
}

bool NetworkResourceManager::CopyToStream(DataStream& target, const String& name, bool remove) {
    return ReadIncoming(*this, name, remove, [&](const Ptr<DataStream>& stream) {
        const uint64_t size = stream->GetSize();
        // CopyStream takes a counted pointer. The caller must hold a reference of its own, or the
        // target would go along with this one.
        const Ptr<DataStream> destination(&target);
        return size != 0 && stream->CopyStream(destination, 0, 0, size) == size;
    });
}

// ---- Uploads ----------------------------------------------------------------------------

bool NetworkResourceManager::Send(Request* request, bool post, const String& includeOnly) {
    // Takes over the request whatever happens: it is deleted here when no URL can be built,
    // otherwise by its completion. True means only that the request has started; its outcome
    // arrives through the callbacks.
    String url;
    if (!WebHeaders::BuildServiceURL(eWebService_BulkResource, url)) {
        // Nothing went: what it carried waits for another request.
        for (auto& [key, info] : request->mSent)
            info->mFlags.fetch_and(~NetworkResourceInfo::kSendingFlag);
        delete request;
        return false;
    }
    HttpHeaderMap headers;
    if (!includeOnly.empty())
        headers[String(kIncludeOnlyHeader)] = includeOnly;
    WebHeaders::AddStandardHeaders(headers);
    // The body is closed here, after the callers have added their documents. A download sends
    // none.
    const String body = post ? request->mDocuments.CloseBody() : String();
    request->mpManager = this;
    // Counted before the start, because the completion may run on another thread before Start
    // returns and would otherwise count down first. From Start on the request belongs to that
    // completion and must not be touched here.
    mpState->mInFlight.fetch_add(1);
    HttpRequest::Start(new HttpRequest(url, String(), post ? &OnUploadComplete : &OnDownloadComplete, request,
                                       post ? HttpMethod::ePost : HttpMethod::eGet, body, kTimeoutSeconds,
                                       &headers));
    return true;
}

// The info is listed first, so it waits for UploadPending when sending is skipped or its file
// cannot be added. False therefore does not mean that the info is gone.
bool NetworkResourceManager::Upload(NetworkResourceInfo* info, bool skipSend) {
    Add(info);
    Request* const request = new Request;
    {
        Win32::ScopedLock lock(mpState->mLock);
        // An UploadPending on another thread may have picked the info up since Add listed it. Test
        // and flag sit under one lock, so that only one request carries it.
        if (skipSend || info->IsBeingSent()) {
            delete request;
            return true;
        }
        const String key = KeyOf(*info);
        // A file that cannot be sent stays listed for a later UploadPending.
        if (!request->mDocuments.AddDocumentFromResource(key, ResourceAddress::ConstructFromParsed(info->mAddress))) {
            delete request;
            return false;
        }
        info->mFlags.fetch_or(NetworkResourceInfo::kSendingFlag);
        // The map takes a reference, so the info outlives its removal from the list until the
        // request is deleted.
        request->mSent.emplace(key, info);
    }
    return Send(request, true, String());
}

namespace {

// A new outgoing info with its "OUT_" file written; null, with nothing left
// behind, when the file cannot be made.
template <class Write>
NetworkResourceInfo* WriteOutgoing(NetworkResourceManager& manager, const String& name,
                                   NetworkResourceCallback callback, void* userData, Write&& write) {
    NetworkResourceInfo* const info = manager.CreateInfo(name, true, callback, userData);
    if (!info)
        return nullptr;
    const Ptr<ResourceConcreteLocation> temp = manager.GetTempLocation();
    const String file = info->mAddress.GetResourceName();
    Ptr<DataStream> stream;
    temp->Create(stream, file, kResourceOpenWrite);
    const bool written = stream && write(stream);
    // The stream is released first, so that the file is closed before it is deleted below or read
    // back for sending.
    stream = nullptr;
    if (!written) {
        // The file is deleted while its name is still reserved; Remove frees the name afterwards,
        // so no newer info can have claimed the file in between.
        temp->Delete(Symbol(file));
        manager.Remove(info, false);
        return nullptr;
    }
    return info;
}

} // namespace

// Writes the object as JSON into a new outgoing file, which Upload reads back into the request
// body. After a failed write nothing stays behind, whereas a failure in Upload leaves the info
// listed.
bool NetworkResourceManager::UploadObject(HandleBase& handle, const String& name, bool skipSend,
                                          NetworkResourceCallback callback, void* userData) {
    if (handle.IsEmpty())
        return false;
    void* const object = handle.GetHandleObjectPointer();
    MetaClassDescription* const description = handle.GetTypeDescription();
    if (!object || !description)
        return false;
    NetworkResourceInfo* const info =
        WriteOutgoing(*this, name, callback, userData, [&](const Ptr<DataStream>& stream) {
            MetaStream_JSON json;
            const bool written = json.Open(stream, MetaStream::eMetaStream_Write) &&
                                 MetaSerializeFull(&json, object, description) == eMetaOp_Succeed;
            // Close is called first in the expression so that it runs even after a failed write,
            // and HasError then also covers what went wrong while closing.
            return json.Close() > 0 && written && !json.HasError();
        });
    return info && Upload(info, skipSend);
}

bool NetworkResourceManager::UploadStream(DataStream& source, const String& name, bool skipSend,
                                          NetworkResourceCallback callback, void* userData) {
    const uint64_t size = source.GetSize();
    // An empty text is not a JSON value, so such a document could never be added to a request.
    if (size == 0)
        return false;
    NetworkResourceInfo* const info =
        WriteOutgoing(*this, name, callback, userData, [&](const Ptr<DataStream>& stream) {
            const Ptr<DataStream> from(&source);
            return from->CopyStream(stream, 0, 0, size) == size;
        });
    return info && Upload(info, skipSend);
}

bool NetworkResourceManager::UploadResource(const ResourceAddressString& address, const String& name, bool skipSend,
                                            NetworkResourceCallback callback, void* userData) {
    NetworkResourceInfo* const info = CreateInfo(name, true, callback, userData);
    if (!info)
        return false;
    {
        Win32::ScopedLock lock(mpState->mLock);
        // CreateInfo reserved an "OUT_" file name that this info will not use. It must be released
        // before mAddress is overwritten, because only the address still tells which name it was.
        mpState->mOutgoingFiles.erase(info->mAddress.GetResourceName());
    }
    // The info takes over the resource at the given address: once the upload has completed, sent
    // or failed, Remove deletes that resource as it does an "OUT_" file.
    info->mAddress = address;
    return Upload(info, skipSend);
}

bool NetworkResourceManager::UploadPending(NetworkRequestCallback callback, void* userData) {
    Request* const request = new Request;
    request->mpCallback = callback;
    request->mpUserData = userData;
    {
        Win32::ScopedLock lock(mpState->mLock);
        // The list is ordered by address; the body goes by name and sequence,
        // the same from run to run.
        std::vector<NetworkResourceInfo*> waiting;
        for (NetworkResourceInfo* info : mpState->mLists[1])
            if (!info->IsBeingSent())
                waiting.push_back(info);
        // The sequence settles the order among infos of one name, and the lock keeps both keys
        // steady while sorting.
        std::sort(waiting.begin(), waiting.end(), [](const NetworkResourceInfo* a, const NetworkResourceInfo* b) {
            return a->mName != b->mName ? a->mName < b->mName : a->mSequence < b->mSequence;
        });
        for (NetworkResourceInfo* info : waiting) {
            const String key = KeyOf(*info);
            // An info whose file cannot be read or is not JSON is passed over without the sending
            // flag, so it stays listed for the next call and does not hold back the others.
            if (!request->mDocuments.AddDocumentFromResource(key,
                                                             ResourceAddress::ConstructFromParsed(info->mAddress)))
                continue;
            info->mFlags.fetch_or(NetworkResourceInfo::kSendingFlag);
            request->mSent.emplace(key, info);
        }
    }
    // With nothing to send there is no request, and the callback is not called; false tells the
    // caller so.
    if (request->mSent.empty()) {
        delete request;
        return false;
    }
    return Send(request, true, String());
}

// Runs once per upload, in a fixed order: the callback of each info, the callback of the request,
// removal, then the counter. The infos handed out are held by mSent, so their plain pointers are
// good only during the callbacks unless the receiver takes a reference.
void NetworkResourceManager::OnUploadComplete(HttpRequest* http, void* data) {
    Request* const request = static_cast<Request*>(data);
    NetworkResourceManager* const manager = request->mpManager;
    const HttpResponse& response = http->GetResponse();
    const String parsed = request->ReadAnswer(response);
    std::vector<NetworkResourceInfo*> infos;
    for (auto& [key, info] : request->mSent) {
        info->mFlags.fetch_and(~NetworkResourceInfo::kSendingFlag);
        infos.push_back(info.Get());
        // A failed transfer is told as itself, not as the empty answer it left.
        String error = !response.mError.empty() ? response.mError : parsed;
        // The first cause wins: the transfer's error, then the parse error, then the document's
        // status in the manifest. A document the manifest does not mention keeps an empty error
        // and counts as delivered.
        if (error.empty()) {
            const NetworkDocument* const document = request->mDocuments.FindDocument(key);
            if (document && document->IsFailed())
                error = document->mError;
        }
        if (info->mpCallback)
            info->mpCallback(info.Get(), error, info->mpUserData);
    }
    // The request's callback hears of the transfer error alone; parse errors and single statuses
    // reach the callbacks of the infos.
    if (request->mpCallback)
        request->mpCallback(infos, response.mError, request->mpUserData);
    // Not retried: sent or failed, each goes with its file.
    for (auto& [key, info] : request->mSent)
        manager->Remove(info.Get(), true);
    delete request;
    // This comes last because Shutdown may delete the manager as soon as the counter reads 0.
    // Before it, deleting the request has dropped the references it held on the infos.
    manager->mpState->mInFlight.fetch_sub(1);
}

// ---- Downloads --------------------------------------------------------------------------

bool NetworkResourceManager::DownloadDocuments(const std::set<String>& names, bool outgoing,
                                               NetworkRequestCallback callback, void* userData) {
    String joined;
    // The set yields each name once and in order, so "b" and "a" are asked for as "a,b". The names
    // are checked before a Request exists, so a refusal has nothing to free. An empty set passes
    // and sends no include-only header.
    for (const String& name : names) {
        if (!IsRequestableName(name))
            return false;
        if (!joined.empty())
            joined.append(",");
        joined.append(name);
    }
    Request* const request = new Request;
    request->mpCallback = callback;
    request->mpUserData = userData;
    request->mbOutgoing = outgoing;
    return Send(request, false, joined);
}

void NetworkResourceManager::OnDownloadComplete(HttpRequest* http, void* data) {
    Request* const request = static_cast<Request*>(data);
    NetworkResourceManager* const manager = request->mpManager;
    const HttpResponse& response = http->GetResponse();
    // Documents stored before a parse failure stay in the collection and are still listed below.
    request->ReadAnswer(response);
    std::vector<Ptr<NetworkResourceInfo>> listed;
    // The old info is removed before the new one is added, so that the new one can take sequence
    // 0, the number the read methods ask for.
    for (const NetworkDocument* document : request->mDocuments.GetDocuments()) {
        // The newer document wrote the same file: the old info goes without it.
        if (const Ptr<NetworkResourceInfo> old = manager->Find(document->mName, 0, request->mbOutgoing))
            manager->Remove(old.Get(), false);
        NetworkResourceInfo* const info = manager->CreateInfo(document->mName, request->mbOutgoing, nullptr, nullptr);
        if (!info)
            continue;
        info->mAddress = document->mAddress;
        manager->Add(info);
        // A reference is held until the end, so the plain pointers given to the callback stay
        // valid even if the callback removes an info from the list.
        listed.emplace_back(info);
    }
    if (request->mpCallback) {
        std::vector<NetworkResourceInfo*> infos;
        for (const Ptr<NetworkResourceInfo>& info : listed)
            infos.push_back(info.Get());
        request->mpCallback(infos, response.mError, request->mpUserData);
    }
    // Destroying the collection leaves the received files in place, so the infos just listed can
    // still be read. The counter again goes down last, after the final use of the manager.
    delete request;
    manager->mpState->mInFlight.fetch_sub(1);
}
