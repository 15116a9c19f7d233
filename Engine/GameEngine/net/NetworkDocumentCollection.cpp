/*
 * Builds the JSON body of a web-service request out of named texts, and splits a response body
 * back into named documents, each with its own status. On the way out, AddChecked vets name and
 * text before it touches the body, so a refused document leaves no half-written member. On the way
 * in, ParseResponse cuts the body at the item key, StoreIncoming puts each piece into a file or
 * into memory, and ApplyManifest then marks the documents by status. Both directions share one map
 * of documents, so an answer's manifest can also mark documents that were sent.
 */
#include "GameEngine/net/NetworkDocumentCollection.h"

#include "GameEngine/metastream/JsonParser.h"
#include "GameEngine/net/JsonGeneratorText.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceFileName.h"

#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// The manifest's list and the fixed room around each element's texts:
// `{"doc":"` before a name, `","status":"` between its closing quote and the
// status, `"},` from the status's closing quote to the next element.
constexpr std::string_view kDocListStart = "{\"doclist\":[";
// Each offset is the length of the literal it skips. In `{"doc":"A","status":"success"},` the name
// starts at 8, its closing quote is at 9, the status runs from 9 + 12 = 21 to its quote at 28, and
// the next element begins at 28 + 3 = 31.
constexpr size_t kNameOffset = 8;
constexpr size_t kStatusOffset = 12;
constexpr size_t kNextElementOffset = 3;

// Streams take at most this many bytes per call.
constexpr size_t kTransferChunk = size_t(1) << 30;
// A document read into memory is held in one String.
constexpr uint64_t kMaxDocumentBytes = uint64_t(1) << 31;

// `name` as a JSON string, quotes included, from yajl's generator.
bool QuoteJsonString(const String& name, String& out) {
    // The generator escapes what a JSON string may not hold raw, so a name with a quote in it
    // cannot end the member's key early.
    yajl_gen generator = yajl_gen_alloc(nullptr);
    if (!generator)
        return false;
    bool done = yajl_gen_string(generator, reinterpret_cast<const unsigned char*>(name.data()), name.size()) ==
                yajl_gen_status_ok;
    return TakeGeneratedText(generator, done, out);
}

// Whether `text` is exactly one JSON value (no comments, nothing after it).
bool IsJsonValue(const String& text) {
    if (text.empty())
        return false;
    // With no callbacks set, the parser checks the syntax and reports nothing; the values
    // themselves are not needed.
    static const yajl_callbacks kNoCallbacks = {};
    yajl_handle_t* const parser = CreateJsonParser(&kNoCallbacks, nullptr);
    if (!parser)
        return false;
    // The text goes into the request body exactly as it stands, so a comment in it has to be
    // refused here.
    yajl_config(parser, yajl_allow_comments, 0);
    String error;
    const bool valid = ParseJsonDocument(parser, text.data(), text.size(), error);
    FreeJsonParser(parser);
    return valid;
}

// An empty resource counts as a failure, as does one over the limit. `out` is set only after the
// last byte was read, so a failed read leaves it as it was.
bool ReadWhole(ResourceConcreteLocation& location, Symbol name, String& out) {
    Ptr<DataStream> stream;
    location.OpenResource(stream, name, kResourceOpenRead, 0);
    if (!stream)
        return false;
    const uint64_t size = stream->GetSize();
    if (size == 0 || size > kMaxDocumentBytes)
        return false;
    String text(size_t(size), '\0');
    DataStreamCursor cursor(stream);
    for (size_t done = 0; done < text.size();) {
        // No part exceeds 2^30 bytes, so the cast to uint32_t loses nothing. A text of 1.5 GiB
        // takes two reads, of 1 GiB and 0.5 GiB.
        const size_t part = std::min(kTransferChunk, text.size() - done);
        if (!cursor.ReadExact(text.data() + done, uint32_t(part)))
            return false;
        done += part;
    }
    out = std::move(text);
    return true;
}

bool WriteWhole(const Ptr<DataStream>& stream, const char* bytes, size_t length) {
    DataStreamCursor cursor(stream);
    for (size_t done = 0; done < length;) {
        const size_t part = std::min(kTransferChunk, length - done);
        if (!cursor.WriteExact(bytes + done, uint32_t(part)))
            return false;
        done += part;
    }
    return true;
}

