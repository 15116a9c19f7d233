#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptThread.h"

void ArgHolder::Take(lua_State*, int) {}
void ArgHolder::PushResults(lua_State*) {}

ScriptThread* ScriptThread::Create(lua_State*) { return nullptr; }
ScriptThread* ScriptThread::FromLuaState(lua_State*) { return nullptr; }
ScriptThread::~ScriptThread() = default;
void ScriptThread::Kill(lua_State*) {}
void ScriptThread::Pause() {}
void ScriptThread::Unpause() {}
void ScriptThread::Wake(lua_State*, int) {}
void ScriptThread::PushObject(lua_State*) {}
void ScriptThread::Update(lua_State*) {}
void ScriptThread::SetSleepHandler(ScriptSleepHandler*) {}
void ScriptThread::OnControllerFinished() {}
void ScriptThread::OnDialogFinished() {}
ScriptThread* ScriptThread::GetFirst() { return nullptr; }
uint32_t ScriptThread::GetCount() { return 0; }

namespace ScriptManager {
int ResumeThread(lua_State*, ScriptThread*, int, int, bool) { return 0; }
ScriptThread* StartThread(lua_State*, int, int) { return nullptr; }
ScriptThread* CallFunctionAt(lua_State*, int) { return nullptr; }
void SleepOnHandler(lua_State*, ScriptSleepHandler*) {}
void WaitOnController(lua_State*, PlaybackController*) {}
void WaitOnDlg(lua_State*, int32_t) {}
void WaitOnDialog(lua_State*, int32_t) {}
void UpdateThreads(lua_State*) {}
void KillAllThreads(lua_State*) {}
int32_t CountLiveThreads() { return 0; }
lua_State* GetResumingState() { return nullptr; }
}  // namespace ScriptManager
