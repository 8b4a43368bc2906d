#pragma once

// The controller of a plain parameter shown as a knob, fader or button: one
// PluginKnobView with an optional name label above and value label below, placed and
// coloured by the editor preferences. The two side-chain switches "SChain" and
// "SChain34" are never on together. Message thread, apart from Observer::update.

#include "editor/PluginParamController.h"

namespace velta
{

class PluginKnobView;

class PluginKnobController : public PluginParamController
{
public:
    // Builds the view and labels on container at (x, y).
    PluginKnobController (PluginViewContainer& container, CompoundModule& root, ADspParam& param, int x, int y, ADspParamListener* listener);
    ~PluginKnobController() override;

    void updateView (int index) override;

    void beginChange (PluginObjectView* view) override;
    void valueChanged (PluginObjectView* view) override;
    void endChange (PluginObjectView* view) override;
    void viewMoved (PluginObjectView* view, int x, int y) override;

    PluginObjectView* getMainView() const noexcept override;

    PluginKnobView* getView() const noexcept { return view; }
    PluginLabelView* getNameLabel() const noexcept { return nameLabel; }
    PluginLabelView* getValueLabel() const noexcept { return valueLabel; }

    // Only for a DMX channel shown as a knob.
    PluginLabelView* getUpperValueLabel() const noexcept { return upperValueLabel; }

private:
    void applySideChainInterlock();

    PluginKnobView* view = nullptr;
    PluginLabelView* nameLabel = nullptr;
    PluginLabelView* valueLabel = nullptr;
    PluginLabelView* upperValueLabel = nullptr;
    int nameOffsetX = 0, nameOffsetY = 0;
    int valOffsetX = 0, valOffsetY = 0;
    ADspParam* sideChain = nullptr;
    ADspParam* sideChain34 = nullptr;
};

} // namespace velta
