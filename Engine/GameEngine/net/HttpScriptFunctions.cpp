#include "GameEngine/net/HttpScriptFunctions.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ResourceNameType.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/net/HttpGetSleepHandler.h"
#include "GameEngine/net/HttpRequest.h"
#include "GameEngine/net/HttpTypes.h"
#include "GameEngine/net/NetworkResourceManager.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptJsonReader.h"
#include "GameEngine/script/ScriptJsonWriter.h"
#include "GameEngine/script/ScriptManager.h"

#include <set>

#include <cmath>
#include <limits>

namespace {

// Where a request function finds its arguments (positions from 1, 0 for
// none) and what it sends.
struct HttpScriptRequestForm {
    HttpMethod mMethod;
    int mUrlArg;
    int mCallbackArg;
    int mTimeoutArg;
    int mBodyArg;
    int mHeaderTableArg;
    // The standard headers go when the call has at least this many
    // arguments, whatever the last one is; 0 for never.
    int mStandardHeadersFromCount;
    bool mbWaits;
};

constexpr HttpMethod kGet = HttpMethod::eGet;
constexpr HttpMethod kPost = HttpMethod::ePost;

//                                   method URL callback time-out body headers standard waits
constexpr HttpScriptRequestForm kGetAsync{kGet, 1, 2, 3, 0, 4, 5, false};
constexpr HttpScriptRequestForm kPostAsync{kPost, 1, 2, 3, 4, 5, 6, false};
constexpr HttpScriptRequestForm kGetAndWait{kGet, 1, 0, 2, 0, 3, 4, true};
constexpr HttpScriptRequestForm kPostAndWait{kPost, 1, 0, 3, 2, 4, 5, true};
constexpr HttpScriptRequestForm kSignedGetAsync{kGet, 1, 2, 3, 0, 0, 0, false};
constexpr HttpScriptRequestForm kSignedPostAsync{kPost, 1, 2, 3, 4, 0, 0, false};
constexpr HttpScriptRequestForm kSignedGetAndWait{kGet, 1, 0, 2, 0, 0, 0, true};
constexpr HttpScriptRequestForm kSignedPostAndWait{kPost, 1, 0, 3, 2, 0, 0, true};

// The error of a request whose address is no web address.
constexpr const char kNotWebAddressError[] = "The address is not a web address";

// Only an address of the web's own schemes is sent: the transport would take
// any other text (a name, a number's text) for a host to look up.
bool IsWebAddress(const String& url) { return url.StartsWithNoCase("http://") || url.StartsWithNoCase("https://"); }

String TextAt(const ScriptCall& call, int arg) { return arg > 0 ? call.ToText(arg) : String(); }

void QueueScriptText(const String& function, const String& text) {
    ScriptManager::QueuedCall* const queued = ScriptManager::NewQueuedCall(function);
    ScriptManager::QueueCallArgument(queued, &text, GetMetaClassDescription<String>());
    ScriptManager::QueueCall(queued);
}

// The common part of the request functions. Without any argument nothing
// starts: the background forms answer nothing, the waiting forms nil.
int RunScriptRequest(ScriptCall& call, const HttpScriptRequestForm& form) {
    const int count = call.Count();
    if (count == 0) {
        if (form.mbWaits)
            return call.ReturnNil();
        return call.Return();
    }
    const String url = call.ToText(form.mUrlArg);
    const String callback = TextAt(call, form.mCallbackArg);
    const String body = TextAt(call, form.mBodyArg);
    int32_t timeout = kHttpScriptDefaultTimeoutSeconds;
    if (form.mTimeoutArg > 0 && !call.IsNone(form.mTimeoutArg) && !call.IsNil(form.mTimeoutArg))
        timeout = HttpScriptTimeoutSeconds(call.ToNumber(form.mTimeoutArg));

    HttpHeaderMap headers;
    if (form.mHeaderTableArg > 0)
        call.ForEachPair(form.mHeaderTableArg,
                         [&](int key, int value) { headers[call.ToText(key)] = call.ToText(value); });

    // The token and the identity go to the service only. A call that asks
    // for them while no service is named fails before it sends anything.
    String refusal;
    if (!IsWebAddress(url))
        refusal = kNotWebAddressError;
    else if (form.mStandardHeadersFromCount > 0 && count >= form.mStandardHeadersFromCount) {
        if (!WebHeaders::HasBaseAddress())
            refusal = WebService::kNoBaseAddressError;
        else if (WebHeaders::IsServiceAddress(url))
            WebHeaders::AddStandardHeaders(headers);
    }

    if (!form.mbWaits) {
        call.BeginResults();
        if (!refusal.empty()) {
            ConsolePrintf("%s: %s\n", call.GetFunctionName().c_str(), refusal.c_str());
            if (!callback.empty())
                QueueScriptText(callback, String());
            return call.Results();
        }
        HttpRequest::Start(new HttpRequest(url, callback, nullptr, nullptr, form.mMethod, body, timeout, &headers));
        return call.Results();
    }

    if (!refusal.empty()) {
        call.BeginResults();
        call.PushNil();
        call.PushNumber(0.0f);
        call.PushText(refusal);
        return call.Results();
    }
    if (!call.GetRunningThread()) {
        call.Error("not called from a script thread");
        return call.ReturnNil();
    }
    HttpGetSleepHandler* const handler = new HttpGetSleepHandler(url, form.mMethod, body, timeout, &headers);
    handler->Start();
    call.SleepOn(handler);
    call.BeginResults();
    return call.Yield();
}

SCRIPT_FUNCTION(HttpGetAsync) { return RunScriptRequest(call, kGetAsync); }
SCRIPT_FUNCTION(HttpPostAsync) { return RunScriptRequest(call, kPostAsync); }
SCRIPT_FUNCTION(HttpGetAndWait) { return RunScriptRequest(call, kGetAndWait); }
SCRIPT_FUNCTION(HttpPostAndWait) { return RunScriptRequest(call, kPostAndWait); }
SCRIPT_FUNCTION(HttpSignedGetAsync) { return RunScriptRequest(call, kSignedGetAsync); }
SCRIPT_FUNCTION(HttpSignedPostAsync) { return RunScriptRequest(call, kSignedPostAsync); }
SCRIPT_FUNCTION(HttpSignedGetAndWait) { return RunScriptRequest(call, kSignedGetAndWait); }
SCRIPT_FUNCTION(HttpSignedPostAndWait) { return RunScriptRequest(call, kSignedPostAndWait); }

// The value built from a JSON text; nil for an empty or missing text or one
// that does not parse.
SCRIPT_FUNCTION(HttpParseJson) {
    const String text = call.ToText(1);
    call.BeginResults();
    if (text.empty() || !ScriptJsonReader(call.GetState()).Parse(text)) {
        call.BeginResults();
        call.PushNil();
    }
    return call.Results();
}

// The JSON text of any script value.
SCRIPT_FUNCTION(HttpToJson) {
    ScriptJsonWriter writer;
    return call.ReturnText(writer.ToJson(call.GetState(), 1));
}

// ---- Uploads and downloads of named documents ----------------------------------------

// The error a script callback hears when its download could not start.
constexpr const char kDownloadsNotRunning[] = "Downloads are not running";

// Queues the object of a resource as an outgoing document; with a third
// argument, its truth is the skip-send flag.
SCRIPT_FUNCTION(UploadCachedObjectToServer) {
    HandleBase handle = call.GetHandle(1);
    const String name = call.ToText(2);
    const bool skipSend = call.Count() >= 3 && call.ToBool(3);
    if (NetworkResourceManager* const manager = NetworkResourceManager::Get())
        manager->UploadObject(handle, name, skipSend, nullptr, nullptr);
    return call.Return();
}

SCRIPT_FUNCTION(UploadPendingObjectsToServer) {
    if (NetworkResourceManager* const manager = NetworkResourceManager::Get())
        manager->UploadPending(nullptr, nullptr);
    return call.Return();
}

// Reads a downloaded document into the resource's object; failures are silent.
SCRIPT_FUNCTION(SerializeDownloadedObject) {
    HandleBase handle = call.GetHandle(1);
    const String name = call.ToText(2);
    if (NetworkResourceManager* const manager = NetworkResourceManager::Get())
        manager->LoadIntoObject(handle, name, true);
    return call.Return();
}

// The text of a downloaded document, which goes; nil without one.
SCRIPT_FUNCTION(DownloadDocumentRetrieve) {
    const String name = call.ToText(1);
    NetworkResourceManager* const manager = NetworkResourceManager::Get();
    String text;
    if (!manager || !manager->ReadText(text, name, true))
        return call.ReturnNil();
    return call.ReturnText(text);
}

// Queues the named script function with true, or with false and the error.
void QueueDownloadAnswer(const String& function, const String& error) {
    ScriptManager::QueuedCall* const queued = ScriptManager::NewQueuedCall(function);
    const bool succeeded = error.empty();
    ScriptManager::QueueCallArgument(queued, &succeeded, GetMetaClassDescription<bool>());
    if (!succeeded)
        ScriptManager::QueueCallArgument(queued, &error, GetMetaClassDescription<String>());
    ScriptManager::QueueCall(queued);
}

// On the worker that completes the download; frees the name it was given.
void DownloadDocumentsScriptCallback(const std::vector<NetworkResourceInfo*>&, const String& error, void* callback) {
    const String* const name = static_cast<const String*>(callback);
    QueueDownloadAnswer(*name, error);
    delete name;
}

// Asks for the documents named by the table's values. A non-empty callback
// name is called on the main thread when the request ends: with true, or
// with false and the error text, also when the request cannot start.
SCRIPT_FUNCTION(DownloadDocumentsFromServer) {
    const String callback = call.ToText(1);
    std::set<String> names;
    bool requestable = true;
    if (call.IsTable(2))
        call.ForEachPair(2, [&](int, int value) {
            String name = call.ToText(value);
            requestable = requestable && NetworkResourceManager::IsRequestableName(name);
            names.insert(std::move(name));
        });
    call.BeginResults();
    NetworkResourceManager* const manager = NetworkResourceManager::Get();
    String* const copy = callback.empty() ? nullptr : new String(callback);
    const bool started = manager && manager->DownloadDocuments(names, false,
                                                               copy ? &DownloadDocumentsScriptCallback : nullptr, copy);
    if (!started && copy) {
        const char* const error = !requestable                  ? NetworkResourceManager::kInvalidNameError
                                  : !WebHeaders::HasBaseAddress() ? WebService::kNoBaseAddressError
                                                                  : kDownloadsNotRunning;
        QueueDownloadAnswer(*copy, String(error));
        delete copy;
    }
    return call.Results();
}

// Makes a downloaded document the property set at an address: the object of
// the address's handle for a "qbcache" address (the scheme of a text without
// one), else a file written into the location holding the address. An
// address whose extension names another type's file is refused with a
// report, and the download is kept.
SCRIPT_FUNCTION(SaveDownloadedDocumentAsPropertySet) {
    const String name = call.ToText(1);
    const String text = call.ToText(2);
    const ResourceAddress address = ResourceAddress::ConstructFromStringWithType(text, eResourceAddress_QbCache);
    NetworkResourceManager* const manager = NetworkResourceManager::Get();
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (text.empty() || address.GetType() == eResourceAddress_None || address.GetType() == eResourceAddress_Locator ||
        !manager || !cache || !manager->HasResource(name, false))
        return call.ReturnBool(false);
    // The set never takes the name of another type's file (an event
    // storage, a page): that file's owner would no longer read it.
    MetaClassDescription* const type = GetMetaClassDescription<PropertySet>();
    const NamedType named = TypeForName(text, type);
    if (named.mbRefused) {
        call.Error("%s", DescribeRefusedName(text, named, type).c_str());
        return call.ReturnBool(false);
    }

    HandleBase old = cache->FindHandle(address);
    if (!old.IsEmpty()) {
        cache->UnloadHandle(old);
        old.Clear();
    }
    PropertySet* const set = new PropertySet;
    if (!manager->LoadIntoPropertySet(*set, name, true)) {
        delete set;
        return call.ReturnBool(false);
    }
    if (address.GetType() == eResourceAddress_QbCache) {
        HandleBase handle = cache->AddCachedObject(address, set, type);
        if (HandleObjectInfo* const info = handle.GetHandleObjectInfo())
            info->SetDirty(true);
        return call.ReturnBool(!handle.IsEmpty());
    }
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindHolding(address);
    if (!location) {
        delete set;
        return call.ReturnBool(false);
    }
    Ptr<DataStream> stream;
    const String file = ResourceAddressString::ConstructFromText(text, eResourceAddress_QbCache).GetResourceName();
    location->Create(stream, file, kResourceOpenWrite);
    HandleBase handle = cache->AddCachedObject(address, set, type);
    if (stream) {
        stream = nullptr;
        handle.Save();
    }
    return call.ReturnBool(!handle.IsEmpty());
}

// Fixed answers kept for the scripts that ask.
SCRIPT_FUNCTION(HttpGetLastError) { return call.ReturnText(""); }
SCRIPT_FUNCTION(GetQuobrineApplicationID) { return call.ReturnText(""); }

} // namespace

