#pragma once

// The end of a benchmarked signal path: takes a stereo block and keeps the compiler from
// dropping the work before it. Audio thread.

#include "engine/graph/ADspModule.h"
#include "engine/model/Pins.h"

#include <benchmark/benchmark.h>

namespace velta::bench
{

class NullSink : public ADspModule
{
public:
    explicit NullSink (ADspModule* parentModule) : ADspModule (9990, "Sink", 44100.0, parentModule, 0, 1)
    {
        in = new InputPinS (this, "In", StereoInputHandler::bind<&NullSink::handle> (this));
        addInputPinS (in);
    }

    InputPinS* in = nullptr;

private:
    int handle (const float* left, const float* right, int, int latency, bool)
    {
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
        benchmark::ClobberMemory();
        return latency;
    }
};

} // namespace velta::bench
