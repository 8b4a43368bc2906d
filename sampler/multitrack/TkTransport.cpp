/*
 * Runs a tape-style transport for the modules beside it in its parent compound. Changes to its own
 * buttons are broadcast by parameter name ("Play", "tRecord", "Rewind", "tPos", "Position") to
 * every module there. update funnels each change through a process-wide busy flag into handle. The
 * flag swallows the notifications that handle's own writes cause, including writes to this
 * module's parameters. process advances the atomic sample position each block while playing,
 * recording or winding, and mirrors it in seconds into "Position". The playing, recording and
 * winding flags are set by handle and wind and read by process.
 */
#include "sampler/multitrack/TkTransport.h"

#include "engine/graph/CompoundModule.h"
#include "engine/model/GlobalClock.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/SignalSupport.h"
#include "sampler/multitrack/MultitrackSupport.h"
#include "sampler/multitrack/MultitrackParams.h"

#include <algorithm>

namespace velta
{

namespace
{
    // Shared by every transport of the process: set while one handles a change.
    std::atomic<bool> transportBusy { false };

} // namespace

TkTransport::TkTransport (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 0, 1)
{
    // Holds seconds: process writes the sample position divided by the sample rate.
    positionParam = new TkTimeParam (this, "Position", 0.0f, 600.0f, 0.0f);
    play = new IntegerParam (this, "Play", 0.0f, 1.0f, 0.0f);
    record = new IntegerParam (this, "Record", 0.0f, 1.0f, 0.0f);
    goStart = new IntegerParam (this, "GoStart", 0.0f, 1.0f, 0.0f);
    goEnd = new IntegerParam (this, "GoEnd", 0.0f, 1.0f, 0.0f);
    ffwd = new IntegerParam (this, "Ffwd", 0.0f, 1.0f, 0.0f);
    rew = new IntegerParam (this, "Rew", 0.0f, 1.0f, 0.0f);
    slowSpeed = new ADspParam (this, "SlowSpd", 1.0f, 4.0f, 1.4f, 0, 1);
    fastSpeed = new ADspParam (this, "FastSpd", 1.0f, 4.0f, 2.0f, 0, 1);
    speedDelay = new ADspParam (this, "SpdDelay", 0.0f, 10.0f, 2.0f, 0, 1);
    stop = new IntegerParam (this, "Stop", 0.0f, 1.0f, 0.0f);

    multitrack::addObservedParams (*this, *this, { positionParam, play, record, goStart, goEnd, ffwd, rew, slowSpeed, fastSpeed, speedDelay, stop });
}

TkTransport::~TkTransport()
{
    multitrack::leaveObservedParams (*this, *this);
}

void TkTransport::setParamsByName (const std::string& name, float value)
{
    // Without a compound parent nothing is broadcast.
    auto* compound = dynamic_cast<CompoundModule*> (getParent());
    if (compound == nullptr)
        return;

    // By index, reading the lengths afresh and copying nothing, so a change made on the
    // audio thread allocates nothing. The graph only changes while no block runs.
    const auto& modules = compound->getModules();
    for (size_t m = 0; m < modules.size(); ++m)
    {
        const auto& moduleParams = modules[m]->getParams();
        // Every parameter with the name is set, in every module, and that may include this
        // transport's own parameter of the same name.
        for (size_t p = 0; p < moduleParams.size(); ++p)
            if (moduleParams[p]->getName() == name)
                moduleParams[p]->setValue (value, Notification::valueChanged);
    }
}

void TkTransport::setGlobalClockToPosition()
{
    // Truncated to a whole sample and then to 32 bits, so a count past the 32-bit range wraps.
    GlobalClock::instance().setSampleCount (static_cast<uint32_t> (static_cast<int64_t> (getPosition())));
}

void TkTransport::update (Observable* source, int code)
{
    if (code != Notification::valueChanged)
        return;

    // The changes made while handling this one notify us again: they are not handled.
    if (transportBusy.exchange (true))
        return;

    handle (source);
    // The flag is cleared only after handle and every change it caused have finished. Because it
    // is shared, a change to another transport made during that time is dropped.
    transportBusy.store (false);
}

void TkTransport::handle (Observable* source)
{
    // Written by process on every block, so reacting to it here would feed the position back on
    // itself.
    if (source == positionParam)
        return;

    if (source == play)
    {
        const int v = multitrack::wholeValue (*play);
        if (v != 0)
        {
            // The nonzero value itself is broadcast as "Play" to the other modules.
            playing = v;
            setParamsByName ("Play", (float) v);
            setGlobalClockToPosition();
        }
        else
        {
            // Only "Stop" ends playing.
            playing = 1;
            play->setValue (1.0f);
        }
        notify (playChanged);
    }
    else if (source == record)
    {
        const int v = multitrack::wholeValue (*record);
        if (v != 0)
        {
            // Recording also starts playing, and the global clock jumps to the current position.
            recording = v;
            setParamsByName ("tRecord", (float) v);
            playing = 1;
            play->setValue (1.0f);
            setParamsByName ("Play", 1.0f);
            setGlobalClockToPosition();
        }
        else
        {
            recording = 1;
            record->setValue (1.0f);
        }
        notify (recordChanged);
    }
    else if (source == goStart)
    {
        if (multitrack::wholeValue (*goStart) == 1)
        {
            // A pulse: the other modules see "Rewind" go to 1 and then back to 0.
            setParamsByName ("Rewind", 1.0f);
            setParamsByName ("Rewind", 0.0f);
            positionParam->setValue (0.0f);
            // A process running concurrently fails its compare-exchange and keeps this 0.
            position = 0.0;
            GlobalClock::instance().setSampleCount (0);
        }
    }
    else if (source == goEnd)
    {
        // Any recorder's "tPos" takes it as "as far as the tape goes".
        if (multitrack::wholeValue (*goEnd) == 1)
            setParamsByName ("tPos", 100000.0f);
    }
    else if (source == ffwd || source == rew)
    {
        // Winding is refused while recording. The button's base value decides whether winding
        // starts or stops.
        if (recording == 0)
            wind (source == ffwd ? windingForward : windingBack, (source == ffwd ? ffwd : rew)->getBaseValue() != 0.0f);
    }
    else if (source == stop)
    {
        // Clears both the local state and the buttons. The button writes come back here as
        // notifications and are swallowed by the busy flag.
        playing = 0;
        play->setValue (0.0f);
        record->setValue (0.0f);
        recording = 0;
        setParamsByName ("Play", 0.0f);
        setParamsByName ("tRecord", 0.0f);
        notify (stopped);
    }
}

void TkTransport::wind (std::atomic<bool>& flag, bool on)
{
    // Takes effect at the next block, when process reads the flag.
    flag = on;
    if (on)
    {
        // Playback in the other modules is paused while the transport winds, and resumed below
        // when winding ends.
        if (playing != 0)
            setParamsByName ("Play", 0.0f);
    }
    else
    {
        if (playing != 0)
            setParamsByName ("Play", 1.0f);
        // Published in seconds: for example, a position of 96000 samples at 48000 Hz sends 2.0.
        setParamsByName ("Position", (float) (getPosition() / sampleRate));
    }
}

void TkTransport::process (int numSamples)
{
    // Each flag is read once, so one block moves in a single direction.
    const bool forward = windingForward;
    const bool back = windingBack;
    if (! forward && ! back && playing == 0 && recording == 0)
        return;

    // Forward moves windingSpeed × numSamples, back moves the same amount negated, and plain play
    // moves numSamples. max keeps the position from going below 0, so winding back from 100
    // samples stops at 0.
    const double step = forward ? windingSpeed * numSamples : (back ? -windingSpeed * numSamples : numSamples);
    double start = getPosition();
    double next = std::max (0.0, start + step);

    // A "GoStart" on another thread meanwhile wins: its 0 stands.
    if (! position.compare_exchange_strong (start, next))
        next = start;

    positionParam->setValue (static_cast<float> (next) / getSampleRate());
}

void TkTransport::reset()
{
    // Only the sample position is cleared. "Position" keeps its value until the next process call
    // writes it.
    position = 0.0;
}

} // namespace velta
