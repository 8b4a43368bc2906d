/*
 * Ties a multiband display module to its view. The constructor gathers the module's 18 parameters
 * in flag order and observes them. update, on any thread, only marks change flags and which
 * partner of a pair moved. On each refresh, updateView settles the couplings, redraws the parts
 * that changed, reads the meters and, while FFTDisp is on, turns a waiting analysis frame into 60
 * band levels in dB. valueChanged writes the user's solo, crossover, limit and volume edits to the
 * parameters and settles the couplings at once; the view catches up from the resulting flags on
 * the next refresh.
 */
#include "editor/PluginMultibandController.h"

#include "editor/EditorPrefs.h"
#include "editor/PluginMultibandView.h"
#include "editor/PluginViewContainer.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/LevelParams.h"
#include "modules/control/MultibandDisplay.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    // The spectrum's bands: from 15 Hz, each 1.13 times the last, lifted by 7 % per band
    // against the fall of music's spectrum. The bins are 44100 / 4096 Hz wide.
    constexpr double firstBandHz = 15.0, bandStep = 1.13;
    constexpr double firstTilt = 1.0, tiltStep = 1.07;
    constexpr double binWidth = 10.766602;
    // Bin 2048 is half of the 4096 points; no band ends above it.
    constexpr int lastBin = 2048;
    // Keeps log10 finite for silent bands: 20 × log10(1e-24) gives -480 dB.
    constexpr double silenceFloor = 1.0e-24;

    constexpr double crossoverRatio = 3.0;  // the upper crossover at least this times the lower

    // Mute patterns of the solo states: (low, mid, high) for states 0..3.
    constexpr std::array<std::array<int, 3>, 4> soloMutes { { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 0, 1 }, { 1, 1, 0 } } };
} // namespace

PluginMultibandController::PluginMultibandController (PluginViewContainer& page, CompoundModule&, MultibandDisplay& display)
    : module (display)
{
    // Zero-initialised atomics would read 0, which means a limit change, so each band starts at
    // none.
    for (auto& band : bandChanged)
        band.store (none);

    const auto place = readMultibandPrefs (getGuiPrefsText());
    view = page.addView (std::make_unique<PluginMultibandView> (this, place.xPos, place.yPos));

    // The fill order fixes each parameter's index to match the flags: levels 0..2, gains 3..5, F1
    // 6, F2 7, limits 8..10, volumes 11..13, mutes 14..16, FFTDisp 17.
    size_t p = 0;
    for (int b = 0; b < numBands; ++b)
        params[p++] = &levelOf (b);
    for (int b = 0; b < numBands; ++b)
        params[p++] = &gainOf (b);
    for (int i = 0; i < 2; ++i)
    {
        params[p++] = module.getFreqParam (i);
        // The cursors start at the crossovers' base frequencies.
        view->setCursorPosition (i, PluginMultibandView::frequencyToPosition (module.getFreqParam (i)->getBaseValue()));
    }
    for (int b = 0; b < numBands; ++b)
        params[p++] = &limitOf (b);
    for (int b = 0; b < numBands; ++b)
        params[p++] = &volumeOf (b);
    for (int b = 0; b < numBands; ++b)
        params[p++] = &muteOf (b);
    params[p++] = module.getFftDispParam();

    // Every flag starts raised, so the first refresh draws every part.
    for (auto& flag : changed)
        flag.store (true);

    // Last: from here on other threads may call update.
    for (auto* param : params)
        param->addObserver (this);
    observing = true;
}

PluginMultibandController::~PluginMultibandController()
{
    if (observing)
        for (auto* param : params)
            param->removeObserver (this);
}

VuParam& PluginMultibandController::levelOf (int band) const { return *module.getLevelMeter (band)->getLevelParam(); }
VuParam& PluginMultibandController::gainOf (int band) const { return *module.getGainMeter (band)->getLevelParam(); }
ADspParam& PluginMultibandController::limitOf (int band) const { return *module.getLimitParam (band); }
ADspParam& PluginMultibandController::volumeOf (int band) const { return *module.getVolParam (band); }
EnumParam& PluginMultibandController::muteOf (int band) const { return *module.getMuteParam (band); }

std::array<int, PluginMultibandController::numBands> PluginMultibandController::muteIndices() const
{
    // The current index of each band's mute, low to high, compared against the solo patterns.
    return { muteOf (0).getIndex(), muteOf (1).getIndex(), muteOf (2).getIndex() };
}

