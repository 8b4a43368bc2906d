#pragma once

// A real engine for the signal module tests: a root compound with the signal modules
// registered, Audio In and Audio Out terminators (stereo or mono), driven through the
// compound's block entry. Plus small helper modules: a sink that records what reaches
// it, a stage that reports a fixed delay to the latency probe, and a gate that can mark
// its output silent while its source keeps pushing.

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/Terminator.h"
#include "engine/model/ParamClock.h"
#include "modules/signal/ChannelConverters.h"
#include "modules/signal/SignalModules.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velta::test
{

// The 28 mixer classes by type id.
struct MixerClass
{
    int typeId;
    int numInputs;
    bool stereo;
    bool gains;
};

inline constexpr MixerClass mixerClasses[] = {
    { 4, 2, false, false }, { 14, 3, false, false }, { 15, 4, false, false }, { 86, 5, false, false },
    { 16, 6, false, false }, { 17, 8, false, false }, { 166, 16, false, false }, { 164, 20, false, false },
    { 71, 2, false, true }, { 72, 3, false, true }, { 73, 4, false, true }, { 88, 5, false, true },
    { 74, 6, false, true }, { 75, 8, false, true },
    { 41, 2, true, false }, { 30, 3, true, false }, { 42, 4, true, false }, { 87, 5, true, false },
    { 43, 6, true, false }, { 44, 8, true, false }, { 167, 16, true, false }, { 165, 20, true, false },
    { 76, 2, true, true }, { 77, 3, true, true }, { 78, 4, true, true }, { 89, 5, true, true },
    { 79, 6, true, true }, { 80, 8, true, true },
};

class SignalGraph
{
public:
    static constexpr int engineDelay = CompoundModule::subBlockSize;

    // Slow clock observers run on the engine's first sub-block and then on every 16th;
    // sub-block k carries the input samples from 64 (k - 1) on (sub-block 0 is the
    // silence the engine starts with). The first input sample of the m-th slow tick:
    static constexpr int slowTickInput (int m) { return engineDelay * (16 * m - 1); }

    explicit SignalGraph (bool stereo = true)
        : root (std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true)),
          isStereo (stereo)
    {
        registerSignalModules (DspModuleFactory::instance());

        if (stereo)
        {
            in = static_cast<TerminatorS*> (root->addModule (0));
            out = static_cast<TerminatorS*> (root->addModule (1));
        }
        else
        {
            monoIn = static_cast<Terminator*> (root->addModule (25));
            monoOut = static_cast<Terminator*> (root->addModule (26));
        }
    }

    // A module of the factory by type id, added to the graph.
    template <typename Module>
    Module* add (int typeId)
    {
        auto* module = dynamic_cast<Module*> (root->addModule (typeId));
        EXPECT_NE (module, nullptr) << "type id " << typeId;
        return module;
    }

    // A module built by the test, added to the graph.
    template <typename Module, typename... Args>
    Module* make (Args&&... args)
    {
        return static_cast<Module*> (root->addModule (std::make_unique<Module> (root.get(), std::forward<Args> (args)...)));
    }

    OutputPinS* source() const { return in->getOutPin(); }
    InputPinS* sink() const { return out->getInPin(); }
    OutputPinM* monoSource() const { return monoIn->getOutPin(); }
    InputPinM* monoSink() const { return monoOut->getInPin(); }

    // The input signal, by sample time.
    std::function<float (int)> left = [] (int) { return 0.0f; };
    std::function<float (int)> right = [] (int) { return 0.0f; };

    // Feeds the next numSamples of the input in host blocks of blockSize.
    void feed (int numSamples, int blockSize = 64)
    {
        if (! started)
        {
            root->connectionsChanged();
            root->setActive (true);
            started = true;
        }

        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (blockSize, numSamples - done);
            std::vector<float> inL (static_cast<size_t> (n)), inR (static_cast<size_t> (n));
            std::vector<float> outL (static_cast<size_t> (n)), outR (static_cast<size_t> (n));

            for (int i = 0; i < n; ++i)
            {
                inL[static_cast<size_t> (i)] = left (time + i);
                inR[static_cast<size_t> (i)] = right (time + i);
            }

            const bool ok = isStereo ? root->processStereo (inL.data(), inR.data(), outL.data(), outR.data(), n)
                                     : root->processMono (inL.data(), outL.data(), n);
            EXPECT_TRUE (ok);

            heardLeft.insert (heardLeft.end(), outL.begin(), outL.end());
            heardRight.insert (heardRight.end(), outR.begin(), outR.end());
            time += n;
            done += n;
        }
    }

    // What the host heard in response to the input sample at time t (the engine delays
    // everything by one sub-block).
    float leftAt (int t) const { return heardLeft.at (static_cast<size_t> (t + engineDelay)); }
    float rightAt (int t) const { return heardRight.at (static_cast<size_t> (t + engineDelay)); }

    // Input times whose response has been heard.
    int numHeard() const { return static_cast<int> (heardLeft.size()) - engineDelay; }

    std::unique_ptr<CompoundModule> root;
    TerminatorS* in = nullptr;
    TerminatorS* out = nullptr;
    Terminator* monoIn = nullptr;
    Terminator* monoOut = nullptr;

