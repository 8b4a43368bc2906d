/*
 * Tests how the universe writes its channels into a preset's XML state and reads them back. Each
 * test uses the fixture's universe and root: settings go in through setters that take a zero-based
 * channel index, which is also the "n" attribute, while getters take the channel number one above
 * it. The read helper marks the root as applying a preset around readXml. The later tests follow a
 * read into the audio pass, where oscillator morphs and crossfades run out over ticks of 1102
 * samples, and one test reads states while another thread ticks the universe.
 */
#include "dmx/UniverseEngineSupport.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
// juce::parseXML gives a null pointer for text that is not XML, which the callers assert against.
std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    return juce::parseXML (juce::String (text));
}

// The universe's element as text, without line breaks.
std::string stateText (DmxUniverse& universe)
{
    // The universe writes itself as a child of the element it is given, so a throwaway "State"
    // parent holds it; an empty string means no "DmxUniverse" child was written.
    juce::XmlElement parent ("State");
    universe.writeXml (parent);
    auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    return parent.getChildByName ("DmxUniverse") != nullptr
        ? parent.getChildByName ("DmxUniverse")->toString (format).toStdString() : std::string();
}

class UniverseStateTest : public UniverseMotionTest
{
protected:
    // Reads a state as the preset application does: inside its mark.
    void read (const std::string& text)
    {
        // On a failed parse the assertion returns from this helper before the root is marked, so
        // the mark is never left set.
        auto element = parse (text);
        ASSERT_NE (element, nullptr) << text;
        root.setPresetBeingApplied (true);
        universe->readXml (*element);
        root.setPresetBeingApplied (false);
    }
};
} // namespace

// The universe's element is appended after the parent's existing children, and a universe with
// every channel at its defaults writes neither attributes nor children.
TEST_F (UniverseStateTest, DefaultUniverseWritesAnEmptyElementAsLastChild)
{
    juce::XmlElement parent ("State");
    parent.createNewChildElement ("Other");
    universe->writeXml (parent);
    ASSERT_EQ (parent.getNumChildElements(), 2);
    EXPECT_EQ (parent.getChildElement (1)->getTagName(), "DmxUniverse");
    EXPECT_EQ (parent.getChildElement (1)->getNumChildElements(), 0);
    EXPECT_EQ (parent.getChildElement (1)->getNumAttributes(), 0);
}

TEST_F (UniverseStateTest, ChannelsWriteOnlyWhatDiffersFromTheirDefaults)
{
    universe->setOscAmount (4, 1.0f);
    universe->setOscType (4, 3);
    universe->setStlGain (4, 2.0f);
    universe->setEnabled (9, 0);
    // Channel index 4 writes only its four changed settings and index 9 writes only "en"; channels
    // at their defaults write no "c" element at all.
    EXPECT_EQ (stateText (*universe), "<DmxUniverse><c n=\"4\" t=\"3\" a=\"1\" fg=\"2\"/><c n=\"9\" en=\"0\"/></DmxUniverse>");

    // Every attribute, in its order.
    universe->setOscChase (20, 0.25f);
    universe->setOscSpeed (20, 3);
    universe->setOscTime (20, 2.5f);
    universe->setOscShape (20, 0.75f);
    universe->setInvert (20, 1);
    universe->setStlAttack (20, 3.0f);
    universe->setStlRelease (20, 100.0f);
    universe->setStlGain (20, 0.5f);
    universe->setStlDirection (20, 1);
    universe->setStlBand (20, 2);
    universe->setOscAmount (20, 0.3f);
    universe->setOscType (20, 5);
    universe->setEnabled (20, 0);
    // The expected attribute order is fixed by the writer, not by the order of the setter calls
    // above.
    EXPECT_NE (stateText (*universe).find ("<c n=\"20\" t=\"5\" a=\"0.3\" p=\"0.25\" s=\"3\" tm=\"2.5\" sh=\"0.75\" i=\"1\" "
                                           "en=\"0\" fa=\"3\" fr=\"100\" fg=\"0.5\" fd=\"1\" ff=\"2\"/>"),
               std::string::npos)
        << stateText (*universe);
}

