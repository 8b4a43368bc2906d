// applyPreset with 256, 1,024 and 4,096 stored values against as many published
// parameters (plus one), two presets taking turns so every value changes. With a module
// state of 512 channel elements, the size of a full lighting preset (state:1), the XML
// parse costs the same at every size; without it (state:0) only the values count. midi:1
// gives every parameter a controller in one preset and none in the other, so every
// application changes every assignment. The cost should grow linearly with the values
// and the allocations per application should not grow with them at all.

#include "tests/engine/PresetMidiTestSupport.h"

#include "bench/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

using namespace velta;

namespace
{
constexpr int numChannels = 512;

// Reads a state element with one child per channel, as the universe does.
class ChannelStateModule : public ADspModule
{
public:
    explicit ChannelStateModule (CompoundModule& parentModule) : ADspModule (9992, "Channels", 44100.0, &parentModule, 0, 1) {}

    void readXml (const juce::XmlElement& element) override
    {
        if (auto* universe = element.getChildByName ("Universe"))
            for (auto* channel : universe->getChildIterator())
                sum += channel->getIntAttribute ("v");
    }

    int64_t sum = 0;
};

std::string makeModuleState (int offset)
{
    std::string text = "<PresetState><Universe>";
    for (int i = 0; i < numChannels; ++i)
        text += "<Ch n=\"" + std::to_string (i + 1) + "\" v=\"" + std::to_string ((i + offset) % 256) + "\" lfo=\"0\" stl=\"0\"/>";
    return text + "</Universe></PresetState>";
}

void applyPreset (benchmark::State& state)
{
    const int numStoredValues = static_cast<int> (state.range (0));
    const bool withState = state.range (1) != 0;
    const bool changingMidi = state.range (2) != 0;

    test::TestEngine engine;
    std::vector<std::string> names;
    for (int i = 1; i <= numStoredValues + 1; ++i)
        names.push_back ((i <= numChannels ? "Channel " : "Setting ") + std::to_string (i));
    engine.addProbe (names);
    engine.root.addModule (std::make_unique<ChannelStateModule> (engine.root));

    CmPreset* presets[2];
    for (int p = 0; p < 2; ++p)
    {
        presets[p] = engine.addPreset ("P" + std::to_string (p));
        for (int i = 0; i < numStoredValues; ++i)
        {
            const bool assigned = changingMidi && p == 0;
            presets[p]->addParam (names[static_cast<size_t> (i)], p == 0 ? 0.25f : 0.75f, assigned ? uint8_t (1 + i % 16) : 255,
                                  assigned ? uint8_t (i % 128) : 255, -1);
        }
        if (withState)
            presets[p]->setXmlState (makeModuleState (p));
    }

    for (int i = 0; i < 4; ++i)
        engine.root.applyPreset (presets[i % 2]);

    velta::bench::AllocationScope allocations;
    int64_t n = 0;
    for (auto _ : state)
        engine.root.applyPreset (presets[n++ % 2]);

    state.counters["allocs/apply"] = allocations.perIteration (state);
    state.counters["time/value"] = benchmark::Counter (static_cast<double> (state.iterations() * numStoredValues),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (applyPreset)
    ->ArgNames ({ "values", "state", "midi" })
    ->ArgsProduct ({ { 256, 1024, 4096 }, { 1 }, { 0 } })
    ->ArgsProduct ({ { 256, 1024, 4096 }, { 0 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
