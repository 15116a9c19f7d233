#pragma once

// An empty stream: reads and writes move nothing and succeed.

#include "GameEngine/resources/DataStream.h"

class DataStreamNull final : public DataStream {
public:
    static Ptr<DataStream> Create(const ResourceAddress& address);
    // A "memory" address of the name.
    static Ptr<DataStream> Create(Symbol name);

    bool ReadData(DataStreamOp& op) override;
    bool WriteData(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;

private:
    explicit DataStreamNull(const ResourceAddress& address) : DataStream(address) {}
};
