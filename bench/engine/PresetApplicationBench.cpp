// applyPreset with 547 stored values against 548 published parameters and a module
// state of 512 channel elements, the size of a full lighting preset. Two presets take
// turns so every value changes. Reports time per application and allocations.

#include "tests/engine/PresetMidiTestSupport.h"

#include "bench/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

using namespace velta;

namespace
{
constexpr int numChannels = 512;
constexpr int numStoredValues = 547;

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

void applyFullPreset (benchmark::State& state)
{
    test::TestEngine engine;

    std::vector<std::string> names;
    for (int i = 1; i <= numChannels; ++i)
        names.push_back ("Channel " + std::to_string (i));
    for (int i = static_cast<int> (names.size()); i < numStoredValues + 1; ++i)
        names.push_back ("Setting " + std::to_string (i));
    engine.addProbe (names);
    engine.root.addModule (std::make_unique<ChannelStateModule> (engine.root));

    CmPreset* presets[2];
    for (int p = 0; p < 2; ++p)
    {
        presets[p] = engine.addPreset ("P" + std::to_string (p));
        for (int i = 0; i < numStoredValues; ++i)
            presets[p]->addParam (names[static_cast<size_t> (i)], p == 0 ? 0.25f : 0.75f, 255, 255, -1);
        presets[p]->setXmlState (makeModuleState (p));
    }

    for (int i = 0; i < 4; ++i)
        engine.root.applyPreset (presets[i % 2]);

    velta::bench::AllocationScope allocations;
    int64_t n = 0;
    for (auto _ : state)
        engine.root.applyPreset (presets[n++ % 2]);

    state.counters["allocs/apply"] = allocations.perIteration (state);
}
} // namespace

BENCHMARK (applyFullPreset)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
