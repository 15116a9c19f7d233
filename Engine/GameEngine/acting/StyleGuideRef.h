#pragma once

// A reference to one palette class of a style guide (and optionally one of
// its palette groups), as acting data and dialog lines keep it. The class
// is named by id; older data named it by its index in the guide's list,
// which reading turns into the id. On first use the reference follows the
// project's style guide override (StyleGuideMapper.h) to the replacement
// guide and the matching class there, once: the flag is stored with it.
//
// Copies take the guide, class, override flag, pending index and palette
// flags; the group id stays the destination's own (-1 for a new copy).
// Every operation degrades to a reference without a class: guides that do
// not load, ids that name nothing and a missing override never fail.
// Main thread only.

#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/containers/DArray.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>

class ActingPaletteClass;

class StyleGuideRef {
public:
    StyleGuideRef() = default;
    StyleGuideRef(const StyleGuideRef& other);
    StyleGuideRef& operator=(const StyleGuideRef& other);
    ~StyleGuideRef() = default;

    // Takes over what a copy takes (see above).
    void Set(const StyleGuideRef& other);
    // Stores the handle; a guide that loads puts the reference on its
    // default class (or none). An empty or unloadable guide leaves the id.
    void SetStyleGuide(const Handle<StyleGuide>& guide);
    // Stores the id; -1 when a loaded guide has no class with it.
    void SetPaletteClassUID(int32_t id);
    // Stores the id; -1 when the loaded guide's class has no group with it.
    void SetPaletteClassGroupUID(int32_t id);
    // The class in the loaded guide, without applying the override.
    ActingPaletteClass* GetPaletteClass() const;
    bool HasPaletteClass() const { return GetPaletteClass() != nullptr; }
    // Moves to the override's guide and its matching class: the default
    // class follows to the replacement's default, any other to the
    // replacement's first class of the same name ignoring case. Without a
    // match nothing changes and a later use tries again.
    void ApplyStyleGuideOverride();
    // The guide, with the override applied first.
    Handle<StyleGuide>& GetStyleGuide();

    // Runs the member-wise serializer, then turns a pending mPaletteClassIndex
    // into mPaletteClassUID (the indexed class, else the default class when
    // the index lies outside the list), clears the index and marks the
    // stream as converted.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    void ResolvePaletteClassIndex();

    Handle<StyleGuide> mhStyleGuide;
    int32_t mPaletteClassUID = UID::InvalidID;
    int32_t mPaletteClassGroupUID = UID::InvalidID;
    bool mOverridden = false;
    int32_t mPaletteClassIndex = -1;   // -1: nothing waits to be resolved
    DArray<bool> mPalettesUsed;
};

ENGINE_CLASS_TYPE_NAME(StyleGuideRef);

template <>
struct MetaClassBuilder<StyleGuideRef> {
    static void Build(MetaClassDescription& description);
};
