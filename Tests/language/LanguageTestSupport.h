#pragma once

// Lines put straight into a legacy language database, as a stored one
// holds them: databases make no lines at run time.

#include "GameEngine/language/LanguageDatabase.h"

#include <cstdint>

namespace LanguageTest {

// The line of that id, named after it and not marked modified.
inline LanguageResource& AddLine(LanguageDatabase& database, int32_t id) {
    LanguageResource& line = database.mLanguageResources[id];
    line.SetID(id);
    line.ClearModified();
    return line;
}

} // namespace LanguageTest
