#include "GameEngine/net/NetworkAPIScriptFunctions.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/content/ContentServices.h"
#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/net/HttpCancelFlag.h"
#include "GameEngine/net/NetworkCloudSync.h"
#include "GameEngine/net/NetworkResourceManager.h"
#include "GameEngine/net/WebCredentials.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptThread.h"

#include "Platform/win32/Win32.h"

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

namespace {

std::atomic<int32_t> gLiveReportContexts{0};

template <class T>
void QueueArgument(ScriptManager::QueuedCall* queued, const T& value) {
    ScriptManager::QueueCallArgument(queued, &value, GetMetaClassDescription<T>());
}

// ---- Credentials ----------------------------------------------------------------------

// Frees the function name it was given; (true, 0) or (false, error text).
void CredentialsUploaded(const WebCredentialNames&, const String& error, void* userData) {
    const String* const function = static_cast<const String*>(userData);
    ScriptManager::QueuedCall* const queued = ScriptManager::NewQueuedCall(*function);
    QueueArgument(queued, error.empty());
    if (error.empty())
        QueueArgument(queued, 0.0f);
    else
        QueueArgument(queued, error);
    ScriptManager::QueueCall(queued);
    delete function;
}

// A report of the upload to the named function, or none for an empty name.
void UploadCredentials(const String& function, bool bAdd, const String& name, const WebCredentialData& data,
                       bool bUpload) {
    const WebCredentialsCallback callback = function.empty() || !bUpload ? nullptr : &CredentialsUploaded;
    String* const userData = callback ? new String(function) : nullptr;
    if (bAdd)
        WebCredentials::AddCredential(name, data, bUpload, callback, userData);
    else
        WebCredentials::Upload(callback, userData);
}

// ---- Sync reports ------------------------------------------------------------------------

// What a sync reports to: the completion function's name and, for content,
// the progress record the progress thread reads. One count for the session
// (dropped at its last report, or at once when it never started) and one
// for a progress thread.
class SyncReportContext {
public:
    SyncReportContext(const String& function, const String& progressFunction)
        : mFunction(function), mProgressFunction(progressFunction) {
        gLiveReportContexts.fetch_add(1);
    }
    SyncReportContext(const SyncReportContext&) = delete;
    SyncReportContext& operator=(const SyncReportContext&) = delete;