private:
    bool isStereo = true;
    bool started = false;
    int time = 0;
    std::vector<float> heardLeft, heardRight;
};

//==============================================================================
// The frame around a mono module under test: stereo Audio In -> StereoSplitter, whose
// "Out L" and "Out R" feed the module, and the module's mono output -> MonoStereo ->
// stereo Audio Out.
struct MonoFrame : SignalGraph
{
    MonoFrame (std::function<float (int)> leftSignal, std::function<float (int)> rightSignal)
    {
        left = std::move (leftSignal);
        right = std::move (rightSignal);
        splitter = add<StereoSplitter> (31);
        source()->connect (splitter->getInPin());
        toStereo = add<MonoStereo> (48);
        toStereo->getOutPin()->connect (sink());
    }

    OutputPinM* leftIn() const { return splitter->getLeftOut(); }
    OutputPinM* rightIn() const { return splitter->getRightOut(); }
    InputPinM* monoOut() const { return toStereo->getInPin(); }

    StereoSplitter* splitter = nullptr;
    MonoStereo* toStereo = nullptr;
};

//==============================================================================
// Records every block (and probe) that reaches its inputs; answers the probe with
// probeResult. "In" is mono, "St In" stereo.
class RecordingSink : public ADspModule
{
public:
    explicit RecordingSink (ADspModule* parentModule, int probeAnswer = 0)
        : ADspModule (9990, "Sink", 44100.0, parentModule, 0, 1), probeResult (probeAnswer)
    {
        mono = new InputPinM (this, "In", MonoInputHandler::bind<&RecordingSink::handleMono> (this));
        addInputPinM (mono);
        stereo = new InputPinS (this, "St In", StereoInputHandler::bind<&RecordingSink::handleStereo> (this));
        addInputPinS (stereo);
    }

    struct Block
    {
        std::vector<float> left, right;
        int latency = 0;
        bool silent = false;
    };

    // The recorded samples of every block, in order.
    std::vector<float> leftSamples() const { return joined (&Block::left); }
    std::vector<float> rightSamples() const { return joined (&Block::right); }

    InputPinM* mono = nullptr;
    InputPinS* stereo = nullptr;
    std::vector<Block> blocks;
    std::vector<int> probes; // latency of each probe received
    int probeResult = 0;

private:
    int handleMono (const float* samples, int n, int latency, bool silent) { return record (samples, samples, n, latency, silent); }
    int handleStereo (const float* l, const float* r, int n, int latency, bool silent) { return record (l, r, n, latency, silent); }

    int record (const float* l, const float* r, int n, int latency, bool silent)
    {
        if (n == 0)
        {
            probes.push_back (latency);
            return probeResult < 0 ? -1 : latency + probeResult;
        }
        blocks.push_back ({ std::vector<float> (l, l + n), std::vector<float> (r, r + n), latency, silent });
        return latency;
    }

    std::vector<float> joined (std::vector<float> Block::* channel) const
    {
        std::vector<float> all;
        for (const auto& b : blocks)
            all.insert (all.end(), (b.*channel).begin(), (b.*channel).end());
        return all;
    }
};

//==============================================================================
// Mono pass-through that adds a fixed delay to the latency probe (once per arming)
// and can mark its output silent: while gated it keeps pushing its blocks, flagged
// silent or not as the test chooses.
class TestStage : public ADspModule
{
public:
    explicit TestStage (ADspModule* parentModule, int reportedDelay = 0)
        : ADspModule (9991, "Stage", 44100.0, parentModule, 0, 1), delay (reportedDelay)
    {
        in = new InputPinM (this, "In", MonoInputHandler::bind<&TestStage::handle> (this));
        addInputPinM (in);
        out = new OutputPinM (this, "Out");
        addOutputPinM (out);
    }

    // Marks the output silent (or sounding); flagBlocks: the blocks pushed meanwhile
    // carry the silent flag.
    void gate (bool silent, bool flagBlocks)
    {
        gated = silent;
        flagWhileGated = flagBlocks;
        out->setSilent (silent);
    }

    // A gated stage keeps its output's flag whatever comes from upstream.
    void silenceChanged (ADspConnectable* pin, bool silent) override
    {
        if (! gated)
            ADspModule::silenceChanged (pin, silent);
    }

    void resetLatencyProbe() override { probeArmed = true; }

    InputPinM* in = nullptr;
    OutputPinM* out = nullptr;

private:
    int handle (const float* samples, int n, int latency, bool silent)
    {
        if (n == 0)
        {
            if (! probeArmed)
                return -1;
            probeArmed = false;
            return out->push (nullptr, 0, latency + delay, silent);
        }
        return out->push (samples, n, latency, gated ? flagWhileGated : silent);
    }

    int delay = 0;
    bool probeArmed = true;
    bool gated = false;
    bool flagWhileGated = true;
};

} // namespace velta::test
