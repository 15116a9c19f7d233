#pragma once

// Ends a yajl generator: when `done`, copies what it generated into `out`.
// The generator is freed either way; answers whether the text was taken.

#include "GameEngine/core/String.h"

#include <yajl/yajl_gen.h>

inline bool TakeGeneratedText(yajl_gen generator, bool done, String& out) {
    const unsigned char* text = nullptr;
    size_t length = 0;
    done = done && yajl_gen_get_buf(generator, &text, &length) == yajl_gen_status_ok;
    if (done)
        out.assign(reinterpret_cast<const char*>(text), length);
    yajl_gen_free(generator);
    return done;
}
