// Loading an algorithm description shaped like the shipped one: 8 modules, a nested
// three-band compound with factory presets, and a placement, page entry and text-view
// entry for every published parameter. The universe module has 130, 520 or 2,072
// parameters, all but one published (the shipped one has 518: about 600 parameters in
// all, 548 published); the cost should grow linearly with them. The modules are plain
// test modules registered under the shipped type ids.

#include "bench/support/AllocationCounter.h"
#include "tests/engine/AlgorithmTestModules.h"

#include "engine/graph/CompoundModule.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace velta;
using velta::test::AlgorithmTestShape;

namespace
{
    // Describes one module of the generated description: type id, name, parameter count, how many
    // of those are published (counted from the first) and stereo input and output pin counts. The
    // same specs drive both the XML text and the test module shapes, so the two agree.
    struct ModuleSpec
    {
        int typeId;
        const char* name;
        int numParams;
        int numVisible;  // the first ones are published
        int stereoIns;
        int stereoOuts;
    };

    // The shipped engine's modules and how many of their parameters it publishes; the
    // universe's count is the benchmark's argument.
    constexpr size_t universeIndex = 4;
    // Not const, because setUniverseSize rewrites the entry at universeIndex before each run, so
    // "DMX Univ" must stay fourth from zero. The STEREOX src and dest numbers in makeDescription
    // match this order: 0 Audio In, 1 Audio Out, 4 DMX Univ, 6 Vol Stereo, and 7 for the compound
    // appended after the table.
    ModuleSpec engineModules[] = {
        { 0, "Audio In", 1, 0, 1, 1 },
        { 1, "Audio Out", 1, 0, 1, 1 },
        { 11005, "X-Y Control", 4, 1, 0, 0 },
        { 11001, "Preset Controller", 23, 15, 0, 0 },
        { 11006, "DMX Univ", 518, 517, 1, 0 },
        { 11002, "Global Fade", 17, 14, 0, 0 },
        { 3, "Vol Stereo", 1, 0, 1, 1 },
    };

    // Both the PARAM elements and the published lists call this, so their names always match. For
    // example, DMX Univ index 0 gives "1" and index 515 gives "DMX Univ 515", while Global Fade
    // index 3 gives "Global Fade 3".
    std::string paramName (const ModuleSpec& m, int i)
    {
        // The universe's channels are named by their numbers, as in the shipped algorithm.
        if (m.typeId == 11006 && i < 512)
            return std::to_string (i + 1);
        return std::string (m.name) + " " + std::to_string (i);
    }

    std::string paramElement (const std::string& name, bool visible)
    {
        // Every parameter starts at 0.5 on a 0 to 1 range; published ones get ch="0" and the rest
        // ch="-51".
        return "<PARAM val=\"0.5\" min=\"0\" max=\"1\" smooth=\"0\" sfactor=\"1\" curve=\"0\" chaos=\"1\" visible=\""
               + std::string (visible ? "1" : "0") + "\" name=\"" + name + "\" cc=\"-1\" ch=\"" + (visible ? "0" : "-51") + "\" nrpn=\"-1\"/>\n";
    }

    std::string moduleElement (const ModuleSpec& m, const std::string& extra = {})
    {
        // Any extra text lands inside the opening tag; the compound uses this for its cmname
        // attribute.
        std::string xml = "<MODULE id=\"" + std::to_string (m.typeId) + "\" x=\"10\" y=\"20\" name=\"" + m.name + "\"" + extra + ">\n";
        // Type ids 0 and 1 are the terminators, which get pins but no PARAM elements.
        if (m.typeId > 1)
            for (int i = 0; i < m.numParams; ++i)
                xml += paramElement (paramName (m, i), i < m.numVisible);
        for (int i = 0; i < m.stereoIns; ++i)
            xml += "<IS name=\"" + std::string (m.typeId == 1 ? "St In" : "In") + "\" visible=\"0\"/>\n";
        // These pin names are the ones the STEREOX elements refer to: type 0 outputs "St Out", the
        // type 39 crossover "Out 0" to "Out 2", and every other module "Out".
        for (int i = 0; i < m.stereoOuts; ++i)
            xml += "<OS name=\"" + std::string (m.typeId == 0 ? "St Out" : (m.typeId == 39 ? "Out " + std::to_string (i) : "Out")) + "\" visible=\"0\"/>\n";
        return xml + "</MODULE>\n";
    }

