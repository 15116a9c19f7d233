#include "GameEngine/script/ScriptManager.h"

namespace ScriptManager {
MemoryStats GetMemoryStats() { return {}; }
bool IsUnderMemoryPressure() { return false; }
void* ScriptAllocate(void*, void*, size_t, size_t) { return nullptr; }
}  // namespace ScriptManager
