#pragma once

// The named JSON documents of one web-service exchange.
//
// Sending: each Add call appends a member to the request body `{"A":1,...`
// (the name written by the JSON generator, the text checked to be one JSON
// value); CloseBody ends it with "}" and hands it out for sending.
//
// Receiving: ParseResponse splits a body of members
// `{"<key>A":<text>,"<key>B":<text>,"<key>manifest":{...}}`, where <key> is
// the response's "X-QBN-itemKey" header, stores each document's text as
// "<Temp>/IN_<name>" and applies the manifest's status per document:
// `{"doclist":[{"doc":"A","status":"success"},...]}`, read by fixed offsets
// as the service writes it. A name that cannot be a file name (a path
// separator, "\", ":", "..", NUL, a control character, or a character the
// document rule refuses) is never stored: that document is failed.
//
// The "IN_" files outlive the collection; a caller that keeps a received
// document takes over its file. One owner at a time, no lock: the thread
// that builds the request, then the worker that runs its completion.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/net/NetworkDocument.h"

#include <map>
#include <vector>

class ResourceAddress;
class ResourceConcreteLocation;

class NetworkDocumentCollection {
public:
    static constexpr const char* kTempFolder = "<Temp>/";
    static constexpr const char* kIncomingPrefix = "IN_";
    static constexpr const char* kManifestName = "manifest";
    static constexpr const char* kSuccessStatus = "success";

    // ParseResponse's failures; ReadDocument's and GetDocumentAddress's.
    static constexpr const char* kParseError = "Parse Error";
    static constexpr const char* kMissingBody = "Missing Body";
    static constexpr const char* kMissingManifest = "Missing Manifest";
    static constexpr const char* kMissing = "Missing";
    // The error of a received document whose name was refused.
    static constexpr const char* kRefusedNameError = "Invalid Name";
    // ... and of one whose file name differs from an earlier one's of the
    // same response only in case.
    static constexpr const char* kNameClashError = "Name Clash";

    NetworkDocumentCollection();
    ~NetworkDocumentCollection();
    NetworkDocumentCollection(const NetworkDocumentCollection&) = delete;
    NetworkDocumentCollection& operator=(const NetworkDocumentCollection&) = delete;

    // Adds the whole resource at `address` as the member `name`. False (the
    // body unchanged) when no location holds the address, the resource does
    // not open, is empty or unreadable, its text is not JSON, the name is
    // refused or already added.
    bool AddDocumentFromResource(const String& name, const ResourceAddress& address);
    // Adds `text` as the member `name`; false as above.
    bool AddDocumentText(const String& name, const String& text);

    // False for an empty name and one holding any of ! * / < > ?
    static bool IsValidDocumentName(const String& name);
    // What a name from a response must also pass to become "IN_<name>".
    static bool IsStorableDocumentName(const String& name);

    // Ends the body with "}" and answers it; nothing is added after.
    const String& CloseBody();
    // Starts the body again, as "{".
    void ResetBody();
    const String& GetBody() const { return mBody; }

    // Received documents keep their texts here instead of in "IN_" files,
    // for a reader that wants one answer's text and leaves the files of
    // downloads alone. Set before ParseResponse.
    void KeepReceivedInMemory() { mbInMemory = true; }

    // Empty on success, else kParseError, kMissingBody or kMissingManifest.
    // A failure keeps the documents stored so far.
    String ParseResponse(const String& body, const String& itemKey);

    // Empty with `out` set to the received document's text, else kMissing
    // and `out` left alone.
    String ReadDocument(const String& name, String& out) const;
    // Empty with `out` set to the document's address, else kMissing.
    String GetDocumentAddress(const String& name, ResourceAddressString& out) const;

    // Null when there is no document of that name.
    const NetworkDocument* FindDocument(const String& name) const;
    uint32_t GetDocumentCount() const { return uint32_t(mDocuments.size()); }
    // In name order.
    std::vector<const NetworkDocument*> GetDocuments() const;

    // Drops every document; a sent one that has a file takes it along.
    void Clear();

private:
    void AppendMember(const String& name, const String& text);
    bool AddChecked(const String& name, const String& text);
    // The files of one response, by their case-folded name.
    class FileNames;
    // Stores one received member; false when its file cannot be written.
    bool StoreIncoming(ResourceConcreteLocation* temp, FileNames& stored, const String& name, const char* text,
                       size_t length);
    String ApplyManifest(const String& manifest);

    String mBody;
    bool mbInMemory = false;
    // Documents are no described values: a plain tree keyed by name, found
    // by any text of a name.
    std::map<String, NetworkDocument, std::less<>> mDocuments;
};
