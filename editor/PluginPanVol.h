#pragma once

// The pan/volume stage plan: four round icons stand for four sound sources ("Solo",
// "Multi 1", "Multi 2", "Multi 3") on a receding floor grid. Dragging an icon sideways
// pans its source; dragging it to the front (down) makes it louder and draws it bigger.
// A right click solos an icon (or, on the only unmuted one, unmutes all), a double
// click mutes or unmutes it. Every change hands all four channels to the pan/volume
// panel module. Nothing is read back: each time the editor opens the icons stand at
// their first places, unmuted. Message thread only.

#include "editor/PluginObject.h"

#include <memory>
#include <string>
#include <vector>

namespace velta
{

class CompoundModule;
class PanVolGuiModule;
class PluginViewContainer;

// One source on the plan; not a component, the view paints it.
class PanVolIcon
{
public:
    PanVolIcon (const std::string& name, float areaWidth, float areaHeight, float baseSize);
    virtual ~PanVolIcon() = default;

    // Pan and volume follow the requested centre (0..1 across and down the area); the
    // icon itself stays inside the stage and is drawn smaller towards the back.
    void setPosition (float x, float y);

    // Whether the point lies within the icon's grab square (its radius plus 10).
    bool hits (int x, int y) const noexcept;

    void paint (juce::Graphics& g) const;

    float getX() const noexcept { return x; }
    float getY() const noexcept { return y; }
    float getSize() const noexcept { return size; }
    float getPan() const noexcept { return pan; }
    float getVolume() const noexcept { return volume; }
    const std::string& getName() const noexcept { return name; }

    bool isMuted() const noexcept { return muted; }
    void setMuted (bool shouldBeMuted) noexcept { muted = shouldBeMuted; }

private:
    float x = 0.0f, y = 0.0f;
    float areaWidth = 0.0f, areaHeight = 0.0f;
    float size = 0.0f;
    float baseSize = 0.0f;
    float pan = 0.0f;
    float volume = 0.0f;
    std::string name;
    bool muted = false;
};

class PluginPanVolView : public PluginObjectView
{
public:
    static constexpr int x = 60, y = 48, width = 333, height = 167;
    static constexpr float iconSize = 36.0f;

    explicit PluginPanVolView (PluginObjectListener* listener);

    const std::vector<std::unique_ptr<PanVolIcon>>& getIcons() const noexcept { return icons; }
    int getDraggedIcon() const noexcept { return draggedIcon; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    void changed();

    int draggedIcon = -1;
    std::vector<std::unique_ptr<PanVolIcon>> icons;
};

class PluginPanVolController : public PluginController, public PluginObjectListener
{
public:
    // Makes the view at its fixed place on container.
    PluginPanVolController (PluginViewContainer& container, CompoundModule& root, PanVolGuiModule& module);

    // The plan is never refreshed from the module.
    void updateView (int) override {}

    // All four icons to the module's channels: a muted icon's volume is 0.
    void valueChanged (PluginObjectView* view) override;

    // Moves the view; nothing is stored.
    void viewMoved (PluginObjectView* view, int x, int y) override;

    PluginPanVolView* getView() const noexcept { return view; }

private:
    PanVolGuiModule& module;
    PluginPanVolView* view = nullptr;
};

} // namespace velta
