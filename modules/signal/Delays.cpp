/*
 * Implements the delay modules: a millisecond-to-sample conversion, a set of per-channel delay
 * lines, and four module classes that write into and read from those lines. Lines are sized with
 * lineLengthFor on the message thread, in the constructors and in setSampleRate. The audio thread
 * only indexes into them. SimpleDelay and the ModDelay family run when a block reaches their input
 * handler, fill local output buffers and push them to Out. TempoDel works in place in
 * processBlock, using delays that clockTick computes. SimpleDelay receives parameter changes as
 * atomic flags from update and applies them at the start of the next block.
 */
#include "modules/signal/Delays.h"

#include "engine/model/HostInfo.h"
#include "modules/signal/ModuleCreator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace velta
{

namespace
{
    constexpr int smoothed = 1;
    constexpr double longestDelaySeconds = 10.0; // TempoDel and the ModDelay family

    // The longest line a rate needs for a delay of seconds, and one sample more, so that
    // the longest delay reads the oldest sample rather than the one just written.
    int lineLengthFor (double seconds, double buildRate, int rate)
    {
        // The product is truncated, then the extra sample is added. One second at a build rate of
        // 44,100 and a host rate of 48,000 gives 48,001. Taking the higher rate keeps a line at
        // least as long as the one built at construction when the host runs slower.
        return static_cast<int> (seconds * std::max (buildRate, static_cast<double> (rate))) + 1;
    }

    // A ModDelay creator: the row's variant is the mode (0 milliseconds, 1 samples).
    template <typename Module>
    ADspModule* createModeModule (const ModuleTypeInfo& info, CompoundModule* parent, unsigned rate)
    {
        // The row's unsigned rate is widened to double, and the variant is passed on as
        // millisecondsMode or samplesMode.
        return new Module (info.typeId, info.defaultName, static_cast<double> (rate), info.variant, parent);
    }
} // namespace

namespace signal
{
int millisecondsToSamples (float milliseconds, float rate) noexcept
{
    // 100 ms at 44,100 Hz gives 4,410 samples.
    const float samples = milliseconds * rate * 0.001f;
    // The negated comparison also catches NaN, which fails every comparison, so NaN yields 0 like
    // a zero or negative time.
    if (! (samples > 0.0f))
        return 0;
    // The value is clamped before the cast, because converting a float beyond INT_MAX to int is
    // undefined.
    return samples >= static_cast<float> (INT_MAX) ? INT_MAX : static_cast<int> (samples);
}

bool DelayLines::resize (int numChannels, int newLength)
{
    // Both the stored length and the last channel's size are checked, so asking for more channels
    // than before still reallocates. Lines that already fit keep their contents, and the false
    // result lets TempoDel keep its positions. numChannels must be 1 or 2, since it indexes a
    // two-element array.
    if (newLength == length && static_cast<int> (lines[static_cast<size_t> (numChannels - 1)].size()) == newLength)
        return false;

    // Only the first numChannels lines are replaced; a line beyond them keeps whatever length it
    // had.
    for (int c = 0; c < numChannels; ++c)
        lines[static_cast<size_t> (c)].assign (static_cast<size_t> (newLength), 0.0f);
    length = newLength;
    return true;
}

void DelayLines::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
}
} // namespace signal

