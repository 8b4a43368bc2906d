/*
 * Registers the sampler with the engine at start-up: the factory learns to build an SxSampler from
 * its type info, and compounds get a SampleFilePool as their sample-pool attachment.
 */
#include "sampler/SamplerModules.h"

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/EngineHooks.h"
#include "sampler/pads/SxSampler.h"
#include "sampler/samples/SampleFilePool.h"

namespace velta
{

namespace
{
    ADspModule* createSampler (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
    {
        // The factory passes the sample rate as an unsigned integer; the sampler takes it as a
        // double.
        return new SxSampler (info.typeId, info.defaultName, static_cast<double> (sampleRate), parent);
    }

    std::unique_ptr<CompoundAttachment> makePool (CompoundModule&)
    {
        return std::make_unique<SampleFilePool>();
    }
} // namespace

void registerSamplerModules (DspModuleFactory& factory)
{
    EngineHooks::setMakeAttachment (CompoundAttachmentKind::samplePool, &makePool);
    factory.registerClass ("SxSampler", &createSampler);
}

} // namespace velta
