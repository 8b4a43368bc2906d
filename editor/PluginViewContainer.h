#pragma once

// One page of the editor, as the controllers see it: it owns the views and labels they
// place on it, in the order they were added, and opens the parameter menu of a right
// click. The page build gives a page its background, indicator and the rest; this part
// is what the controls need. Message thread only.

#include "editor/PluginObject.h"

#include <memory>
#include <vector>

namespace velta
{

class ADspParam;

class PluginViewContainer : public PluginObjectView
{
public:
    PluginViewContainer();

    // Deletes every view.
    ~PluginViewContainer() override;

    // Makes view a visible child and keeps it until the page goes; returns it, for the
    // controller's plain pointer.
    template <typename View>
    View* addView (std::unique_ptr<View> view)
    {
        auto* added = view.get();
        adoptView (std::move (view));
        return added;
    }

    // The page's views in the order they were added.
    const std::vector<PluginObjectView*>& getViews() const noexcept { return viewOrder; }

    // A right click on a control of param: its MIDI and fixture menu. Nothing here.
    virtual void showParamMenu (ADspParam* param) {}

private:
    void adoptView (std::unique_ptr<PluginObjectView> view);

    std::vector<std::unique_ptr<PluginObjectView>> views;
    std::vector<PluginObjectView*> viewOrder;
};

} // namespace velta
