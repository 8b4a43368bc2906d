#pragma once

// Helpers for the multitrack tests: the families registered with the factory, a log of
// the values parameters were set to, and the index of a run of samples in what the host
// heard.

#include "engine/files/TextNumbers.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ADspParam.h"
#include "modules/control/ControlModules.h"
#include "modules/signal/SignalModules.h"
#include "sampler/multitrack/MultitrackModules.h"
#include "support/DescribedEngine.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace velta::test
{

inline void registerMultitrackFamilies()
{
    registerSignalModules (DspModuleFactory::instance());
    registerMultitrackModules (DspModuleFactory::instance());
}

// Every value change of the watched parameters, in order, as "name=value".
class ValueLog : public Observer
{
public:
    ~ValueLog() override
    {
        for (auto* param : watched)
            param->removeObserver (this);
    }

    void watch (ADspParam* param)
    {
        param->addObserver (this);
        watched.push_back (param);
    }

    void update (Observable* source, int code) override
    {
        if (code != Notification::valueChanged)
            return;
        for (auto* param : watched)
            if (source == param)
                entries.push_back (param->getName() + "=" + formatGeneral (param->getBaseValue()));
    }

    std::vector<std::string> entries;

private:
    std::vector<ADspParam*> watched;
};

// Where run starts in heard, or -1 when it is not there sample for sample.
inline long findRun (const std::vector<float>& heard, const std::vector<float>& run)
{
    const auto it = std::search (heard.begin(), heard.end(), run.begin(), run.end());
    return it == heard.end() ? -1 : (long) (it - heard.begin());
}

// A signal with no repeated or zero samples, so a run of it is found in one place only.
inline std::vector<float> rampSignal (size_t n, float scale = 1.0f)
{
    std::vector<float> samples (n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = scale * (0.25f + 0.5f * (float) i / (float) n) * (i % 2 == 0 ? 1.0f : -1.0f);
    return samples;
}

} // namespace velta::test
