/*
 * Exercises the DMX universe module through the UniverseTest fixture. It covers the parameter
 * layout and defaults, and the timer callback that drains a queue of changed parameters into
 * output bytes. Further tests cover output inversion and modulation, the master speed, tempo and
 * page controls, and the oscillator and sound-to-light settings, also set for a whole selection.
 * The rest cover the process-wide current universe, clock sync, sample rate, pan/tilt queries,
 * patches, the factory and the audio pass-through. Most tests change something, call timerCallback
 * and read outputByte, whose 1-based slot is one above the 0-based channel index.
 */
#include "dmx/UniverseTestSupport.h"

#include "dmx/modules/LightingModules.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/EngineHooks.h"
#include "engine/model/GlobalClock.h"
#include "engine/model/Pins.h"
#include "engine/model/ParamKinds.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
// Filled by recordBankTempo, which the tempo test installs as the bank-tempo hook to capture and
// count what the universe files.
double storedBankTempo = 0.0;
int bankTempoWrites = 0;
void recordBankTempo (ADspModule&, double tempo)
{
    storedBankTempo = tempo;
    ++bankTempoWrites;
}
} // namespace

TEST_F (UniverseTest, NewUniverseHasDefaultChannelsAndParameters)
{
    const auto& params = universe->getParams();
    // 512 channel parameters followed by six control parameters make 518 in all.
    ASSERT_EQ (params.size(), 518u);
    EXPECT_EQ (params[0]->getName(), "1");
    EXPECT_EQ (params[511]->getName(), "512");
    const char* names[] = { "Page", "NextPage", "PrevPage", "Master Speed", "Tempo", "Macros" };
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (params[(size_t) 512 + (size_t) k]->getName(), names[k]);
    EXPECT_FLOAT_EQ (universe->getPageParam()->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (universe->getTempoParam()->getValue(), 120.0f);
    EXPECT_TRUE (universe->getMasterSpeedParam()->isSmoothable());
    EXPECT_EQ (universe->getMasterSpeedParam()->getHelpId(), "TimeParam");
    EXPECT_EQ (universe->getName(), "DMX Univ");
    EXPECT_EQ (universe->getTypeId(), 11006);
    EXPECT_TRUE (universe->needsProcess());
    // 44100 / 1102.5 gives 40 ticks a second at this sample rate.
    EXPECT_DOUBLE_EQ (universe->getTickPeriod(), 1102.5);
    EXPECT_EQ (DmxUniverse::getCurrentUniverse(), universe.get());

    for (int n = 1; n <= 512; ++n)
    {
        const int i = n - 1;
        // The loop index is 0-based while getChannel and the caption give the 1-based number n.
        ASSERT_TRUE (universe->isChannelDefault (i)) << n;
        ASSERT_TRUE (channel (i).isActive());
        ASSERT_FALSE (channel (i).isModulated());
        ASSERT_EQ (channel (i).getChannel(), n);
        ASSERT_EQ (channel (i).getCaption(), std::to_string (n));
        ASSERT_EQ (channel (i).getNumItems(), 256);
        ASSERT_EQ (universe->getLfo (i).getCurrent().getTableLength(), 500);
    }
    // The getOsc and getStl getters take the 1-based channel number, as getOscSpeed(512) shows.
    EXPECT_EQ (universe->getOscType (1), 0);
    EXPECT_FLOAT_EQ (universe->getOscAmount (1), 0.5f);
    EXPECT_EQ (universe->getOscSpeed (512), 7);
    EXPECT_FLOAT_EQ (universe->getOscTime (7), 10.0f);
    EXPECT_FLOAT_EQ (universe->getOscShape (7), 0.5f);
    EXPECT_FLOAT_EQ (universe->getStlAttack (3), 1.0f);
    EXPECT_FLOAT_EQ (universe->getStlRelease (3), 50.0f);
    EXPECT_EQ (universe->getStlBand (3), 0);
    EXPECT_EQ (universe->getStlDirection (3), 0);
    EXPECT_EQ (universe->getEnabled (3), 1);
    EXPECT_EQ (universe->getInvert (3), 0);
    // getChannelParam takes the 0-based index, so 512 is already outside, like -1.
    EXPECT_EQ (universe->getChannelParam (512), nullptr);
    EXPECT_EQ (universe->getChannelParam (-1), nullptr);
}

TEST_F (UniverseTest, TimerWritesEachItemAsItsOwnByte)
{
    const int items[] = { 0, 1, 127, 128, 200, 254, 255 };
    for (int k = 0; k < 7; ++k)
        DmxUniverse::setChannelValue (k * 50, items[k]);
    universe->timerCallback();
    for (int k = 0; k < 7; ++k)
    {
        EXPECT_EQ (outputByte (k * 50 + 1), items[k]) << items[k];
        EXPECT_EQ (DmxUniverse::getChannelValue (k * 50), items[k]);
    }
    // After the timer writes channels 0–300, the highest slot reported is 512.
    EXPECT_EQ (DmxHandler::GetInstance()->GetHighestSlot(), 512);
}

TEST_F (UniverseTest, InvertedChannelGoesOutComplemented)
{
    // setInvert takes index 9, while getInvert and invertFlags are read at number 10.
    universe->setInvert (9, 1);
    EXPECT_EQ (universe->getInvert (10), 1);
    EXPECT_EQ (DmxHandler::invertFlags[10], 1);
    universe->timerCallback();
    EXPECT_EQ (outputByte (10), 255);  // value 0, rewritten at once by the flag change

    channel (9).setValue (1.0f);
    universe->timerCallback();
    EXPECT_EQ (outputByte (10), 0);

    universe->setInvert (9, 0);
    universe->timerCallback();
    EXPECT_EQ (outputByte (10), 255);
}

TEST_F (UniverseTest, ModulationOffsetReachesTheOutputClamped)
{
    DmxChannelParam& c = channel (4);
    c.setValue (0.5f);
    c.setModulationActive (true);
    // The offset adds to the value: 0.5 + 0.25 = 0.75, and 0.75 × 255 = 191.25 rounds to 191.
    // Later, 0.5 + 0.9 = 1.4 is clamped to 255.
    c.getModulationBuffer()[0] = 0.25f;
    // The buffer write is followed by a notification so that the timer takes the channel up.
    c.notify (Notification::valueChanged);
    universe->timerCallback();
    EXPECT_EQ (outputByte (5), 191);  // 0.75 x 255 rounded

    c.getModulationBuffer()[0] = 0.9f;
    c.notify (Notification::valueChanged);
    universe->timerCallback();
    EXPECT_EQ (outputByte (5), 255);
}

TEST_F (UniverseTest, MasterSpeedSetsSpeedFactorWithUnityBand)
{
    struct Case { float value; float factor; };
    // 0.96 and 1.04 lie in the unity band and snap to a factor of exactly 1, while 0.95 and 1.05
    // just outside pass through unchanged.
    for (const auto& c : { Case { 1.04f, 1.0f }, Case { 0.96f, 1.0f }, Case { 1.05f, 1.05f }, Case { 0.25f, 0.25f },
                           Case { 0.95f, 0.95f }, Case { 4.0f, 4.0f } })
    {
        universe->getMasterSpeedParam()->setValue (c.value);
        universe->timerCallback();
        EXPECT_FLOAT_EQ (lfoSpeedFactor.get(), c.factor) << c.value;
    }
}

TEST_F (UniverseTest, TempoSetsHostTempoAndBankTempoUnlessApplyingPreset)
{
    // Installs recordBankTempo so each bank-tempo write is captured and counted.
    LightingHooks::setStoreBankTempo (&recordBankTempo);
    bankTempoWrites = 0;

    // Notifications that change no value set the host tempo but file nothing over the
    // bank's: the rename an algorithm gives it at load, the value it has sent again, a
    // label or flag change.
    ADspParam* tempo = universe->getTempoParam();
    root.getHostInfo()->setTempo (100.0);
    tempo->setName ("MasterTempo");
    tempo->setValue (120.0f);
    tempo->notify (Notification::labelChanged);
    tempo->notify (Notification::activeFlagChanged);
    universe->timerCallback();
    // The host tempo follows the value 120 even though nothing was filed for the bank.
    EXPECT_DOUBLE_EQ (root.getHostInfo()->getTempo(), 120.0);
    EXPECT_EQ (bankTempoWrites, 0);

    universe->getTempoParam()->setValue (128.0f);
    universe->timerCallback();
    EXPECT_DOUBLE_EQ (root.getHostInfo()->getTempo(), 128.0);
    EXPECT_DOUBLE_EQ (storedBankTempo, 128.0);
    EXPECT_EQ (bankTempoWrites, 1);

    // While a preset is being applied the host tempo still follows, but the bank keeps 128 and
    // writes stay at 1.
    root.setPresetBeingApplied (true);
    universe->getTempoParam()->setValue (90.0f);
    universe->timerCallback();
    EXPECT_DOUBLE_EQ (root.getHostInfo()->getTempo(), 90.0);
    EXPECT_EQ (bankTempoWrites, 1);

    // Away and back before the timer runs is still a change: the value of that moment.
    root.setPresetBeingApplied (false);
    tempo->setValue (100.0f);
    tempo->setValue (90.0f);
    universe->timerCallback();
    // Only the value at the moment of the timer, 90, is filed, in one write.
    EXPECT_DOUBLE_EQ (storedBankTempo, 90.0);
    EXPECT_EQ (bankTempoWrites, 2);
}

TEST_F (UniverseTest, PageStepsStayWithinOneToSixteen)
{
    ADspParam* page = universe->getPageParam();
    ADspParam* next = universe->getNextPageParam();
    ADspParam* prev = universe->getPrevPageParam();

    // Prev and Next act on a rise to 1 and must go back to 0 before the next rise counts.
    prev->setValue (1.0f);
    universe->timerCallback();
    EXPECT_FLOAT_EQ (page->getValue(), 1.0f);  // already at 1
    prev->setValue (0.0f);

    next->setValue (1.0f);
    universe->timerCallback();
    EXPECT_FLOAT_EQ (page->getValue(), 2.0f);
    next->setValue (0.0f);
    universe->timerCallback();
    EXPECT_FLOAT_EQ (page->getValue(), 2.0f);  // back to 0 does nothing

    // The page stays within 1..16: a Next at 16 leaves it there, and a Prev then gives 15.
    page->setValue (16.0f);
    next->setValue (1.0f);
    universe->timerCallback();
    EXPECT_FLOAT_EQ (page->getValue(), 16.0f);

    prev->setValue (1.0f);
    universe->timerCallback();
    EXPECT_FLOAT_EQ (page->getValue(), 15.0f);
}

TEST_F (UniverseTest, QueueHoldsEachObservedParameterOnce)
{
    EXPECT_EQ (universe->getNumQueued(), 0u);
    // 255 changes of one channel still take one queue entry. With channel 4, NextPage (changed
    // twice) and Macros that makes 4.
    for (int k = 1; k < 256; ++k)
        channel (3).setIndex (k);
    channel (4).setIndex (9);
    universe->getNextPageParam()->setValue (1.0f);
    universe->getNextPageParam()->setValue (0.0f);
    universe->getMacrosParam()->setValue (1.0f);
    EXPECT_EQ (universe->getNumQueued(), 4u);

    // However often the others notify (the tick announces every tempo change), each
    // stands in the queue once: the audio thread never grows it.
    for (int k = 0; k < 5000; ++k)
    {
        universe->getMasterSpeedParam()->notify (Notification::valueChanged);
        universe->getTempoParam()->notify (Notification::valueChanged);
        universe->getPrevPageParam()->notify (Notification::valueChanged);
        universe->getMacrosParam()->notify (Notification::valueChanged);
        universe->getNextPageParam()->notify (Notification::valueChanged);
    }
    // Master Speed, Tempo and PrevPage join the four already queued, making 7 however many
    // notifications arrive.
    EXPECT_EQ (universe->getNumQueued(), 7u);
    universe->getPageParam()->setValue (3.0f);  // not observed
    // Page is not observed, so even a direct update call queues nothing.
    universe->update (universe->getPageParam(), Notification::valueChanged);
    EXPECT_EQ (universe->getNumQueued(), 7u);

    universe->timerCallback();
    EXPECT_EQ (universe->getNumQueued(), 0u);
    // The queue holds parameters, not changes: byte 4 gets channel 3's last index, 255.
    EXPECT_EQ (outputByte (4), 255);  // the value of the moment the timer runs
    EXPECT_EQ (outputByte (5), 9);

    // Once the timer has taken a channel, its next change queues it again.
    channel (3).setIndex (3);  // taken by the timer: queued again
    EXPECT_EQ (universe->getNumQueued(), 1u);
}

TEST_F (UniverseTest, ChangesDuringTheTimerWaitForTheNextCall)
{
    // Something that follows "Page" and changes a channel while the timer steps it.
    struct Writer : Observer
    {
        DmxChannelParam* target = nullptr;
        // Runs inside the timer's page step and changes channel 20 while the queue is being
        // drained.
        void update (Observable*, int) override { target->setIndex (77); }
    } writer;
    writer.target = &channel (20);
    universe->getPageParam()->addObserver (&writer);

    universe->getNextPageParam()->setValue (1.0f);
    universe->timerCallback();
    universe->getPageParam()->removeObserver (&writer);
    EXPECT_FLOAT_EQ (universe->getPageParam()->getValue(), 2.0f);
    // The change made during the timer waits: byte 21 stays 0 until the next call.
    EXPECT_EQ (outputByte (21), 0);

    universe->timerCallback();
    EXPECT_EQ (outputByte (21), 77);
}

TEST_F (UniverseTest, OscillatorSwitchesOnWithStoredSettings)
{
    // With this product the frequency follows the speed in bars at the tempo; the other product
    // below uses the cycle time.
    root.setProductName ("VELTA");
    // Setters take the 0-based index 3, while getOscShape(4) reads the same channel by number.
    universe->setOscAmount (3, 0.8f);
    universe->setOscChase (3, 0.25f);
    universe->setOscShape (3, 7.0f);  // stored as given, clamped for the oscillator
    universe->setOscSpeed (3, 7);
    universe->setOscType (3, 2);

    const WavetableLfo& lfo = universe->getLfo (3).getCurrent();
    EXPECT_EQ (lfo.getShape(), lfoSquare);
    EXPECT_FLOAT_EQ (lfo.getLevel(), 0.8f);
    EXPECT_FLOAT_EQ (lfo.getPhaseOffset(), 0.25f);
    EXPECT_DOUBLE_EQ (lfo.getSymmetry(), 1.0);
    EXPECT_FLOAT_EQ (universe->getOscShape (4), 7.0f);
    // At 120 bpm one bar lasts 2 s, so the frequency is 0.5 Hz.
    EXPECT_FLOAT_EQ (lfo.getFrequency(), 0.5f);  // one bar at 120 bpm: 88200 samples
    EXPECT_TRUE (channel (3).isModulated());

    // Another product uses the cycle time.
    root.setProductName ("VELTA-INST");
    universe->setOscType (4, 1);
    EXPECT_FLOAT_EQ (universe->getLfo (4).getCurrent().getFrequency(), 0.1f);  // 10 s

    // Speed and time setters use their own form whatever the product.
    universe->setOscTime (3, 4.0f);
    // A cycle time of 4 s gives 0.25 Hz, whatever the product.
    EXPECT_FLOAT_EQ (lfo.getFrequency(), 0.25f);
    universe->setOscSpeed (3, 15);
    EXPECT_FLOAT_EQ (lfo.getFrequency(), static_cast<float> (44100.0 / (22050.0 * 386 * 0.25)));
    universe->setOscSpeed (3, 99);  // clamped to the last entry, 128 bars
    EXPECT_FLOAT_EQ (lfo.getFrequency(), static_cast<float> (44100.0 / (22050.0 * 2048 * 0.25)));
    EXPECT_EQ (universe->getOscSpeed (4), 99);

    // Changing the type keeps the oscillator and changes its shape.
    universe->setOscType (3, 5);
    // The same lfo reference still holds, showing the oscillator is kept and only its shape
    // changes.
    EXPECT_EQ (lfo.getShape(), lfoSawDown);
}

TEST_F (UniverseTest, OscillatorGuardsKeepFrequencyForBrokenTimes)
{
    universe->setOscType (0, 1);
    const float before = universe->getLfo (0).getCurrent().getFrequency();
    // Zero, negative, NaN and infinite times each leave the previous frequency in place.
    for (float bad : { 0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        universe->setOscTime (0, bad);
        EXPECT_FLOAT_EQ (universe->getLfo (0).getCurrent().getFrequency(), before) << bad;
    }
    universe->setOscSpeed (0, -4);  // clamped to the first entry
    EXPECT_FLOAT_EQ (universe->getLfo (0).getCurrent().getFrequency(), static_cast<float> (44100.0 / (22050.0 * 0.25)));
}

TEST_F (UniverseTest, OscillatorOffKeepsModulationForSoundToLight)
{
    universe->setOscType (1, 1);
    universe->setStlGain (1, 0.5f);
    // A sound-to-light gain of 0.5 keeps channel 1 modulated once its oscillator is off. Channel 2
    // has no gain, so its modulation ends and its buffer is zeroed.
    universe->setOscType (1, 0);
    EXPECT_TRUE (channel (1).isModulated());

    universe->setOscType (2, 1);
    universe->setOscType (2, 0);
    EXPECT_FALSE (channel (2).isModulated());
    EXPECT_FLOAT_EQ (channel (2).getModulationBuffer()[0], 0.0f);

    // A gain of 0 removes the last source, so channel 1's modulation ends.
    universe->setStlGain (1, 0.0f);
    EXPECT_FALSE (channel (1).isModulated());
}

TEST_F (UniverseTest, SpreadChaseSpacesSelectedOscillators)
{
    const int picked[] = { 10, 20, 30, 40 };
    for (int i : picked)
    {
        universe->setOscType (i, 1);
        channel (i).setSelected (true);
    }
    channel (50).setSelected (true);  // selected, no oscillator: left out

    // Phases step by amount divided by the count of selected oscillating channels: 0, 0.25, 0.5
    // and 0.75. Channel 50 has no oscillator and keeps 0, and getOscChase reads by number, hence
    // picked[k] + 1.
    universe->spreadChase (1.0f);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ (universe->getOscChase (picked[k] + 1), 0.25f * k);
        EXPECT_FLOAT_EQ (universe->getLfo (picked[k]).getCurrent().getPhaseOffset(), 0.25f * k);
    }
    EXPECT_FLOAT_EQ (universe->getOscChase (51), 0.0f);

    // A negative amount reverses the order, giving 0.75, 0.5, 0.25 and 0.
    universe->spreadChase (-1.0f);  // backwards: the last channel gets 0
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ (universe->getOscChase (picked[k] + 1), 0.75f - 0.25f * k);

    // With altDown set, each selected channel takes the amount itself, 1.0, while the phase offset
    // wraps to 0.
    altDown = true;
    universe->spreadChase (1.0f);
    for (int i : picked)
    {
        EXPECT_FLOAT_EQ (universe->getOscChase (i + 1), 1.0f);
        EXPECT_FLOAT_EQ (universe->getLfo (i).getCurrent().getPhaseOffset(), 0.0f);
    }

    altDown = false;
    for (int i : { 10, 20, 30 })
        channel (i).setSelected (false);
    // With only index 40 still selected, it takes the whole amount, 0.3.
    universe->spreadChase (0.3f);
    EXPECT_FLOAT_EQ (universe->getOscChase (41), 0.3f);
}

TEST_F (UniverseTest, SelectionSettersTouchOnlySelectedChannels)
{
    channel (5).setSelected (true);
    channel (7).setSelected (true);
    universe->setOscAmountForSelected (0.9f);
    universe->setOscTimeForSelected (3.0f);
    universe->setOscSpeedForSelected (3);
    universe->setOscShapeForSelected (0.2f);
    universe->setInvertForSelected (1);
    universe->setStlGainForSelected (2.0f);
    universe->setStlAttackForSelected (4.0f);
    universe->setStlReleaseForSelected (100.0f);
    universe->setStlDirectionForSelected (1);
    universe->setStlBandForSelected (2);
    universe->setOscTypeForSelected (3);
    universe->setEnabledForSelected (0);

    for (int n : { 6, 8 })
    {
        EXPECT_FLOAT_EQ (universe->getOscAmount (n), 0.9f);
        EXPECT_FLOAT_EQ (universe->getOscTime (n), 3.0f);
        EXPECT_EQ (universe->getOscSpeed (n), 3);
        EXPECT_FLOAT_EQ (universe->getOscShape (n), 0.2f);
        EXPECT_EQ (universe->getInvert (n), 1);
        EXPECT_FLOAT_EQ (universe->getStlGain (n), 2.0f);
        EXPECT_FLOAT_EQ (universe->getStlAttack (n), 4.0f);
        EXPECT_FLOAT_EQ (universe->getStlRelease (n), 100.0f);
        EXPECT_EQ (universe->getStlDirection (n), 1);
        EXPECT_EQ (universe->getStlBand (n), 2);
        EXPECT_EQ (universe->getOscType (n), 3);
        EXPECT_EQ (universe->getEnabled (n), 0);
        // Enabled 0 deactivates the channel parameter, while oscillator type 3 leaves it
        // modulated.
        EXPECT_FALSE (channel (n - 1).isActive());
        EXPECT_TRUE (channel (n - 1).isModulated());
    }
    // Only indices 5 and 7 were selected, so no other channel may differ from its defaults.
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ (universe->isChannelDefault (i), i != 5 && i != 7) << i;
}

TEST_F (UniverseTest, ResetChannelsRestoresEnabledChannelsOnly)
{
    for (int i : { 1, 2 })
    {
        universe->setOscType (i, 2);
        universe->setOscAmount (i, 0.9f);
        universe->setStlGain (i, 1.5f);
        universe->setStlRelease (i, 10.0f);
        universe->setInvert (i, 1);
    }
    // Index 2 is disabled, so resetChannels leaves it as set, while index 1 returns to its
    // defaults.
    universe->setEnabled (2, 0);

    universe->resetChannels();
    EXPECT_TRUE (universe->isChannelDefault (1));
    EXPECT_FALSE (channel (1).isModulated());
    // invertFlags is indexed by channel number, so [2] belongs to index 1.
    EXPECT_EQ (DmxHandler::invertFlags[2], 0);
    // The release coefficient matches an untouched channel's, so the envelope follower is reset
    // too.
    EXPECT_FLOAT_EQ (universe->getFollower (1).getReleaseCoefficient(), universe->getFollower (0).getReleaseCoefficient());

    // Number 3 is index 2, the disabled channel, which keeps every setting.
    EXPECT_EQ (universe->getOscType (3), 2);
    EXPECT_FLOAT_EQ (universe->getStlGain (3), 1.5f);
    EXPECT_EQ (universe->getInvert (3), 1);
    EXPECT_TRUE (channel (2).isModulated());
}

TEST_F (UniverseTest, OutOfRangeChannelsAreIgnored)
{
    // The setters ignore indices below 0 or from 512 up. For these indices getChannelValue reads 0
    // and isChannelDefault reports false.
    for (int i : { -1, 512, 100000 })
    {
        universe->setOscType (i, 1);
        universe->setOscAmount (i, 1.0f);
        universe->setInvert (i, 1);
        universe->setEnabled (i, 0);
        universe->setStlGain (i, 1.0f);
        DmxUniverse::setChannelValue (i, 10);
        EXPECT_EQ (DmxUniverse::getChannelValue (i), 0);
        EXPECT_FALSE (universe->isChannelDefault (i));
    }
    EXPECT_EQ (universe->getOscType (0), 0);
    // Numbers 0 and 513 are outside 1..512 and read 0.
    EXPECT_EQ (universe->getOscType (513), 0);
    EXPECT_EQ (DmxHandler::invertFlags[0], 0);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE (universe->isChannelDefault (i));
}

TEST_F (UniverseTest, CurrentUniverseIsTheNewestAndClearedWithIt)
{
    auto second = std::make_unique<DmxUniverse> (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
    // Building a universe makes it current. Dropping the older one leaves the newer current, and
    // dropping the last clears it, after which setChannelValue does nothing.
    EXPECT_EQ (DmxUniverse::getCurrentUniverse(), second.get());
    universe.reset();
    EXPECT_EQ (DmxUniverse::getCurrentUniverse(), second.get());
    second.reset();
    EXPECT_EQ (DmxUniverse::getCurrentUniverse(), nullptr);
    DmxUniverse::setChannelValue (0, 10);
    EXPECT_EQ (DmxUniverse::getChannelValue (0), 0);
}

TEST_F (UniverseTest, UniverseBecomesCurrentOnlyOnceBuilt)
{
    // The settings hook runs inside the constructor: another thread asking at that moment
    // must still find the complete universe, not the one half built.
    static DmxUniverse* currentDuringConstruction = nullptr;
    LightingHooks::setReadSettingInt ([] (const std::string&) -> std::optional<int> {
        currentDuringConstruction = DmxUniverse::getCurrentUniverse();
        return std::nullopt;
    });

    auto second = std::make_unique<DmxUniverse> (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
    EXPECT_EQ (currentDuringConstruction, universe.get());
    EXPECT_EQ (DmxUniverse::getCurrentUniverse(), second.get());
}

TEST_F (UniverseTest, ClockSyncFollowsTheSetting)
{
    LightingHooks::setReadSettingInt ([] (const std::string& key) -> std::optional<int> {
        // A "syncPlugin" value of 0 turns clock sync off for the universe built next.
        return key == "syncPlugin" ? std::optional<int> (0) : std::nullopt;
    });
    DmxUniverse off (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
    EXPECT_FALSE (lfoClockSync.get());

    // A missing key keeps what the last universe read.
    LightingHooks::setReadSettingInt (nullptr);
    DmxUniverse kept (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
    EXPECT_FALSE (lfoClockSync.get());

    // A value of 1 for every key turns clock sync on.
    LightingHooks::setReadSettingInt ([] (const std::string&) -> std::optional<int> { return 1; });
    DmxUniverse on (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
    EXPECT_TRUE (lfoClockSync.get());
}

TEST_F (UniverseTest, SampleRateChangeKeepsTickPeriodAndMovesOscillators)
{
    universe->setSampleRate (48000);
    // The tick period stays 1102.5 samples, while both oscillator tables move to the new rate.
    EXPECT_DOUBLE_EQ (universe->getTickPeriod(), 1102.5);
    EXPECT_FLOAT_EQ (universe->getLfo (0).getCurrent().getSampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ (universe->getLfo (0).getNext().getSampleRate(), 48000.0f);
}

TEST_F (UniverseTest, PanTiltQueriesLookAtSelectedFixtures)
{
    // Two fixtures span channel numbers 1–4 and 5–8. The labels go on indices 0, 1, 2 and 5, which
    // are numbers 1, 2, 3 and 6.
    universe->fixtures.push_back ({});
    universe->fixtures.back().from = 1;
    universe->fixtures.back().to = 4;
    universe->fixtures.push_back ({});
    universe->fixtures.back().from = 5;
    universe->fixtures.back().to = 8;
    channel (0).setLabel ("Dimmer");
    channel (1).setLabel ("Pan");
    channel (2).setLabel ("Tilt");
    channel (5).setLabel ("Pan");

    bool modulated = true;
    // With nothing selected the query is false and resets modulated to false.
    EXPECT_FALSE (universe->selectionHasPanTilt (modulated));
    EXPECT_FALSE (modulated);

    // Selecting index 3 (number 4) puts fixture 0 in the selection; fixture 2 does not exist and
    // reads false.
    channel (3).setSelected (true);
    EXPECT_TRUE (universe->fixtureHasSelection (0));
    EXPECT_FALSE (universe->fixtureHasSelection (1));
    EXPECT_FALSE (universe->fixtureHasSelection (2));

    // A pan or tilt is found in the selected fixture, but modulated turns true only once that pan
    // channel itself oscillates.
    universe->setOscType (0, 1);  // a neighbour that oscillates does not count
    EXPECT_TRUE (universe->selectionHasPanTilt (modulated));
    EXPECT_FALSE (modulated);
    universe->setOscType (1, 1);
    EXPECT_TRUE (universe->selectionHasPanTilt (modulated));
    EXPECT_TRUE (modulated);

    std::vector<DmxChannelParam*> pans, tilts;
    // The result counts pans plus tilts; the Pan at index 5 belongs to the unselected fixture and
    // is left out.
    EXPECT_EQ (universe->getSelectedPanTilt (pans, tilts), 2);
    ASSERT_EQ (pans.size(), 1u);
    EXPECT_EQ (pans[0], &channel (1));
    ASSERT_EQ (tilts.size(), 1u);
    EXPECT_EQ (tilts[0], &channel (2));
}

TEST_F (UniverseTest, ClearPatchesEmptiesBothLists)
{
    universe->patches.push_back ({});
    {
        // The handler's patch list is changed under dmxLock, as the universe's own tick does.
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        DmxHandler::GetInstance()->AddPatch (1, 2);
    }
    universe->clearPatches();
    EXPECT_TRUE (universe->patches.empty());
    EXPECT_TRUE (DmxHandler::GetInstance()->GetPatches().empty());
}

TEST_F (UniverseTest, QueueTakesChangesFromAnotherThread)
{
    std::atomic<bool> done { false };
    // Writes every seventh channel under dmxLock while the main thread drains the queue. The loop
    // ends once the final 42 reaches byte 512, or after 20 s.
    std::thread writer ([this, &done] {
        for (int round = 0; round < 200; ++round)
            for (int i = 0; i < 512; i += 7)
            {
                const std::lock_guard<std::recursive_mutex> guard (dmxLock);  // as the tick does
                channel (i).setIndex ((round + i) % 256);
            }
        channel (511).setIndex (42);
        done = true;
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! (done && outputByte (512) == 42) && std::chrono::steady_clock::now() < deadline)
    {
        universe->timerCallback();
        std::this_thread::yield();
    }
    writer.join();
    // One more call drains anything queued after the loop's last pass.
    universe->timerCallback();

    EXPECT_EQ (outputByte (512), 42);
    // Each written channel ends at the last round's value, (199 + i) mod 256.
    for (int i = 0; i < 511; i += 7)
        EXPECT_EQ (outputByte (i + 1), (199 + i) % 256) << i;
}

TEST_F (UniverseTest, OscillatorPhaseFollowsTheGlobalClock)
{
    root.setProductName ("VELTA");
    GlobalClock::instance().setSampleCount (22050);
    universe->setOscType (0, 1);
    universe->setOscType (1, 1);
    // One bar at 120 bpm is 88200 samples: a quarter of the 500-entry table has passed.
    EXPECT_NEAR (universe->getLfo (0).getCurrent().getPhase(), 125.0f, 1e-2);
    // Two oscillators started from the same clock read the same phase.
    EXPECT_FLOAT_EQ (universe->getLfo (0).getCurrent().getPhase(), universe->getLfo (1).getCurrent().getPhase());

    lfoSpeedFactor.set (2.0f);
    universe->setOscChase (0, 0.0f);  // any forced sync
    universe->getLfo (0).syncToClock (true);
    // With a speed factor of 2, a forced sync places the phase twice as far along: 250 of 500.
    EXPECT_NEAR (universe->getLfo (0).getCurrent().getPhase(), 250.0f, 1e-2);
    // Puts the process-wide clock back to 0 for later tests.
    GlobalClock::instance().setSampleCount (0);
}

TEST_F (UniverseTest, FactoryBuildsTheUniverseByTypeId)
{
    registerLightingModules (DspModuleFactory::instance());
    EXPECT_TRUE (DspModuleFactory::instance().isRegistered (11006));

    ADspModule* module = root.addModule (11006);
    auto* built = dynamic_cast<DmxUniverse*> (module);
    ASSERT_NE (built, nullptr);
    EXPECT_EQ (built->getName(), "DMX Univ");
    EXPECT_EQ (DmxUniverse::getCurrentUniverse(), built);
    // The hook tells a channel parameter of the universe from its control parameters.
    EXPECT_TRUE (EngineHooks::isDmxChannelParam (*built->getChannelParam (0)));
    EXPECT_FALSE (EngineHooks::isDmxChannelParam (*built->getTempoParam()));
    // Removing the module from the root also ends its place as the current universe.
    EXPECT_TRUE (root.removeModule (built));
    EXPECT_EQ (DmxUniverse::getCurrentUniverse(), nullptr);
}

TEST_F (UniverseTest, AudioAndTheLatencyProbePassThroughUnchanged)
{
    struct Sink
    {
        int received = 0;
        float lastLeft = 0.0f, lastRight = 0.0f;
        // Counts received samples and keeps the last sample of each side; the 0 it returns answers
        // the latency probe.
        int handle (const float* left, const float* right, int numSamples, int, bool)
        {
            received += numSamples;
            if (numSamples > 0)
            {
                lastLeft = left[numSamples - 1];
                lastRight = right[numSamples - 1];
            }
            return 0;
        }
    } sink;
    InputPinS sinkPin (nullptr, "Sink", StereoInputHandler::bind<&Sink::handle> (&sink));
    universe->getFirstOutputPinS()->connect (&sinkPin);

    const float left[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
    const float right[4] = { -0.1f, -0.2f, -0.3f, -0.4f };
    InputPinS* in = universe->getFirstInputPinS();
    ASSERT_NE (in, nullptr);
    EXPECT_EQ (in->getName(), "In");
    in->receive (left, right, 4);
    EXPECT_EQ (sink.received, 4);
    EXPECT_FLOAT_EQ (sink.lastLeft, 0.4f);
    EXPECT_FLOAT_EQ (sink.lastRight, -0.4f);

    // A zero-sample receive is the latency probe: the sink's 0 comes back and its sample count
    // stays 4.
    EXPECT_EQ (in->receive (left, right, 0), 0);  // the latency probe, answered by the sink
    EXPECT_EQ (sink.received, 4);
    universe->getFirstOutputPinS()->disconnect (&sinkPin);

    // With "Out" leading nowhere the universe is no path: the host is told the delay
    // of the paths that reach its output, not 0.
    universe->resetLatencyProbe();
    EXPECT_EQ (in->receive (left, right, 0), -1);
}