Ptr<ResourceConcreteLocation> FindTemp() {
    return ResourceConcreteLocation::Find(Symbol(NetworkDocumentCollection::kTempFolder));
}

} // namespace

// Open addressing over the names' case-folded hashes: one response may
// carry many documents, and each is looked up once as it is stored.
class NetworkDocumentCollection::FileNames {
public:
    // The name first recorded under `key`; when there is none, `name` is
    // recorded and answered. `name` must outlive the table.
    const String& FindOrAdd(Symbol key, const String& name) {
        // The table stays at most half full, so the probe below always meets an empty slot and
        // ends. With 64 slots the 33rd name makes it grow, as 33 * 2 is more than 64.
        if ((mCount + 1) * 2 > mSlots.size())
            Grow();
        // The mask works as a remainder only because the slot count is a power of two: Grow starts
        // at 64 and doubles.
        const size_t mask = mSlots.size() - 1;
        for (size_t at = size_t(key.GetCRC()) & mask;; at = (at + 1) & mask) {
            Slot& slot = mSlots[at];
            if (!slot.mpName) {
                slot = {key, &name};
                ++mCount;
                return name;
            }
            if (slot.mKey == key)
                return *slot.mpName;
        }
    }

private:
    struct Slot {
        Symbol mKey;
        const String* mpName = nullptr;
    };

    void Grow() {
        // After the swap `old` holds the previous slots and mSlots the larger, empty ones. Every
        // name must be placed again because its position depends on the mask.
        std::vector<Slot> old(std::max<size_t>(mSlots.size() * 2, 64));
        old.swap(mSlots);
        const size_t mask = mSlots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.mpName)
                continue;
            size_t at = size_t(slot.mKey.GetCRC()) & mask;
            while (mSlots[at].mpName)
                at = (at + 1) & mask;
            mSlots[at] = slot;
        }
    }

    std::vector<Slot> mSlots;
    size_t mCount = 0;
};

NetworkDocumentCollection::NetworkDocumentCollection() : mBody("{") {}

NetworkDocumentCollection::~NetworkDocumentCollection() { Clear(); }

bool NetworkDocumentCollection::IsValidDocumentName(const String& name) {
    return !name.empty() && name.find_first_of("!*/<>?") == String::npos;
}

bool NetworkDocumentCollection::IsStorableDocumentName(const String& name) {
    return IsValidDocumentName(name) && IsSafeResourceFileName(name) && name.find("..") == String::npos;
}

void NetworkDocumentCollection::AppendMember(const String& name, const String& text) {
    // A body longer than its opening "{" has a member already, so a comma goes first: `{"A":1`
    // becomes `{"A":1,"B":2`.
    if (mBody.size() > 1)
        mBody.append(",");
    mBody.append(name).append(":").append(text);
}

bool NetworkDocumentCollection::AddChecked(const String& name, const String& text) {
    // All checks come before the body changes. A repeated name is refused, since the body would
    // otherwise hold the same key twice.
    if (!IsValidDocumentName(name) || mDocuments.find(name) != mDocuments.end() || !IsJsonValue(text))
        return false;
    String quoted;
    if (!QuoteJsonString(name, quoted))
        return false;
    AppendMember(quoted, text);
    // The new entry keeps its flags at 0, which marks it as sent rather than received. Its text
    // lives in the body alone.
    NetworkDocument& document = mDocuments[name];
    document.mName = name;
    return true;
}

bool NetworkDocumentCollection::AddDocumentFromResource(const String& name, const ResourceAddress& address) {
    const Ptr<ResourceConcreteLocation> holder = ResourceConcreteLocation::FindHolding(address);
    String text;
    return holder && ReadWhole(*holder, address.GetResourceName(), text) && AddChecked(name, text);
}

bool NetworkDocumentCollection::AddDocumentText(const String& name, const String& text) {
    return AddChecked(name, text);
}

// Each call appends a brace, so a body is closed once; ResetBody begins the next one.
const String& NetworkDocumentCollection::CloseBody() {
    mBody.append("}");
    return mBody;
}