    std::string stereoConnection (int src, const std::string& srcName, int dest, const std::string& destName)
    {
        return "<STEREOX src=\"" + std::to_string (src) + "\" srcname=\"" + srcName + "\" dest=\"" + std::to_string (dest) + "\" destname=\"" + destName + "\"/>\n";
    }

    void setUniverseSize (int numParams)
    {
        // All but one parameter is published, so an argument of 520 gives 519 published universe
        // parameters.
        engineModules[universeIndex].numParams = numParams;
        engineModules[universeIndex].numVisible = numParams - 1;
    }

    std::string makeDescription()
    {
        std::string xml = "V|13\n<PLX4>\n<ALGO name=\"VELTA\" desc=\"\">\n";
        for (const auto& m : engineModules)
            xml += moduleElement (m);
        // The compound has zero parameters and pins in its spec, so its element only carries
        // cmname, which names the second ALGO below.
        xml += moduleElement ({ 20002, "PLX Classic Multiband", 0, 0, 0, 0 }, " cmname=\"PLX Classic Multiband\"");

        xml += stereoConnection (0, "St Out", 6, "In");
        xml += stereoConnection (6, "Out", 7, "St In");
        xml += stereoConnection (7, "St Out", 4, "In");
        xml += stereoConnection (7, "St Out", 1, "St In");

        // The three lists are filled in one pass over the same names, so each published parameter
        // gets a placement, a page entry and a text-view entry. With 520 universe parameters the
        // loop yields 1 + 15 + 519 + 14 = 549 names.
        std::string pub, vis, tv;
        for (const auto& m : engineModules)
        {
            for (int i = 0; i < m.numVisible; ++i)
            {
                const auto name = paramName (m, i);
                pub += "<PUB-PARAM name=\"" + name + "\" x=\"12\" y=\"34\" gfile=\"VELTA\\knob.png\" showname=\"1\" showval=\"1\" ctltype=\"2\"/>\n";
                vis += "<PARAMVIS name=\"" + name + "\" onp1=\"1\" onp2=\"0\"/>\n";
                tv += "<TVPARAM name=\"" + name + "\" intextview=\"1\"/>\n";
            }
        }
        // SortMode is added once after the loop and belongs to no module in the table.
        pub += "<PUB-PARAM name=\"SortMode\" x=\"1\" y=\"2\" gfile=\"\" showname=\"0\" showval=\"0\" ctltype=\"0\"/>\n";
        vis += "<PARAMVIS name=\"SortMode\" onp1=\"1\" onp2=\"0\"/>\n";
        tv += "<TVPARAM name=\"SortMode\" intextview=\"0\"/>\n";

        // Written in the order placements, background, page entries, then the text view that wraps
        // its entries.
        xml += pub + "<BG w=\"765\" h=\"596\" mainpage=\"VELTA\\bg.jpg\" presetpage=\"VELTA\\bg2.jpg\"/>\n" + vis;
        xml += "<TEXTVIEW visible=\"1\" x=\"357\" y=\"22\" onp1=\"1\" onp2=\"1\" gfile=\"VELTA\\remote.png\">\n" + tv + "</TEXTVIEW>\n</ALGO>\n";

        // The three-band limiter: input, output, four limiters, crossover and mixer.
        xml += "<ALGO name=\"PLX Classic Multiband\" desc=\"A three-band limiter.\">\n";
        // The inner modules get indices in this order: 0 Input, 1 Output, 2 to 5 Limiter M, H, L
        // and Out, 6 crossover, 7 mixer. The connections below use these indices.
        xml += moduleElement ({ 0, "Input", 1, 0, 1, 1 });
        xml += moduleElement ({ 1, "Output", 1, 0, 1, 1 });
        // Only Limiter Out publishes a parameter, "Limiter Out 0", which the factory presets set.
        // The comparison with std::string compares contents, not pointers.
        for (const char* limiter : { "Limiter M", "Limiter H", "Limiter L", "Limiter Out" })
            xml += moduleElement ({ 10, limiter, 6, limiter == std::string ("Limiter Out") ? 1 : 0, 1, 1 });
        xml += moduleElement ({ 39, "3-way Crossover", 2, 2, 1, 3 });
        xml += moduleElement ({ 30, "Mixer 3x", 3, 0, 3, 1 });
        xml += stereoConnection (0, "St Out", 6, "In");
        // Crossover output "Out band" feeds limiter 2 + band, and each of those limiters feeds one
        // of the mixer's three "In" pins.
        for (int band = 0; band < 3; ++band)
        {
            xml += stereoConnection (6, "Out " + std::to_string (band), 2 + band, "In");
            xml += stereoConnection (2 + band, "Out", 7, "In");
        }
        xml += stereoConnection (7, "Out", 5, "In");
        xml += stereoConnection (5, "Out", 1, "St In");
        for (int p = 0; p < 5; ++p)
        {
            xml += "<FACT-PRESET name=\"Preset " + std::to_string (p) + "\">\n";
            // Each preset writes "Limiter Out 0" eight times, with values "-0" through "-7".
            for (int v = 0; v < 8; ++v)
                xml += "<FP-PARAM name=\"Limiter Out 0\" val=\"-" + std::to_string (v) + "\" cc=\"-1\" ch=\"0\" nrpn=\"-1\"/>\n";
            xml += "</FACT-PRESET>\n";
        }
        xml += "<BG w=\"272\" h=\"357\"/>\n<TEXTVIEW visible=\"0\"/>\n</ALGO>\n</PLX4>\n";
        return xml;
    }

