/*
 * Implements the tape machine. update turns parameter changes into atomic flags, and idle builds
 * the tape that Seconds asks for and reports a full take. The audio thread takes any waiting tape
 * at the start of each block call, writes input while recording and armed, and otherwise plays the
 * tape to the output. Recording and playback share one position, and tapes cross threads only
 * through the incoming and outgoing slots, each emptied by an exchange.
 */
#include "sampler/multitrack/Recorder.h"

#include "engine/files/TextNumbers.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/SignalSupport.h"
#include "sampler/multitrack/MultitrackSupport.h"
#include "sampler/multitrack/MultitrackParams.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace velta
{

namespace
{
    // The root's status parameter; nothing without a root compound.
    void showStatus (ADspModule& module, const std::string& text)
    {
        // Only a root compound's status parameter is written; a module without one shows nothing.
        if (auto* root = dynamic_cast<CompoundModule*> (module.getRoot()))
            if (root->isRoot())
                if (auto* status = root->getStatusParam())
                    status->setText (text, true);
    }
} // namespace

Recorder::Recorder (int id, const std::string& name, double rate, bool isStereo, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 0, 1), stereo (isStereo)
{
    if (stereo)
    {
        addInputPinS (new InputPinS (this, "In", StereoInputHandler::bind<&Recorder::recordStereo> (this)));
        addOutputPinS (new OutputPinS (this, "Out"));
    }
    else
    {
        addInputPinM (new InputPinM (this, "In", MonoInputHandler::bind<&Recorder::recordMono> (this)));
        addOutputPinM (new OutputPinM (this, "Out"));
    }

    // No tape exists until Seconds changes: tapeRequests and tapesBuilt both start at 0, and the
    // observers are only added after these defaults are set.
    seconds = new IntegerParam (this, "Seconds", 0.0f, 3600.0f, 1.0f);
    play = new IntegerParam (this, "Play", 0.0f, 1.0f, 0.0f);
    positionParam = new TkTimeParam (this, "Position", 0.0f, 600000.0f, 0.0f);
    speed = new ADspParam (this, "Speed", 0.5f, 2.0f, 1.0f, 0, 1);
    direction = new IntegerParam (this, "Direction", 0.0f, 1.0f, 0.0f);
    arm = new IntegerParam (this, "Arm", 0.0f, 1.0f, 0.0f);
    record = new IntegerParam (this, "Record", 0.0f, 1.0f, 0.0f);
    stop = new IntegerParam (this, "Stop", 0.0f, 1.0f, 0.0f);
    rewind = new IntegerParam (this, "Rewind", 0.0f, 1.0f, 0.0f);

    multitrack::addObservedParams (*this, *this, { seconds, play, positionParam, speed, direction, arm, record, stop, rewind });
}

Recorder::~Recorder()
{
    multitrack::leaveObservedParams (*this, *this);

    // Tapes still waiting in either slot are freed here; the one the audio thread held goes with
    // the tape member.
    delete incoming.exchange (nullptr);
    delete outgoing.exchange (nullptr);
}

//==============================================================================
void Recorder::update (Observable* source, int)
{
    if (source == seconds)
    {
        // idle builds it: this may be the audio thread.
        ++tapeRequests;
    }
    else if (source == positionParam)
    {
        // A position set from outside is not followed.
    }
    else if (source == play)
    {
        playing = multitrack::wholeValue (*play);
    }
    else if (source == stop)
    {
        // Stop acts only on exactly 1. It clears the flags at once and also resets Play and
        // Record, so those parameters show the stopped state.
        if (stop->getBaseValue() == 1.0f)
        {
            playing = 0;
            play->setValue (0.0f);
            recording = 0;
            record->setValue (0.0f);
        }
    }
    else if (source == rewind)
    {
        // A block running at the same time loses its moveTo race, so its step is dropped.
        if (rewind->getBaseValue() == 1.0f)
        {
            position = 0.0;
            positionParam->setValue (0.0f);
        }
    }
    else if (source == record)
    {
        // Record 1 also turns Play on, because recordBlock writes only while playing is non-zero.
        recording = multitrack::wholeValue (*record);
        if (recording == 1)
            play->setValue (1.0f);
    }
    else if (source == speed)
    {
        playSpeed = speed->getBaseValue();
    }
    else if (source == direction)
    {
        forward = multitrack::wholeValue (*direction);
    }
    else if (source == arm)
    {
        armed = multitrack::wholeValue (*arm);
    }
}

//==============================================================================
void Recorder::idle()
{
    delete outgoing.exchange (nullptr);

    // tapeRequests is read once, so a change that arrives during the build raises it again and is
    // built at the next idle.
    const int requests = tapeRequests;
    if (requests != tapesBuilt)
    {
        tapesBuilt = requests;

        // Example: at 44100 Hz with Seconds 3600, asked is 158,760,000 samples. The default cap of
        // 67,108,864 wins, so length is 67,108,864 and shortened is true.
        const int wanted = std::max (0, multitrack::wholeValue (*seconds));
        const uint64_t asked = static_cast<uint64_t> (static_cast<int> (getSampleRate())) * static_cast<uint64_t> (wanted);
        auto next = std::make_unique<Tape>();
        next->length = static_cast<uint32_t> (std::min<uint64_t> (asked, maxTapeSamples));
        next->shortened = next->length < asked;

        // If allocation fails, tapesBuilt already matches, so the same size is not tried again
        // until Seconds changes. The audio thread keeps its old tape.
        try
        {
            next->left.assign (next->length, 0.0f);
            if (stereo)
                next->right.assign (next->length, 0.0f);
        }
        catch (const std::bad_alloc&)
        {
            showStatus (*this, formatText ("%s: not enough memory to record %d seconds.", getName().c_str(), wanted));
            return;
        }

        // A tape the audio thread never took is replaced.
        delete incoming.exchange (next.release());
    }

    // The exchange clears the flag, so each full take is reported once.
    if (capReached.exchange (false))
    {
        play->setValue (0.0f);
        record->setValue (0.0f);
        // Example: a capped tape of 67,108,864 samples at 44100 Hz shows 1521.7 s.
        const double tapeSeconds = fullLength.load() / getSampleRateDouble();
        showStatus (*this, formatText ("Flash:%s stopped recording: its tape is full at %.1f s", getName().c_str(), tapeSeconds));
    }
}

//==============================================================================
void Recorder::takeTape()
{
    // The tape given back last time must be freed before another can go.
    if (incoming.load (std::memory_order_relaxed) == nullptr || outgoing.load() != nullptr)
        return;

    // Taking by exchange leaves the slot empty and makes the audio thread the tape's only owner.
    std::unique_ptr<Tape> next (incoming.exchange (nullptr));
    if (next == nullptr)
        return;

    // The old tape, or null on the first take, goes to outgoing for idle to free. Position
    // restarts at 0 on the new tape.
    outgoing.store (tape.release());
    tape = std::move (next);
    position = 0.0;
}

void Recorder::setSilent (bool flag)
{
    // The first call always reaches the output; later calls only when the state changes.
    if (silentSent && silent == flag)
        return;

    silent = flag;
    silentSent = true;
    if (stereo)
        stereoOutputs[0]->setSilent (flag);
    else
        monoOutputs[0]->setSilent (flag);
}

void Recorder::moveTo (double from, double to)
{
    // A rewind on another thread meanwhile wins.
    if (position.compare_exchange_strong (from, to))
        positionParam->setValue (static_cast<float> (to / getSampleRateDouble()));
}

// Runs on the audio thread, so it only clears the flags and signals idle, which resets the
// parameters and shows the status.
void Recorder::stopAtCap()
{
    recording = 0;
    playing = 0;
    fullLength = tape->length;
    capReached = true;
}

//==============================================================================
int Recorder::recordMono (const float* samples, int numSamples, int latency, bool)
{
    if (numSamples <= 0)
        return latency;   // the input leads nowhere: a dead end for the latency probe

    recordBlock (samples, nullptr, signal::usableLength (numSamples));
    return 0;
}

int Recorder::recordStereo (const float* left, const float* right, int numSamples, int latency, bool)
{
    if (numSamples <= 0)
        return latency;

    recordBlock (left, right, signal::usableLength (numSamples));
    return 0;
}

void Recorder::recordBlock (const float* left, const float* right, int numSamples)
{
    // Both the input callbacks and process take a waiting tape, so whichever runs first in a block
    // hands it over.
    takeTape();
    if (tape == nullptr || playing == 0 || ! isRecordingArmed())
        return;

    const double from = position;
    // Example: length 44100, position 44000 and a 128-sample block give 44128 > 44100, so nothing
    // is written and position stays. A full-length tape then returns here each block until
    // rewound.
    if (from + numSamples > tape->length)
    {
        // A shortened tape ends the take; a full-length one just stops writing.
        if (tape->shortened)
            stopAtCap();
        return;
    }

    const auto at = static_cast<size_t> (static_cast<uint32_t> (from));
    std::copy (left, left + numSamples, tape->left.begin() + (long) at);
    if (stereo)
        std::copy (right, right + numSamples, tape->right.begin() + (long) at);
    moveTo (from, from + numSamples);
}

//==============================================================================
void Recorder::process (int numSamples)
{
    takeTape();

    // While recording and armed, the output stays silent, so the input being written is not played
    // back.
    const bool plays = tape != nullptr && playing != 0 && ! isRecordingArmed();
    setSilent (! plays);
    if (plays && numSamples > 0)
        playBlock (signal::usableLength (numSamples));
}

void Recorder::playBlock (int n)
{
    const auto length = tape->length;
    const float step = playSpeed;
    const bool ahead = forward == 1;
    const double from = position;

    // The block would read past either end of the tape: playback ends there. Backward
    // play reads the sample before the position, so it starts at the last one recorded.
    const double first = ahead ? from : from - 1.0;
    // Example: forward from 100 with n 64 at speed 1.5 reads up to 194.5; backward from 100 reads
    // 99 down to 4.5. If either end is off the tape, the whole block is dropped rather than played
    // in part.
    const double last = ahead ? from + (n - 1) * (double) step : from - 1.0 - (n - 1) * (double) step;
    auto onTape = [length] (double x) { return x >= 0.0 && x < (double) length; };
    if (! onTape (first) || ! onTape (last))
    {
        play->setValue (0.0f);
        playing = 0;
        setSilent (true);
        return;
    }

    float left[signal::maxBlockSize];
    float right[signal::maxBlockSize];
    double p = from;

    if (step == 1.0f)
    {
        if (ahead)
        {
            const auto at = (long) static_cast<uint32_t> (p);
            std::copy (tape->left.begin() + at, tape->left.begin() + at + n, left);
            if (stereo)
                std::copy (tape->right.begin() + at, tape->right.begin() + at + n, right);
            p += n;
        }
        else
        {
            // Each step reads the sample just before p, so from 100 the block holds samples 99, 98
            // and so on.
            for (int i = 0; i < n; ++i)
            {
                const auto at = static_cast<size_t> (static_cast<uint32_t> (p - 1.0));
                left[i] = tape->left[at];
                if (stereo)
                    right[i] = tape->right[at];
                p -= 1.0;
            }
        }
    }
    else
    {
        // Linear interpolation: f 10.25 gives a 10, b 11 and d 0.25, so the output is 0.75 of
        // sample 10 plus 0.25 of sample 11. At the last sample, b stays equal to a.
        for (int i = 0; i < n; ++i)
        {
            const double f = ahead ? p : p - 1.0;
            const auto a = static_cast<uint32_t> (f);
            const auto b = a + 1 < length ? a + 1 : a;
            const auto d = static_cast<float> (f - std::floor (f));
            left[i] = (1.0f - d) * tape->left[a] + d * tape->left[b];
            if (stereo)
                right[i] = (1.0f - d) * tape->right[a] + d * tape->right[b];
            p = ahead ? p + step : p - step;
        }
    }

    moveTo (from, p);
    if (stereo)
        stereoOutputs[0]->push (left, right, n, 0, false);
    else
        monoOutputs[0]->push (left, n, 0, false);
}

void Recorder::reset()
{
    position = 0.0;
    if (silentSent)
    {
        auto give = [this] (bool flag) {
            if (stereo)
                stereoOutputs[0]->setSilent (flag);
            else
                monoOutputs[0]->setSilent (flag);
        };
        // The opposite state goes first and the real one last, so the final call always differs
        // from the one before it.
        give (! silent);
        give (silent);
    }
}

} // namespace velta