// The document map is left alone: names added before the reset are still refused until Clear
// empties it.
void NetworkDocumentCollection::ResetBody() {
    mBody.clear();
    mBody.push_back('{');
}

bool NetworkDocumentCollection::StoreIncoming(ResourceConcreteLocation* temp, FileNames& stored, const String& name,
                                              const char* text, size_t length) {
    // Responses mostly name their documents in order: the end is tried first.
    NetworkDocument& document = mDocuments.try_emplace(mDocuments.end(), name)->second;
    // try_emplace answers the existing entry when the name is known already, sent or received. Its
    // flags, error and address are therefore set afresh, so that none of the earlier state
    // lingers.
    document.mName = name;
    document.mFlags = kNetworkDocumentIncoming;
    document.mError.clear();
    document.mAddress = ResourceAddressString();
    const String fileName = String(kIncomingPrefix) + name;
    // File names match without regard to case: a second name that differs
    // only in case would overwrite the first one's file.
    const bool storable = IsStorableDocumentName(name);
    // The table points at mName inside the map's node, which stays put while further documents are
    // added. The same name again finds itself and is no clash, so the later text replaces the
    // earlier; "save" after "Save" is one, and "Save" keeps its file.
    const bool clashes = storable && stored.FindOrAdd(Symbol(fileName), document.mName) != name;
    if (!storable || clashes) {
        document.mFlags |= kNetworkDocumentFailed | kNetworkDocumentRefusedName;
        document.mError = clashes ? kNameClashError : kRefusedNameError;
        return true;
    }
    // ParseResponse passes no location only when texts are kept in memory; otherwise it has given
    // up before this point.
    if (!temp) {
        document.mText.assign(text, length);
        return true;
    }
    Ptr<DataStream> stream;
    temp->CreateResource(stream, fileName, kResourceOpenWrite);
    if (!stream || !WriteWhole(stream, text, length))
        return false;
    // The address is set only once the whole text is written, so a document whose write failed has
    // none and ReadDocument reports it as missing.
    document.mAddress = temp->GetAddress().CreateChildString(fileName);
    return true;
}

String NetworkDocumentCollection::ParseResponse(const String& body, const String& itemKey) {
    const Ptr<ResourceConcreteLocation> temp = mbInMemory ? nullptr : FindTemp();
    if (!mbInMemory && !temp)
        return kParseError;
    if (body.size() < 2 || body[0] != '{' || body[1] != '"')
        return kMissingBody;

    String manifest;
    FileNames stored;
    size_t pos = 2;
    for (;;) {
        // The key is expected here; the service's members all carry it, and
        // a member without it is read as if it did.
        pos += itemKey.size();
        // `pos` now stands on the first character of the name, past the item key. An empty name
        // puts the quote right there and ends the parse.
        const size_t quote = body.find('"', pos);
        if (quote == String::npos || quote <= pos)
            return kParseError;
        const String name(body, pos, quote - pos);
        const size_t start = quote + 2;
        const size_t next = start <= body.size() ? body.find(itemKey, start) : String::npos;
        // The next key is preceded by `,"` and the last text by the body's closing brace, hence 2
        // and 1. With the key "k_" and the body `{"k_A":1,"k_B":22}`, A's text starts at 7 and the
        // next key is at 10, giving 10 - 7 - 2 = 1; B's starts at 15 in a body of 18, giving 18 -
        // 15 - 1 = 2.
        const int64_t length = next != String::npos ? int64_t(next) - int64_t(start) - 2
                                                    : int64_t(body.size()) - int64_t(start) - 1;
        if (length < 1)
            return kParseError;
        if (name == kManifestName)
            manifest.assign(body, start, size_t(length));
        else if (!StoreIncoming(temp.Get(), stored, name, body.data() + start, size_t(length)))
            return kParseError;
        if (next == String::npos)
            break;
        pos = next;
    }

    if (manifest.empty()) {
        // Without a manifest nothing vouches for a document, so all of them count as failed, those
        // that were sent included.
        for (auto& [name, document] : mDocuments)
            document.mFlags |= kNetworkDocumentFailed;
        return kMissingManifest;
    }
    return ApplyManifest(manifest);
}

