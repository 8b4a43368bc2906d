#pragma once

// "Solo" (type ids 12002 mono, 12003 stereo): a bus of twenty channels passed from "In n"
// to "Out n". As soon as one channel's "Solo n" stands at 1, the channels that are not
// soloed are cut and their outputs marked silent. The solo parameters are read on the
// root clock's slow tick, so a change takes effect at the next tick, never inside a block.
//
// Built and destroyed on the message thread; handlers, clock ticks and silence changes
// on the audio thread; the parameters may be set from any thread.

#include "engine/graph/ADspModule.h"

#include <array>
#include <string>
#include <utility>

namespace velta
{

class IntegerParam;

class Solo : public ADspModule
{
public:
    static constexpr int typeIdMono = 12002;
    static constexpr int typeIdStereo = 12003;
    static constexpr int numChannels = 20;

    Solo (int typeId, const std::string& name, double sampleRate, bool stereo, ADspModule* parent);
    ~Solo() override;

    Solo (const Solo&) = delete;
    Solo& operator= (const Solo&) = delete;

    // An input that goes silent marks its output silent at once. Audio thread.
    void silenceChanged (ADspConnectable* pin, bool silent) override;

    // Nothing to clear: the solo state follows the parameters.
    void reset() override {}

    // Reads the twenty solo parameters; when any changed, every output gets its silent
    // flag anew. Audio thread.
    void clockTick (int numSamples) override;

    bool isStereo() const noexcept { return stereo; }
    IntegerParam* getSoloParam (int channel) const noexcept { return soloParams[(size_t) channel]; }

    // Whether channel (0..19) is cut: some channel is soloed and this one is not.
    bool isCut (int channel) const noexcept { return anySolo && ! soloed[(size_t) channel]; }

private:
    template <int channel>
    int inputM (const float* samples, int numSamples, int latency, bool silent);
    template <int channel>
    int inputS (const float* left, const float* right, int numSamples, int latency, bool silent);

    template <size_t... channels>
    void addInputs (std::index_sequence<channels...>);

    void sendSilence (int channel);

    bool stereo = false;
    bool anySolo = false;
    std::array<bool, numChannels> soloed;
    std::array<bool, numChannels> inputSilent {};
    std::array<IntegerParam*, numChannels> soloParams {};
};

} // namespace velta