//==============================================================================
SimpleDelay::SimpleDelay (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1), buildRate (rate)
{
    inPin = new InputPinS (this, "In", StereoInputHandler::bind<&SimpleDelay::inputS> (this));
    addInputPinS (inPin);
    outPin = new OutputPinS (this, "Out");
    addOutputPinS (outPin);

    delayParams[0] = new TimeParam (this, "Delay L", 0.0f, 1000.0f, 100.0f, 0, smoothed);
    delayParams[1] = new TimeParam (this, "Delay R", 0.0f, 1000.0f, 150.0f, 0, smoothed);
    feedbackParams[0] = new ADspParam (this, "Fb L", 0.0f, 1.0f, 0.5f, 0, smoothed);
    feedbackParams[1] = new ADspParam (this, "Fb R", 0.0f, 1.0f, 0.5f, 0, smoothed);
    levelParam = new ADspParam (this, "Level", 0.0f, 1.0f, 0.5f, 0, smoothed);
    widthParam = new ADspParam (this, "Width", 0.0f, 1.0f, 1.0f, 0, smoothed);
    // SoftMs starts at 1 ms; startCrossfade also enforces a fade of at least one sample.
    softParam = new ADspParam (this, "SoftMs", 1.0f, 100.0f, 1.0f, 0, smoothed);

    for (auto* param : { static_cast<ADspParam*> (delayParams[0]), static_cast<ADspParam*> (delayParams[1]),
                         feedbackParams[0], feedbackParams[1], levelParam, widthParam, softParam })
        addParam (param);

    // "SoftMs" is read only when a delay time changes.
    for (auto* param : { static_cast<ADspParam*> (delayParams[0]), static_cast<ADspParam*> (delayParams[1]),
                         feedbackParams[0], feedbackParams[1], levelParam, widthParam })
        param->addObserver (this);

    // The lines hold one second at the higher rate, matching the 1000 ms ceiling of the delay
    // parameters; getDelaySamples clamps anything longer to the line.
    lines.resize (2, lineLengthFor (1.0, buildRate, static_cast<int> (rate)));
}

SimpleDelay::~SimpleDelay()
{
    for (auto* param : { static_cast<ADspParam*> (delayParams[0]), static_cast<ADspParam*> (delayParams[1]),
                         feedbackParams[0], feedbackParams[1], levelParam, widthParam })
        param->removeObserver (this);
}

void SimpleDelay::update (Observable* source, int code)
{
    // Only value changes set flags; other notification codes are ignored.
    if (code != Notification::valueChanged)
        return;

    const std::pair<const ADspParam*, Change> observed[] = {
        { delayParams[0], delayLeftChange }, { delayParams[1], delayRightChange },
        { feedbackParams[0], feedbackLeftChange }, { feedbackParams[1], feedbackRightChange },
        { levelParam, levelChange }, { widthParam, widthChange },
    };

    for (const auto& [param, change] : observed)
    {
        if (source == static_cast<const Observable*> (param))
        {
            // fetch_or merges with flags the audio thread has not yet taken, so two changes before
            // one block both survive. The return stops at the first matching parameter.
            pendingChanges.fetch_or (change, std::memory_order_acq_rel);
            return;
        }
    }
}

void SimpleDelay::setSampleRate (int rate)
{
    lines.resize (2, lineLengthFor (1.0, buildRate, rate));
    ADspModule::setSampleRate (rate);
}

void SimpleDelay::reset()
{
    lines.clear();
    writeIndex = {};
    tap = {};
    newTap = {};
    fadeLeft = 0;
    // Marking every change makes the next block reload feedback, level and width and start a
    // crossfade from the zeroed taps to the set times.
    pendingChanges.fetch_or (allChanges, std::memory_order_acq_rel);
}

int SimpleDelay::getDelaySamples (int side) const noexcept
{
    // The parameter is read at sample 0 and converted at the current rate. A result beyond the
    // line is clamped to length - 1, the oldest sample still kept.
    const int samples = signal::millisecondsToSamples (delayParams[static_cast<size_t> (side)]->getValue (0), getSampleRate());
    return std::min (samples, lines.getLength() - 1);
}

void SimpleDelay::applyChanges() noexcept
{
    // exchange takes and clears the flags in one step, so a change marked while this runs lands in
    // the next block instead of being lost.
    const uint32_t changes = pendingChanges.exchange (0, std::memory_order_acq_rel);
    if (changes == 0)
        return;

    if ((changes & feedbackLeftChange) != 0)
        feedback[0] = feedbackParams[0]->getValue (0);
    if ((changes & feedbackRightChange) != 0)
        feedback[1] = feedbackParams[1]->getValue (0);
    if ((changes & levelChange) != 0)
        level = levelParam->getValue (0);

    if ((changes & widthChange) != 0)
    {
        const float width = widthParam->getValue (0);
        // Width 1 gives own gain 1 and cross gain 0; width 0 gives 0.5 each, which is the mean of
        // both lines; 0.25 gives 0.625 and 0.375.
        ownGain = 0.5f + 0.5f * width;
        crossGain = 0.5f - 0.5f * width;
    }

    // A delay change during a fade goes back into the flags and is retried at the start of each
    // later block until the fade has ended.
    if ((changes & delayChanges) != 0)
    {
        // Restarting a running crossfade would jump back to the old taps.
        if (fadeLeft > 0)
            pendingChanges.fetch_or (changes & delayChanges, std::memory_order_acq_rel);
        else
            startCrossfade();
    }
}

