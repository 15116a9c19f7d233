#pragma once

// A dialog tree resource ("dlog"), at its least: the type exists so that
// handles to dialogs are described, stored and compared by name. Its
// content is not read yet: a stored dialog refuses to load.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

class Dlg {
public:
    static constexpr const char* kExtension = "dlog";
};

ENGINE_CLASS_TYPE_NAME(Dlg);

// Extension "dlog", no members; reading one fails with a message.
template <>
struct MetaClassBuilder<Dlg> {
    static void Build(MetaClassDescription& description);
};
