#pragma once

// The object data that ties a controller to its legacy dialog run, under
// the name "dialog_instance": voice lines attach it, subtitles and acting
// read it.

#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

struct DialogRunTag {
    static const Symbol& GetObjDataName();
    int32_t mID = -1;
};
ENGINE_TYPE_NAME(DialogRunTag, "struct DialogInstance::InstanceID");