void SimpleDelay::startCrossfade() noexcept
{
    // 1 ms at 44,100 Hz gives 44 samples and a step of 1/44; a time that converts to 0 still fades
    // over one sample.
    const int length = std::max (1, signal::millisecondsToSamples (softParam->getValue (0), getSampleRate()));
    fadeLeft = length;
    fadeStep = 1.0f / static_cast<float> (length);
    oldGain = 1.0f;
    newGain = 0.0f;

    for (int side = 0; side < 2; ++side)
    {
        // The new tap sits the new delay behind the write position, wrapped: write 10, delay 4,410
        // and a line of 44,101 give 39,701.
        int position = writeIndex[static_cast<size_t> (side)] - getDelaySamples (side);
        if (position < 0)
            position += lines.getLength();
        newTap[static_cast<size_t> (side)] = position;
    }
}

int SimpleDelay::inputS (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    // A block of no samples goes on through forwardProbe with the received latency; nothing is
    // written to the lines.
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return signal::forwardProbe<signal::StereoForm> (*outPin, latency, silent);

    // Changes are taken once per block, so a parameter moved mid-block takes effect from the next
    // block's first sample.
    applyChanges();

    float* l = lines.get (0);
    float* r = lines.get (1);
    const int length = lines.getLength();
    auto advance = [length] (int& index) {
        if (++index == length)
            index = 0;
    };

    int& wL = writeIndex[0];
    int& wR = writeIndex[1];
    int& tL = tap[0];
    int& tR = tap[1];
    int& nL = newTap[0];
    int& nR = newTap[1];
    // Feedback and echo gains are fixed for the block once applyChanges has run.
    const float fbL = feedback[0];
    const float fbR = feedback[1];
    const float a = ownGain;
    const float b = crossGain;

    float outL[signal::maxBlockSize];
    float outR[signal::maxBlockSize];

    for (int i = 0; i < n; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];

        // The steady path writes the input plus feedback from the tap, then reads the same tap for
        // the output. Write and tap advance together, so their distance stays equal to the delay.
        if (fadeLeft == 0)
        {
            l[wL] = inL * level + l[tL] * fbL;
            r[wR] = inR * level + r[tR] * fbR;
            advance (wL);
            advance (wR);

            // A delay of 0 reads what was just written.
            outL[i] = inL + l[tL] * a + r[tR] * b;
            outR[i] = inR + r[tR] * a + l[tL] * b;
            advance (tL);
            advance (tR);
            continue;
        }

        const float g = oldGain;
        const float h = newGain;
        // During a fade, both taps feed back, weighted by the falling old gain and the rising new
        // gain, so the recirculating echoes move to the new time without a jump.
        l[wL] = l[tL] * g * fbL + inL * level + l[nL] * h * fbL;
        r[wR] = r[tR] * g * fbR + inR * level + r[nR] * h * fbR;
        advance (wL);
        advance (wR);

        // The old taps' echo is weighted by g and the new taps' echo by h. With a four-sample
        // fade, g runs 1, 0.75, 0.5, 0.25 and h runs 0, 0.25, 0.5, 0.75.
        outL[i] = inL + (l[tL] * a + r[tR] * b) * g;
        outR[i] = inR + (r[tR] * a + l[tL] * b) * g;
        advance (tL);
        advance (tR);

        outL[i] += (l[nL] * a + r[nR] * b) * h;
        outR[i] += (r[nR] * a + l[nL] * b) * h;
        advance (nL);
        advance (nR);

        oldGain -= fadeStep;
        newGain += fadeStep;
        // On the last faded sample, the new taps become the taps. Both have advanced equally, so
        // the new delay holds from the next sample.
        if (--fadeLeft == 0)
        {
            tL = nL;
            tR = nR;
        }
    }

    return outPin->push (outL, outR, n, latency, silent);
}

