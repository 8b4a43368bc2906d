#pragma once

// The control of an EnumParam that is neither a bank or preset list nor a DMX channel:
// an image strip whose frames step with the items. A click without movement steps to
// the next item (the one before with shift), wrapping at both ends; the control types
// radio (5) and position (9, 10) work by item. Radio parameters of one module shown on
// one page behave as one group: pressing one sets it to its maximum and the others to
// their minimum. Message thread, apart from Observer::update.

#include "editor/PluginKnobView.h"
#include "editor/PluginParamController.h"

namespace velta
{

class EnumParam;

class PluginEnumView : public PluginKnobView
{
public:
    PluginEnumView (PluginObjectListener* listener, EnumParam* param, const std::string& graphicFile, int x, int y, float value, int numItems,
                    int drawMode, int w, int h, juce::Colour colour);

    EnumParam* getEnumParam() const noexcept { return enumParam; }
    bool isChannel() const noexcept { return channel; }

    void mouseDown (const juce::MouseEvent& e) override;

private:
    // A click without movement steps the item.
    void released (const juce::MouseEvent& e) override;

    // The position types set the value from where the press lies on one frame.
    void pressAtPosition (float offset, double frameSize);

    EnumParam* enumParam = nullptr;
    bool channel = false;
};

class PluginEnumController : public PluginParamController
{
public:
    PluginEnumController (PluginViewContainer& container, CompoundModule& root, EnumParam& param, int x, int y, ADspParamListener* listener);
    ~PluginEnumController() override;

    void updateView (int index) override;

    void beginChange (PluginObjectView* view) override;
    void valueChanged (PluginObjectView* view) override;
    void endChange (PluginObjectView* view) override;
    void viewMoved (PluginObjectView* view, int x, int y) override;

    PluginObjectView* getMainView() const noexcept override;

    PluginEnumView* getView() const noexcept { return view; }
    PluginLabelView* getValueLabel() const noexcept { return valueLabel; }

private:
    void applyRadioRule();

    EnumParam& enumParam;
    PluginEnumView* view = nullptr;
    PluginLabelView* valueLabel = nullptr;
    int valOffsetX = 0, valOffsetY = 0;
};

} // namespace velta
