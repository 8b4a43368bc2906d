/*
 * Binds each multitrack module's class name to a creator in the given factory, so the factory can
 * build it by that name. Recorder and Solo, each with a mono and a stereo type id, use
 * createVariantModule; the other three use createModule.
 */
#include "sampler/multitrack/MultitrackModules.h"

#include "modules/signal/ModuleCreator.h"
#include "sampler/multitrack/Recorder.h"
#include "sampler/multitrack/Solo.h"
#include "sampler/multitrack/TkLabels.h"
#include "sampler/multitrack/TkMultitracker.h"
#include "sampler/multitrack/TkTransport.h"

namespace velta
{

void registerMultitrackModules (DspModuleFactory& factory)
{
    using signal::createModule;
    using signal::createVariantModule;

    factory.registerClass ("Recorder", &createVariantModule<Recorder>);
    factory.registerClass ("TkTransport", &createModule<TkTransport>);
    factory.registerClass ("Solo", &createVariantModule<Solo>);
    factory.registerClass ("TkMultitracker", &createModule<TkMultitracker>);
    factory.registerClass ("TkLabels", &createModule<TkLabels>);
}

} // namespace velta