TEST_F (UniverseStateTest, RealsUseSixSignificantDigitsAndComeBackInSinglePrecision)
{
    struct Case { float value; const char* text; float readBack; };
    // Each value is written with six significant digits, so 0.1234567 becomes "0.123457" and
    // 1234567 becomes "1.23457e+06", which reads back as 1234570 rather than the value set.
    const Case cases[] = {
        { 0.3f, "0.3", 0.3f },
        { 0.1234567f, "0.123457", 0.123457f },
        { 0.00001f, "1e-05", 0.00001f },
        { 12.5f, "12.5", 12.5f },
        { 1234567.0f, "1.23457e+06", 1234570.0f },
        { -2.0f, "-2", -2.0f },
    };
    for (const Case& c : cases)
    {
        universe->setOscTime (7, c.value);
        const std::string text = stateText (*universe);
        EXPECT_EQ (text, std::string ("<DmxUniverse><c n=\"7\" tm=\"") + c.text + "\"/></DmxUniverse>") << c.value;

        // Setting another value before the read means a passing check can only come from the
        // attribute just read; the getter for index 7 is channel number 8.
        universe->setOscTime (7, 10.0f);
        read ("<State>" + text + "</State>");
        EXPECT_FLOAT_EQ (universe->getOscTime (8), c.readBack) << c.text;
    }
}