// E.g. index 10 stays flag 10, mutes 14..16 all map to flag 14, and FFTDisp at 17 maps to flag 15.
int PluginMultibandController::flagOf (int paramIndex) const noexcept
{
    // Parameters 14..16 are the mutes; FFTDisp follows them.
    return paramIndex < muteFlag ? paramIndex : (paramIndex < muteFlag + numBands ? muteFlag : fftFlag);
}

void PluginMultibandController::update (Observable* source, int)
{
    // The source is matched by address against the observed parameters; any other source is
    // ignored.
    const auto found = std::find (params.begin(), params.end(), source);
    if (found == params.end())
        return;
    const int index = static_cast<int> (found - params.begin());

    // F1 stores 0 and F2 stores 1; a limit or volume stores which side of its band moved,
    // overwriting an unhandled mark so the latest change wins.
    if (index == freq1Flag || index == freq2Flag)
        freqChanged.store (index - freq1Flag);
    else if (index >= limitFlag && index < limitFlag + numBands)
        bandChanged[static_cast<size_t> (index - limitFlag)].store (0);
    else if (index >= volumeFlag && index < volumeFlag + numBands)
        bandChanged[static_cast<size_t> (index - volumeFlag)].store (1);

    changed[static_cast<size_t> (flagOf (index))].store (true);
}

bool PluginMultibandController::applyCoupling()
{
    bool any = false;

    const int freq = freqChanged.exchange (none);
    if (freq != none)
    {
        any = true;
        auto& f1 = *module.getFreqParam (0);
        auto& f2 = *module.getFreqParam (1);
        const float low = f1.getBaseValue(), high = f2.getBaseValue();
        // E.g. F1 raised to 200 Hz with F2 at 500 Hz: 600 > 500, so F2 becomes 600; F2 lowered to
        // 500 with F1 at 200: 200 > 166.7, so F1 becomes 166.7.
        if (freq == 0 && static_cast<float> (crossoverRatio) * low > high)
            f2.setValue (static_cast<float> (crossoverRatio) * low);
        else if (freq == 1 && low > high / static_cast<float> (crossoverRatio))
            f1.setValue (high / static_cast<float> (crossoverRatio));
    }

    // A box's top edge never passes below its bottom edge.
    for (int b = 0; b < numBands; ++b)
    {
        const int which = bandChanged[static_cast<size_t> (b)].exchange (none);
        if (which == none)
            continue;
        any = true;
        const float limit = limitOf (b).getNormalisedBaseValue(), volume = volumeOf (b).getNormalisedBaseValue();
        // E.g. limit 0.7 and volume 0.5 sum to 1.2; if the limit moved last, the volume becomes
        // 0.3, otherwise the limit becomes 0.5.
        if (limit + volume <= 1.0f)
            continue;
        if (which == 0)
            volumeOf (b).setNormalisedValue (1.0f - limit);
        else
            limitOf (b).setNormalisedValue (1.0f - volume);
    }
    return any;
}

void PluginMultibandController::applyAllCoupling()
{
    // A partner's change marks its own rule, which settles the pair in the next pass.
    constexpr int maxPasses = 4;
    for (int pass = 0; pass < maxPasses && applyCoupling(); ++pass)
    {
    }
}

const std::array<int, PluginMultibandController::numSpectrumBands>& PluginMultibandController::getSpectrumBandEnds()
{
    // Computed once on first use and shared. The low bands can end on the same bin: 15, 16.95 and
    // 19.15 Hz all fall in bin 1.
    static const auto ends = [] {
        std::array<int, numSpectrumBands> bins {};
        double hz = firstBandHz;
        for (auto& end : bins)
        {
            end = std::clamp (static_cast<int> (hz / binWidth), 0, lastBin);
            hz *= bandStep;
        }
        return bins;
    }();
    return ends;
}

bool PluginMultibandController::analyseSpectrum()
{
    // nullptr when no frame waits; nothing is taken then, so nothing is released.
    float* frame = module.takeSpectrumFrame();
    if (frame == nullptr)
        return false;

    // Magnitudes of bins 0..4095 in the first half, unscaled.
    fft.performFrequencyOnlyForwardTransform (frame);

    const auto& ends = getSpectrumBandEnds();
    double tilt = firstTilt;
    int previous = 0;
    for (size_t band = 0; band < bandLevels.size(); ++band)
    {
        const int end = ends[band];
        double energy = 0.0;
        // Several bins are averaged: previous 10 and end 13 average bins 11, 12 and 13 over 3.
        if (end > previous + 1)
        {
            for (int bin = previous + 1; bin <= end; ++bin)
                energy += frame[bin];
            energy /= static_cast<double> (end - previous);
        }
        else
        {
            // A band ending at or just after the previous end takes only its end bin, so the low
            // bands that share bin 1 all show that bin.
            energy = frame[end];
        }
        // Band n is lifted by 1.07^n before conversion to dB; the floor caps silence at -480 dB.
        bandLevels[band] = static_cast<float> (20.0 * std::log10 (std::max (silenceFloor, energy * tilt)));
        previous = end;
        tilt *= tiltStep;
    }

    // Hands the frame back to the module once the bands are read.
    module.releaseSpectrumFrame();
    return true;
}

