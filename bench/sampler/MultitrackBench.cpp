// The multitrack family in a desk built from an algorithm description the way the
// plug-in builds its engine: sixteen channels through a mono solo bus whose outputs are
// the channels' meter outputs, the labels, the transport, one recorder taking the host's
// input and one playing its tape back, and mixers whose 288 gains are named as the
// strips' targets, so the desk holds about 500 parameters.
// - BM_DeskBlock: one host block of 512 frames (eight sub-blocks) while the transport
//   plays, a recorder records, the other plays back (at speed 1 or 0.5), one channel is
//   soloed and the strips are bound; time per sample and allocations per block.
// - BM_Rebind: a scroll and the binding idle runs for it (message thread), with the
//   allocations it makes.

#include "bench/support/AllocationCounter.h"
#include "engine/files/TextNumbers.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/ControlModules.h"
#include "modules/control/VuMeters.h"
#include "modules/signal/SignalModules.h"
#include "sampler/multitrack/MultitrackModules.h"
#include "sampler/multitrack/Recorder.h"
#include "sampler/multitrack/Solo.h"
#include "sampler/multitrack/TkMultitracker.h"
#include "sampler/multitrack/TkTransport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using namespace velta;

    constexpr int hostBlock = 512;
    constexpr int mixer8WithGains = 75;

    std::string param (const std::string& name, float value, float min, float max)
    {
        std::ostringstream xml;
        xml.imbue (std::locale::classic());
        xml << "<PARAM val=\"" << value << "\" min=\"" << min << "\" max=\"" << max << "\" smooth=\"0\" sfactor=\"1\" name=\"" << name
            << "\" cc=\"-1\" ch=\"0\" nrpn=\"-1\"/>";
        return xml.str();
    }

    std::string module (int typeId, const std::string& name, const std::string& children = {})
    {
        return "<MODULE id=\"" + std::to_string (typeId) + "\" name=\"" + name + "\">" + children + "</MODULE>";
    }

    std::string monoLink (int source, const std::string& sourcePin, int destination, const std::string& destinationPin)
    {
        return "<MONOX src=\"" + std::to_string (source) + "\" srcname=\"" + sourcePin + "\" dest=\"" + std::to_string (destination)
             + "\" destname=\"" + destinationPin + "\"/>";
    }

    // Modules: 0 Audio In, 1 Audio Out, 2 desk, 3 labels, 4 transport, 5 taking recorder,
    // 6 playing recorder, 7 solo bus, then the channel mixers and the strips' six level
    // meters, which the binding connects to the bus.
    std::string deskText()
    {
        const char* targetRows[] = { "L-%d", "P-%d", "Mute-%d", "Eq-%d", "Lo-%d", "Mid-%d", "Freq-%d", "Hi-%d", "AuxSend-%d",
                                     "Post-%d", "Trim-%d", "48V-%d", "RecEnable-%d", "Mix-%d", "1-2-%d", "3-4-%d", "5-6-%d", "7-8-%d" };

        std::string body = module (25, "Audio In") + module (26, "Audio Out") + module (TkMultitracker::typeId, "Desk")
                         + module (12005, "Labels") + module (TkTransport::typeId, "Transport")
                         + module (Recorder::typeIdMono, "Take", param ("Seconds", 20, 0, 3600))
                         + module (Recorder::typeIdMono, "Playback", param ("Seconds", 20, 0, 3600));

        std::string bus;
        for (int k = 1; k <= 16; ++k)
            bus += "<OM name=\"VuOut" + std::to_string (k) + "\" visible=\"0\"/>";
        body += module (Solo::typeIdMono, "Bus", bus);

        for (const char* row : targetRows)
        {
            for (int half = 0; half < 2; ++half)
            {
                std::string gains;
                for (int n = 1; n <= 8; ++n)
                    gains += param (formatText (row, 8 * half + n), -6, -96, 0);
                body += module (mixer8WithGains, "Channels", gains);
            }
        }

        for (int s = 1; s <= TkMultitracker::numStrips; ++s)
            body += module (VuMeter::typeId, "Meter", param ("VU-" + std::to_string (s), -60, -60, 0));

        body += monoLink (0, "Mono Out", 5, "In") + monoLink (6, "Out", 1, "Mono In");
        for (int k = 1; k <= 16; ++k)
            body += monoLink (0, "Mono Out", 7, "In " + std::to_string (k));
        return "V|13\n<PLX4><ALGO name=\"VELTA\">" + body + "</ALGO></PLX4>";
    }

    struct DeskEngine
    {
        DeskEngine()
        {
            registerSignalModules (DspModuleFactory::instance());
            registerControlModules (DspModuleFactory::instance());
            registerMultitrackModules (DspModuleFactory::instance());

            std::string error;
            loaded = root.loadAlgorithmText (deskText(), "<PLX4PREFS/>", error);
            root.setActive (true);
            root.prepareBlockBuffers (hostBlock);

            desk = dynamic_cast<TkMultitracker*> (root.getModules()[2]);
            transport = dynamic_cast<TkTransport*> (root.getModules()[4]);
            take = dynamic_cast<Recorder*> (root.getModules()[5]);
            playback = dynamic_cast<Recorder*> (root.getModules()[6]);
            bus = dynamic_cast<Solo*> (root.getModules()[7]);

            input.resize (hostBlock);
            for (int i = 0; i < hostBlock; ++i)
                input[(size_t) i] = 0.5f * (float) std::sin (0.05 * i);
            output.resize (hostBlock);
        }

        int countParams() const
        {
            int n = 0;
            for (auto* m : root.getModules())
                n += (int) m->getParams().size();
            return n;
        }

        // Tapes built and taken, one channel soloed, the transport and both decks rolling.
        void roll (float playbackSpeed)
        {
            root.idle();
            block();
            bus->getSoloParam (3)->setValue (1.0f);
            playback->getDirectionParam()->setValue (1.0f);
            playback->getSpeedParam()->setValue (playbackSpeed);
            playback->getPlayParam()->setValue (1.0f);
            take->getArmParam()->setValue (1.0f);
            take->getRecordParam()->setValue (1.0f);
            transport->getPlayParam()->setValue (1.0f);
            for (int i = 0; i < 8; ++i)
                block();
        }

        // Starts both decks again once a tape ran out.
        void rewindWhenDone()
        {
            if (playback->getPlaying() == 0 || take->getPosition() > 19.0 * root.getSampleRate())
            {
                take->getRewindParam()->setValue (1.0f);
                take->getRewindParam()->setValue (0.0f);
                playback->getRewindParam()->setValue (1.0f);
                playback->getRewindParam()->setValue (0.0f);
                playback->getPlayParam()->setValue (1.0f);
            }
        }

        void block() { root.processMono (input.data(), output.data(), hostBlock); }

        CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
        bool loaded = false;
        TkMultitracker* desk = nullptr;
        TkTransport* transport = nullptr;
        Recorder* take = nullptr;
        Recorder* playback = nullptr;
        Solo* bus = nullptr;
        std::vector<float> input, output;
    };

    void BM_DeskBlock (benchmark::State& state)
    {
        DeskEngine engine;
        if (! engine.loaded || engine.desk == nullptr)
        {
            state.SkipWithError ("the desk did not load");
            return;
        }
        engine.roll (state.range (0) == 1 ? 1.0f : 0.5f);

        velta::bench::AllocationScope allocations;
        for (auto _ : state)
        {
            engine.block();
            engine.rewindWhenDone();
        }

        const double perBlock = allocations.perIteration (state);
        state.counters["params"] = engine.countParams();
        state.counters["time/sample"] = benchmark::Counter ((double) state.iterations() * hostBlock,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["allocs/block"] = perBlock;
        state.SetLabel (state.range (0) == 1 ? "playback at speed 1" : "playback at speed 0.5");
    }
    BENCHMARK (BM_DeskBlock)->Arg (1)->Arg (2);

    void BM_Rebind (benchmark::State& state)
    {
        DeskEngine engine;
        if (! engine.loaded || engine.desk == nullptr)
        {
            state.SkipWithError ("the desk did not load");
            return;
        }

        int direction = 1;
        velta::bench::AllocationScope allocations;
        for (auto _ : state)
        {
            if (engine.desk->getFirstChannel() == TkMultitracker::lastFirstChannel)
                direction = -1;
            else if (engine.desk->getFirstChannel() == 0)
                direction = 1;

            auto* scroll = direction > 0 ? engine.desk->getScrollRight() : engine.desk->getScrollLeft();
            scroll->setValue (1.0f);
            scroll->setValue (0.0f);
            engine.root.idle();
        }

        const double perRebind = allocations.perIteration (state);
        state.counters["params"] = engine.countParams();
        state.counters["allocs/rebind"] = perRebind;
    }
    BENCHMARK (BM_Rebind)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