//==============================================================================
TempoDel::TempoDel (int typeId, const std::string& name, double rate, bool stereo, ADspModule* parentModule)
    : FilterStage (typeId, name, rate, stereo, parentModule, 0, 1), root (findEngineRoot (this)), buildRate (rate)
{
    addPins();

    tempoParam = new ADspParam (this, "Tempo", 30.0f, 250.0f, 120.0f);
    addParam (tempoParam);
    // The six labels line up with the divisors in clockTick: index 0 divides by 16 and index 5 by
    // 2.
    unitParam = new EnumParam (this, "Unit", std::vector<std::string> { "1/16", "1/8", "1/6", "1/4", "1/3", "1/2" });
    addParam (unitParam);

    if (stereo)
    {
        delayParams[0] = new IntegerParam (this, "Delay L", 1.0f, 32.0f, 1.0f);
        addParam (delayParams[0]);
        delayParams[1] = new IntegerParam (this, "Delay R", 1.0f, 32.0f, 1.0f);
        addParam (delayParams[1]);
    }
    else
    {
        delayParams[0] = new IntegerParam (this, "Delay", 1.0f, 32.0f, 1.0f);
        addParam (delayParams[0]);
    }

    // The lines hold ten seconds; clockTick clamps any longer computed delay to the line.
    lines.resize (getNumChannels(), lineLengthFor (longestDelaySeconds, buildRate, static_cast<int> (rate)));

    // The delays are valid from the start: a block may come before the first tick.
    clockTick (0);
    // The tick above runs on the constructing thread before the module joins the clock.
    signal::joinParamClock (*this);
}

TempoDel::~TempoDel()
{
    signal::leaveParamClock (*this);
}

void TempoDel::clockTick (int)
{
    // The host's tempo wins and shows on "Tempo".
    double tempo = 0.0;
    // When no root or host info is available, the parameter's tempo is used.
    if (root != nullptr && root->getHostInfo() != nullptr)
        tempo = root->getHostInfo()->getTempo();

    // A host tempo that is zero, negative, infinite or NaN falls back to the parameter, whose
    // range starts at 30, so the division below always has a positive tempo.
    if (tempo > 0.0 && std::isfinite (tempo))
        tempoParam->setValue (static_cast<float> (tempo));
    else
        tempo = tempoParam->getValue (0);

    // Sixteenths, eighths, ... of a beat's samples.
    static constexpr int divisors[] = { 16, 8, 6, 4, 3, 2 };
    // Clamping keeps an out-of-range enum index from reading past divisors.
    const int unit = std::clamp (unitParam->getIndex (true), 0, 5);
    // At 44,100 Hz and 120 bpm, a beat is floor(44100 x 60 / 120) = 22,050 samples.
    const double samplesPerBeat = std::floor (std::floor (getSampleRateDouble()) * 60.0 / tempo);
    const int longest = lines.getLength() - 1;
    for (int side = 0; side < getNumChannels(); ++side)
    {
        const double units = std::floor (delayParams[static_cast<size_t> (side)]->getValue (0));
        const double samples = std::floor (samplesPerBeat * units / divisors[unit]);
        // The delay is kept between 0 and the line's last index. With "1/4" and 2 units, 22,050 x
        // 2 / 4 gives 11,025.
        const int delay = samples >= longest ? longest : (samples > 0.0 ? static_cast<int> (samples) : 0);

        // A longer delay reaches line the shorter one never wrote: that holds what was
        // written a whole line ago.
        auto& current = delays[static_cast<size_t> (side)];
        // Growing from 100 to 150 zeroes the 50 slots from readIndex + 100, which writes at the
        // old delay never reached.
        if (delay > current)
        {
            float* line = lines.get (side);
            int position = (readIndex + current) % lines.getLength();
            for (int k = current; k < delay; ++k)
            {
                line[position] = 0.0f;
                if (++position == lines.getLength())
                    position = 0;
            }
        }
        current = delay;
    }
}

