/*
 * Plays one pad voice. start looks the layered sample up in the play table, takes a reference on
 * it, picks the first loaded layer whose gain at the fixed curve step is positive, and sets the
 * position, envelope and read step; stop gives the reference back. render adds at most 64 samples
 * a call into a bus. It copies frames straight through when the step is exactly 1 and otherwise
 * interpolates between frames read into scratch buffers; both paths move the position through
 * advance, so loops wrap and unlooped samples finish. Filter settings wait in fields until the
 * next render applies them.
 */
#include "sampler/pads/SxPlayingNote.h"

#include "sampler/pads/SxPlayTable.h"
#include "sampler/samples/LayeredSample.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace velta
{

namespace
{
    constexpr float velocityStep = 0.0078125f;     // 1 / 128: a curve step as a share of velocity
    constexpr float maxFilterHz = 20000.0f;        // the top of the filter-velocity sweep
    constexpr float minBandHz = 50.0f;             // the lowest band-pass centre
    constexpr float minBandWidthHz = 500.0f;       // a band-pass is at least this wide ...
    constexpr int filterOrder = 2;
    constexpr double maxTimeMs = 1.0e7;             // longer times count as this (about 3 hours)

    // Samples in timeMs at perMs samples a millisecond, at least 1: a time shorter than
    // one sample is immediate.
    int samplesIn (double perMs, double timeMs) noexcept
    {
        // NaN and negative times count as 0 and long ones as maxTimeMs before scaling. For
        // example, 10 ms at 44 samples a millisecond gives 440, and 0.01 ms gives 1.
        const double n = perMs * std::clamp (std::isnan (timeMs) ? 0.0 : timeMs, 0.0, maxTimeMs);
        // The cap at INT_MAX keeps the conversion to int in range for huge rates.
        return n < 1.0 ? 1 : (n >= static_cast<double> (INT_MAX) ? INT_MAX : static_cast<int> (n));
    }
} // namespace

SxPlayingNote::SxPlayingNote (float sampleRate)
{
    // Built here, so that a voice needs no allocation when it starts with a filter.
    const int kinds[] = { FiltBuilder::kindLowPass, FiltBuilder::kindHighPass, FiltBuilder::kindBandPass };
    // The order of kinds matches filterType - 1 in updateFilter: 1 is low-pass, 2 high-pass and 3
    // band-pass.
    for (size_t i = 0; i < filters.size(); ++i)
        filters[i] = FiltBuilder::create (FiltBuilder::familyChebyshevI, kinds[i], filterOrder, sampleRate, 2);
}

SxPlayingNote::~SxPlayingNote()
{
    // A voice destroyed while playing still gives back its reference.
    stop();
}

//==============================================================================
bool SxPlayingNote::start (const SxPlayTable& table, int midiChannel, int pad, int startDelayIn, float ratio,
                           float rate, int type, float frequency, float q, float velocityAmount, int bus,
                           float noteGain, float attackMs, float releaseMs, float ampMod)
{
    // A pool voice can be restarted while it sounds, so the reference it held is given back first.
    stop();

    channel = midiChannel;
    padIndex = pad;
    // A negative delay counts as none; startDelay keeps the value for getStartDelay.
    delay = startDelay = std::max (0, startDelayIn);
    pitchRatio = ratio;
    hostRate = rate > 0.0f ? rate : 44100.0f;
    filterType = type;
    filterVelocity = velocityAmount;
    output = bus;
    state = sustaining;
    position = 0.0;
    attackGain = 1.0f;
    attackStep = 0.0f;
    releaseGain = 1.0f;
    releaseStep = 0.0f;
    activeFilter = nullptr;
    // This makes the first updateFilter reset whichever filter it picks.
    filterFresh = true;
    filterFrequency = frequency;
    filterQ = q;
    // With frequency and q both 0, no filter is set up until setFilter changes them, so the voice
    // plays unfiltered.
    filterDirty = frequency != 0.0f || q != 0.0f;

    // With no layered sample the voice ends here holding no reference.
    layered = table.lookup (channel, padIndex);
    if (layered == nullptr)
    {
        state = finished;
        return false;
    }
    // This reference is held until stop.
    layered->addRef();

    libraryRate = table.getLibraryRate() > 0 ? table.getLibraryRate() : 44100;
    // The division is on ints: 44100 gives 44 and 22050 gives 22, so times are a little short of
    // exact.
    samplesPerMs = libraryRate / 1000;
    // The library rate scales the pitch against 44100: at 22050 the factor is 2, at 44100 just the
    // sample's factor times the ratio.
    pitch = static_cast<float> (44100.0 / libraryRate) * (layered->getPitchFactor() * pitchRatio);
    gain = savedGain = noteGain;

    sample = nullptr;
    // Layer order decides: the first loaded layer whose curve value at velocityIndex times its
    // volume is above 0 plays, and the rest are ignored.
    for (const auto& layer : layered->getLayers())
    {
        if (layer->data == nullptr || ! layer->data->loaded)
            continue;
        const float value = layer->velocityCurve[velocityIndex] * layer->getCurrentVolume();
        if (value > 0.0f)
        {
            sample = layer.get();
            layerGain = value;
            break;
        }
    }

    // The voice keeps its reference but has no sample; render sees that and marks it finished.
    if (sample == nullptr)
        return true;    // it finishes in its first render

    // ampMod below 1 pulls the gain toward curveMax. For example, layerGain 0.4, curveMax 1 and
    // ampMod 0.25 give 0.4 + 0.6 × 0.75 = 0.85; ampMod 0 gives curveMax.
    if (ampMod < 1.0f)
        layerGain = layerGain + (sample->curveMax - layerGain) * (1.0f - ampMod);

    sample->crossfadeRemaining = 0;

    // A random start within the first 49 % of what plays before the loop crossfade; a
    // sample shorter than its crossfade (every short hit) starts at its first frame.
    const int r = std::rand() % 50;
    const double span = static_cast<double> (sample->playEnd) - sample->playStart - sample->crossfadeLength;
    // For example, span 1000 and r 49 start at frame 490; r 0 starts at 0.
    position = span > 0.0 ? std::floor (r / 100.0 * span) : 0.0;

    if (attackMs > 0.0f)
    {
        state = attacking;
        attackGain = 0.0f;
        // The step counts samples at the library rate. For example, 10 ms at 44 a millisecond
        // gives 440 samples, each adding 1/440.
        attackStep = 1.0f / static_cast<float> (samplesIn (samplesPerMs, attackMs));
    }

    if (releaseMs > 0.0f)
    {
        releaseGain = 1.0f;
        releaseStep = 1.0f / static_cast<float> (samplesIn (samplesPerMs, releaseMs));
        // A release time with no attack starts the fall at once, so the note decays from its first
        // sample. With an attack as well, the voice stays attacking and envelope leaves the
        // release for later.
        if (state == sustaining)
            state = releasing;
    }

    // For example, a 48000 Hz sample at a 48000 Hz host rate with pitch 1 gives step 1, which
    // takes render's straight-copy path.
    step = static_cast<float> (sample->data->sampleRate) / hostRate * pitch;
    return true;
}

void SxPlayingNote::stop()
{
    // The sampler keeps its own reference on every layered sample it hands the audio
    // thread, so this never deletes one here.
    if (layered != nullptr)
        layered->release();
    layered = nullptr;
    sample = nullptr;
    activeFilter = nullptr;
    // Render then does nothing until the next start.
    state = finished;
}

void SxPlayingNote::release (float timeMs)
{
    const double ms = std::isnan (timeMs) ? 0.0 : std::clamp (static_cast<double> (timeMs), 0.0, maxTimeMs);
    // Whole milliseconds are counted in 64 bits, so long times cannot overflow. For example, 100
    // ms at 44100 gives 4410 samples, and 0 ms gives 1.
    const int64_t n = std::max<int64_t> (1, static_cast<int64_t> (ms) * libraryRate / 1000);
    // A voice still attacking falls from where its attack has got to, so the level does not jump.
    // For example, at 0.5 the step is 0.5 / 4410 for a 100 ms release.
    const float level = state == attacking ? attackGain : 1.0f;
    releaseGain = level;
    releaseStep = level / static_cast<float> (n);
    state = releasing;
}

void SxPlayingNote::setMuted (bool muted)
{
    if (muted)
    {
        savedGain = gain;
        // render reads gain once at the start of each block, so muting takes effect in the next
        // block.
        gain = 0.0f;
    }
    else
    {
        gain = savedGain;
    }
}

void SxPlayingNote::setFilter (float frequency, float q)
{
    if (frequency != filterFrequency || q != filterQ)
    {
        filterFrequency = frequency;
        filterQ = q;
        // Equal values leave the filter alone, so repeated calls cost nothing.
        filterDirty = true;
    }
}

void SxPlayingNote::setPitch (float ratio)
{
    pitchRatio = ratio;
    if (layered != nullptr)
        pitch = static_cast<float> (44100.0 / libraryRate) * (layered->getPitchFactor() * pitchRatio);
}

void SxPlayingNote::updateFilter (float frequency, float q)
{
    if (filterType > 0 && filterVelocity > 0.0f)
        frequency += static_cast<float> (velocityIndex) * velocityStep * (maxFilterHz - frequency) * filterVelocity;

    // Mode 0 (and any value outside 1..3) runs no filter.
    if (filterType < 1 || filterType > 3)
    {
        activeFilter = nullptr;
        return;
    }

    auto* filter = filters[static_cast<size_t> (filterType - 1)].get();
    if (filter != activeFilter || filterFresh)
    {
        // A pool filter carries the state of the voice that used it last.
        filter->reset();
        filterFresh = false;
    }
    activeFilter = filter;
    // The filters are built for the constructor's rate, so each update moves them to the rate of
    // the host the voice started with.
    filter->setSampleRate (hostRate);

    float resonance = q;
    if (filterType == 3)
    {
        const float f = std::max (minBandHz, frequency);
        // The band runs from f to 2f, and is at least 500 Hz wide. For example, 1000 Hz gives
        // 1000..2000 and 200 Hz gives 200..700; anything below 50 Hz counts as 50.
        filter->setBand (f, f + (f > minBandWidthHz ? f : minBandWidthHz));
        // The band-pass takes half the q as its ripple.
        resonance = q / 2.0f;
    }
    else
    {
        // Low-pass and high-pass use a single edge, given as both ends of the band.
        filter->setBand (frequency, frequency);
    }

    // The Chebyshev ripple, in dB, gives the resonance; the unit skips a repeated value.
    if (resonance > 0.0f)
        filter->setRipple (-resonance);
}

//==============================================================================
SxPlayingNote::Bounds SxPlayingNote::getBounds() const noexcept
{
    // Positions count from the play start.
    const auto& data = *sample->data;
    // A play start outside the data is held to 0..frames.
    const double start = std::clamp (sample->playStart, 0, data.frames);
    Bounds bounds;
    bounds.looped = data.hasLoop (sample->crossfadeLength);
    bounds.loopTo = data.loopStart - start;
    bounds.limit = bounds.looped ? static_cast<double> (data.loopEnd) - sample->crossfadeLength - start
                                 : data.frames - start;
    return bounds;
}

void SxPlayingNote::render (int count, float* left, float* right)
{
    if (layered == nullptr || layered->getNumLayers() == 0 || sample == nullptr)
    {
        // This also ends a voice whose start found no playable layer.
        state = finished;
        return;
    }

    if (filterDirty)
    {
        // Settings from setFilter take effect here, once a block, before any sample is made.
        updateFilter (filterFrequency, filterQ);
        filterDirty = false;
    }

    // The voice buffers hold maxBlock samples, so a larger request is cut down to that.
    count = std::min (count, maxBlock);
    if (count <= 0)
        return;

    // A delay that covers the whole block uses it up and adds nothing.
    if (delay >= count)
    {
        delay -= count;
        return;
    }

    const int offset = delay;
    // For example, a delay of 10 in a 64-sample block writes 54 samples starting at bus index 10.
    count -= delay;
    delay = 0;

    std::fill_n (voiceLeft.begin(), count, 0.0f);
    // Cleared so that samples after an unlooped end add silence.
    std::fill_n (voiceRight.begin(), count, 0.0f);

    // g0 is fixed for the block; envelope scales it, and a sustaining voice carries g along.
    const float g0 = layerGain * gain;
    float g = g0;
    const Bounds bounds = getBounds();

    if (step == 1.0f)
    {
        const int n = sample->render (static_cast<int> (position), scratchLeft.data(), scratchRight.data(), count);
        if (n == 0)
        {
            state = finished;
            return;
        }

        double at = position;
        for (int i = 0; i < n && state != finished;)
        {
            if (state == sustaining)
            {
                // A steady gain up to the next loop point or the end, in one run: the
                // position moves by whole frames, so the run's length is exact.
                const int run = std::min (n - i, std::max (1, static_cast<int> (std::ceil (bounds.limit - at))));
                for (int j = i; j < i + run; ++j)
                {
                    voiceLeft[static_cast<size_t> (j)] = g * scratchLeft[static_cast<size_t> (j)];
                    voiceRight[static_cast<size_t> (j)] = g * scratchRight[static_cast<size_t> (j)];
                }
                i += run;
                if (! advance (at, static_cast<double> (run), bounds))
                    break;
                continue;
            }

            // Attacking and releasing voices take the envelope one sample at a time; when it
            // reaches sustaining, the next pass goes back to runs.
            g = envelope (g0, g);
            voiceLeft[static_cast<size_t> (i)] = g * scratchLeft[static_cast<size_t> (i)];
            voiceRight[static_cast<size_t> (i)] = g * scratchRight[static_cast<size_t> (i)];
            ++i;
            if (! advance (at, 1.0, bounds))
                break;
        }
        position = at;
    }
    else
    {
        // A block reads count x step + 4 frames; a step too large for the scratch buffers
        // reads in pieces, each within them.
        const double frameStep = step;
        int piece = count;
        if (static_cast<double> (count) * frameStep + 4.0 > scratchFrames)
            piece = std::max (1, static_cast<int> ((scratchFrames - 4) / frameStep));

        for (int done = 0; done < count && state != finished;)
        {
            const int outputs = std::min (piece, count - done);
            const double wanted = static_cast<double> (outputs) * frameStep + 4.0;
            const int frames = wanted >= scratchFrames ? scratchFrames : static_cast<int> (wanted);
            // The scratch read starts at the whole frame below the position; f is the read point's
            // offset into the scratch.
            const double base = std::floor (position);
            const int n = sample->render (static_cast<int> (base), scratchLeft.data(), scratchRight.data(), frames);
            if (n == 0)
            {
                state = finished;
                break;
            }

            double f = position - base;
            double at = position;
            for (int i = 0; i < outputs && state != finished; ++i)
            {
                g = envelope (g0, g);
                const int k = static_cast<int> (f);
                const float t = static_cast<float> (f - std::floor (f));
                // Frames past what sample->render returned count as silence, so the last
                // interpolations fade toward 0 instead of reading stale scratch.
                const float al = k < n ? scratchLeft[static_cast<size_t> (k)] : 0.0f;
                const float ar = k < n ? scratchRight[static_cast<size_t> (k)] : 0.0f;
                const float bl = k < n - 1 ? scratchLeft[static_cast<size_t> (k + 1)] : 0.0f;
                const float br = k < n - 1 ? scratchRight[static_cast<size_t> (k + 1)] : 0.0f;
                voiceLeft[static_cast<size_t> (done + i)] = (al * (1.0f - t) + bl * t) * g;
                voiceRight[static_cast<size_t> (done + i)] = (ar * (1.0f - t) + br * t) * g;
                f += frameStep;
                if (! advance (at, frameStep, bounds))
                    break;
            }
            position = at;
            done += outputs;
        }
    }

    if (activeFilter != nullptr)
        activeFilter->processStereo (voiceLeft.data(), voiceRight.data(), count);

    for (int i = 0; i < count; ++i)
    {
        // Samples are added, not stored, so voices on the same bus sum.
        left[offset + i] += voiceLeft[static_cast<size_t> (i)];
        right[offset + i] += voiceRight[static_cast<size_t> (i)];
    }
}

} // namespace velta
