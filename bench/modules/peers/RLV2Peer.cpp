/*
 * Hosts an installed LV2 plug-in through lilv so that it can be run block by block like the
 * modules it is compared with. RLV2World owns the lilv world and the URI-to-number table; RLV2Peer
 * finds a plug-in in it, instantiates it and connects its ports. The constructor connects
 * everything whose buffer stays put, and Process() connects the caller's stereo pair, resets the
 * atom buffers and runs one block. The plug-in keeps raw pointers into RState, so that object must
 * stay at one address while the instance lives, and the world must outlive its peers.
 */
#include "RLV2Peer.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t kAtomCapacity = 8192;

LilvWorld* WorldOf(const RLV2World& world)
{
    return static_cast<LilvWorld*>(world.GetWorld());
}

}  // namespace

// ---- RLV2World

RLV2World::RLV2World() : world(lilv_world_new())
{
    // Scans the LV2 bundles installed on the machine, so one world is best shared by several
    // peers.
    lilv_world_load_all(static_cast<LilvWorld*>(world));
}

RLV2World::~RLV2World()
{
    lilv_world_free(static_cast<LilvWorld*>(world));
}

// Returns the same number for the same URI for the life of the world. Numbers start at 1 because
// LV2 reserves 0 for "no URID": the first URI gets 1, the second 2, and a repeated one its earlier
// number.
uint32_t RLV2World::Map(const char* uri)
{
    const auto found = ids.find(uri);
    if (found != ids.end())
        return found->second;
    const uint32_t id = static_cast<uint32_t>(ids.size()) + 1;
    ids.emplace(uri, id);
    return id;
}

// ---- RLV2Peer

struct RLV2Peer::RState {
    RLV2World* world = nullptr;
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};
    LV2_Worker_Schedule schedule{};
    // The options array holds the addresses of these sizes and of sampleRate, not copies, so they
    // must be members rather than locals of the constructor.
    int32_t minBlock = 1, maxBlock = 0, nominalBlock = 0;
    float sampleRate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, scheduleFeature{}, boundedFeature{},
        fixedFeature{};
    std::vector<const LV2_Feature*> features;
    // Control ports are connected to elements of this vector, so it must not be resized once the
    // constructor has sized it to the port count.
    std::vector<float> controls;                       // one value per port (controls only are used)
    std::vector<std::vector<float>> audio;             // ports beyond the caller's stereo pair, and CV
    std::vector<std::vector<uint64_t>> atoms;          // sequence buffers, 8-byte aligned
    std::vector<uint32_t> audioInputs, audioOutputs;   // port indices in port order
    // Entry i belongs to buffer i of atoms; ResetAtoms() relies on both lists having the same
    // order.
    std::vector<std::pair<uint32_t, bool>> atomPorts;  // index, is input
    std::vector<std::string> unmapped;
    uint32_t sequenceType = 0, chunkType = 0;

    static LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<RState*>(handle)->world->Map(uri);
    }
    static const char* UnmapUri(LV2_URID_Unmap_Handle, LV2_URID) { return nullptr; }
    // Runs the job at once: the peers' work is then part of their measured time.
    static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
    {
        auto* self = static_cast<RState*>(handle);
        // The worker interface is fetched only after instantiation, so a job scheduled while the
        // plug-in is still being instantiated gets this error as well.
        if (!self->worker || !self->worker->work)
            return LV2_WORKER_ERR_UNKNOWN;
        LV2_Handle plugin = lilv_instance_get_handle(self->instance);
        // Respond() is called from inside work(), so the response also reaches the plug-in before
        // its schedule call returns.
        return self->worker->work(plugin, &RState::Respond, self, size, data);
    }
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
    {
        auto* self = static_cast<RState*>(handle);
        if (self->worker && self->worker->work_response)
            return self->worker->work_response(lilv_instance_get_handle(self->instance), size, data);
        return LV2_WORKER_SUCCESS;
    }
    // Must run before each block, because the plug-in overwrites the header of an output buffer
    // with what it wrote, and the next run would take that for the free space.
    void ResetAtoms()
    {
        for (size_t i = 0; i < atomPorts.size(); ++i) {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms[i].data());
            if (atomPorts[i].second) {
                // A size of just the body header, without events after it, is an empty sequence.
                sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
                sequence->atom.type = sequenceType;
                sequence->body.unit = 0;
                sequence->body.pad = 0;
            } else {
                // For an output the size tells the plug-in how much it may write after the atom
                // header: 8192 - 8 = 8184 bytes.
                sequence->atom.size = static_cast<uint32_t>(kAtomCapacity - sizeof(LV2_Atom));
                sequence->atom.type = chunkType;
            }
        }
    }
};

