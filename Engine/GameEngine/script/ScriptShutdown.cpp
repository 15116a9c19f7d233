#include "GameEngine/script/ScriptManager.h"

namespace ScriptManager {
void Shutdown() {}
}  // namespace ScriptManager