int32_t HttpScriptTimeoutSeconds(float seconds) {
    // Past the range of the word (or not a number at all) is no limit a
    // transfer can keep; the transport reads 0 and below as none.
    if (!(std::fabs(seconds) < float(std::numeric_limits<int32_t>::max())))
        return std::isnan(seconds) || seconds < 0.0f ? 0 : std::numeric_limits<int32_t>::max();
    return int32_t(seconds);
}

SCRIPT_COLLECTION(Http,
    SCRIPT_ENTRY(HttpGetAsync),
    SCRIPT_ENTRY(HttpPostAsync),
    SCRIPT_ENTRY(HttpGetAndWait),
    SCRIPT_ENTRY(HttpPostAndWait),
    SCRIPT_ENTRY(HttpSignedGetAsync),
    SCRIPT_ENTRY(HttpSignedPostAsync),
    SCRIPT_ENTRY(HttpSignedGetAndWait),
    SCRIPT_ENTRY(HttpSignedPostAndWait),
    SCRIPT_ENTRY(HttpParseJson),
    SCRIPT_ENTRY(HttpToJson),
    SCRIPT_ENTRY(UploadCachedObjectToServer),
    SCRIPT_ENTRY(UploadPendingObjectsToServer),
    SCRIPT_ENTRY(SerializeDownloadedObject),
    SCRIPT_ENTRY(DownloadDocumentRetrieve),
    SCRIPT_ENTRY(DownloadDocumentsFromServer),
    SCRIPT_ENTRY(SaveDownloadedDocumentAsPropertySet),
    SCRIPT_ENTRY(HttpGetLastError),
    SCRIPT_ENTRY(GetQuobrineApplicationID))
