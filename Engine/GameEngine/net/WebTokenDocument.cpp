/*
 * Reads the player's token and cohort out of a JSON text through yajl's callbacks, without
 * building a tree. Read puts a TokenReader on its stack and passes it to the callbacks as their
 * context: the key callback notes which member comes next, and the value callbacks go through
 * TopValue, which writes to the document while the parse is still running. A broken text can
 * therefore leave the document half filled, so Read returns it only after the whole parse has
 * succeeded.
 */
#include "GameEngine/net/WebTokenDocument.h"

#include "GameEngine/metastream/JsonParser.h"

#include <yajl/yajl_parse.h>

#include <cstring>

namespace {

constexpr const char kAccountMember[] = "account";
constexpr const char kCohortMember[] = "customercohort";

enum class Member { eOther, eAccount, eCohort };

// The parse keeps only its nesting depth and the current top-level member,
// so no text, however deep, costs more than yajl's own byte stack.
struct TokenReader {
    WebTokenDocument* mpDocument;
    size_t mDepth = 0;
    bool mbTopIsObject = false;
    Member mMember = Member::eOther;
};

TokenReader& Reader(void* context) { return *static_cast<TokenReader*>(context); }

// A value at the top of the object: a string member the document knows is
// kept, any other value under the same name clears it.
void TopValue(TokenReader& reader, const unsigned char* text, size_t length, bool isString) {
    // Depth 1 is inside the outermost container. In {"a": {"account": "x"}} the inner string
    // arrives at depth 2 and is ignored.
    if (reader.mDepth != 1 || !reader.mbTopIsObject)
        return;
    WebTokenDocument& document = *reader.mpDocument;
    const String value = isString ? String(reinterpret_cast<const char*>(text), length) : String();
    if (reader.mMember == Member::eAccount) {
        document.mToken = value;
    } else if (reader.mMember == Member::eCohort) {
        document.mbHasCohort = isString;
        document.mCohort = value;
    }
}

int Scalar(void* context) {
    TopValue(Reader(context), nullptr, 0, false);
    return 1;
}
int OnNull(void* context) { return Scalar(context); }
int OnBoolean(void* context, int) { return Scalar(context); }
int OnNumber(void* context, const char*, size_t) { return Scalar(context); }
int OnString(void* context, const unsigned char* text, size_t length) {
    TopValue(Reader(context), text, length, true);
    return 1;
}

// Keys deeper down leave mMember alone. The text yajl passes has no terminating zero, hence the
// comparison by length and bytes.
int OnMapKey(void* context, const unsigned char* text, size_t length) {
    TokenReader& reader = Reader(context);
    if (reader.mDepth != 1)
        return 1;
    const auto is = [&](const char* name) { return length == std::strlen(name) && std::memcmp(text, name, length) == 0; };
    reader.mMember = is(kAccountMember) ? Member::eAccount : is(kCohortMember) ? Member::eCohort : Member::eOther;
    return 1;
}

int OpenContainer(void* context, bool isObject) {
    TokenReader& reader = Reader(context);
    if (reader.mDepth == 0) {
        reader.mbTopIsObject = isObject;
    } else {
        // An object or array under a known name is not a string.
        TopValue(reader, nullptr, 0, false);
    }
    // Raised only after TopValue has run, so that the container is judged as a value at its
    // parent's depth.
    ++reader.mDepth;
    return 1;
}
int OnStartMap(void* context) { return OpenContainer(context, true); }
int OnStartArray(void* context) { return OpenContainer(context, false); }
int CloseContainer(void* context) {
    TokenReader& reader = Reader(context);
    if (reader.mDepth > 0)
        --reader.mDepth;
    return 1;
}

// With a number callback set, yajl leaves the integer and double ones unused and passes numbers as
// text, so a huge number cannot fail the parse by overflowing.
const yajl_callbacks kCallbacks = {
    OnNull, OnBoolean, nullptr, nullptr, OnNumber, OnString, OnStartMap, OnMapKey, CloseContainer,
    OnStartArray, CloseContainer,
};

} // namespace

WebTokenDocument WebTokenDocument::Read(const char* text, size_t length) {
    WebTokenDocument document;
    if (!text || length == 0)
        return document;
    TokenReader reader{&document};
    yajl_handle_t* const parser = CreateJsonParser(&kCallbacks, &reader);
    if (!parser)
        return document;
    yajl_config(parser, yajl_allow_comments, 0);
    String error;
    const bool parsed = ParseJsonDocument(parser, text, length, error);
    FreeJsonParser(parser);
    // An array or a bare scalar at the top parses well but never sets mbTopIsObject, so it ends
    // here too.
    if (!parsed || !reader.mbTopIsObject)
        return WebTokenDocument();
    document.mbIsObject = true;
    return document;
}
