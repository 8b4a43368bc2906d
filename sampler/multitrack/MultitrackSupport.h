#pragma once

// What the transport and the recorder share: both observe every parameter they own and
// poll nothing from the root clock, and both read their switches as whole numbers.

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"
#include "engine/model/Observable.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/SignalSupport.h"

#include <initializer_list>

namespace velta::multitrack
{

// Adds the parameters to module in order with observer watching each, then joins the
// root clock's slow list. Message thread, in the module's constructor.
inline void addObservedParams (ADspModule& module, Observer& observer, std::initializer_list<ADspParam*> newParams)
{
    for (auto* param : newParams)
    {
        module.addParam (param);
        param->addObserver (&observer);
    }
    signal::joinParamClock (module);
}

// Leaves the root clock and the observer list of every parameter of module. Message
// thread, in the module's destructor.
inline void leaveObservedParams (ADspModule& module, Observer& observer)
{
    signal::leaveParamClock (module);
    for (auto* param : module.getParams())
        param->removeObserver (&observer);
}

// A switch's set value as a whole number, cut towards zero.
inline int wholeValue (const ADspParam& param) noexcept
{
    return truncToInt (param.getBaseValue());
}

} // namespace velta::multitrack
