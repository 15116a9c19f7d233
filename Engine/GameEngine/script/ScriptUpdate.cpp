#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"

namespace ScriptManager {
struct QueuedCall {};
void Update() {}
void CollectGarbage(int32_t) {}
bool IsCollectorStopped() { return false; }
QueuedCall* NewQueuedCall(const String&) { return nullptr; }
void QueueCallArgument(QueuedCall*, const void*, MetaClassDescription*) {}
void QueueCall(QueuedCall*) {}
void ClearQueuedCalls() {}
void RunQueuedCalls() {}
bool HasGlobalFunction(const String&) { return false; }
bool PushGlobalFunction(lua_State*, const String&, int*) { return false; }
int ReferenceFunction(const String&) { return 0; }
void CallGlobalInThread(const String&) {}
void CallGlobal(const String&) {}
void CallRef(int, const String&) {}
void CallRefInThread(int, const String&) {}
void CallRefInThread2(int, const String&, const String&) {}
void CallInputFunction(int, int32_t, int32_t, float, float, int32_t, void*) {}
void CallInputMethod(int, int32_t, int32_t, float, float, int32_t, void*, int, const String&) {}
}  // namespace ScriptManager

namespace ScriptInternal {
uint32_t GetQueuedCallCount() { return 0; }
}  // namespace ScriptInternal
