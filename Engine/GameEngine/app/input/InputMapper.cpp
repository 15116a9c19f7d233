/*
 * Counts event passes and shutdowns in two file-local counters that the getters read back; the
 * active count is a constant 0.
 */
#include "GameEngine/app/input/InputMapper.h"

namespace {
uint32_t gInputMapperPasses = 0;
uint32_t gInputMapperShutdowns = 0;
}

void InputMapper::ProcessEvents() { ++gInputMapperPasses; }

void InputMapper::Shutdown() { ++gInputMapperShutdowns; }

uint32_t InputMapper::GetActiveCount() { return 0; }

uint32_t InputMapper::GetProcessCount() { return gInputMapperPasses; }

uint32_t InputMapper::GetShutdownCount() { return gInputMapperShutdowns; }
