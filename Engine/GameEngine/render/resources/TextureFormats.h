#pragma once

// The texture-format tables. No texture type yet, so the tables hold no
// formats; Initialize records that they were set up (once per process: a
// restart keeps them). Main thread.

#include <cstdint>

class TextureFormats {
public:
    static void Initialize();
    static uint32_t GetInitializeCount();
};
