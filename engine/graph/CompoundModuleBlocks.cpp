// Block processing of the engine root: host blocks of any length run through the graph
// in 64-sample sub-blocks, with carry-over between host blocks, so every signal leaves
// exactly 64 samples (plus the modules' own delay) after it entered.

#include "engine/graph/CompoundModule.h"

#include "engine/graph/AudioContext.h"

#include "engine/model/GlobalClock.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamClock.h"
#include "engine/model/Pins.h"
#include "engine/graph/Terminator.h"

#include <algorithm>

namespace velta
{

namespace
{
    void copySamples (const float* source, float* destination, int numSamples) noexcept
    {
        if (numSamples > 0 && source != destination)
            std::copy (source, source + numSamples, destination);
    }
} // namespace

bool CompoundModule::processMono (const float* input, float* output, int numSamples)
{
    return runBlock (Entry::mono, input, nullptr, nullptr, nullptr, output, nullptr, numSamples);
}

bool CompoundModule::processStereo (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples)
{
    return runBlock (Entry::stereo, inLeft, inRight, nullptr, nullptr, outLeft, outRight, numSamples);
}

bool CompoundModule::processQuad (const float* in1, const float* in2, const float* in3, const float* in4,
                                  float* outLeft, float* outRight, int numSamples)
{
    return runBlock (Entry::quad, in1, in2, in3, in4, outLeft, outRight, numSamples);
}

void CompoundModule::passThrough (Entry entry, const float* in1, const float* in2, float* outLeft, float* outRight, int n) noexcept
{
    if (in1 != nullptr && outLeft != nullptr)
        copySamples (in1, outLeft, n);

    if (entry != Entry::mono && in2 != nullptr && outRight != nullptr)
        copySamples (in2, outRight, n);
}

bool CompoundModule::runBlock (Entry entry, const float* in1, const float* in2, const float* in3, const float* in4,
                               float* outLeft, float* outRight, int n)
{
    if (n < 0 || paramClock == nullptr || hostInfo == nullptr)
        return false;

    // An empty host block may come without buffers.
    static const float noSamples[1] = { 0.0f };
    static float noOutput[1] = { 0.0f };
    if (n == 0 && (in1 == nullptr || outLeft == nullptr))
    {
        in1 = noSamples;
        outLeft = noOutput;
        if (outRight != nullptr)
            outRight = noOutput;
    }

    if (in1 == nullptr || outLeft == nullptr)
        return false;

    PlxLock guard (plxLock);
    const AudioContext::Scope audio;

    if (isLoading())
    {
        if (entry != Entry::mono)
            EngineHooks::sidechainStartBlock (n);

        GlobalClock::instance().advance (static_cast<uint32_t> (n));
        bypassed = true;
        passThrough (entry, in1, in2, outLeft, outRight, n);
        return true;
    }

    // A missing right or side-chain input reads as the main one.
    if (in2 == nullptr)
        in2 = in1;
    if (in3 == nullptr)
        in3 = in1;
    if (in4 == nullptr)
        in4 = in3;

    // A block longer than the buffers were prepared for runs as consecutive blocks that
    // fit: the output is the same, and nothing is allocated here for a size the host did
    // not announce. Only the first piece can find no graph, before any output is written.
    const int piece = blockCapacity - 2 * subBlockSize;
    int done = 0;
    do
    {
        const int length = std::min (n - done, piece);
        if (! runPiece (entry, in1 + done, in2 + done, in3 + done, in4 + done, outLeft + done,
                        outRight != nullptr ? outRight + done : nullptr, length))
            return false;
        done += length;
    } while (done < n);

    return true;
}

bool CompoundModule::runPiece (Entry entry, const float* in1, const float* in2, const float* in3, const float* in4,
                               float* outLeft, float* outRight, int n)
{
    if (entry != Entry::mono)
        EngineHooks::sidechainStartBlock (n);

    if (bypassed)
    {
        bypassed = false;
        reset();
    }

    const auto form = getGraphForm();
    if (form == GraphForm::none)
        return false;

    ensureOutputBus();

    const int numInputs = entry == Entry::mono ? 1 : (entry == Entry::stereo ? 2 : 4);
    const int numOutputs = entry == Entry::mono ? 1 : 2;
    const float* hostInputs[4] = { in1, in2, in3, in4 };

    const bool first = firstBlock.load (std::memory_order_acquire);
    int carried = 0;

    if (first)
    {
        for (int c = 0; c < numInputs; ++c)
            std::fill (inputBuffers[c].begin(), inputBuffers[c].begin() + subBlockSize, 0.0f);
        carried = subBlockSize;
        outputCarryCount = 0;

        if (entry != Entry::mono)
        {
            // Every module downstream hears a silence change.
            reset();
            ADspConnectable* inputPin = form == GraphForm::mono ? static_cast<ADspConnectable*> (boundaryMonoIn)
                                                                : static_cast<ADspConnectable*> (boundaryStereoIn);
            inputPin->setSilent (false);
            inputPin->setSilent (true);
            inputPin->setSilent (false);
        }
    }
    else
    {
        carried = inputCarryCount;
        for (int c = 0; c < numInputs; ++c)
            std::copy (inputCarry[c].begin(), inputCarry[c].begin() + carried, inputBuffers[c].begin());
    }

    const int buffered = n + carried;
    for (int c = 0; c < numInputs; ++c)
        copySamples (hostInputs[c], inputBuffers[c].data() + carried, n);

    // The carried output comes first; whatever the graph does not write after it reaches
    // the host as silence.
    const int outputStart = outputCarryCount;
    for (int c = 0; c < numOutputs; ++c)
    {
        std::copy (outputCarry[c].begin(), outputCarry[c].begin() + outputStart, outputBuffers[c].begin());
        std::fill (outputBuffers[c].begin() + std::min (outputStart, n + subBlockSize),
                   outputBuffers[c].begin() + n + subBlockSize, 0.0f);
    }

    connectOutputBus (form, entry != Entry::mono);
    outputBus->setBuffers (outputBuffers[0].data() + outputStart,
                           numOutputs > 1 ? outputBuffers[1].data() + outputStart : nullptr,
                           n - outputStart + subBlockSize);

    const int numSubBlocks = buffered > subBlockSize ? (buffered - subBlockSize - 1) / subBlockSize + 1 : 0;
    const int sampleRateHz = static_cast<int> (sampleRate);
    auto& globalClock = GlobalClock::instance();

    for (int j = 0; j < numSubBlocks; ++j)
    {
        const int offset = j * subBlockSize;
        const float* left = inputBuffers[0].data() + offset;
        const float* right = (numInputs > 1 ? inputBuffers[1].data() : inputBuffers[0].data()) + offset;

        paramClock->tick (subBlockSize);
        EngineHooks::footswitchTick (sampleRateHz);
        process (subBlockSize);

        if (entry == Entry::quad && sidechainModule != nullptr)
            EngineHooks::sidechainDirectFeed (*sidechainModule, inputBuffers[2].data() + offset,
                                              inputBuffers[3].data() + offset, subBlockSize);

        if (form == GraphForm::mono)
            boundaryMonoIn->receive (left, subBlockSize);
        else
            boundaryStereoIn->receive (left, right, subBlockSize);

        globalClock.advance (subBlockSize);
        hostInfo->advanceBlock();
    }

    const int processed = numSubBlocks * subBlockSize;
    inputCarryCount = buffered - processed;
    for (int c = 0; c < numInputs; ++c)
        std::copy (inputBuffers[c].begin() + processed, inputBuffers[c].begin() + buffered, inputCarry[c].begin());

    copySamples (outputBuffers[0].data(), outLeft, n);
    if (numOutputs > 1 && outRight != nullptr)
        copySamples (outputBuffers[1].data(), outRight, n);

    const int produced = outputStart + processed;
    const int surplus = produced - n;
    if (surplus >= 0)
    {
        for (int c = 0; c < numOutputs; ++c)
            std::copy (outputBuffers[c].begin() + n, outputBuffers[c].begin() + produced, outputCarry[c].begin());
        outputCarryCount = surplus;
    }

    // Nothing outside a block may write into our buffers.
    outputBus->setBuffers (nullptr, nullptr, 0);
    firstBlock.store (false, std::memory_order_release);
    return true;
}

void CompoundModule::prepareBlockBuffers (int maxBlockSize)
{
    PlxLock guard (plxLock);
    ensureOutputBus();
    ensureBlockCapacity (std::clamp (maxBlockSize, 0, maxPreparedBlockSize));
}

void CompoundModule::ensureBlockCapacity (int numSamples)
{
    // The carried-over samples (up to 64 each way) come on top of the host block.
    const int needed = std::min (numSamples, maxPreparedBlockSize) + 2 * subBlockSize;
    if (needed <= blockCapacity)
        return;

    for (auto& buffer : inputBuffers)
        buffer.assign (static_cast<size_t> (needed), 0.0f);
    for (auto& buffer : outputBuffers)
        buffer.assign (static_cast<size_t> (needed), 0.0f);
    blockCapacity = needed;
}

void CompoundModule::ensureOutputBus()
{
    if (outputBus == nullptr)
        outputBus = std::make_unique<DestBus> ("", 0.0);
}

void CompoundModule::connectOutputBus (GraphForm form, bool bothMonoInputs)
{
    // Connecting again only when the source changed keeps one entry and costs nothing.
    // The other form's inputs are let go, so a graph that changed form never writes twice.
    if (form == GraphForm::mono)
    {
        outputBus->getStereoInput()->disconnect();
        if (outputBus->getLeftInput()->getSource() != boundaryMonoOut)
            boundaryMonoOut->connect (outputBus->getLeftInput());
        if (bothMonoInputs && outputBus->getRightInput()->getSource() != boundaryMonoOut)
            boundaryMonoOut->connect (outputBus->getRightInput());
    }
    else if (form == GraphForm::stereo)
    {
        outputBus->getLeftInput()->disconnect();
        outputBus->getRightInput()->disconnect();
        if (outputBus->getStereoInput()->getSource() != boundaryStereoOut)
            boundaryStereoOut->connect (outputBus->getStereoInput());
    }
}

int CompoundModule::getLatency()
{
    if (isLoading() || paramClock == nullptr)
        return 0;

    PlxLock guard (plxLock);

    const auto form = getGraphForm();
    ensureOutputBus();
    if (form == GraphForm::none)
        return 0;

    outputBus->setBuffers (nullptr, nullptr, 0);
    resetLatencyProbe();
    connectOutputBus (form, true);

    paramClock->tick (1);
    process (1);

    const int probe = form == GraphForm::mono ? boundaryMonoIn->receive (nullptr, 0)
                                              : boundaryStereoIn->receive (nullptr, nullptr, 0);

    // An input that never reaches the output adds nothing (the probe answers -1).
    blockLatency = std::max (probe, 0) + subBlockSize;
    return blockLatency;
}

void CompoundModule::setActive (bool shouldBeActive)
{
    EngineRoot::setActive (shouldBeActive);
    firstBlock.store (true, std::memory_order_release);
}

void CompoundModule::setLoading (bool shouldBeLoading)
{
    if (shouldBeLoading)
    {
        // A block that already runs finishes on the old graph first.
        PlxLock guard (plxLock);
        loading.store (true, std::memory_order_release);
    }
    else
    {
        boundaryDirty = true;
        loading.store (false, std::memory_order_release);
    }
}

//==============================================================================
void CompoundModule::findBoundary()
{
    boundaryMonoIn = nullptr;
    boundaryStereoIn = nullptr;
    boundaryMonoOut = nullptr;
    boundaryStereoOut = nullptr;

    bool monoInFound = false, monoOutFound = false, stereoInFound = false, stereoOutFound = false;

    // The search stops at the first terminator of each role, even when it lacks the pin.
    for (auto* module : modules)
    {
        if (auto* mono = dynamic_cast<Terminator*> (module))
        {
            if (mono->isInput() && ! monoInFound)
            {
                monoInFound = true;
                boundaryMonoIn = mono->getMonoInputs().empty() ? nullptr : mono->getMonoInputs().front();
            }
            else if (! mono->isInput() && ! monoOutFound)
            {
                monoOutFound = true;
                boundaryMonoOut = mono->getFirstOutputPinM();
            }
        }
        else if (auto* stereo = dynamic_cast<TerminatorS*> (module))
        {
            if (stereo->isInput() && ! stereoInFound)
            {
                stereoInFound = true;
                boundaryStereoIn = stereo->getFirstInputPinS();
            }
            else if (! stereo->isInput() && ! stereoOutFound)
            {
                stereoOutFound = true;
                boundaryStereoOut = stereo->getFirstOutputPinS();
            }
        }
    }
}

CompoundModule::GraphForm CompoundModule::getGraphForm()
{
    if (boundaryDirty.exchange (false, std::memory_order_acq_rel))
        findBoundary();

    // One rule for blocks and the latency probe: a complete stereo pair wins, so a
    // graph that has both pairs keeps both host channels.
    if (boundaryStereoIn != nullptr && boundaryStereoOut != nullptr)
        return GraphForm::stereo;
    if (boundaryMonoIn != nullptr && boundaryMonoOut != nullptr)
        return GraphForm::mono;
    return GraphForm::none;
}

} // namespace velta
