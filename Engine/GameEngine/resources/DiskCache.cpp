#include "GameEngine/resources/DiskCache.h"

#include "GameEngine/resources/DataStream.h"

void DiskCache::Initialize() {}
void DiskCache::Shutdown() {}
bool DiskCache::Exists() { return false; }
DiskCache* DiskCache::Get() { return nullptr; }
bool DiskCache::AddRequest(DataStreamContainerImpl*, const RequestParams&) { return false; }
void DiskCache::Update() {}
void DiskCache::Cancel(DataStreamContainerImpl*) {}
bool DiskCache::IsQueued(DataStreamContainerImpl*) const { return false; }
bool DiskCache::Promote(DataStreamContainerImpl*) { return false; }
