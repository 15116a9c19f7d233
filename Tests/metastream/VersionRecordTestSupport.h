#pragma once

// A version record's file as the record writer stores it: a binary meta
// stream whose default section holds the record's body.

#include "GameEngine/meta/SerializedVersionInfo.h"

#include "MetaStreamTestSupport.h"

namespace MetaStreamTest {

inline Bytes RecordFileBytes(const SerializedVersionInfo& record) {
    MetaStream_Binary stream;
    const Ptr<DataStream> target = DataStreamMemory::Create(Symbol("record.vers"));
    if (!stream.Open(target, MetaStream::eMetaStream_Write) || !record.Write(stream))
        return {};
    stream.Close();
    return BytesOf(target);
}

} // namespace MetaStreamTest