    void AddReference() { mReferences.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (mReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    const String& GetFunction() const { return mFunction; }
    const String& GetProgressFunction() const { return mProgressFunction; }

    void StoreProgress(bool bFinished, int64_t done, int64_t expected) {
        Win32::ScopedLock lock(mLock);
        mbFinished = bFinished;
        mBytesDone = done;
        mBytesExpected = expected;
    }
    void MarkFinished() {
        Win32::ScopedLock lock(mLock);
        mbFinished = true;
    }
    void ReadProgress(bool& bFinished, int64_t& done, int64_t& expected) {
        Win32::ScopedLock lock(mLock);
        bFinished = mbFinished;
        done = mBytesDone;
        expected = mBytesExpected;
    }

private:
    ~SyncReportContext() { gLiveReportContexts.fetch_sub(1); }

    std::atomic<int32_t> mReferences{1};
    const String mFunction;
    const String mProgressFunction;
    Win32::CriticalSection mLock{4000};
    bool mbFinished = false;
    int64_t mBytesDone = 0;
    int64_t mBytesExpected = 0;
};

// In the cloud sync's frame step that ends a session step: the seven values
// in the order scripts read them, queued for the script. The last report
// lets go of the session's count.
void SyncCompleted(CloudLocation&, bool syncSession, bool lockout, bool cancelled, bool needsLocalChanges,
                   bool conflict, bool error, const String& errorText, bool lastReport, void* userData) {
    SyncReportContext* const context = static_cast<SyncReportContext*>(userData);
    if (!context->GetFunction().empty()) {
        ScriptManager::QueuedCall* const queued = ScriptManager::NewQueuedCall(context->GetFunction());
        QueueArgument(queued, needsLocalChanges);
        QueueArgument(queued, errorText);
        QueueArgument(queued, error);
        QueueArgument(queued, conflict);
        QueueArgument(queued, syncSession);
        QueueArgument(queued, lockout);
        QueueArgument(queued, cancelled);
        ScriptManager::QueueCall(queued);
    }
    if (lastReport)
        context->Release();
}

bool SyncProgressed(CloudLocation&, bool finished, int64_t done, int64_t expected, void* userData) {
    static_cast<SyncReportContext*>(userData)->StoreProgress(finished, done, expected);
    return HttpCancelFlag::IsSet();
}

// The wait of a content progress thread: each frame the named function
// hears (done / expected, done, expected) while something is expected; the
// thread ends once the sync has finished.
class ContentProgressHandler final : public ScriptSleepHandler {
public:
    explicit ContentProgressHandler(SyncReportContext* context) : mpContext(context) { context->AddReference(); }
    ~ContentProgressHandler() override { mpContext->Release(); }
    ContentProgressHandler(const ContentProgressHandler&) = delete;
    ContentProgressHandler& operator=(const ContentProgressHandler&) = delete;

    void Poll() override {
        bool bFinished = false;
        int64_t done = 0;
        int64_t expected = 0;
        mpContext->ReadProgress(bFinished, done, expected);
        if (expected != 0) {
            const float ratio = float(double(done) / double(expected));
            const float doneBytes = float(done);
            const float expectedBytes = float(expected);
            ScriptManager::TryCallGlobalInThread(mpContext->GetProgressFunction(),
                                                 {{&ratio, GetMetaClassDescription<float>()},
                                                  {&doneBytes, GetMetaClassDescription<float>()},
                                                  {&expectedBytes, GetMetaClassDescription<float>()}});
        }
        if (bFinished)
            SetDone();
    }
    void Cancel() override { SetDone(); }

private:
    SyncReportContext* const mpContext;
};

// Starts the sync of a registered location with a fresh report context;
// false, with the context gone, when it does not start.
bool StartCloudSync(NetworkCloudSync& sync, const String& location, bool syncSession, SyncReportContext* context,
                    bool bProgress) {
    // The web layer's one cancel flag, which the file transfers also read.
    HttpCancelFlag::Clear();
    const bool started = sync.StartSync(location, syncSession, true, &SyncCompleted, context,
                                        bProgress ? &SyncProgressed : nullptr, bProgress ? context : nullptr);
    if (!started) {
        context->MarkFinished();
        context->Release();
    }
    return started;
}

// ---- Mounting ---------------------------------------------------------------------------

// Mounted views join the resources: the framer assembles them (their
// description scripts never run: cloud folders are data-only) and the sound
// system takes the master banks from where they now lie.
void AssembleMountedContent() {
    if (ResourceFramer* const framer = ResourceFramer::Get())
        framer->AssembleResources();
    if (ContentSoundService* const sound = Service<ContentSoundService>::Get())
        sound->ReloadMasterBanks();
}

// ---- Waiting JSON uploads -----------------------------------------------------------------

// Written once by the upload's completion on its worker, read by the
// waiting thread's handler on the main thread.
struct JsonUploadOutcome {
    std::mutex mLock;
    bool mbDone = false;
    String mError;
};
using SharedJsonUploadOutcome = std::shared_ptr<JsonUploadOutcome>;

void JsonUploaded(NetworkResourceInfo*, const String& error, void* userData) {
    SharedJsonUploadOutcome* const held = static_cast<SharedJsonUploadOutcome*>(userData);
    {
        const std::lock_guard<std::mutex> lock((*held)->mLock);
        (*held)->mError = error;
        (*held)->mbDone = true;
    }
    delete held;
}

// Polled on the main thread: the thread resumes there with (true, nil) or
// (false, error text). A thread that dies first leaves the outcome to the
// completion, which frees its own share.
class JsonUploadHandler final : public ScriptSleepHandler {
public:
    explicit JsonUploadHandler(SharedJsonUploadOutcome outcome) : mpOutcome(std::move(outcome)) {}

    void Poll() override {
        const std::lock_guard<std::mutex> lock(mpOutcome->mLock);
        if (mpOutcome->mbDone)
            SetDone();
    }
    void Cancel() override { SetDone(); }
    void PushResultValues(const ScriptCall& results) override {
        String error;
        {
            const std::lock_guard<std::mutex> lock(mpOutcome->mLock);
            error = mpOutcome->mError;
        }
        results.PushBool(error.empty());
        if (error.empty())
            results.PushNil();
        else
            results.PushText(error);
    }

private:
    SharedJsonUploadOutcome mpOutcome;
};

constexpr const char kUploadNotStartedError[] = "The upload could not start";

int ReturnUploadFailure(ScriptCall& call, const char* error) {
    call.BeginResults();
    call.PushBool(false);
    call.PushText(error);
    return call.Results();
}

}  // namespace

int32_t CountLiveCloudSyncReportContexts() { return gLiveReportContexts.load(); }

namespace {

// A name the call cannot go without: false, reported, for anything that is
// no text.
bool ReadName(const ScriptCall& call, int arg, String& name) {
    name = call.GetText(arg);
    return call.IsString(arg);
}

// The values of a table argument as texts; false, reported, for anything
// that is no table.
bool ReadTextValues(const ScriptCall& call, int arg, Set<String, String::LessThan>& texts) {
    if (!call.IsTable(arg)) {
        call.ArgError(arg, "a table expected, got %s", call.KindName(arg));
        return false;
    }
    call.ForEachPair(arg, [&](int, int value) { texts.insert(call.ToText(value)); });
    return true;
}

}  // namespace

SCRIPT_FUNCTION(NetworkAPILoadCredentials) {
    WebCredentials::Load();
    return call.Return();
}

SCRIPT_FUNCTION(NetworkAPIWriteCredentials) {
    WebCredentials::Save();
    return call.Return();
}

SCRIPT_FUNCTION(NetworkAPIUploadCredentials) {
    UploadCredentials(call.OptText(1, String()), false, String(), WebCredentialData(), true);
    return call.Return();
}

SCRIPT_FUNCTION(NetworkAPIClearCredential) {
    String name;
    if (ReadName(call, 1, name))
        WebCredentials::ClearCredential(name);
    return call.Return();
}

SCRIPT_FUNCTION(NetworkAPIGetCredential) {
    String name;
    if (!ReadName(call, 1, name))
        return call.ReturnNil();
    WebCredentialData data;
    String error;
    WebCredentials::GetCredential(name, data, error);
    if (!error.empty())
        return call.ReturnNil();
    call.BeginResults();
    call.PushNewTable(0, int32_t(std::min<size_t>(data.size(), std::numeric_limits<int32_t>::max())));
    for (const auto& [field, text] : data) {
        call.PushText(text);
        call.SetField(field.c_str());
    }
    return call.Results();
}

// The third argument is not read.
SCRIPT_FUNCTION(NetworkAPIAddCredential) {
    String name;
    const bool named = ReadName(call, 1, name);
    if (!call.IsTable(2))
        call.ArgError(2, "a table of fields expected, got %s", call.KindName(2));
    const String function = call.OptText(5, String());
    if (!named || !call.IsTable(2))
        return call.Return();
    WebCredentialData data;
    call.ForEachPair(2, [&](int key, int value) { data[call.ToText(key)] = call.ToText(value); });
    UploadCredentials(function, true, name, data, call.ToBool(4));
    return call.Return();
}

// The first name at key 2, as scripts have always read it.
SCRIPT_FUNCTION(NetworkAPIGetCredentialList) {
    WebCredentialNames names;
    WebCredentials::GetCredentialList(names);
    call.BeginResults();
    call.PushNewTable(int32_t(std::min<size_t>(names.size() + 1, std::numeric_limits<int32_t>::max())));
    int32_t key = 2;
    for (const String& name : names) {
        call.PushText(name);
        call.SetItem(key++);
    }
    return call.Results();
}

SCRIPT_FUNCTION(NetworkAPICloudSyncUserData) {
    String location;
    const bool named = ReadName(call, 1, location);
    Set<String, String::LessThan> patterns;
    const bool listed = ReadTextValues(call, 2, patterns);
    const String function = call.OptText(3, String());
    if (!named || !listed)
        return call.ReturnBool(false);
    const int32_t type = call.ToBool(4) ? eCloudLocation_UserDataSync : eCloudLocation_UserDataStore;
    const bool syncSession = call.ToBool(5);
    NetworkCloudSync* const sync = NetworkCloudSync::Get();
    if (!sync)
        return call.ReturnBool(false);
    sync->RegisterLocation(location, type, patterns);
    return call.ReturnBool(StartCloudSync(*sync, location, syncSession, new SyncReportContext(function, String()),
                                          false));
}

SCRIPT_FUNCTION(NetworkAPICloudSyncContent) {
    String location;
    const bool named = ReadName(call, 1, location);
    const int32_t type = call.ToBool(2) ? eCloudLocation_ContentPatch : eCloudLocation_ContentDlc;
    String function;
    const bool answered = ReadName(call, 3, function);
    const String progress = call.OptText(4, String());
    if (!named || !answered)
        return call.ReturnBool(false);
    NetworkCloudSync* const sync = NetworkCloudSync::Get();
    if (!sync)
        return call.ReturnBool(false);
    sync->RegisterLocation(location, type, Set<String, String::LessThan>());
    SyncReportContext* const context = new SyncReportContext(function, progress);
    if (!progress.empty())
        call.StartWaitingThread(new ContentProgressHandler(context));
    return call.ReturnBool(StartCloudSync(*sync, location, false, context, !progress.empty()));
}

SCRIPT_FUNCTION(NetworkAPICloudSyncResolveLocationConflict) {
    String location;
    const bool named = ReadName(call, 1, location);
    const bool keepLocal = call.ToBool(2);
    String function;
    const bool answered = ReadName(call, 3, function);
    if (!named || !answered)
        return call.ReturnBool(false);
    NetworkCloudSync* const sync = NetworkCloudSync::Get();
    if (!sync)
        return call.ReturnBool(false);
    SyncReportContext* const context = new SyncReportContext(function, String());
    const bool resolving = sync->ResolveLocationConflict(location, keepLocal, &SyncCompleted, context);
    if (!resolving)
        context->Release();
    return call.ReturnBool(resolving);
}

SCRIPT_FUNCTION(NetworkAPICloudCancelAll) {
    HttpCancelFlag::Set();
    return call.Return();
}

SCRIPT_FUNCTION(NetworkAPICloudMountContent) {
    String name;
    if (!ReadName(call, 1, name))
        return call.Return();
    if (NetworkCloudSync* const sync = NetworkCloudSync::Get()) {
        Win32::ScopedLock lock(sync->GetLock());
        if (CloudLocation* const location = sync->FindLocation(name))
            sync->RegisterDirectory(*location);
    }
    AssembleMountedContent();
    return call.Return();
}

SCRIPT_FUNCTION(NetworkAPICloudMountAllContent) {
    if (NetworkCloudSync* const sync = NetworkCloudSync::Get())
        sync->RegisterAllDirectories();
    AssembleMountedContent();
    return call.Return();
}

SCRIPT_FUNCTION(NetworkAPICloudGetPatchPath) {
    NetworkCloudSync* const sync = NetworkCloudSync::Get();
    const String path = sync ? sync->GetPatchPath() : String();
    if (path.empty())
        return call.ReturnNil();
    return call.ReturnText(path);
}

// A script number holds sizes exactly only up to 2^24 bytes.
SCRIPT_FUNCTION(NetworkAPICloudCheckLocalSize) {
    String name;
    NetworkCloudSync* const sync = ReadName(call, 1, name) ? NetworkCloudSync::Get() : nullptr;
    return call.ReturnNumber(sync ? float(sync->GetLocalSize(name)) : 0.0f);
}

SCRIPT_FUNCTION(NetworkCloudErase) {
    String name;
    if (!ReadName(call, 1, name))
        return call.Return();
    if (NetworkCloudSync* const sync = NetworkCloudSync::Get())
        sync->EraseLocation(name);
    return call.Return();
}

namespace {

// The upload of NetworkResourceUploadJSON: the handler the calling thread is
// to wait on, or null with the answer given in `results`.
ScriptSleepHandler* StartJsonUpload(ScriptCall& call, int& results) {
    String name;
    String text;
    const bool named = ReadName(call, 1, name);
    const bool given = ReadName(call, 2, text);
    const bool bWait = call.ToBool(3);
    results = call.Return();
    if (!named || !given || text.empty())
        return nullptr;
    if (bWait && !call.GetRunningThread()) {
        call.Error("not called from a script thread");
        return nullptr;
    }
    NetworkResourceManager* const manager = NetworkResourceManager::Get();
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol(name));
    const bool bWritten = stream && text.size() <= std::numeric_limits<uint32_t>::max() &&
                          DataStreamCursor(stream).WriteExact(text.data(), uint32_t(text.size()));
    if (!bWait) {
        if (manager && bWritten)
            manager->UploadStream(*stream, name, true, nullptr, nullptr);
        return nullptr;
    }
    if (!WebHeaders::HasBaseAddress()) {
        results = ReturnUploadFailure(call, WebService::kNoBaseAddressError);
        return nullptr;
    }
    if (!manager || !bWritten) {
        results = ReturnUploadFailure(call, kUploadNotStartedError);
        return nullptr;
    }
    SharedJsonUploadOutcome outcome = std::make_shared<JsonUploadOutcome>();
    SharedJsonUploadOutcome* const completionShare = new SharedJsonUploadOutcome(outcome);
    if (!manager->UploadStream(*stream, name, false, &JsonUploaded, completionShare)) {
        // Still listed, it may be sent later and its completion then frees
        // the share; otherwise nothing will.
        if (!manager->HasResource(name, true))
            delete completionShare;
        results = ReturnUploadFailure(call, kUploadNotStartedError);
        return nullptr;
    }
    return new JsonUploadHandler(std::move(outcome));
}

}  // namespace

// Without the wait flag the text is only listed; with it, it is sent at
// once and the calling thread waits for the answer. A wait that cannot
// start answers (false, error text) at once. Nothing with a destructor may
// be alive at the yield, which leaves this frame without unwinding it.
SCRIPT_FUNCTION(NetworkResourceUploadJSON) {
    int results = 0;
    ScriptSleepHandler* const handler = StartJsonUpload(call, results);
    if (!handler)
        return results;
    call.SleepOn(handler);
    call.BeginResults();
    return call.Yield();
}

SCRIPT_COLLECTION(NetworkAPI,
    SCRIPT_ENTRY(NetworkAPILoadCredentials),
    SCRIPT_ENTRY(NetworkAPIWriteCredentials),
    SCRIPT_ENTRY(NetworkAPIUploadCredentials),
    SCRIPT_ENTRY(NetworkAPIClearCredential),
    SCRIPT_ENTRY(NetworkAPIGetCredential),
    SCRIPT_ENTRY(NetworkAPIAddCredential),
    SCRIPT_ENTRY(NetworkAPIGetCredentialList),
    SCRIPT_ENTRY(NetworkAPICloudSyncUserData),
    SCRIPT_ENTRY(NetworkAPICloudSyncContent),
    SCRIPT_ENTRY(NetworkAPICloudSyncResolveLocationConflict),
    SCRIPT_ENTRY(NetworkAPICloudCancelAll),
    SCRIPT_ENTRY(NetworkAPICloudMountContent),
    SCRIPT_ENTRY(NetworkAPICloudMountAllContent),
    SCRIPT_ENTRY(NetworkAPICloudGetPatchPath),
    SCRIPT_ENTRY(NetworkAPICloudCheckLocalSize),
    SCRIPT_ENTRY(NetworkCloudErase),
    SCRIPT_ENTRY(NetworkResourceUploadJSON))
