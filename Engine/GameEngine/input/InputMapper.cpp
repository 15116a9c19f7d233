#include "GameEngine/input/InputMapper.h"

#include "GameEngine/scene/Cursor.h"

namespace {
uint32_t gInputMapperPasses = 0;
uint32_t gInputMapperShutdowns = 0;
}

void InputMapper::ProcessEvents() {
    ++gInputMapperPasses;
    Cursor::UpdateFromGameWindow();
}

void InputMapper::Shutdown() { ++gInputMapperShutdowns; }

uint32_t InputMapper::GetActiveCount() { return 0; }

uint32_t InputMapper::GetProcessCount() { return gInputMapperPasses; }

uint32_t InputMapper::GetShutdownCount() { return gInputMapperShutdowns; }