void TempoDel::setSampleRate (int rate)
{
    // Only replaced lines, which come back zeroed, reset the read position and delays; kept lines
    // keep their audio and positions.
    if (lines.resize (getNumChannels(), lineLengthFor (longestDelaySeconds, buildRate, rate)))
    {
        readIndex = 0;
        delays = {};
    }
    ADspModule::setSampleRate (rate);

    // The same units are another count of samples at the new rate.
    clockTick (0);
}

void TempoDel::reset()
{
    lines.clear();
}

void TempoDel::processBlock (float* const* channels, int numSamples)
{
    // Each channel is processed in place from the shared readIndex. The input is written delay
    // slots ahead and read at the current slot, so delay 0 writes and reads the same slot and
    // passes the input straight through.
    const int length = lines.getLength();

    for (int c = 0; c < getNumChannels(); ++c)
    {
        float* line = lines.get (c);
        const int delay = delays[static_cast<size_t> (c)];
        int read = readIndex;

        for (int i = 0; i < numSamples; ++i)
        {
            int write = read + delay;
            if (write >= length)
                write -= length;
            line[write] = channels[c][i];
            channels[c][i] = line[read];
            if (++read == length)
                read = 0;
        }
    }

    // Every channel started from the same index, so the shared position advances once, after all
    // channels.
    readIndex = (readIndex + numSamples) % length;
}

//==============================================================================
template <typename Form>
ModDelayBase<Form>::ModDelayBase (int typeId, const std::string& name, double rate, int delayMode, ADspModule* parentModule,
                                  typename Form::Handler handler)
    : ADspModule (typeId, name, rate, parentModule, 0, 1), mode (delayMode), buildRate (rate)
{
    inPin = new typename Form::InputPin (this, "In", handler);
    Form::addInput (*this, inPin);
    outPin = new typename Form::OutputPin (this, "Out");
    Form::addOutput (*this, outPin);

    if (mode == samplesMode)
    {
        // The samples range ends at ten seconds at the build rate, for example 441,000 at 44,100
        // Hz; delayAt clamps any larger value to the current line.
        const auto longest = static_cast<float> (static_cast<int> (longestDelaySeconds * rate));
        delayParam = new IntegerParam (this, "Samples", 0.0f, longest, 100.0f, 0, smoothed);
        delayParam->setHelpId ("ModDelayB");
    }
    else
    {
        delayParam = new TimeParam (this, "Delay", 0.0f, 10000.0f, 100.0f, 0, smoothed);
        delayParam->setHelpId ("ModDelayC");
    }
    addParam (delayParam);

    interpolateParam = new EnumParam (this, "Interpolate", std::vector<std::string> { "OFF", "ON" });
    interpolateParam->setHelpId ("ModDelayD");
    addParam (interpolateParam);

    lines.resize (Form::numChannels, lineLengthFor (longestDelaySeconds, buildRate, static_cast<int> (rate)));
    setHelpId (mode == samplesMode ? "ModDelay" : "ModDelayA");
}

template <typename Form>
void ModDelayBase<Form>::setSampleRate (int rate)
{
    lines.resize (Form::numChannels, lineLengthFor (longestDelaySeconds, buildRate, rate));
    ADspModule::setSampleRate (rate);
}

template <typename Form>
void ModDelayBase<Form>::reset()
{
    lines.clear();
    writeIndex = 0;
}

template <typename Form>
double ModDelayBase<Form>::delayAt (int i) const noexcept
{
    // The parameter is read at sample i. In milliseconds mode, 100 ms at 48,000 Hz becomes 4,800
    // samples.
    float samples = delayParam->getValue (i);
    if (mode != samplesMode)
        samples = samples * getSampleRate() * 0.001f;

    const auto longest = static_cast<double> (lines.getLength() - 1);
    // NaN and negative delays become 0, and anything past length - 1 is clamped, so no read leaves
    // the line.
    if (! (samples > 0.0f))
        return 0.0;
    return static_cast<double> (samples) > longest ? longest : static_cast<double> (samples);
}