    // The test shapes are read from the table at call time, so they must be taken after
    // setUniverseSize. Terminators are skipped, and types 10, 39 and 30 repeat the parameter and
    // pin counts passed to moduleElement for the inner compound.
    std::map<int, AlgorithmTestShape> shippedShapes()
    {
        std::map<int, AlgorithmTestShape> shapes;
        for (const auto& m : engineModules)
            if (m.typeId > 1)
                shapes[m.typeId] = { m.numParams, false, 0, m.stereoIns, 0, m.stereoOuts };
        shapes[10] = { 6, false, 0, 1, 0, 1 };
        shapes[39] = { 2, false, 0, 1, 0, 3 };
        shapes[30] = { 3, false, 0, 3, 0, 1 };
        return shapes;
    }

    void loadDescription (benchmark::State& state)
    {
        const int universeParams = static_cast<int> (state.range (0));
        // Must come before shippedShapes and makeDescription so that both see the same universe
        // size.
        setUniverseSize (universeParams);
        const velta::test::ScopedAlgorithmTestModules modules (shippedShapes());
        // Built once outside the loop, so only construction, parsing and destruction are timed.
        const auto text = makeDescription();

        int published = 0;
        velta::bench::AllocationScope allocations;
        for (auto _ : state)
        {
            auto root = std::make_unique<CompoundModule> (20002, "VELTA", 44100, nullptr, nullptr, true);
            std::string error;
            // No second text is passed here, unlike the editor's load.
            if (! root->loadAlgorithmText (text, "", error))
            {
                state.SkipWithError (error.c_str());
                // Stops after the first failure; the counters below are still filled from the
                // iterations that ran.
                break;
            }
            published = (int) root->getParams().size();
            benchmark::DoNotOptimize (root.get());
        }

        state.counters["published"] = published;
        state.counters["bytes"] = (double) text.size();
        state.counters["allocs/load"] = allocations.perIteration (state);
        // Rate plus invert gives seconds per universe parameter. For example, 100 iterations × 520
        // = 52,000 parameters in 2.6 s gives 20,000/s, which is 50 µs each.
        state.counters["time/universe param"] = benchmark::Counter (static_cast<double> (state.iterations() * universeParams),
                                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // Descriptions that would grow without bound, as a damaged or hostile one might:
    // each level holding two compounds of the next (2^30 modules from a few KB), and
    // XML nested 30,000 levels deep. Both must be refused quickly and cheaply.
    std::string makeFanOutXml()
    {
        // Level 0 is "VELTA" and level i is "L<i>", so each ALGO refers twice to the next one
        // through cmname.
        const auto level = [] (int i) { return i == 0 ? std::string ("VELTA") : "L" + std::to_string (i); };
        std::string xml = "V|13\n<PLX4>";
        for (int i = 0; i < 30; ++i)
            xml += "<ALGO name=\"" + level (i) + "\"><MODULE id=\"20002\" cmname=\"" + level (i + 1) + "\"/><MODULE id=\"20002\" cmname=\""
                   + level (i + 1) + "\"/><MODULE id=\"10\"/></ALGO>";
        // The empty L30 ends the chain, so the text itself grows only linearly with the 30 levels.
        return xml + "<ALGO name=\"L30\"/></PLX4>";
    }

    std::string makeFanOutPipeText()
    {
        const auto level = [] (int i) { return i == 0 ? std::string ("VELTA") : "L" + std::to_string (i); };
        const std::string pins = "0\nIM|0\nIS|0\nOM|0\nOS|0\n";
        // Starts with V|12 instead of the XML descriptions' V|13 and has no PLX4 root. Each level
        // names two 20002 modules, A and B, pointing to the next level, as in makeFanOutXml.
        std::string text = "V|12\n";
        for (int i = 0; i < 30; ++i)
            text += "N|" + level (i) + "\n3\n20002|0|0|A\n" + level (i + 1) + "\n" + pins + "20002|0|0|B\n" + level (i + 1) + "\n" + pins + "10|0|0|C\n"
                    + pins + "0\n0\n0\nFP|0\n0|0|bg\n[D]\n[EOD]\n";
        return text + "N|L30\n0\n0\n0\n";
    }

    std::string makeDeepXml()
    {
        std::string xml = "V|13\n<PLX4><ALGO name=\"VELTA\">";
        // The 30,000 "<a>" tags are never closed, giving about 90 KB of text.
        for (int i = 0; i < 30000; ++i)
            xml += "<a>";
        return xml;
    }

    // Here a successful load is the failure case; make is the generator passed by each
    // BENCHMARK_CAPTURE below.
    void refuseUnboundedDescription (benchmark::State& state, std::string (*make)())
    {
        // Registers the same shapes as loadDescription, so type id 10 resolves. The universe count
        // is whatever the last setUniverseSize left, or 518 if none ran.
        const velta::test::ScopedAlgorithmTestModules modules (shippedShapes());
        const auto text = make();

        velta::bench::AllocationScope allocations;
        for (auto _ : state)
        {
            auto root = std::make_unique<CompoundModule> (20002, "VELTA", 44100, nullptr, nullptr, true);
            std::string error;
            if (root->loadAlgorithmText (text, "", error))
            {
                state.SkipWithError ("the description was not refused");
                break;
            }
            benchmark::DoNotOptimize (root.get());
        }

        state.counters["bytes"] = (double) text.size();
        state.counters["allocs/load"] = allocations.perIteration (state);
        // Total bytes allocated are divided per load and shown in millions; a run with no
        // iterations reports 0 rather than dividing by zero.
        state.counters["MB allocated/load"] = state.iterations() > 0 ? (double) allocations.bytes() / 1.0e6 / (double) state.iterations() : 0.0;
    }
} // namespace

// Each iteration builds the engine root, loads the description and deletes the root.
BENCHMARK (loadDescription)->ArgName ("universeParams")->Arg (130)->Arg (520)->Arg (2072)->Unit (benchmark::kMillisecond);
// Each capture names its run after the generator, for example
// refuseUnboundedDescription/fanOutXml.
BENCHMARK_CAPTURE (refuseUnboundedDescription, fanOutXml, makeFanOutXml)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (refuseUnboundedDescription, fanOutPipeText, makeFanOutPipeText)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (refuseUnboundedDescription, deepXml, makeDeepXml)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