// Settings are matched to control inputs by port symbol. Throws std::runtime_error when the
// plug-in is not installed, cannot be instantiated, or lacks a control input that a setting names.
RLV2Peer::RLV2Peer(RLV2World& world, const std::string& uri, double rate, int32_t maxBlock,
                   const std::vector<std::pair<std::string, float>>& settings)
    : state(std::make_unique<RState>())
{
    RState& s = *state;
    s.world = &world;
    LilvWorld* lilv = WorldOf(world);
    LilvNode* uriNode = lilv_new_uri(lilv, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilv), uriNode);
    lilv_node_free(uriNode);
    if (!plugin)
        throw std::runtime_error("LV2 plug-in not installed: " + uri);
    LilvNode* pluginName = lilv_plugin_get_name(plugin);
    name = pluginName ? lilv_node_as_string(pluginName) : uri;
    lilv_node_free(pluginName);

    s.map = {&s, &RState::MapUri};
    s.unmap = {&s, &RState::UnmapUri};
    s.schedule = {&s, &RState::Schedule};
    s.sequenceType = world.Map(LV2_ATOM__Sequence);
    s.chunkType = world.Map(LV2_ATOM__Chunk);
    s.maxBlock = maxBlock;
    s.nominalBlock = maxBlock;
    s.sampleRate = static_cast<float>(rate);
    const uint32_t intType = world.Map(LV2_ATOM__Int), floatType = world.Map(LV2_ATOM__Float);
    // The entry with zero key and null value ends the array, as the LV2 options extension
    // requires.
    s.options = {
        {LV2_OPTIONS_INSTANCE, 0, world.Map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType,
         &s.minBlock},
        {LV2_OPTIONS_INSTANCE, 0, world.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
         &s.maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, world.Map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType,
         &s.nominalBlock},
        {LV2_OPTIONS_INSTANCE, 0, world.Map(LV2_PARAMETERS__sampleRate), sizeof(float), floatType,
         &s.sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    s.mapFeature = {LV2_URID__map, &s.map};
    s.unmapFeature = {LV2_URID__unmap, &s.unmap};
    s.optionsFeature = {LV2_OPTIONS__options, s.options.data()};
    s.scheduleFeature = {LV2_WORKER__schedule, &s.schedule};
    // These two features carry no data. They promise the plug-in a bounded and constant run
    // length, which callers of Process() have to keep.
    s.boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    s.fixedFeature = {LV2_BUF_SIZE__fixedBlockLength, nullptr};
    // The list ends with a null pointer. It and the options are complete before instantiation,
    // since the plug-in receives their addresses there.
    s.features = {&s.mapFeature,   &s.unmapFeature, &s.optionsFeature, &s.scheduleFeature, &s.boundedFeature,
                  &s.fixedFeature, nullptr};

    s.instance = lilv_plugin_instantiate(plugin, rate, s.features.data());
    if (!s.instance)
        throw std::runtime_error("LV2 plug-in could not be instantiated: " + uri);
    // Null for a plug-in without a worker; Schedule() and Respond() check for that.
    s.worker = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(s.instance, LV2_WORKER__interface));

    LilvNode* audioClass = lilv_new_uri(lilv, LV2_CORE__AudioPort);
    LilvNode* cvClass = lilv_new_uri(lilv, LV2_CORE__CVPort);
    LilvNode* controlClass = lilv_new_uri(lilv, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri(lilv, LV2_CORE__InputPort);
    LilvNode* atomClass = lilv_new_uri(lilv, LV2_ATOM__AtomPort);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    s.controls.assign(ports, 0.0f);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    // A working copy: each setting that finds its port is removed, so what remains after the loop
    // matched nothing.
    std::vector<std::pair<std::string, float>> pending = settings;
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        if (lilv_port_is_a(plugin, port, audioClass)) {
            (input ? s.audioInputs : s.audioOutputs).push_back(i);
        } else if (lilv_port_is_a(plugin, port, controlClass)) {
            // lilv reports a missing default as NaN, which would otherwise be fed to the plug-in
            // as a control value.
            s.controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (input && it->first == symbol) {
                    s.controls[i] = it->second;
                    // Erasing invalidates the iterator, hence the break. If a symbol is given
                    // twice, the first value is used and the second stays in pending, which makes
                    // the constructor throw.
                    pending.erase(it);
                    break;
                }
            lilv_instance_connect_port(s.instance, i, &s.controls[i]);
        } else if (lilv_port_is_a(plugin, port, atomClass)) {
            s.atomPorts.emplace_back(i, input);
        } else if (lilv_port_is_a(plugin, port, cvClass)) {
            // Serves both directions: a CV input reads zeros, a CV output writes into a buffer
            // that is not read here.
            s.audio.emplace_back(static_cast<size_t>(maxBlock), 0.0f);
            lilv_instance_connect_port(s.instance, i, s.audio.back().data());
        } else {
            lilv_instance_connect_port(s.instance, i, nullptr);
        }
    }
    for (LilvNode* node : {audioClass, cvClass, controlClass, inputClass, atomClass})
        lilv_node_free(node);
    if (!pending.empty())
        throw std::runtime_error(uri + " has no control input " + pending.front().first);

    // Audio ports past the stereo pair read silence and write into scratch (moving a buffer into
    // the growing list keeps its storage); the pair is connected at every block.
    for (size_t k = 2; k < s.audioInputs.size(); ++k) {
        s.audio.emplace_back(static_cast<size_t>(maxBlock), 0.0f);
        lilv_instance_connect_port(s.instance, s.audioInputs[k], s.audio.back().data());
    }
    for (size_t k = 2; k < s.audioOutputs.size(); ++k) {
        s.audio.emplace_back(static_cast<size_t>(maxBlock), 0.0f);
        lilv_instance_connect_port(s.instance, s.audioOutputs[k], s.audio.back().data());
    }
    for (const auto& [index, input] : s.atomPorts) {
        // 1024 words of 8 bytes give the 8192 bytes of kAtomCapacity and the 64-bit alignment that
        // atoms need.
        s.atoms.emplace_back(kAtomCapacity / sizeof(uint64_t), 0);
        lilv_instance_connect_port(s.instance, index, s.atoms.back().data());
    }
    s.ResetAtoms();
    lilv_instance_activate(s.instance);
}

RLV2Peer::~RLV2Peer()
{
    if (state->instance) {
        // Undoes the activation at the end of the constructor. The instance goes before state is
        // destroyed, because its ports still point into the buffers there.
        lilv_instance_deactivate(state->instance);
        lilv_instance_free(state->instance);
    }
}

// The sample count must not exceed the constructor's maxBlock, the length of the extra audio and
// CV buffers. The caller's buffers may change from call to call, as they are connected anew each
// time.
void RLV2Peer::Process(const float* const* inputs, float* const* outputs, int32_t samples)
{
    RState& s = *state;
    // A mono plug-in takes the left channel and writes the left output.
    for (size_t k = 0; k < std::min<size_t>(s.audioInputs.size(), 2); ++k)
        lilv_instance_connect_port(s.instance, s.audioInputs[k], const_cast<float*>(inputs[k]));
    // With a single audio output, outputs[1] is left as the caller passed it.
    for (size_t k = 0; k < std::min<size_t>(s.audioOutputs.size(), 2); ++k)
        lilv_instance_connect_port(s.instance, s.audioOutputs[k], outputs[k]);
    s.ResetAtoms();
    lilv_instance_run(s.instance, static_cast<uint32_t>(samples));
}
