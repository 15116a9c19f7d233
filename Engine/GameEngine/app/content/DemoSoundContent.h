#pragma once

// The demo's sound banks, written by write_demo_content: a bank map that
// names the banks of each scene, and a bank of our own bytes. The engine
// never reads a bank; loading one only finds where it lies.

#include <string>

namespace DemoSound {

constexpr const char* kBankMapName = "demo.soundeventbankmap";
constexpr const char* kLighthouseBankName = "lighthouse_sea.bank";

// Both files into the folder; false when one could not be written.
bool WriteBanks(const std::string& folder);

} // namespace DemoSound
