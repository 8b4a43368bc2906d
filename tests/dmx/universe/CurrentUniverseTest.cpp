#include "dmx/LightingEngineSupport.h"
#include "dmx/UniverseTestSupport.h"
#include "support/DmxHandlerSupport.h"

#include <atomic>
#include <thread>

namespace velta::test
{

// Puts back what the engines' global fade sets process-wide.
class CurrentUniverse : public LightingTest
{
};

TEST_F (CurrentUniverse, IsTheNewestUntilItsRootDropsItsModules)
{
    keepOutputThreadQuiet();
    auto first = std::make_unique<LightingEngine>();
    auto second = std::make_unique<LightingEngine>();
    {
        const DmxUniverse::CurrentUse use;
        EXPECT_EQ (use.get(), second->universe);
    }

    // The older engine going leaves the newer one current.
    first.reset();
    EXPECT_EQ (DmxUniverse::CurrentUse().get(), second->universe);

    // Clearing stops the offer before the first module goes, whatever the module order.
    second->root.clear();
    EXPECT_EQ (DmxUniverse::CurrentUse().get(), nullptr);
    EXPECT_EQ (DmxUniverse::getCurrentUniverse(), nullptr);
}

TEST_F (CurrentUniverse, EngineEndWaitsForAUseOnAnotherThread)
{
    keepOutputThreadQuiet();
    auto engine = std::make_unique<LightingEngine>();

    std::atomic<bool> holding { false };
    std::atomic<bool> ending { false };
    std::atomic<int> readings { 0 };
    std::thread macro ([&] {
        const DmxUniverse::CurrentUse use;
        holding = true;
        ASSERT_TRUE (waitUntil ([&] { return ending.load(); }));
        // The engine's end has begun on the other thread; the universe stays whole.
        for (int k = 0; k < 20000; ++k)
            readings += use.get()->getChannelParam (k % DmxUniverse::numChannels)->getIndex() >= 0 ? 1 : 0;
    });

    ASSERT_TRUE (waitUntil ([&] { return holding.load(); }));
    ending = true;
    engine.reset();
    macro.join();

    EXPECT_EQ (readings.load(), 20000);
    EXPECT_EQ (DmxUniverse::CurrentUse().get(), nullptr);
}

} // namespace velta::test