TEST_F (UniverseStateTest, StateRoundTripsThroughANewUniverse)
{
    for (int i : { 0, 100, 511 })
    {
        universe->setOscAmount (i, 0.8f);
        universe->setOscChase (i, 0.5f);
        universe->setOscSpeed (i, 12);
        universe->setOscShape (i, 0.2f);
        universe->setOscType (i, 1 + i % 5);
        universe->setInvert (i, 1);
        universe->setStlAttack (i, 2.0f);
        universe->setStlRelease (i, 80.0f);
        universe->setStlGain (i, 1.25f);
        universe->setStlBand (i, 3);
    }
    universe->setOscTime (300, 0.1234567f);
    const std::string text = stateText (*universe);

    // A fresh universe at 44100 Hz under the same root, read without the preset mark, must rebuild
    // the same state.
    auto other = std::make_unique<DmxUniverse> (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
    auto element = parse ("<State>" + text + "</State>");
    other->readXml (*element);
    // Writing the read universe again gives the identical text, so nothing is lost or added in
    // either direction.
    EXPECT_EQ (stateText (*other), text);
    for (int n = 1; n <= DmxUniverse::numChannels; ++n)
    {
        ASSERT_EQ (other->getOscType (n), universe->getOscType (n)) << n;
        ASSERT_EQ (other->getInvert (n), universe->getInvert (n)) << n;
        ASSERT_EQ (other->getStlBand (n), universe->getStlBand (n)) << n;
        ASSERT_EQ (other->getChannelParam (n - 1)->isModulated(), universe->getChannelParam (n - 1)->isModulated()) << n;
    }
    // The invert table is reached through DmxHandler and indexed by channel number, so index 100's
    // flag sits at 101.
    EXPECT_EQ (DmxHandler::invertFlags[101], 1);
    EXPECT_FLOAT_EQ (other->getStlRelease (101), 80.0f);
    // The follower's release coefficient is derived from the release setting, so matching
    // coefficients show that reading recomputes it and does not only store the number.
    EXPECT_FLOAT_EQ (other->getFollower (100).getReleaseCoefficient(), universe->getFollower (100).getReleaseCoefficient());
    EXPECT_FLOAT_EQ (other->getOscTime (301), 0.123457f);

    // The oscillators play exactly the tables their settings build.
    for (int i : { 0, 100, 511 })
    {
        // Comparing every table entry checks that reading rebuilds the oscillator's wavetable, not
        // just its parameters.
        const WavetableLfo& read = other->getLfo (i).getCurrent();
        const WavetableLfo& set = universe->getLfo (i).getCurrent();
        EXPECT_EQ (read.getShape(), set.getShape());
        EXPECT_FLOAT_EQ (read.getLevel(), set.getLevel());
        EXPECT_DOUBLE_EQ (read.getSymmetry(), set.getSymmetry());
        EXPECT_FLOAT_EQ (read.getFrequency(), set.getFrequency());
        for (int k = 0; k < read.getTableLength(); ++k)
            ASSERT_EQ (read.getTableEntry (k), set.getTableEntry (k)) << i << " " << k;
    }
    other.reset();
}

TEST_F (UniverseStateTest, ReadingResetsEnabledChannelsAndLeavesDisabledOnesAlone)
{
    universe->setOscType (1, 2);
    universe->setStlGain (1, 1.0f);
    universe->setOscType (2, 2);
    universe->setEnabled (2, 0);

    // Index 2 is marked disabled in the state, so its "t" is skipped and its old type 2 stays;
    // index 1, enabled and absent from the state, goes back to defaults.
    read ("<State><DmxUniverse><c n=\"2\" en=\"0\" t=\"4\"/><c n=\"5\" en=\"1\" i=\"1\"/></DmxUniverse></State>");
    EXPECT_TRUE (universe->isChannelDefault (1));
    EXPECT_FALSE (channel (1).isModulated());
    EXPECT_EQ (universe->getOscType (3), 2);  // disabled: its oscillator runs on, "t" is not read
    EXPECT_EQ (universe->getEnabled (3), 0);
    EXPECT_FALSE (channel (2).isActive());
    EXPECT_EQ (universe->getInvert (6), 1);
    EXPECT_EQ (DmxHandler::invertFlags[6], 1);

    // A channel disabled before is enabled again unless the state says otherwise.
    read ("<State><DmxUniverse/></State>");
    // An empty element re-enables index 2, resets it, and clears the invert flag that index 5 set
    // in the first read.
    EXPECT_EQ (universe->getEnabled (3), 1);
    EXPECT_TRUE (channel (2).isActive());
    EXPECT_TRUE (universe->isChannelDefault (2));
    EXPECT_EQ (DmxHandler::invertFlags[6], 0);
}

TEST_F (UniverseStateTest, BrokenChannelEntriesAreSkippedOrClamped)
{
    universe->setOscType (40, 1);
    // Entries without "n", or with an index outside 0 to 511, are dropped; settings that are out
    // of range, non-finite or negative are clamped or left at their defaults; unknown attributes
    // are ignored; only the first "DmxUniverse" element is read.
    read ("<State><Other/><DmxUniverse>"
          "<c t=\"1\"/>"                        // no channel
          "<c n=\"512\" t=\"1\"/><c n=\"-1\" t=\"1\"/><c n=\"99999999999\" t=\"1\"/>"
          "<c n=\"3\" s=\"99\" a=\"nan\" tm=\"inf\" sh=\"1e99\" fg=\"-3\"/>"
          "<c n=\"4\" s=\"-7\" zz=\"5\"/>"
          "<c n=\"junk\" fd=\"1\"/>"            // no digits: channel 0, as an attribute conversion reads it
          "</DmxUniverse><DmxUniverse><c n=\"6\" t=\"1\"/></DmxUniverse></State>");

    EXPECT_EQ (universe->getOscType (41), 0);  // reset; only the first "DmxUniverse" counts
    EXPECT_EQ (universe->getOscType (7), 0);
    // Speed 99 is clamped to 20 and speed -7 to 0.
    EXPECT_EQ (universe->getOscSpeed (4), 20);
    EXPECT_EQ (universe->getOscSpeed (5), 0);
    EXPECT_FLOAT_EQ (universe->getOscAmount (4), 0.5f);
    EXPECT_FLOAT_EQ (universe->getOscTime (4), 10.0f);
    EXPECT_FLOAT_EQ (universe->getOscShape (4), 0.5f);
    // A negative gain reads as 0.
    EXPECT_FLOAT_EQ (universe->getStlGain (4), 0.0f);
    // "junk" converts to index 0, so its "fd" lands on channel number 1.
    EXPECT_EQ (universe->getStlDirection (1), 1);
    for (int n = 5; n <= 512; ++n)
    {
        if (n != 41)
        {
            ASSERT_EQ (universe->getOscType (n), 0) << n;
        }
    }
}

// A state without a "DmxUniverse" element changes nothing, even with a crossfade time set: no
// channel is reset, armed or morphed.
TEST_F (UniverseStateTest, StateWithoutTheElementChangesNothing)
{
    universe->setOscType (3, 1);
    crossfadeSeconds.set (2.0f);
    read ("<State><Other/></State>");
    EXPECT_EQ (universe->getOscType (4), 1);
    EXPECT_FALSE (channel (3).isFadeArmed());
    EXPECT_FALSE (universe->getLfo (3).isMorphing());
}

TEST_F (UniverseStateTest, OscillatorFadesOutOverTheCrossfade)
{
    // The clock sync is switched off and a few ticks run first, so both oscillators are already
    // moving when the state arrives.
    lfoClockSync.set (false);
    universe->setOscAmount (0, 1.0f);
    universe->setOscType (0, 1);
    universe->setOscAmount (1, 1.0f);
    universe->setOscType (1, 1);
    tickTimes (5);

    crossfadeSeconds.set (2.0f);
    read ("<State><DmxUniverse><c n=\"1\" t=\"2\" a=\"0.4\"/></DmxUniverse></State>");

    // Channel 1 loses its oscillator: armed for 88200 samples, its old oscillator morphs
    // to a level of 0 meanwhile and the channel keeps its modulation until the end.
    EXPECT_TRUE (channel (0).isFadeArmed());
    // A crossfade of 2 s at 44100 Hz arms the fade for 88200 samples.
    EXPECT_FLOAT_EQ (channel (0).getFadeLength(), 88200.0f);
    EXPECT_TRUE (universe->getLfo (0).isMorphing());
    EXPECT_TRUE (channel (0).isModulated());
    EXPECT_FLOAT_EQ (universe->getLfo (0).getCurrent().getLevel(), 0.0f);

    // Channel 2 gets a square at 0.4, restarted at its phase offset.
    const WavetableLfo& square = universe->getLfo (1).getCurrent();
    EXPECT_EQ (square.getShape(), lfoSquare);
    EXPECT_FLOAT_EQ (square.getLevel(), 0.4f);
    EXPECT_TRUE (channel (1).isModulated());

    channel (0).setValue (0.5f);  // the preset's value: the new target
    float largest = 0.0f;
    // 80 ticks cover 88160 samples, just short of 88200, so the channel must still be modulated at
    // every one of them; ticks 61 to 80 start at 66120 samples, about the last quarter of the
    // morph.
    for (int tick = 1; tick <= 80; ++tick)
    {
        tickOnce();
        ASSERT_TRUE (channel (0).isModulated()) << tick;
        if (tick > 60)
            largest = std::max (largest, std::fabs (offset (0)));
    }
    EXPECT_LT (largest, 0.5f);  // the last quarter of the morph plays mostly the flat new one
    // The 81st tick reaches 89262 samples, past 88200, so the morph, the arming and the modulation
    // all end and the channel holds the preset's value.
    tickOnce();  // 81 ticks of 1102 samples pass 88200
    EXPECT_FALSE (universe->getLfo (0).isMorphing());
    EXPECT_FALSE (channel (0).isFadeArmed());
    EXPECT_FALSE (channel (0).isModulated());
    EXPECT_FLOAT_EQ (channel (0).getStoredValue(), 0.5f);
    EXPECT_TRUE (channel (1).isModulated());
}

TEST_F (UniverseStateTest, WithoutCrossfadeTimeNothingIsArmedAndMorphsEndAtTheFirstTick)
{
    universe->setOscType (0, 1);
    // With no crossfade time set, reading resets index 0's oscillator at once: no fade is armed,
    // and the pass run by the read itself ends the morph.
    read ("<State><DmxUniverse/></State>");
    EXPECT_FALSE (channel (0).isFadeArmed());
    EXPECT_FALSE (channel (0).isModulated());
    EXPECT_FALSE (universe->getLfo (0).isMorphing());  // the state's own pass ended it
}

TEST_F (UniverseStateTest, ReadingTheSameStateTwiceRestartsOscillatorsAtTheirOffsets)
{
    lfoClockSync.set (false);
    const std::string state = "<State><DmxUniverse><c n=\"0\" t=\"1\" p=\"0.5\"/><c n=\"1\" t=\"3\"/></DmxUniverse></State>";
    for (int round = 0; round < 2; ++round)
    {
        // Each read restarts both oscillators at their offsets, so the phases match in both rounds
        // although seven ticks ran in between; index 0's offset of 0.5 gives 499 × 0.5, and index
        // 1's offset is 0.
        read (state);
        // The state's own pass moved them one tick on from their offsets.
        EXPECT_FLOAT_EQ (universe->getLfo (0).getCurrent().getPhase(),
                         universe->getLfo (0).getCurrent().wrapPhase (499.0f * 0.5f + universe->getLfo (0).getCurrent().getPhaseIncrement() * 1102.0f))
            << round;
        EXPECT_FLOAT_EQ (universe->getLfo (1).getCurrent().getPhase(), universe->getLfo (1).getCurrent().getPhaseIncrement() * 1102.0f);
        tickTimes (7);
    }
}

TEST_F (UniverseStateTest, PeriodFollowsTheProductWhenRead)
{
    read ("<State><DmxUniverse><c n=\"0\" t=\"1\" s=\"5\" tm=\"4\"/></DmxUniverse></State>");
    // With the default product, speed 5 and time 4 give 44100 / (22050 × 8 × 0.25) = 1 Hz.
    EXPECT_FLOAT_EQ (universe->getLfo (0).getCurrent().getFrequency(), 44100.0f / (22050.0f * 8 * 0.25f));

    root.setProductName ("VELTA-INST");
    read ("<State><DmxUniverse><c n=\"0\" t=\"1\" s=\"5\" tm=\"4\"/></DmxUniverse></State>");
    // Once the root's product name is set, the same attributes give a period of 4 s, which is 0.25
    // Hz.
    EXPECT_FLOAT_EQ (universe->getLfo (0).getCurrent().getFrequency(), 0.25f);
}

TEST_F (UniverseStateTest, OscillatorTypeOfZeroOrBelowCountsAsOff)
{
    universe->setOscAmount (0, 0.7f);
    // A type of zero or below leaves the oscillator off but is stored as written, so the getter
    // returns -3 after the call below.
    universe->setOscType (0, -1);  // off: only stored
    EXPECT_FALSE (channel (0).isModulated());
    universe->setOscType (0, 2);   // starts it
    EXPECT_TRUE (channel (0).isModulated());
    EXPECT_FLOAT_EQ (universe->getLfo (0).getCurrent().getLevel(), 0.7f);
    EXPECT_EQ (universe->getLfo (0).getCurrent().getShape(), lfoSquare);

    universe->setOscType (0, -3);  // switches a running one off
    EXPECT_FALSE (channel (0).isModulated());
    EXPECT_EQ (universe->getOscType (1), -3);
    universe->setOscType (0, 1);
    EXPECT_TRUE (channel (0).isModulated());

    // From a preset too: a negative type is off and stays as written.
    read ("<State><DmxUniverse><c n=\"0\" t=\"-2\"/></DmxUniverse></State>");
    EXPECT_FALSE (channel (0).isModulated());
    // A negative type read from a state is written back unchanged.
    EXPECT_NE (stateText (*universe).find ("t=\"-2\""), std::string::npos);
}

TEST_F (UniverseStateTest, StatesReadWhileTheAudioThreadTicks)
{
    universe->setStlGain (3, 1.0f);
    std::atomic<bool> stop { false };
    std::atomic<int> passes { 0 };
    // The audio thread keeps feeding 64-sample blocks of 0.25 to the input pin and ticking, while
    // this thread reads states and runs the timer.
    std::thread audio ([this, &stop, &passes] {
        std::vector<float> block (64, 0.25f);
        while (! stop)
        {
            universe->getFirstInputPinS()->receive (block.data(), block.data(), 64);
            universe->tick (64);
            ++passes;
        }
    });

    crossfadeSeconds.set (0.5f);
    for (int round = 0; round < 30; ++round)
    {
        // Even rounds set gain 1 on index 3 and type 2 on index 9; odd rounds leave index 9 out,
        // which resets it.
        read (round % 2 == 0 ? "<State><DmxUniverse><c n=\"3\" t=\"1\" fg=\"1\"/><c n=\"9\" t=\"2\"/></DmxUniverse></State>"
                             : "<State><DmxUniverse><c n=\"3\" fg=\"2\"/></DmxUniverse></State>");
        universe->timerCallback();
    }

    // The test waits for at least 2000 audio passes, but for no longer than 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (passes < 2000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_GE (passes.load(), 2000);
    // Round 29, the last one, is odd, so index 3 ends with gain 2 and index 9 with oscillator type
    // 0.
    EXPECT_FLOAT_EQ (universe->getStlGain (4), 2.0f);
    EXPECT_EQ (universe->getOscType (10), 0);
}
