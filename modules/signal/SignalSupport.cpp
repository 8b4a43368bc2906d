#include "modules/signal/SignalSupport.h"

#include "engine/graph/ADspModule.h"
#include "engine/model/ParamClock.h"

namespace velta::signal
{

void joinParamClock (ADspModule& module)
{
    if (auto* clock = module.getParamClock())
        clock->addObserver (&module);
}

void leaveParamClock (ADspModule& module)
{
    if (auto* clock = module.getParamClock())
        clock->removeObserver (&module);
}

} // namespace velta::signal
