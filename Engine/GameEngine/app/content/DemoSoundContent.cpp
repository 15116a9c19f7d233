#include "DemoSoundContent.h"

#include "DemoContentFiles.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <cstring>

namespace DemoSound {

namespace {

// Not a bank any sound library reads: the engine must never open it.
constexpr const char kBankBytes[] = "Quobrine demo bank: the sea below the lighthouse.\n";

bool WriteBankMap(const std::string& folder) {
    SoundEventBankMap map;
    map.mBankMap[String("lighthouse.scene")].PushBack(String(kLighthouseBankName));
    map.mBankMap[String("harbour.scene")];
    return WriteObject(folder, kBankMapName, map);
}

bool WriteBank(const std::string& folder) {
    const Ptr<DataStream> bytes = DataStreamMemory::Create(Symbol(kLighthouseBankName));
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(kBankBytes);
    op.mSize = uint32_t(std::strlen(kBankBytes));
    return WriteDemoFile(folder, kLighthouseBankName, bytes->Write(op) ? bytes : Ptr<DataStream>());
}

} // namespace

bool WriteBanks(const std::string& folder) {
    const bool bMap = WriteBankMap(folder);
    return WriteBank(folder) && bMap;
}

} // namespace DemoSound
