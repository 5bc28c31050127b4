#pragma once

// One LV2 plug-in hosted in-process through lilv for the module peer comparison: found by URI in
// the system's LV2 folders, instantiated with the features Debian's LSP, Calf, x42, Ardour and
// Dragonfly plug-ins ask for (URID map, options, bounded block length, a worker that runs its job
// at once), its control inputs at their defaults unless a setting names them, the first two audio
// inputs and outputs connected to the caller's stereo buffers and every other port to buffers of
// its own. Benchmark code only: the library never links LV2.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class RLV2World;

class RLV2Peer {
public:
    // Throws std::runtime_error when the plug-in is not installed or cannot be instantiated, or
    // when a setting names no control input.
    RLV2Peer(RLV2World& world, const std::string& uri, double rate, int32_t maxBlock,
             const std::vector<std::pair<std::string, float>>& settings);
    ~RLV2Peer();
    RLV2Peer(const RLV2Peer&) = delete;
    RLV2Peer& operator=(const RLV2Peer&) = delete;

    // One block of `samples` (at most maxBlock) from inputs[0..1] into outputs[0..1].
    void Process(const float* const* inputs, float* const* outputs, int32_t samples);
    const std::string& GetName() const { return name; }

    struct RState;

private:
    std::unique_ptr<RState> state;
    std::string name;
};

// The lilv world with every installed bundle loaded, and the URID map the peers share.
class RLV2World {
public:
    RLV2World();
    ~RLV2World();
    RLV2World(const RLV2World&) = delete;
    RLV2World& operator=(const RLV2World&) = delete;

    uint32_t Map(const char* uri);
    void* GetWorld() const { return world; }

private:
    void* world;
    std::map<std::string, uint32_t> ids;
};
