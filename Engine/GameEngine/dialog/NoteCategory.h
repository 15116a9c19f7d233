#pragma once

// Note categories: named, coloured kinds of notes, at most kMaxCount, kept
// by name (names compared without regard to case). The registry lasts for
// the process. Main thread.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"

#include <cstdint>

struct NoteCategory {
    static constexpr uint32_t kMaxCount = 50;

    int32_t mId = 0;
    String mName;
    Color mColor;

    // The category of that name (any case), or null.
    static const NoteCategory* FindByName(const String& name);
    static const NoteCategory* FindByID(int32_t id);
};

namespace NoteCategoryRegistry {

enum class AddResult { eAdded, eNameTaken, eFull };

// A new category with the next identifier; a name already present or a full
// registry adds nothing.
AddResult Add(const String& name, const Color& color);
uint32_t GetCount();
// Forgets every category (shutdown and tests); identifiers go on counting.
void Clear();

} // namespace NoteCategoryRegistry
