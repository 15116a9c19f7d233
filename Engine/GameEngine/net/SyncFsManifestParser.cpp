#include "GameEngine/net/SyncFsManifestParser.h"

#include "GameEngine/metastream/JsonParser.h"
#include "GameEngine/net/SyncFsManifest.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceFileName.h"

#include <yajl/yajl_parse.h>

#include <cstring>
#include <iterator>
#include <utility>

namespace SyncFs {

namespace {

// The keys the patterns and the key tests name; any other key is eOtherKey.
enum KeyId : int32_t { eOtherKey, eObjectsKey, eFskKey, eNameKey, eMd5Key, eUrlKey, eContentLengthKey };

KeyId IdOfKey(std::string_view key) {
    static constexpr std::pair<std::string_view, KeyId> kKeys[] = {
        {"objects", eObjectsKey}, {"fsk", eFskKey}, {"name", eNameKey},
        {"md5", eMd5Key},         {"url", eUrlKey}, {"content-length", eContentLengthKey},
    };
    for (const auto& [text, id] : kKeys) {
        if (key == text)
            return id;
    }
    return eOtherKey;
}

// One element of a path pattern; a key for key elements.
struct PatternElement {
    int32_t mKind;
    KeyId mKey;
};

constexpr PatternElement kTopPattern[] = {{JsonEvent::eStartMap, eOtherKey}};
constexpr PatternElement kObjectsPattern[] = {
    {JsonEvent::eStartMap, eOtherKey},
    {JsonEvent::eMapKey, eObjectsKey},
    {JsonEvent::eStartArray, eOtherKey},
    {JsonEvent::eStartMap, eOtherKey},
};

template <size_t N>
bool Matches(const std::vector<ManifestParser::PathElement>& path, const PatternElement (&pattern)[N]) {
    if (path.size() < N)
        return false;
    for (size_t i = 0; i < N; ++i) {
        if (path[i].mKind != pattern[i].mKind || path[i].mKey != pattern[i].mKey)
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

bool IsValue(int32_t kind) { return kind >= JsonEvent::eNull && kind <= JsonEvent::eString; }

// yajl's message for the block it stopped in, without its trailing newline.
String ParserError(yajl_handle_t* parser, const uint8_t* block, size_t length) {
    unsigned char* const message = yajl_get_error(parser, 0, block, length);
    String text = message ? reinterpret_cast<const char*>(message) : "not a JSON document";
    if (message)
        yajl_free_error(parser, message);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

// The parse hands yajl's values straight to Take, so that texts are copied
// only into the files that keep them.
struct ManifestParser::Callbacks {
    static int Event(void* parser, int32_t kind, std::string_view text = {}, int64_t integer = 0) {
        static_cast<ManifestParser*>(parser)->Take(kind, text, integer);
        return 1;
    }
    static std::string_view View(const unsigned char* text, size_t length) {
        return {reinterpret_cast<const char*>(text), length};
    }
    static int Null(void* p) { return Event(p, JsonEvent::eNull); }
    static int Boolean(void* p, int) { return Event(p, JsonEvent::eBoolean); }
    static int Integer(void* p, long long value) { return Event(p, JsonEvent::eInteger, {}, value); }
    static int Double(void* p, double) { return Event(p, JsonEvent::eDouble); }
    static int Text(void* p, const unsigned char* text, size_t length) {
        return Event(p, JsonEvent::eString, View(text, length));
    }
    static int StartMap(void* p) { return Event(p, JsonEvent::eStartMap); }
    static int Key(void* p, const unsigned char* text, size_t length) {
        return Event(p, JsonEvent::eMapKey, View(text, length));
    }
    static int EndMap(void* p) { return Event(p, JsonEvent::eEndMap); }
    static int StartArray(void* p) { return Event(p, JsonEvent::eStartArray); }
    static int EndArray(void* p) { return Event(p, JsonEvent::eEndArray); }

    static constexpr yajl_callbacks kTable = {&Null,     &Boolean, &Integer, &Double, nullptr,    &Text,
                                              &StartMap, &Key,     &EndMap,  &StartArray, &EndArray};
};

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
    yajl_handle_t* const parser = CreateJsonParser(&Callbacks::kTable, this);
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
        if (yajl_parse(parser, block, count) != yajl_status_ok) {
            if (mError.empty())
                Fail(ParserError(parser, block, count));
            break;
        }
        // A refused value stops the reading too.
        if (!mError.empty())
            break;
    }
    if (mError.empty() && yajl_complete_parse(parser) != yajl_status_ok)
        Fail(ParserError(parser, nullptr, 0));
    FreeJsonParser(parser);
    if (mError.empty() && !mPath.empty())
        Fail("the manifest ends inside a container");
    return mError.empty();
}

void ManifestParser::Fail(const String& reason) {
    if (mError.empty())
        mError = reason.empty() ? String("manifest refused") : reason;
}

void ManifestParser::OnEvent(const JsonEvent& event) {
    Take(event.mKind, event.mText, event.mKind == JsonEvent::eInteger ? event.mValue.mInteger : 0);
}

void ManifestParser::Take(int32_t kind, std::string_view text, int64_t integer) {
    // Nothing more counts after a refused value.
    if (!mError.empty())
        return;
    if (kind == JsonEvent::eInteger && (integer < INT32_MIN || integer > INT32_MAX)) {
        Fail("an integer does not fit 32 bits");
        return;
    }
    if (kind == JsonEvent::eStartMap || kind == JsonEvent::eStartArray)
        mPath.push_back({kind, eOtherKey});
    else if (kind == JsonEvent::eMapKey)
        mPath.push_back({kind, IdOfKey(text)});
    if (Matches(mPath, kTopPattern))
        OnTopEvent(kind, text, std::size(kTopPattern));
    if (Matches(mPath, kObjectsPattern))
        OnObjectsEvent(kind, text, integer, std::size(kObjectsPattern));
    if ((kind == JsonEvent::eEndMap || kind == JsonEvent::eEndArray) && !mPath.empty())
        mPath.pop_back();
    if ((IsValue(kind) || kind == JsonEvent::eEndMap || kind == JsonEvent::eEndArray) && !mPath.empty() &&
        mPath.back().mKind == JsonEvent::eMapKey)
        mPath.pop_back();
}

int32_t ManifestParser::KeyAt(size_t matchLength) const {
    if (mPath.size() != matchLength + 1 || mPath.back().mKind != JsonEvent::eMapKey)
        return -1;
    return mPath.back().mKey;
}

void ManifestParser::OnTopEvent(int32_t kind, std::string_view text, size_t matchLength) {
    if (kind == JsonEvent::eString && KeyAt(matchLength) == eFskKey)
        mpTarget->SetFsk(String(text));
}

void ManifestParser::OnObjectsEvent(int32_t kind, std::string_view text, int64_t integer, size_t matchLength) {
    if (mPath.size() == matchLength) {
        if (kind == JsonEvent::eStartMap) {
            delete mpCurrentFile;
            mpCurrentFile = new FileInfo;
        } else if (kind == JsonEvent::eEndMap && mpCurrentFile) {
            // Names become file names in the folder and MD5s in the staging
            // folder, so neither may lead out of its folder.
            if (!IsSafeResourceFileName(mpCurrentFile->mName)) {
                Fail("a file's name is empty or leaves its folder");
                return;
            }
            if (!IsMd5Text(mpCurrentFile->mMd5)) {
                Fail("a file's md5 is not 32 lower-case hexadecimal digits");
                return;
            }
            mpTarget->AddFile(mpCurrentFile);
            mpCurrentFile = nullptr;
        }
        return;
    }
    if (!mpCurrentFile)
        return;
    const int32_t key = KeyAt(matchLength);
    if (kind == JsonEvent::eString) {
        if (key == eNameKey)
            mpCurrentFile->mName = text;
        else if (key == eMd5Key)
            mpCurrentFile->mMd5 = text;
        else if (key == eUrlKey)
            mpCurrentFile->mUrl = text;
    } else if (kind == JsonEvent::eInteger && key == eContentLengthKey) {
        if (integer < 0) {
            Fail("a file's content-length is negative");
            return;
        }
        mpCurrentFile->mContentLength = int32_t(integer);
    }
}

} // namespace SyncFs
