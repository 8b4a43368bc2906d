#include "editor/PluginViewContainer.h"

namespace velta
{

PluginViewContainer::PluginViewContainer()
    : PluginObjectView (nullptr)
{
}

PluginViewContainer::~PluginViewContainer()
{
    viewOrder.clear();
    views.clear();
}

void PluginViewContainer::adoptView (std::unique_ptr<PluginObjectView> view)
{
    view->setVisible (true);
    addAndMakeVisible (*view);
    viewOrder.push_back (view.get());
    views.push_back (std::move (view));
}

} // namespace velta
