/*
 * Holds one text request and runs it either directly through Fetch or as a background job. Start
 * passes the job to the pool, and RunJob then fetches, calls the completion, queues the script
 * call and deletes the request. The in-flight count is taken in the background constructor and
 * given back in the destructor, so it covers all of these steps.
 */
#include "GameEngine/net/HttpRequest.h"

#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/NetworkDocumentCollection.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/script/ScriptManager.h"

HttpRequest::HttpRequest(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                         const HttpHeaderMap* headers)
    : mURL(url), mMethod(method), mBody(body), mTimeoutSeconds(timeoutSeconds),
      mAnswerLimit(Http::GetTextAnswerLimit()) {
    if (!url.empty() && headers)
        mRequestHeaders = *headers;
}

HttpRequest::HttpRequest(const String& url, const String& scriptCallback, HttpRequestCompletion completion,
                         void* userData, HttpMethod method, const String& body, int32_t timeoutSeconds,
                         const HttpHeaderMap* headers)
    : HttpRequest(url, method, body, timeoutSeconds, headers) {
    mpCompletion = completion;
    mScriptCallback = scriptCallback;
    mpUserData = userData;
    // Only this form sets the flag, so the destructor gives back just what was counted here; a
    // request built the other way is counted by its owner, as HttpGetSleepHandler does.
    mbCounted = true;
    Http::BeginRequest();
}

HttpRequest::~HttpRequest() {
    if (mbCounted)
        Http::EndRequest();
}

void HttpRequest::Start(HttpRequest* request) {
    ThreadPool* const pool = ThreadPool::GetPool(ThreadPool::kHttpPool);
    // A missing pool or a refused job runs the request on the calling thread, completion included.
    // Either way the request may be deleted by the time Start returns, so the caller must not
    // touch it again.
    if (!pool || !pool->Submit(&RunJob, request))
        RunJob(request);
}

void HttpRequest::Fetch() {
    Http::FetchString(mURL, mMethod, mBody.empty() ? nullptr : &mBody, mTimeoutSeconds, &mRequestHeaders,
                      &mResponse, mAnswerLimit);
}

void HttpRequest::ReadServiceDocument() {
    const String itemKey = WebHeaders::GetItemKey(mResponse.mHeaders);
    if (itemKey.empty())
        return;
    // The texts stay in memory: the "IN_" files belong to downloads.
    NetworkDocumentCollection documents;
    documents.KeepReceivedInMemory();
    const String error = documents.ParseResponse(mResponse.mResult, itemKey);
    // A split error or a split without documents sets only the error and keeps the body; otherwise
    // the first document's text replaces the body.
    if (!error.empty())
        mResponse.mError = error;
    else if (documents.GetDocumentCount() > 0)
        // A document that cannot be read leaves the body as it came.
        documents.ReadDocument(documents.GetDocuments().front()->mName, mResponse.mResult);
    else
        mResponse.mError = NetworkDocumentCollection::kParseError;
}

void HttpRequest::RunJob(void* job) {
    HttpRequest* const request = static_cast<HttpRequest*>(job);
    request->Fetch();
    // The completion comes before ReadServiceDocument, so it sees the body as received, while the
    // script function gets the document's text.
    if (request->mpCompletion)
        request->mpCompletion(request, request->mpUserData);
    // The script call is queued for failed transfers too, with whatever text the result then
    // holds.
    if (!request->mScriptCallback.empty()) {
        request->ReadServiceDocument();
        ScriptManager::QueuedCall* const call = ScriptManager::NewQueuedCall(request->mScriptCallback);
        ScriptManager::QueueCallArgument(call, &request->mResponse.mResult, GetMetaClassDescription<String>());
        ScriptManager::QueueCall(call);
    }
    // The count ends with the request, after everything it queued.
    delete request;
}
