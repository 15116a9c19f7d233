#pragma once

// The texture-format tables. No texture type yet, so the tables hold no
// formats and Initialize has nothing to set up (once per process: a restart
// keeps them). Main thread.

class TextureFormats {
public:
    static void Initialize();
};
