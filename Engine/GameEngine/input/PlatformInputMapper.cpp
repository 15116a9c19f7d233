#include "GameEngine/input/PlatformInputMapper.h"

namespace {
bool gbPlatformInputMapperUp = false;
}

void PlatformInputMapper::Initialize() { gbPlatformInputMapperUp = true; }

void PlatformInputMapper::Shutdown() { gbPlatformInputMapperUp = false; }

bool PlatformInputMapper::IsInitialized() { return gbPlatformInputMapperUp; }

uint32_t PlatformInputMapper::GetTableSize() { return 0; }

void PlatformInputMapper::QueuePlatformEvent(int32_t, int32_t, float, float, Agent*, int32_t, InputMapper*) {}
