#pragma once

// The engine side of the editor's multiband view ("Multiband Display", type id 9001),
// serving a three-band processor both ways. Settings edited in the view (crossover
// frequencies "F1" and "F2"; per band a limit, a volume and a mute) are parameters here,
// sent out every sub-block as constant control signals on eleven mono outputs.
// Measurements come back as modulation of six level parameters, a level and a gain per
// band. The stereo input "FFT" is folded to mono and cut into Hann-windowed frames of
// 4096 samples that the view turns into a spectrum.
//
// Threads: built and destroyed on the message thread; the capture and the clock tick on
// the audio thread; the editor reads the levels and parameters and takes the spectrum
// frames on the message thread. The frame hand-over is one atomic flag: the audio
// thread writes a frame only while the flag is clear and then sets it; the editor works
// on the frame while the flag is set and clears it when done.

#include "engine/graph/ADspModule.h"
#include "engine/model/PlxObject.h"

#include <array>
#include <atomic>
#include <string>

namespace velta
{

class ADspParam;
class EnumParam;
class InputPinS;
class OutputPinM;
class VuParam;

// A band meter: a level parameter and the Direction, Decay and Hold that shape it. The
// level goes into the display's parameter list; the three settings belong to the meter
// and to no list, so nothing but the display's construction sets them.
class MultibandMeter : public PlxObject
{
public:
    // Direction "Up", Decay (0..0.9) at decayValue, Hold (0..5 s) at 0.
    MultibandMeter (ADspModule& display, const std::string& levelName, float decayValue);

    // Releases its three settings; the level belongs to the display's parameters.
    ~MultibandMeter() override;

    VuParam* getLevelParam() const noexcept { return level; }

    // The level's input went silent or came back. Audio thread.
    void silenceChanged (ADspConnectable* pin, bool silent);
    void reset();
    void scanBlock (int numSamples);

    // Direction "Down": a gain meter, resting at full scale.
    void setDown();

private:
    VuParam* level = nullptr;
    EnumParam* direction = nullptr;
    ADspParam* decay = nullptr;
    ADspParam* hold = nullptr;
};

class MultibandDisplay : public ADspModule
{
public:
    static constexpr int typeId = 9001;
    static constexpr int numBands = 3;
    static constexpr int frameSize = 4096;              // samples per spectrum frame
    static constexpr int transferSize = 2 * frameSize;  // what a real transform works in

    MultibandDisplay (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Leaves the root clock and releases the meters.
    ~MultibandDisplay() override;

    MultibandDisplay (const MultibandDisplay&) = delete;
    MultibandDisplay& operator= (const MultibandDisplay&) = delete;

    //==============================================================================
    // What the editor works on: band 0 low, 1 mid, 2 high; null for any other index.
    MultibandMeter* getLevelMeter (int band) const noexcept;
    MultibandMeter* getGainMeter (int band) const noexcept;
    ADspParam* getLimitParam (int band) const noexcept;
    ADspParam* getVolParam (int band) const noexcept;
    EnumParam* getMuteParam (int band) const noexcept;
    ADspParam* getFreqParam (int i) const noexcept;   // 0 "F1", 1 "F2"
    EnumParam* getFftDispParam() const noexcept { return fftDisp; }

    // The waiting spectrum frame (4096 windowed samples, then zeros, 8192 floats in all),
    // or null when none waits. The caller may transform it in place and must give it
    // back with releaseSpectrumFrame. Message thread.
    float* takeSpectrumFrame() noexcept;

    // The frame is the module's again; the next full capture is published into it.
    void releaseSpectrumFrame() noexcept;

    bool isSpectrumFrameReady() const noexcept { return frameReady.load (std::memory_order_acquire); }

    //==============================================================================
    // One mono sample into the capture; a full capture is published when no frame waits,
    // dropped otherwise. Audio thread.
    void captureSample (float x) noexcept;

    // Folds the block to mono into the capture; returns the latency unchanged. Audio thread.
    int onFftIn (const float* left, const float* right, int numSamples, int latency, bool silent);

    //==============================================================================
    void silenceChanged (ADspConnectable* pin, bool silent) override;
    void process (int) override {}
    bool needsProcess() override { return true; }
    void reset() override;

    // Pushes the eleven control outputs, then scans the six meters. Audio thread.
    void clockTick (int numSamples) override;

private:
    void publishFrame() noexcept;

    std::array<MultibandMeter*, numBands> levelMeters {};
    std::array<MultibandMeter*, numBands> gainMeters {};
    ADspParam* f1 = nullptr;
    ADspParam* f2 = nullptr;
    std::array<ADspParam*, numBands> limits {};
    std::array<ADspParam*, numBands> volumes {};
    std::array<EnumParam*, numBands> mutes {};
    EnumParam* fftDisp = nullptr;

    InputPinS* fftIn = nullptr;
    static constexpr int numOutputs = 11;
    std::array<OutputPinM*, numOutputs> outputs {};
    std::array<ADspParam*, numOutputs> outputSources {};

    std::array<float, frameSize> capture {};
    int captureIndex = 0;
    std::array<float, transferSize> transfer {};
    std::atomic<bool> frameReady { false };
};

} // namespace velta
