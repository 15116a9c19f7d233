/*
 * Makes, runs and frees yajl parsers whose memory comes from the engine heap. A caller creates a
 * parser with its callbacks, hands a whole text to ParseJsonDocument, which drives those callbacks
 * and turns a failure into a one-line message, and then frees the parser.
 */
#include "GameEngine/metastream/JsonParser.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"

#include <yajl/yajl_parse.h>

#include <cstdio>

namespace {

void* JsonAlloc(void*, size_t size) {
    // The size is cast to 32 bits, so a larger request fails here; otherwise 4 GiB + 16 would
    // become a request for 16 bytes.
    return size <= UINT32_MAX - 64 ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

void* JsonRealloc(void*, void* block, size_t size) {
    return size <= UINT32_MAX - 64 ? EngineHeap::Realloc(block, uint32_t(size)) : nullptr;
}

void JsonFree(void*, void* block) {
    if (block)
        EngineHeap::Free(block);
}

yajl_alloc_funcs gJsonAllocFuncs = {&JsonAlloc, &JsonRealloc, &JsonFree, nullptr};

} // namespace

yajl_handle_t* CreateJsonParser(const void* callbacks, void* context) {
    yajl_handle parser = yajl_alloc(static_cast<const yajl_callbacks*>(callbacks), &gJsonAllocFuncs, context);
    if (!parser)
        return nullptr;
    yajl_config(parser, yajl_allow_comments, 1);
    yajl_config(parser, yajl_dont_validate_strings, 1);
    return parser;
}

void FreeJsonParser(yajl_handle_t* parser) {
    if (parser)
        yajl_free(parser);
}

bool ParseJsonDocument(yajl_handle_t* parser, const void* text, size_t length, String& error) {
    yajl_status status = yajl_parse(parser, static_cast<const unsigned char*>(text), length);
    // Only the end of input settles a bare number such as 12, or shows that [1 was left open.
    if (status == yajl_status_ok)
        status = yajl_complete_parse(parser);
    if (status == yajl_status_ok)
        return true;
    if (status == yajl_status_client_canceled) {
        error = "parsing was stopped";
        return false;
    }
    unsigned char* const message = yajl_get_error(parser, 0, static_cast<const unsigned char*>(text), length);
    String reason = message ? reinterpret_cast<const char*>(message) : "parse error";
    if (message)
        yajl_free_error(parser, message);
    // yajl ends its message with a line break, which would split it from the position added below.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    char where[64];
    snprintf(where, sizeof(where), " (at byte %zu of %zu)", yajl_get_bytes_consumed(parser), length);
    error = reason + where;
    return false;
}
