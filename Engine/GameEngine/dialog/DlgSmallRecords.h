#pragma once

// Descriptions of the dialog manager's small records: no members; made
// zeroed and copied word by word.

#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

ENGINE_TYPE_NAME(DlgManager::StopCommand, "struct DlgManager::StopCommand");
