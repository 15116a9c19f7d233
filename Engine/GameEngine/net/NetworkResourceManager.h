#pragma once

// Named resources that travel through the web service's "bulkresource"
// service: outgoing ones waiting to be uploaded (objects written as JSON,
// script data, event-log files) and incoming documents downloaded for
// scripts to read. Each resource's data lies in a file: "<Temp>/OUT_<name>"
// for outgoing data made here, the caller's own file for an upload of an
// existing one, the "IN_<name>" file of a received document.
//
// One global manager. Its lock guards both lists and their name counts; the
// completions of uploads and downloads run on "HTTP" pool workers. Find
// hands out a counted reference, so an info that another thread removes
// stays valid for the holder. Failures answer false or null; no message.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

class DataStream;
class HandleBase;
class HttpRequest;
class NetworkResourceInfo;
class PropertySet;
class ResourceConcreteLocation;

// An upload of one resource has completed: the error text is empty on
// success. Runs on the worker that completes the request.
using NetworkResourceCallback = void (*)(NetworkResourceInfo* info, const String& error, void* userData);
// A whole request has completed, with the infos it concerned and the
// transport's error text (empty when the transfer itself succeeded).
using NetworkRequestCallback = void (*)(const std::vector<NetworkResourceInfo*>& infos, const String& error,
                                        void* userData);

class NetworkResourceInfo {
public:
    static constexpr uint32_t kOutgoingFlag = 1;
    static constexpr uint32_t kSendingFlag = 4;

    String mName;
    ResourceAddressString mAddress;
    NetworkResourceCallback mpCallback = nullptr;
    void* mpUserData = nullptr;
    std::atomic<uint32_t> mFlags{0};
    // Among the listed resources of this name and direction; 0 for the first.
    int32_t mSequence = 0;

    bool IsOutgoing() const { return (mFlags.load() & kOutgoingFlag) != 0; }
    bool IsBeingSent() const { return (mFlags.load() & kSendingFlag) != 0; }

    int32_t ModifyRefCount(int32_t delta) { return mRefCount.fetch_add(delta, std::memory_order_acq_rel); }

private:
    friend class NetworkResourceManager;
    friend void PtrModifyRefCount(NetworkResourceInfo* info, int32_t delta);
    NetworkResourceInfo() = default;
    ~NetworkResourceInfo() = default;
    // The lists hold one reference, each Find caller another.
    std::atomic<int32_t> mRefCount{0};
};

void PtrModifyRefCount(NetworkResourceInfo* info, int32_t delta);

class NetworkResourceManager {
public:
    // The service it talks to (WebHeaders::GetServiceName of eWebService_BulkResource).
    static constexpr const char* kBulkResourceService = "bulkresource";
    static constexpr const char* kOutgoingPrefix = "OUT_";
    static constexpr const char* kIncludeOnlyHeader = "X-QBN-includeOnly";
    static constexpr int32_t kTimeoutSeconds = 600;
    // What a download asked for names that cannot go into the header.
    static constexpr const char* kInvalidNameError = "Invalid Name";
    // Whether a name can be one of the names a download asks for.
    static bool IsRequestableName(const String& name);

    static void Initialize();
    // Removes every listed info with its file, after waiting for the
    // requests in flight.
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static NetworkResourceManager* Get();

    // The "<Temp>/" location, looked up once; null when there is none.
    Ptr<ResourceConcreteLocation> GetTempLocation();

    bool HasResource(const String& name, bool outgoing);
    // Not listed yet; null when there is no "<Temp>/".
    NetworkResourceInfo* CreateInfo(const String& name, bool outgoing, NetworkResourceCallback callback,
                                    void* userData);
    void Add(NetworkResourceInfo* info);
    Ptr<NetworkResourceInfo> Find(const String& name, int32_t sequence, bool outgoing);
    // Takes the info out of its list (deleting its file with the flag) and
    // drops the list's reference.
    void Remove(NetworkResourceInfo* info, bool deleteFile);
    // Hands the list's reference to the caller, who drops it with
    // PtrModifyRefCount(info, -1).
    bool Unlist(NetworkResourceInfo* info);
    bool GetAddress(const String& name, ResourceAddressString& out);

    // Readers of an incoming resource (sequence 0); with `remove` the
    // resource and its file go on success.
    bool LoadIntoObject(HandleBase& handle, const String& name, bool remove);
    bool ReadText(String& out, const String& name, bool remove);
    bool LoadIntoPropertySet(PropertySet& set, const String& name, bool remove);
    bool CopyToStream(DataStream& stream, const String& name, bool remove);

    // Lists the info and, unless skipSend or it is being sent, sends it alone.
    bool Upload(NetworkResourceInfo* info, bool skipSend);
    bool UploadObject(HandleBase& handle, const String& name, bool skipSend, NetworkResourceCallback callback,
                      void* userData);
    // The stream must be held by a Ptr.
    bool UploadStream(DataStream& stream, const String& name, bool skipSend, NetworkResourceCallback callback,
                      void* userData);
    // Sends the file at `address` itself, not a copy.
    bool UploadResource(const ResourceAddressString& address, const String& name, bool skipSend,
                        NetworkResourceCallback callback, void* userData);
    // Every listed outgoing resource not being sent, in one request; false
    // when there is none.
    bool UploadPending(NetworkRequestCallback callback, void* userData);
    // Asks for the named documents, joined by "," in set order; a name
    // holding CR, LF or "," is refused (false, nothing sent).
    bool DownloadDocuments(const std::set<String>& names, bool outgoing, NetworkRequestCallback callback,
                           void* userData);

    // The requests of this manager still in flight.
    int32_t GetRequestsInFlight() const;

    NetworkResourceManager(const NetworkResourceManager&) = delete;
    NetworkResourceManager& operator=(const NetworkResourceManager&) = delete;

private:
    struct State;
    struct Request;
    NetworkResourceManager();
    ~NetworkResourceManager();

    // The document key of a listed outgoing info; under the lock.
    String KeyOf(const NetworkResourceInfo& info) const;
    // Under the lock: false when the info was not listed.
    bool TakeOffList(NetworkResourceInfo* info);
    // Starts the request (a POST of the documents, or a GET asking for the
    // names in `includeOnly`). Without a service address nothing starts:
    // false, and the request is freed, its infos no longer being sent.
    bool Send(Request* request, bool post, const String& includeOnly);
    static void OnUploadComplete(HttpRequest* http, void* request);
    static void OnDownloadComplete(HttpRequest* http, void* request);

    State* mpState;
};
