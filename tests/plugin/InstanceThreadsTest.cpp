// Instances of the plug-in's processor coming and going in this process while other
// threads reach into them: macro threads calling the macro API in a loop, a start-up
// script that never ends, and a system that refuses new threads. (The message-thread
// environment of PluginProcessorTest.cpp holds here too.)

#include "ProcessorTestSupport.h"

#include "output/DmxHandler.h"
#include "plugin/PluginAudioProcessor.h"
#include "presets/ShowManager.h"
#include "scripting/DmxApi.h"
#include "scripting/MacroInterpreter.h"
#include "support/DmxHandlerSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>

namespace velta::test
{
namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class InstanceThreads : public TempHomeTest
{
protected:
    void SetUp() override
    {
        home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
        home.setEnv ("ProgramFiles(x86)", home.path() + "/programs");
        writeDefaultShow (home, "Bank A", threeTestPresets());
        ShowManager::getInstance().setCurrentShowName (ShowManager::defaultShow);
    }

    // Runs Python text as a macro file, on this thread.
    void runMacro (const std::string& name, const std::string& text)
    {
        ASSERT_TRUE (RunPythonFile (home.writeFile ("macros/" + name + ".py", text)));
    }

    // Instances built and ended one after the other; each end takes under two seconds.
    static void instancesComeAndGo (int rounds)
    {
        for (int round = 0; round < rounds; ++round)
        {
            auto instance = std::make_unique<PluginAudioProcessor>();
            ASSERT_TRUE (instance->hasEngine()) << round;
            const auto ending = Clock::now();
            instance.reset();
            EXPECT_LT (Clock::now() - ending, 2s) << round;
        }
    }

    void writeStartupScript (const std::string& text)
    {
        home.writeFile ("programs/TORLEN/VELTA/Macros/System/Startup.py", text);
    }
};

TEST_F (InstanceThreads, MacroThreadsCallingInALoopNeitherHoldUpNorReachAnInstanceBeingBuilt)
{
    // One instance stays, as a host's first track does.
    auto first = std::make_unique<PluginAudioProcessor>();
    ASSERT_TRUE (first->hasEngine());

    // Sixteen macro threads reach the newest engine's universe, banks and presets without
    // a pause, as macros' threads do (the module lets go of the interpreter lock for each
    // call, so the calls run side by side).
    std::atomic<bool> hammering { true };
    std::atomic<int> calls { 0 };
    std::vector<std::thread> macros;
    for (int m = 0; m < 16; ++m)
        macros.emplace_back ([&] {
            while (hammering)
            {
                DmxApi::GetNumBanks();
                DmxApi::GetPresetName (0);
                DmxApi::SetChVal (0, 7);
                DmxApi::GetChVal (0);
                DmxApi::GetChName (1);
                ++calls;
            }
        });
    ASSERT_TRUE (waitUntil ([&] { return calls.load() > 100; }));

    // Instances are built while the macros run (they reach each one only once it is
    // complete) and end in bounded time however the macros keep calling.
    instancesComeAndGo (6);

    const auto ending = Clock::now();
    first.reset();
    EXPECT_LT (Clock::now() - ending, 2s);

    hammering = false;
    for (auto& macro : macros)
        macro.join();
}

// The same from Python: macro threads started by a macro keep calling while an
// instance comes and goes.
TEST_F (InstanceThreads, PythonMacroThreadsCallingInALoopLetAnInstanceEnd)
{
    auto first = std::make_unique<PluginAudioProcessor>();
    ASSERT_TRUE (first->hasEngine());
    runMacro ("hammer", "import threading\n"
                        "from _DmxApi import GetNumBanks, GetPresetName, SetChVal, GetChVal, GetChName\n"
                        "hammering = True\n"
                        "def hammer():\n"
                        "    while hammering:\n"
                        "        GetNumBanks(); GetPresetName(0); SetChVal(0, 7); GetChVal(0); GetChName(1)\n"
                        "hammers = [threading.Thread(target=hammer) for _ in range(16)]\n"
                        "for t in hammers: t.start()\n");

    instancesComeAndGo (3);
    first.reset();

    runMacro ("stop", "hammering = False\n"
                      "for t in hammers: t.join()\n");
}

TEST_F (InstanceThreads, AStartupScriptThatNeverEndsLetsTheInstanceLoad)
{
    writeStartupScript ("while not globals().get('startupMayEnd'):\n"
                        "    pass\n");
    for (int round = 0; round < 2; ++round)
    {
        const auto loading = Clock::now();
        PluginAudioProcessor processor;
        EXPECT_LT (Clock::now() - loading, std::chrono::milliseconds (startupScriptWaitMs) + 3s) << round;
        EXPECT_TRUE (processor.hasEngine()) << round;
        EXPECT_EQ (processor.getNumPrograms(), 3) << round;
    }
    runMacro ("release", "startupMayEnd = True\n");
}

// New threads of this process get a stack larger than any address space, so that
// creating one fails, as when the address space is exhausted.
class ThreadsRefused
{
public:
    ThreadsRefused()
    {
        pthread_getattr_default_np (&saved);
        pthread_attr_t huge;
        pthread_attr_init (&huge);
        pthread_attr_setstacksize (&huge, size_t (1) << 50);
        pthread_setattr_default_np (&huge);
        pthread_attr_destroy (&huge);
    }
    ~ThreadsRefused()
    {
        pthread_setattr_default_np (&saved);
        pthread_attr_destroy (&saved);
    }

private:
    pthread_attr_t saved;
};

TEST_F (InstanceThreads, AThreadTheSystemRefusesFailsTheInstanceCleanly)
{
    writeStartupScript ("pass\n");
    auto first = std::make_unique<PluginAudioProcessor>();
    ASSERT_TRUE (first->hasEngine());
    ASSERT_EQ (DmxHandler::GetInstance()->GetUseCount(), 1);

    {
        const ThreadsRefused refused;
        PluginAudioProcessor refusedInstance;
        EXPECT_FALSE (refusedInstance.hasEngine());
        EXPECT_FALSE (refusedInstance.isStarted());
    }
    // Nothing of the refused instance is counted; the first one runs on.
    EXPECT_EQ (DmxHandler::GetInstance()->GetUseCount(), 1);
    EXPECT_TRUE (first->hasEngine());

    // With threads to be had again, a new instance starts.
    PluginAudioProcessor later;
    EXPECT_TRUE (later.hasEngine());
}

} // namespace
} // namespace velta::test
