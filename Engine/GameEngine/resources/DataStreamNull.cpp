/*
 * Stands in for a stream without content: a transfer of any length reports success with zero bytes
 * completed, so a caller that needs the bytes must look at the count and not at the result.
 */
#include "GameEngine/resources/DataStreamNull.h"

#include <new>

Ptr<DataStream> DataStreamNull::Create(const ResourceAddress& address) {
    return new (std::nothrow) DataStreamNull(address);
}

Ptr<DataStream> DataStreamNull::Create(Symbol name) {
    return Create(ResourceAddress::ConstructFromSymbolAndType(name, eResourceAddress_Memory));
}

bool DataStreamNull::ReadData(DataStreamOp& op) {
    op.mCompleted = 0;
    return true;
}

bool DataStreamNull::WriteData(DataStreamOp& op) {
    op.mCompleted = 0;
    return true;
}

void DataStreamNull::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = 0;
    info.mDevicePosition = 0;
    info.mKind = DataStreamInfo::kKindMemory;
}
