#pragma once

// How often each node has been executed, kept in the dialog state set under
// "id_execution_count_map" across executions. A property value type, so
// the set can be saved and read back.

#include "GameEngine/containers/Map.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"

#include <cstdint>

using DlgExecutionCountMap = Map<DlgObjID, int32_t, DlgObjIDLess>;

ENGINE_MAP_CLASSES(extern, DlgObjID, int32_t, DlgObjIDLess)
extern template struct MapMeta<DlgObjID, int32_t, DlgObjIDLess>;

class PropertySet;

// The map of the set ("all_dlg_state.prop" when null), made empty on first
// use; null when there is no set.
DlgExecutionCountMap* DlgGetExecutionCountMap(PropertySet* dlgState);
