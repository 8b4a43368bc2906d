/*
 * Implements a pad's records: its velocity layers, the work buffers it carries, its state
 * parameter and its range-checked settings. Constructing a pad builds two empty PadBuffers.
 * Copying a pad builds a fresh one and then moves every setting across with copySettings, reading
 * the atomic fields through get(). Layer lookups walk the layer vector in order, and the first
 * matching layer wins. Most setters store the value only when it lies in range and answer whether
 * they did. setPan also hands the new pan on to the sampler's library.
 */
#include "sampler/pads/SxPadParam.h"

#include "sampler/pads/SxSampler.h"
#include "sampler/samples/LayeredSample.h"
#include "sampler/samples/SampleLibrary.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    // A NaN fails both comparisons, so it is outside every range.
    bool inRange (float x, float low, float high) noexcept
    {
        return x >= low && x <= high;
    }

    // Stores x in field when it lies in low..high; whether it did.
    template <typename Field>
    bool storeInRange (Field& field, float x, float low, float high) noexcept
    {
        if (! inRange (x, low, high))
            return false;
        field = x;
        return true;
    }
} // namespace

//==============================================================================
SxSample::SxSample (SxSampler* sampler, const std::string& file, int low, int high, int first, int last)
    : fileName (file),
      velocityLow (low),
      velocityHigh (high),
      firstFrame (first),
      lastFrame (last),
      playStart (0),
      playEnd (last - first),
      owner (sampler)
{
}

// Both frame bounds are passed as -1, so playEnd comes out as -1 - (-1) = 0.
SxPadSample::SxPadSample (SxSampler* sampler, int note, int layer, int low, int high, const std::string& file)
    : SxSample (sampler, file, low, high, -1, -1), padNote (note), layerIndex (layer)
{
}

//==============================================================================
void PadBuffers::zero()
{
    for (auto& buffer : buffers)
        std::fill (buffer.begin(), buffer.end(), 0.0f);
}

void PadBuffers::copyFrom (const PadBuffers& other)
{
    // Lengths are judged by buffers[0] only; when they differ, nothing is copied.
    if (getLength() != other.getLength())
        return;

    // copyAll decides whether all four buffers are copied or only the first two.
    const size_t numCopied = copyAll != 0 ? 4 : 2;
    for (size_t i = 0; i < numCopied; ++i)
        if (buffers[i].size() == other.buffers[i].size())
            buffers[i] = other.buffers[i];
}

//==============================================================================
const std::vector<std::string>& SxPadParam::getStateItems()
{
    // The order of the items follows the State enum, so an item's index is its state value.
    static const std::vector<std::string> items { "OFF", "ON", "SEL", "MUTE", "SOLO_ON", "SOLO_OFF", "MUTE_OFF" };
    return items;
}

SxPadParam::SxPadParam (SxSampler* owner, int padGroup, int padIndex, int padNote, const std::string& paramName)
    : EnumParam (owner, paramName, getStateItems()),
      note (padNote),
      sampler (owner),
      group (padGroup),
      index (padIndex),
      scratchA (std::make_unique<PadBuffers>()),
      scratchB (std::make_unique<PadBuffers>())
{
}

SxPadParam::SxPadParam()
    : scratchA (std::make_unique<PadBuffers>()),
      scratchB (std::make_unique<PadBuffers>())
{
    // The default-constructed EnumParam gets the same seven items as a pad built for a sampler.
    setItems (getStateItems());
}

// Delegating to the default constructor creates the scratch buffers first, because copySettings
// copies into them.
SxPadParam::SxPadParam (const SxPadParam& other) : SxPadParam()
{
    copySettings (other);
}

SxPadParam::~SxPadParam() = default;

void SxPadParam::copySettings (const SxPadParam& other)
{
    // Copying a pad onto itself changes nothing.
    if (&other == this)
        return;

    // Atomic fields are read with get() and stored again; the EnumParam state value itself is not
    // copied.
    note = other.note.get();
    sampler = other.sampler;
    name = other.name;
    layers = other.layers;
    missingSamples = other.missingSamples;
    reverse = other.reverse;
    muted = other.muted.get();
    soloed = other.soloed;
    coarse = other.coarse;
    coarseValue = other.coarseValue;
    fine = other.fine;
    volume = other.volume.get();
    pan = other.pan;
    muteGroup = other.muteGroup.get();
    previousMuteGroup = other.previousMuteGroup;
    trigger = other.trigger.get();
    output = other.output.get();
    previousOutput = other.previousOutput;
    attackTime = other.attackTime.get();
    releaseTime = other.releaseTime.get();
    attackMod = other.attackMod;
    ampMod = other.ampMod.get();
    filterType = other.filterType.get();
    filterModeValue = other.filterModeValue;
    filterFreq = other.filterFreq.get();
    filterQ = other.filterQ.get();
    filterVel = other.filterVel.get();
    fullLevel = other.fullLevel.get();
    group = other.group;
    index = other.index;
    // The buffer contents are copied into this pad's own PadBuffers, so the pointers are never
    // shared; copyFrom leaves a buffer untouched when its length differs.
    scratchA->copyFrom (*other.scratchA);
    scratchB->copyFrom (*other.scratchB);
}