template <typename Form>
int ModDelayBase<Form>::run (const float* const* channels, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    // In samples mode, a delay of 100 adds 100 to the latency passed on; milliseconds mode passes
    // it unchanged.
    if (n == 0)
    {
        // The samples variant tells the engine how far it delays.
        const int passOn = mode == samplesMode ? static_cast<int> (static_cast<float> (latency) + static_cast<float> (delayAt (0)))
                                               : latency;
        return signal::forwardProbe<Form> (*outPin, passOn, silent);
    }

    const int length = lines.getLength();
    const bool interpolate = interpolateParam->getIndex (true) == 1;
    float out[Form::numChannels][signal::maxBlockSize];

    if (! interpolate)
    {
        // Without interpolation, the delay at the block's first sample holds for the whole block,
        // truncated to whole samples.
        const auto delay = static_cast<int> (delayAt (0));
        for (int c = 0; c < Form::numChannels; ++c)
        {
            float* line = lines.get (c);
            int write = writeIndex;
            for (int i = 0; i < n; ++i)
            {
                // Writing before reading lets a delay of 0 return the current input.
                line[write] = channels[c][i];
                int read = write - delay;
                if (read < 0)
                    read += length;
                out[c][i] = line[read];
                if (++write == length)
                    write = 0;
            }
        }
    }
    else
    {
        // Delays are computed once per sample before the channel loop, so both channels of
        // ModDelayS use the same delays.
        double delays[signal::maxBlockSize];
        for (int i = 0; i < n; ++i)
            delays[i] = delayAt (i);

        for (int c = 0; c < Form::numChannels; ++c)
        {
            float* line = lines.get (c);
            int write = writeIndex;
            for (int i = 0; i < n; ++i)
            {
                line[write] = channels[c][i];

                // Write 10 and delay 2.25 give position 7.75: k is 7, the fraction is 0.75, and
                // the output is line[7] + 0.75 x (line[8] - line[7]).
                double position = static_cast<double> (write) - delays[i];
                if (position < 0.0)
                    position += length;
                int k = static_cast<int> (position);
                const auto fraction = static_cast<float> (position - k);
                if (k >= length) // a position that rounded up to the line's end
                    k -= length;
                // k1 wraps to 0 at the line's end, so both interpolation points stay inside the
                // line.
                const int k1 = k + 1 == length ? 0 : k + 1;
                out[c][i] = line[k] + (line[k1] - line[k]) * fraction;

                if (++write == length)
                    write = 0;
            }
        }
    }

    // Each channel started from the same writeIndex, so it advances once for the whole block.
    writeIndex = (writeIndex + n) % length;

    // The local rows are gathered into the pointer-array form that the output's push takes.
    const float* pushed[Form::numChannels];
    for (int c = 0; c < Form::numChannels; ++c)
        pushed[c] = out[c];
    return Form::push (*outPin, pushed, n, latency, silent);
}

template class ModDelayBase<signal::MonoForm>;
template class ModDelayBase<signal::StereoForm>;

ModDelay::ModDelay (int typeId, const std::string& name, double rate, int delayMode, ADspModule* parentModule)
    : ModDelayBase (typeId, name, rate, delayMode, parentModule, MonoInputHandler::bind<&ModDelay::inputM> (this))
{
}

int ModDelay::inputM (const float* samples, int numSamples, int latency, bool silent)
{
    const float* channels[] = { samples };
    return run (channels, numSamples, latency, silent);
}

ModDelayS::ModDelayS (int typeId, const std::string& name, double rate, int delayMode, ADspModule* parentModule)
    : ModDelayBase (typeId, name, rate, delayMode, parentModule, StereoInputHandler::bind<&ModDelayS::inputS> (this))
{
}

int ModDelayS::inputS (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    const float* channels[] = { left, right };
    return run (channels, numSamples, latency, silent);
}

//==============================================================================
void registerDelayModules (DspModuleFactory& factory)
{
    // The ModDelay rows use createModeModule, so each row's variant becomes the module's mode.
    factory.registerClass ("SimpleDelay", &signal::createModule<SimpleDelay>);
    factory.registerClass ("TempoDel", &signal::createVariantModule<TempoDel>);
    factory.registerClass ("ModDelay", &createModeModule<ModDelay>);
    factory.registerClass ("ModDelayS", &createModeModule<ModDelayS>);
}

} // namespace velta
