/*
 * Turns a stream of JSON into manifest entries without building a document tree. Parse feeds
 * blocks to yajl, whose events arrive at OnEvent; it keeps the path of open containers and keys
 * and passes an event on when the path starts with one of two patterns. OnObjectsEvent gathers one
 * object's values in mpCurrentFile and hands the file to the manifest when the object closes. The
 * first failure recorded in mError makes later events count for nothing and decides the result.
 */
#include "GameEngine/net/SyncFsManifestParser.h"

#include "GameEngine/metastream/JsonParser.h"
#include "GameEngine/net/SyncFsManifest.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceFileName.h"

#include <yajl/yajl_parse.h>

#include <cstdint>
#include <cstring>

namespace SyncFs {

namespace {

// One element of a path pattern; a text only for keys.
struct PatternElement {
    int32_t mKind;
    const char* mpText;
};

constexpr PatternElement kTopPattern[] = {{JsonEvent::eStartMap, nullptr}};
constexpr PatternElement kObjectsPattern[] = {
    {JsonEvent::eStartMap, nullptr},
    {JsonEvent::eMapKey, "objects"},
    {JsonEvent::eStartArray, nullptr},
    {JsonEvent::eStartMap, nullptr},
};

// Tests only the start of the path, so anything nested deeper matches as well. The handlers
// compare the path's length to tell the levels apart.
template <size_t N>
bool Matches(const std::vector<JsonEvent>& path, const PatternElement (&pattern)[N]) {
    if (path.size() < N)
        return false;
    for (size_t i = 0; i < N; ++i) {
        const JsonEvent& element = path[i];
        if (element.mKind != pattern[i].mKind)
            return false;
        if (pattern[i].mpText && element.mText != pattern[i].mpText)
            return false;
    }
    return true;
}

bool IsMd5Text(const String& text) {
    if (text.size() != 32)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Relies on the scalar kinds lying side by side in the enumeration, from eNull to eString.
bool IsValue(int32_t kind) { return kind >= JsonEvent::eNull && kind <= JsonEvent::eString; }

// yajl's message for the block it stopped in, without its trailing newline.
String ParserError(yajl_handle_t* parser, const uint8_t* block, size_t length) {
    // The message is allocated by yajl and has to go back through yajl_free_error, so the text is
    // copied first.
    unsigned char* const message = yajl_get_error(parser, 0, block, length);
    String text = message ? reinterpret_cast<const char*>(message) : "not a JSON document";
    if (message)
        yajl_free_error(parser, message);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

// A file belongs to the parser until AddFile takes it; one left half read by a failure is freed
// here.
ManifestParser::~ManifestParser() { delete mpCurrentFile; }

bool ManifestParser::Parse(const Ptr<DataStream>& stream) {
    mPath.clear();
    mError.clear();
    delete mpCurrentFile;
    mpCurrentFile = nullptr;
    if (!stream) {
        Fail("no manifest stream");
        return false;
    }
    yajl_handle_t* const parser = JsonEvent::CreateParser(*this);
    if (!parser) {
        Fail("no memory for a JSON parser");
        return false;
    }
    // Texts from the service must be UTF-8.
    yajl_config(parser, yajl_dont_validate_strings, 0);

    DataStreamCursor cursor(stream, 0);
    uint8_t block[kBlockSize];
    for (;;) {
        uint32_t count = 0;
        // A failed read is a failed load, even after a whole document.
        if (!cursor.Read(block, kBlockSize, &count)) {
            Fail("the manifest could not be read");
            break;
        }
        if (count == 0)
            break;
        // yajl keeps its state between calls, so a token may be split across two blocks.
        if (yajl_parse(parser, block, count) != yajl_status_ok) {
            if (mError.empty())
                Fail(ParserError(parser, block, count));
            break;
        }
        // A refused value stops the reading too.
        if (!mError.empty())
            break;
    }
    // Only this call tells yajl that no more input follows, which is how a document cut off midway
    // is noticed.
    if (mError.empty() && yajl_complete_parse(parser) != yajl_status_ok)
        Fail(ParserError(parser, nullptr, 0));
    // Freed only now, since ParserError still needs the handle.
    FreeJsonParser(parser);
    if (mError.empty() && !mPath.empty())
        Fail("the manifest ends inside a container");
    return mError.empty();
}

// Keeps the first reason. An empty one is replaced, because an empty mError stands for success.
void ManifestParser::Fail(const String& reason) {
    if (mError.empty())
        mError = reason.empty() ? String("manifest refused") : reason;
}

void ManifestParser::OnEvent(const JsonEvent& event) {
    // Nothing more counts after a refused value.
    if (!mError.empty())
        return;
    // Applies to every integer in the document, even under keys that are otherwise skipped:
    // 2147483648 anywhere refuses the manifest. The narrowing of content-length further down
    // depends on it.
    if (event.mKind == JsonEvent::eInteger && (event.mValue.mInteger < INT32_MIN || event.mValue.mInteger > INT32_MAX)) {
        Fail("an integer does not fit 32 bits");
        return;
    }
    const int32_t kind = event.mKind;
    // Starts and keys are pushed before the handlers run and ends are popped after them, so a
    // handler sees an object's start and its end at the same path length.
    if (kind == JsonEvent::eStartMap || kind == JsonEvent::eMapKey || kind == JsonEvent::eStartArray)
        mPath.push_back(event);
    if (Matches(mPath, kTopPattern))
        OnTopEvent(event, std::size(kTopPattern));
    if (Matches(mPath, kObjectsPattern))
        OnObjectsEvent(event, std::size(kObjectsPattern));
    if ((kind == JsonEvent::eEndMap || kind == JsonEvent::eEndArray) && !mPath.empty())
        mPath.pop_back();
    // A finished value also ends its key. In {"objects":[{"name":"a"}]} the path holds five
    // elements at "a" and four after it; the object's end leaves three, and the array's end
    // removes the array and then the "objects" key, leaving one.
    if ((IsValue(kind) || kind == JsonEvent::eEndMap || kind == JsonEvent::eEndArray) && !mPath.empty() &&
        mPath.back().mKind == JsonEvent::eMapKey)
        mPath.pop_back();
}

bool ManifestParser::IsKey(size_t matchLength, const char* key) const {
    // The exact length keeps out keys of nested objects: with a matchLength of 4, an object's own
    // "name" ends a path of 5, while one inside a nested map ends a path of 7.
    return mPath.size() == matchLength + 1 && mPath.back().mKind == JsonEvent::eMapKey && mPath.back().mText == key;
}

void ManifestParser::OnTopEvent(const JsonEvent& event, size_t matchLength) {
    if (event.mKind == JsonEvent::eString && IsKey(matchLength, "fsk"))
        mpTarget->SetFsk(event.mText);
}

void ManifestParser::OnObjectsEvent(const JsonEvent& event, size_t matchLength) {
    // At exactly this length only the start and the end of a listed object arrive; its values come
    // one element deeper, under their key.
    if (mPath.size() == matchLength) {
        if (event.mKind == JsonEvent::eStartMap) {
            delete mpCurrentFile;
            mpCurrentFile = new FileInfo;
        } else if (event.mKind == JsonEvent::eEndMap && mpCurrentFile) {
            // Names become file names in the folder and MD5s in the staging
            // folder, so neither may lead out of its folder.
            if (!IsSafeResourceFileName(mpCurrentFile->mName)) {
                Fail("a file's name is empty or leaves its folder");
                return;
            }
            // A missing md5, or one that is not a string, is still empty here and is refused. A
            // missing url or content-length passes and stays empty or 0.
            if (!IsMd5Text(mpCurrentFile->mMd5)) {
                Fail("a file's md5 is not 32 lower-case hexadecimal digits");
                return;
            }
            mpTarget->AddFile(mpCurrentFile);
            // The manifest owns the file now; keeping the pointer would free it twice.
            mpCurrentFile = nullptr;
        }
        return;
    }
    if (!mpCurrentFile)
        return;
    // A value of another type is ignored, and a repeated key overwrites the earlier value.
    if (event.mKind == JsonEvent::eString) {
        if (IsKey(matchLength, "name"))
            mpCurrentFile->mName = event.mText;
        else if (IsKey(matchLength, "md5"))
            mpCurrentFile->mMd5 = event.mText;
        else if (IsKey(matchLength, "url"))
            mpCurrentFile->mUrl = event.mText;
    } else if (event.mKind == JsonEvent::eInteger && IsKey(matchLength, "content-length")) {
        if (event.mValue.mInteger < 0) {
            Fail("a file's content-length is negative");
            return;
        }
        mpCurrentFile->mContentLength = int32_t(event.mValue.mInteger);
    }
}

} // namespace SyncFs
