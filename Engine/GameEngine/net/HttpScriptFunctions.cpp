#include "GameEngine/net/HttpScriptFunctions.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/net/HttpGetSleepHandler.h"
#include "GameEngine/net/HttpRequest.h"
#include "GameEngine/net/HttpTypes.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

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
    if (form.mStandardHeadersFromCount > 0 && count >= form.mStandardHeadersFromCount) {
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

SCRIPT_COLLECTION(HttpRequests,
    SCRIPT_ENTRY(HttpGetAsync),
    SCRIPT_ENTRY(HttpPostAsync),
    SCRIPT_ENTRY(HttpGetAndWait),
    SCRIPT_ENTRY(HttpPostAndWait),
    SCRIPT_ENTRY(HttpSignedGetAsync),
    SCRIPT_ENTRY(HttpSignedPostAsync),
    SCRIPT_ENTRY(HttpSignedGetAndWait),
    SCRIPT_ENTRY(HttpSignedPostAndWait),
    SCRIPT_ENTRY(HttpGetLastError),
    SCRIPT_ENTRY(GetQuobrineApplicationID))
