#include "GameEngine/audio/SoundBusSystem.h"

namespace SoundBusSystem {

const BusDescription& DefaultBusDescription() {
    static const BusDescription description;
    return description;
}

} // namespace SoundBusSystem