void PluginMultibandController::updateView (int)
{
    if (view == nullptr)
        return;

    // Coupling runs before the flags are taken, so any partner it adjusts is redrawn in this same
    // refresh.
    applyAllCoupling();
    std::array<bool, numFlags> flags {};
    // exchange clears each flag as it reads it; a mark set after this waits for the next refresh.
    for (size_t i = 0; i < flags.size(); ++i)
        flags[i] = changed[i].exchange (false);

    if (spectrumOn)
    {
        analyseSpectrum();
        view->renderSpectrum (bandLevels);
    }
    view->refreshParts();

    // The meters fall back with each read.
    for (int b = 0; b < numBands; ++b)
    {
        view->setBandLevel (b, levelOf (b).getNormalisedValue());
        view->setBandGain (b, gainOf (b).getNormalisedValue());
    }

    if (flags[fftFlag])
    {
        // Index 1 of FFTDisp turns the spectrum on; any other index turns it off.
        spectrumOn = module.getFftDispParam()->getIndex() == 1;
        view->setSpectrumVisible (spectrumOn);
    }
    for (int i = 0; i < 2; ++i)
        if (flags[static_cast<size_t> (freq1Flag + i)])
            view->setCursorPosition (i, PluginMultibandView::frequencyToPosition (module.getFreqParam (i)->getBaseValue()));
    for (int b = 0; b < numBands; ++b)
    {
        if (flags[static_cast<size_t> (limitFlag + b)])
            view->setBandTop (b, limitOf (b).getNormalisedBaseValue());
        if (flags[static_cast<size_t> (volumeFlag + b)])
            view->setBandBottom (b, volumeOf (b).getNormalisedBaseValue());
    }
    if (flags[muteFlag])
    {
        // A mute pattern matching no solo state, such as all three muted, leaves the shown solo
        // state unchanged.
        const auto solo = std::find (soloMutes.begin(), soloMutes.end(), muteIndices());
        if (solo != soloMutes.end())
            view->setSoloState (static_cast<int> (solo - soloMutes.begin()));
    }
}

void PluginMultibandController::setMutes (int low, int mid, int high)
{
    const int indices[] = { low, mid, high };
    // Each index is converted to the parameter's value before it is set, with a valueChanged
    // notification.
    for (int b = 0; b < numBands; ++b)
        muteOf (b).setValue (muteOf (b).indexToValue (indices[b]), Notification::valueChanged);
}

void PluginMultibandController::valueChanged (PluginObjectView* v)
{
    if (v != view)
        return;

    // A click solos its band, or, on the band already soloed, ends the solo.
    if (const int clicked = view->takeClickedBand(); clicked >= 1 && clicked <= numBands)
    {
        // Clicked band n selects solo state n: clicking 2 mutes low and high; clicking it again,
        // with that pattern in force, unmutes all.
        const auto& solo = soloMutes[static_cast<size_t> (clicked)];
        if (muteIndices() == solo)
            setMutes (0, 0, 0);
        else
            setMutes (solo[0], solo[1], solo[2]);
    }

    if (auto* cursor = view->getDraggedCursor())
        module.getFreqParam (cursor->getIndex())->setValue (cursor->getFrequency());

    // Top 1 is 0 dB, top 0 the limit's minimum; bottom 0..1 spans the volume's range up.
    if (auto* band = view->getTopEdgeBand())
    {
        auto& limit = limitOf (band->getIndex());
        // E.g. a limit minimum of -40: top 1 gives 0 dB, top 0.25 gives -30, top 0 gives -40.
        limit.setValue ((1.0f - band->getTop()) * limit.getMin());
    }
    if (auto* band = view->getBottomEdgeBand())
    {
        auto& volume = volumeOf (band->getIndex());
        // E.g. a volume maximum of 12: bottom 0.5 gives 6.
        volume.setValue (band->getBottom() * volume.getMax());
    }

    // Settles the partners at once, so a dragged edge or cursor cannot leave a pair out of bounds
    // until the next refresh.
    applyAllCoupling();
}

} // namespace velta