String NetworkDocumentCollection::ApplyManifest(const String& manifest) {
    if (std::string_view(manifest).substr(0, kDocListStart.size()) != kDocListStart)
        return {};
    size_t p = kDocListStart.size();
    // An empty list reports nothing; reading an element there would fail.
    if (p < manifest.size() && manifest[p] == ']')
        return {};
    auto next = mDocuments.begin();
    for (;;) {
        p += kNameOffset;
        const size_t nameEnd = p < manifest.size() ? manifest.find('"', p) : String::npos;
        if (nameEnd == String::npos || nameEnd == p)
            return kParseError;
        const size_t statusStart = nameEnd + kStatusOffset;
        const size_t statusEnd = statusStart < manifest.size() ? manifest.find('"', statusStart) : String::npos;
        if (statusEnd == String::npos || statusEnd == statusStart)
            return kParseError;

        // The manifest mostly lists the documents in order: the one after
        // the last found is tried first.
        const std::string_view name = std::string_view(manifest).substr(p, nameEnd - p);
        // A name the manifest lists but the map lacks is passed over, and the guess restarts at
        // the map's beginning.
        auto found = next != mDocuments.end() && next->first == name ? next : mDocuments.find(name);
        next = found != mDocuments.end() ? std::next(found) : mDocuments.begin();
        if (found != mDocuments.end() && !(found->second.mFlags & kNetworkDocumentRefusedName)) {
            NetworkDocument& document = found->second;
            const std::string_view status = std::string_view(manifest).substr(statusStart, statusEnd - statusStart);
            if (status == kSuccessStatus) {
                document.mFlags &= ~kNetworkDocumentFailed;
                document.mError.clear();
            } else {
                document.mFlags |= kNetworkDocumentFailed;
                document.mError = String(status);
            }
        }
        p = statusEnd + kNextElementOffset;
        // After the last element `p` skips the list's "]" and stands on the manifest's final
        // brace. For the single element A with "success" the manifest has 44 characters and p is
        // 40 + 3 = 43, so the loop ends; before another element p would stand on its "{".
        if (p + 1 >= manifest.size())
            return {};
    }
}

// A received document is answered from memory or from its file, depending on how the collection
// was set up. A document that was only sent has no address, so its empty file name leads to
// kMissing.
String NetworkDocumentCollection::ReadDocument(const String& name, String& out) const {
    const NetworkDocument* const document = FindDocument(name);
    if (mbInMemory && document && document->IsIncoming()) {
        if (document->mFlags & kNetworkDocumentRefusedName)
            return kMissing;
        out = document->mText;
        return {};
    }
    const Ptr<ResourceConcreteLocation> temp = FindTemp();
    const String& file = document ? document->mAddress.GetResourceName() : String::EmptyString;
    String text;
    if (file.empty() || !temp || !ReadWhole(*temp, Symbol(file), text))
        return kMissing;
    out = std::move(text);
    return {};
}

String NetworkDocumentCollection::GetDocumentAddress(const String& name, ResourceAddressString& out) const {
    const NetworkDocument* const document = FindDocument(name);
    if (!document)
        return kMissing;
    out = document->mAddress;
    return {};
}

std::vector<const NetworkDocument*> NetworkDocumentCollection::GetDocuments() const {
    std::vector<const NetworkDocument*> documents;
    documents.reserve(mDocuments.size());
    for (const auto& [name, document] : mDocuments)
        documents.push_back(&document);
    return documents;
}

const NetworkDocument* NetworkDocumentCollection::FindDocument(const String& name) const {
    const auto found = mDocuments.find(name);
    return found != mDocuments.end() ? &found->second : nullptr;
}

void NetworkDocumentCollection::Clear() {
    const Ptr<ResourceConcreteLocation> temp = FindTemp();
    for (const auto& [name, document] : mDocuments) {
        // Received files are skipped because whoever took the document over may still use them;
        // only the entry is dropped.
        const String& file = document.mAddress.GetResourceName();
        if (temp && !document.IsIncoming() && !file.empty())
            temp->Delete(Symbol(file));
    }
    mDocuments.clear();
}
