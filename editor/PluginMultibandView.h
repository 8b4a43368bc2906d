#pragma once

// The editor's face of a three-band dynamics section: on a 251 x 170 panel a frequency
// and level grid, one box per band (its width the band's frequency range, its top edge
// the limiter threshold, its lift the make-up volume), a level bar and a gain-reduction
// bar per band, two grips on the band borders and, when on, the spectrum of the
// section's input. The user drags the grips (crossover frequencies), a box's top edge
// (threshold) or bottom edge (volume), and clicks inside a box to solo its band; the
// view reports each change to its listener, which reads the new state from it.
// Message thread only.

#include "editor/PluginObject.h"

#include <array>
#include <memory>

namespace velta
{

// A band's box. Ignores the mouse: the view hit-tests the boxes itself.
class RangeBand : public PluginObject
{
public:
    explicit RangeBand (int index);

    // Each stores its value (0..1) and lays the box out again.
    void setTop (float newTop);
    void setBottom (float newBottom);
    float getTop() const noexcept { return top; }
    float getBottom() const noexcept { return bottom; }

    // The threshold moves the top edge down by up to 24/30 of the plot's height; the
    // volume lifts the whole box by up to the same.
    void layout();

    // Shows the band as muted (when there is a mute image).
    void setMuteShown (bool shown);
    bool isMuteShown() const noexcept { return muteShown; }

    int getIndex() const noexcept { return index; }
    int getFullHeight() const noexcept { return fullHeight; }

    void paint (juce::Graphics& g) override;

private:
    float top = 1.0f;
    float bottom = 0.0f;
    int index = 0;
    bool muteShown = false;
    std::unique_ptr<juce::Drawable> muteImage;
    int fullHeight = 150;
};

// A band's level, a bar rising from the box's lifted bottom edge.
class VuBand : public PluginObject
{
public:
    VuBand();

    void setLevel (float newLevel) { level = newLevel; }
    void setBottom (float newBottom) { bottom = newBottom; }
    float getLevel() const noexcept { return level; }

    void paint (juce::Graphics& g) override;

private:
    float level = 0.0f;
    float bottom = 0.0f;
};

// A band's gain reduction, a bar hanging from the top that turns from yellow to red.
class GainReductionBand : public PluginObject
{
public:
    GainReductionBand();

    // 1 is no reduction.
    void setGain (float newGain) { gain = newGain; }
    float getGain() const noexcept { return gain; }

    void paint (juce::Graphics& g) override;

private:
    float gain = 1.0f;
};

// An invisible 12-pixel grip on a band border.
class FrequencyCursor : public PluginObject
{
public:
    explicit FrequencyCursor (int index);

    // Stores the position (0..1 of the plot's width) and marks the parts for placing.
    void setPosition (float newPosition);
    float getPosition() const noexcept { return position; }

    bool takeChanged() noexcept;

    // Set while it is dragged.
    void setFrequency (float hz) noexcept { frequency = hz; }
    float getFrequency() const noexcept { return frequency; }

    int getIndex() const noexcept { return index; }

private:
    float position = 0.0f;
    float frequency = 0.0f;
    int index = 0;
    bool changed = false;
};

class PluginMultibandView : public PluginObjectView
{
public:
    static constexpr int width = 251, height = 170;
    static constexpr int plotLeft = 20;         // the level scale's column
    static constexpr int scaleHeight = 20;      // the frequency scale's row
    static constexpr int numSpectrumBands = 60;

    PluginMultibandView (PluginObjectListener* listener, int x, int y);

    // The plot's frequency axis: 11 equal segments between 0, 20, 40, 80, 150, 300,
    // 600, 1200, 2500, 5000, 10000 and 20000 Hz. A frequency's position 0..1, and the
    // frequency at a view x.
    static float frequencyToPosition (float hz);
    float positionToFrequency (float x) const;

    //==============================================================================
    // What the controller sets; an index outside the bands (or cursors) does nothing.
    void setCursorPosition (int cursor, float position);
    void setBandTop (int band, float top);
    void setBandBottom (int band, float bottom);   // the box and its level bar
    void setBandLevel (int band, float level);
    void setBandGain (int band, float gain);

    // 0 no band soloed, 1..3 the low, mid or high band: the others show as muted.
    void setSoloState (int state);
    int getSoloState() const noexcept { return soloState; }

    // The spectrum in place of the level bars.
    void setSpectrumVisible (bool visible);
    bool isSpectrumVisible() const noexcept { return spectrumOn; }

    // Smooths the shown spectrum towards levels (dB, lowest band first; fast rise, slow
    // fall) and draws its upper edge.
    void renderSpectrum (const std::array<float, numSpectrumBands>& levels);

    // Places the parts anew when a grip moved, and repaints the bars.
    void refreshParts();

    //==============================================================================
    // What the controller reads after a report.

    // 1..3 when a press landed inside the low, mid or high box; 0 after reading.
    int takeClickedBand() noexcept;

    // The grip, or box whose top or bottom edge, being dragged; null when none.
    FrequencyCursor* getDraggedCursor() const noexcept { return draggedCursor; }
    RangeBand* getTopEdgeBand() const noexcept { return topEdgeBand; }
    RangeBand* getBottomEdgeBand() const noexcept { return bottomEdgeBand; }

    RangeBand& getRangeBand (int band) { return rangeBands[static_cast<size_t> (band)]; }
    VuBand& getVuBand (int band) { return vuBands[static_cast<size_t> (band)]; }
    GainReductionBand& getGainBand (int band) { return gainBands[static_cast<size_t> (band)]; }
    FrequencyCursor& getCursor (int cursor) { return cursors[static_cast<size_t> (cursor)]; }
    const std::array<float, numSpectrumBands>& getShownLevels() const noexcept { return shownLevels; }
    const juce::Image& getSpectrumImage() const noexcept { return spectrumImage; }

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void renderBackground();
    void report();

    std::array<RangeBand, 3> rangeBands { RangeBand (0), RangeBand (1), RangeBand (2) };
    std::array<GainReductionBand, 3> gainBands;
    std::array<VuBand, 3> vuBands;
    std::array<FrequencyCursor, 2> cursors { FrequencyCursor (0), FrequencyCursor (1) };

    juce::Image background;
    juce::Image spectrumImage;
    std::array<float, numSpectrumBands> shownLevels {};
    FrequencyCursor* draggedCursor = nullptr;
    RangeBand* topEdgeBand = nullptr;
    RangeBand* bottomEdgeBand = nullptr;
    int clickedBand = 0;
    int soloState = 0;
    bool spectrumOn = false;
};

} // namespace velta
