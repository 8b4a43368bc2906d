#pragma once

// The controller of a multiband display module: its view on the first page at the place
// the preferences give (MULTIBANDPREFS), the module's parameters shown and set through
// it, and the live spectrum of the module's analysis input while "FFTDisp" is on.
//
// Partner parameters are kept apart: the upper crossover at least three times the lower
// one, and no band's threshold below its volume's lift. The coupling runs on the
// message thread, after the user's change or in the next refresh; a notification from
// another thread only marks what changed, so no two threads ever wait on each other's
// parameters. Message thread, apart from Observer::update.

#include "editor/PluginObject.h"
#include "engine/model/Observable.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace velta
{

class ADspParam;
class CompoundModule;
class EnumParam;
class MultibandDisplay;
class PluginMultibandView;
class PluginViewContainer;
class VuParam;

class PluginMultibandController : public PluginController, public PluginObjectListener, public Observer
{
public:
    static constexpr int numBands = 3;
    static constexpr int numSpectrumBands = 60;
    static constexpr int fftOrder = 12;     // 4096 points

    PluginMultibandController (PluginViewContainer& container, CompoundModule& root, MultibandDisplay& module);
    ~PluginMultibandController() override;

    // The parts follow the parameters that changed; the meters are read on every
    // refresh, the spectrum analysed while it is on.
    void updateView (int index) override;

    // The user's click, grip or edge drag.
    void valueChanged (PluginObjectView* view) override;
    void viewMoved (PluginObjectView*, int, int) override {}

    // Any thread: marks the parameter's group changed (and, for a crossover, limit or
    // volume, its partner to be checked).
    void update (Observable* source, int code) override;

    // A frame of the module's analysis, if one waits: transformed in place, averaged
    // into 60 bands from 15 Hz up in steps of 1.13 with a rising tilt, then handed back.
    // False when none waited.
    bool analyseSpectrum();

    // The last FFT bin of each spectrum band: 15 Hz and up in steps of 1.13, at most bin
    // 2048; a band takes the bins after the previous band's end.
    static const std::array<int, numSpectrumBands>& getSpectrumBandEnds();

    PluginMultibandView* getView() const noexcept { return view; }
    const std::array<float, numSpectrumBands>& getBandLevels() const noexcept { return bandLevels; }
    bool isSpectrumOn() const noexcept { return spectrumOn; }

private:
    // Change flags: levels and gains 0..5, F1 6, F2 7, limits 8..10, volumes 11..13, the
    // three mutes share 14, "FFTDisp" 15.
    static constexpr int numFlags = 16;
    static constexpr int freq1Flag = 6, freq2Flag = 7, limitFlag = 8, volumeFlag = 11, muteFlag = 14, fftFlag = 15;
    static constexpr int numParams = 18;

    int flagOf (int paramIndex) const noexcept;

    // Applies the partner rule of what changed last in each pair; false when nothing
    // was marked.
    bool applyCoupling();
    void applyAllCoupling();

    void setMutes (int low, int mid, int high);

    MultibandDisplay& module;
    PluginMultibandView* view = nullptr;

    // The module's parameters by band.
    VuParam& levelOf (int band) const;
    VuParam& gainOf (int band) const;
    ADspParam& limitOf (int band) const;
    ADspParam& volumeOf (int band) const;
    EnumParam& muteOf (int band) const;
    std::array<int, numBands> muteIndices() const;

    // What the controller observes: the meters (levels, then gains), F1, F2, the
    // limits, volumes and mutes, FFTDisp.
    std::array<ADspParam*, numParams> params {};

    std::array<std::atomic<bool>, numFlags> changed {};

    // Which of a pair changed last: -1 none; for the crossovers 0 F1, 1 F2; per band 0
    // the limit, 1 the volume.
    static constexpr int none = -1;
    std::atomic<int> freqChanged { none };
    std::array<std::atomic<int>, numBands> bandChanged {};

    juce::dsp::FFT fft { fftOrder };
    std::array<float, numSpectrumBands> bandLevels {};
    bool spectrumOn = false;
    bool observing = false;
};

} // namespace velta