std::string SxPadParam::noteName (int n)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Out-of-range notes are clamped first, so the array index and the octave always come from
    // 0..127.
    n = std::clamp (n, 0, 127);
    // For note 60, names[0] gives "C" and 60 / 12 - 2 gives 3, so the text is "[C3]"; note 0 gives
    // "[C-2]".
    return "[" + std::string (names[n % 12]) + std::to_string (n / 12 - 2) + "]";
}

std::string SxPadParam::displayName() const
{
    return name + " " + noteName (note);
}

const SxSample* SxPadParam::getLayer (int i) const noexcept
{
    // The pointer points into layers, so it stays valid only until the layer vector changes.
    return i >= 0 && i < getNumLayers() ? &layers[static_cast<size_t> (i)] : nullptr;
}

bool SxPadParam::findLayer (int velocity, int& layerIndex) const
{
    // velocityLow is exclusive here: a layer spanning 0..127 does not match velocity 0.
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].velocityLow < velocity && velocity <= layers[i].velocityHigh)
        {
            layerIndex = static_cast<int> (i);
            return true;
        }
    return false;
}

bool SxPadParam::copyLayerAt (int velocity, SxSample& out) const
{
    for (const auto& layer : layers)
        if (layer.velocityLow <= velocity && velocity <= layer.velocityHigh)
        {
            out = layer;
            return true;
        }
    return false;
}

//==============================================================================
bool SxPadParam::setFilterVel (float x)
{
    // The stored value is left as it was when x is out of range or NaN.
    return storeInRange (filterVel, x, 0.0f, 1.0f);
}

bool SxPadParam::setFilterQ (float x)
{
    return storeInRange (filterQ, x, 0.5f, 10.0f);
}

bool SxPadParam::setFilterFreq (float x)
{
    return storeInRange (filterFreq, x, 20.0f, 20000.0f);
}

bool SxPadParam::setFilterType (int type, float value)
{
    // Only filter types 0 to 3 are accepted; the mode value is stored together with the type.
    if (type < 0 || type > 3)
        return false;
    filterType = type;
    filterModeValue = value;
    return true;
}

bool SxPadParam::setAttackMod (float x)
{
    return storeInRange (attackMod, x, 0.0f, 1.0f);
}

bool SxPadParam::setAmpMod (float x)
{
    return storeInRange (ampMod, x, 0.0f, 1.0f);
}

bool SxPadParam::setAttack (float ms)
{
    // There is no range check, so this always stores the value and answers true.
    attackTime = ms;
    return true;
}

bool SxPadParam::setRelease (float ms)
{
    releaseTime = ms;
    return true;
}

bool SxPadParam::setVolume (float x)
{
    // NaN, or a value equal to the stored one, answers false. The comparison is made before
    // clamping: after 3.0 has been stored as 2.0, another 3.0 still answers true.
    if (std::isnan (x) || x == volume.get())
        return false;
    volume = std::clamp (x, 0.0f, 2.0f);
    return true;
}

bool SxPadParam::setPan (float x)
{
    if (! inRange (x, 0.0f, 1.0f))
        return false;

    pan = x;
    // The pan is stored even without a sampler; only the library update is skipped.
    if (sampler != nullptr)
        sampler->panLibrarySamples (getPadIndex(), x);
    return true;
}

bool SxPadParam::setOutput (int n)
{
    // Within 0..15 the old output is kept as previousOutput and the call answers false. For n =
    // 20, both output and previousOutput become 15 and the call answers true.
    previousOutput = output.get();
    output = n;
    if (n > 15 || n < 0)
    {
        const int clamped = n > 15 ? 15 : 0;
        output = clamped;
        previousOutput = clamped;
        return true;
    }
    return false;
}

void SxPadParam::storeOutput (int n)
{
    previousOutput = output.get();
    output = n;
}

int SxPadParam::setMuteGroup (int newGroup)
{
    // The group in force before the call is kept and returned.
    previousMuteGroup = muteGroup.get();
    muteGroup = newGroup;
    return previousMuteGroup;
}

bool SxPadParam::setFine (float cents)
{
    return storeInRange (fine, cents, -100.0f, 100.0f);
}

bool SxPadParam::setCoarse (int semitones, float value)
{
    if (semitones < -12 || semitones > 12)
        return false;
    // Semitones are stored as a float, and value is kept alongside them unchanged.
    coarse = static_cast<float> (semitones);
    coarseValue = value;
    return true;
}

bool SxPadParam::setLayerGain (int layer, float x)
{
    if (layer < 0 || layer >= getNumLayers() || ! inRange (x, 0.0f, 1.0f))
        return false;
    // The gain is stored doubled, so 0.5 gives unity gain 1.0 and 1.0 gives 2.0.
    layers[static_cast<size_t> (layer)].gain = 2.0f * x;
    return true;
}

bool SxPadParam::setLayerCoarse (int layer, int semitones)
{
    if (layer < 0 || layer >= getNumLayers() || semitones < -12 || semitones > 12)
        return false;
    // Per-layer tuning uses the same bounds as the pad-wide setters: plus or minus 12 semitones
    // and plus or minus 100 cents.
    layers[static_cast<size_t> (layer)].coarse = semitones;
    return true;
}

bool SxPadParam::setLayerFine (int layer, int cents)
{
    if (layer < 0 || layer >= getNumLayers() || cents < -100 || cents > 100)
        return false;
    layers[static_cast<size_t> (layer)].fine = cents;
    return true;
}

} // namespace velta
