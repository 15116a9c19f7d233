#pragma once
// TEMPORARY STUB
#include "GameEngine/handles/HandleBase.h"
#include <cstdint>
#include <vector>
class PropertySet;
void CollectDlgNodePropsParents(int32_t kind, int32_t nodeType, std::vector<Handle<PropertySet>>& parents);
void CollectDlgChildPropsParents(int32_t kind, int32_t childType, std::vector<Handle<PropertySet>>& parents);
void CollectDlgFolderPropsParents(int32_t kind, std::vector<Handle<PropertySet>>& parents);
