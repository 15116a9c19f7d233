/*
 * Lookups go by the CRC value of a name through two tables set at construction, one with file
 * contents and one with names that must fail to read. The presence queries consult both tables,
 * while opening tries the failing names first and otherwise copies the stored bytes into a new
 * memory stream. Calls that would write, delete or create are refused.
 */
#pragma once

// A read-only resource location held in memory, named by a bare Symbol value
// the way the audio middleware's file names give it, for the file bridge's
// tests. Files are bytes under bare name values; a name listed as broken
// opens to a stream whose every read fails.

#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace SoundTest {

class BrokenStream final : public DataStream {
public:
    explicit BrokenStream(const ResourceAddress& address) : DataStream(address) {}
    bool ReadData(DataStreamOp& op) override {
        // The count is cleared as well, so a caller that looks at it instead of the result also
        // sees that nothing arrived.
        op.mCompleted = 0;
        return false;
    }
    bool WriteData(DataStreamOp&) override { return false; }
    // A size other than zero lets a caller that asks for it first go on to read, so the failure
    // comes from the read and not from a file that seems empty.
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = 1000; }
};

class SoundFileLocation final : public ResourceConcreteLocation {
public:
    // The name goes into the address in decimal: 0x10c gives "///sound files/268/".
    SoundFileLocation(uint64_t name, std::map<uint64_t, std::vector<uint8_t>> files, std::set<uint64_t> broken = {})
        : ResourceConcreteLocation(Symbol::FromCrc(name)),
          mAddress(eResourceAddress_File, Symbol(("///sound files/" + std::to_string(name) + "/").c_str())),
          mFiles(std::move(files)),
          mBroken(std::move(broken)) {}

    bool GetResourceNames(ResourceSymbolSet& out, const String*) override {
        for (const auto& [name, bytes] : mFiles)
            out.insert(Symbol::FromCrc(name));
        for (const uint64_t name : mBroken)
            out.insert(Symbol::FromCrc(name));
        return true;
    }
    const ResourceAddress& GetAddress() const override { return mAddress; }
    bool HasResource(Symbol name) override {
        return mFiles.count(name.GetCRC()) != 0 || mBroken.count(name.GetCRC()) != 0;
    }
    uint32_t GetResourceState(Symbol name) override { return HasResource(name) ? kResourceStateReadable : 0; }
    bool SetResourceState(Symbol, uint32_t) override { return false; }
    // Answers presence alone; the info structure is left untouched, so callers must not read it.
    bool GetResourceInfo(Symbol name, ConcreteResourceInfo*) override { return HasResource(name); }
    void GetResourceName(String& out, Symbol name) override { out = String(name.AsCrcText()); }
    void OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t, uint32_t) override {
        // Cleared first, so an unknown name leaves the caller with null and not with an earlier
        // stream.
        out = nullptr;
        // Tested before the contents, so a name in both tables opens as broken.
        if (mBroken.count(name.GetCRC())) {
            out = new BrokenStream(mAddress);
            return;
        }
        const auto found = mFiles.find(name.GetCRC());
        if (found == mFiles.end())
            return;
        out = DataStreamMemory::Create(name);
        DataStreamOp op;
        op.mpBuffer = found->second.data();
        op.mSize = uint32_t(found->second.size());
        out->Write(op);
    }
    bool Delete(Symbol) override { return false; }
    void CreateResource(Ptr<DataStream>& out, const String&, uint32_t) override { out = nullptr; }

private:
    ResourceAddress mAddress;
    std::map<uint64_t, std::vector<uint8_t>> mFiles;
    std::set<uint64_t> mBroken;
};

} // namespace SoundTest
