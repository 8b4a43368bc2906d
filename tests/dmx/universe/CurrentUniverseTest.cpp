#include "dmx/LightingEngineSupport.h"
#include "dmx/UniverseTestSupport.h"
#include "support/DmxHandlerSupport.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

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

TEST_F (CurrentUniverse, AnEngineBeingBuiltHandsItsUniversesOutOnlyOnceComplete)
{
    keepOutputThreadQuiet();
    auto older = std::make_unique<LightingEngine>();
    auto& footSwitches = DmxHandler::GetInstanceWithoutCreating()->GetFswHandler();
    const int observersBefore = footSwitches.getNumObservers();

    // Every universe of the new engine is built while its root still adds modules: what
    // another thread would find then is the older engine's universe, and the foot
    // switches reach none of the new ones.
    static std::vector<DmxUniverse*> currentDuringLoad;
    static std::vector<int> observersDuringLoad;
    currentDuringLoad.clear();
    observersDuringLoad.clear();
    LightingHooks::setReadSettingInt ([] (const std::string&) -> std::optional<int> {
        currentDuringLoad.push_back (DmxUniverse::getCurrentUniverse());
        observersDuringLoad.push_back (DmxHandler::GetInstanceWithoutCreating()->GetFswHandler().getNumObservers());
        return std::nullopt;
    });
    auto newer = std::make_unique<LightingEngine> (universeModuleXml());  // a second universe
    LightingHooks::setReadSettingInt (nullptr);
    ASSERT_TRUE (newer->loaded);
    EXPECT_EQ (currentDuringLoad, (std::vector<DmxUniverse*> { older->universe, older->universe }));
    EXPECT_EQ (observersDuringLoad, (std::vector<int> { observersBefore, observersBefore }));

    // Complete: both join the foot switches, and the newest is current.
    std::vector<DmxUniverse*> built;
    for (ADspModule* module : newer->root.getModules())
        if (auto* universe = dynamic_cast<DmxUniverse*> (module))
            built.push_back (universe);
    ASSERT_EQ (built.size(), 2u);
    EXPECT_EQ (DmxUniverse::CurrentUse().get(), built[1]);
    EXPECT_EQ (footSwitches.getNumObservers(), observersBefore + 2);

    newer.reset();
    EXPECT_EQ (footSwitches.getNumObservers(), observersBefore);
}

TEST_F (CurrentUniverse, AUseInsideAUseOnOneThreadWaitsForNoWriter)
{
    keepOutputThreadQuiet();
    auto engine = std::make_unique<LightingEngine>();

    // A writer (the engine's end) arrives while a macro holds a use and then makes
    // another one inside it: the inner use shares the outer one's and both end.
    std::atomic<bool> holding { false };
    std::atomic<bool> writerWaiting { false };
    std::atomic<DmxUniverse*> inner { nullptr };
    std::thread macro ([&] {
        const DmxUniverse::CurrentUse outer;
        holding = true;
        ASSERT_TRUE (waitUntil ([&] { return writerWaiting.load(); }));
        std::this_thread::sleep_for (std::chrono::milliseconds (20));  // the writer is queued by now
        const DmxUniverse::CurrentUse nested;
        inner = nested.get();
    });
    ASSERT_TRUE (waitUntil ([&] { return holding.load(); }));
    writerWaiting = true;
    engine.reset();
    macro.join();
    EXPECT_NE (inner.load(), nullptr);
    EXPECT_EQ (DmxUniverse::CurrentUse().get(), nullptr);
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
