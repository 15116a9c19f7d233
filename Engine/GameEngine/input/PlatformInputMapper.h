#pragma once

// The platform mapper: the table, built at engine start-up, that turns each
// platform code (a button of a particular device) into the engine codes the
// mappings match, and answers which platform buttons produce an engine code.
// One object from start-up to shutdown; the table never changes after
// start-up. Main thread only.

#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/input/InputCodes.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class Agent;
class InputMapper;

class PlatformInputMapper {
public:
    struct EventMapping {
        int32_t mPlatformInputCode = 0;
        int32_t mInputCode = 0;

        static void BuildMetaClassDescription(MetaClassDescription& description);
    };

    // Creates the mapper with the built-in table and publishes it.
    static void Initialize();
    // Unpublishes the mapper, then destroys it.
    static void Shutdown();
    static PlatformInputMapper* Get();
    // MapEvent on the published mapper; nothing without one.
    static void QueuePlatformEvent(int32_t platformCode, int32_t event, float x, float y, Agent* agent,
                                   int32_t controllerIndex, InputMapper* target);

    // Appends a row; rows sharing a platform code queue in row order.
    void AddMapping(int32_t platformCode, int32_t inputCode);
    bool IsInputCodeMapped(int32_t inputCode) const;
    // Replaces `codes` with the platform codes of every row that yields the
    // engine code, in row order.
    void GetPlatformCodes(int32_t inputCode, DArray<int32_t>& codes) const;
    // Queues one raw event per row of the platform code, in row order, with
    // the row's engine code and the other arguments unchanged.
    void MapEvent(int32_t platformCode, int32_t event, float x, float y, Agent* agent, int32_t controllerIndex,
                  InputMapper* target) const;

private:
    static constexpr int32_t kMaskWords = InputCode::kCodeSpace / 64;

    static bool TestBit(const uint64_t* mask, int32_t bit) { return (mask[bit / 64] >> (bit % 64)) & 1u; }
    static void SetBit(uint64_t* mask, int32_t bit) { mask[bit / 64] |= uint64_t(1) << (bit % 64); }

    DCArray<EventMapping> mMappings;
    uint64_t mInputCodeMask[kMaskWords] = {};
    uint64_t mPlatformCodeMask[kMaskWords] = {};
};

ENGINE_TYPE_NAME(PlatformInputMapper::EventMapping, "struct PlatformInputMapper::EventMapping");

extern template class DCArray<PlatformInputMapper::EventMapping>;
