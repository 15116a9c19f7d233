#include "ScriptTestSupport.h"

namespace ScriptTest {
void InstallTestFunctions(lua_State*) {}
bool RunLua(const std::string&, const std::string&) { return false; }
bool RunLuaFile(const std::string&) { return false; }
bool RunLuaThread(const std::string&, const std::string&) { return false; }
void StepFrames(int, float) {}
int CountReports(const ConsoleCapture&, const char*) { return 0; }
void ScriptFixture::SetUp() {}
void ScriptFixture::TearDown() {}
}  // namespace ScriptTest
