// The single-channel module in a running engine: the byte its value puts in the output
// table, its slot and dimmer flag, and the mapping files that name its values.

#include "dmx/LightingEngineSupport.h"

#include "dmx/modules/DmxChannel.h"
#include "engine/model/ParamKinds.h"
#include "support/TempHome.h"

#include <sys/stat.h>

#include <condition_variable>
#include <thread>

namespace velta::test
{

namespace
{
// Each test gets its own engine root with one single-channel module beside a pass-through. The
// module is driven by host audio through tick() and by the message thread through root.idle().
// Mapping files are written under home; home is declared before root, so root and its module are
// destroyed first.
class DmxChannelTest : public LightingTest
{
protected:
    void SetUp() override
    {
        // addBesidePassThrough hands back the base type, so the cast yields null for any other
        // module kind. The fatal assertion then stops SetUp, and the test body does not run.
        module = dynamic_cast<DmxChannel*> (addBesidePassThrough (root, DmxChannel::typeId));
        ASSERT_NE (module, nullptr);
    }

    // Enough host audio for the parameter clock's slow observers to run once more.
    void tick()
    {
        // 1088 is 17 sub-blocks of 64 samples: 1024 plus one more sub-block. Left and right serve
        // as both input and output, so the block is processed in place.
        std::vector<float> left (1088), right (1088);
        root.processStereo (left.data(), right.data(), left.data(), right.data(), 1088);
    }

    // The item index is the byte the module sends; EachItemGoesOutAsItsOwnByte checks that one to
    // one.
    void setItem (int item) { module->getValueParam()->setIndex (item); }

    std::string valueName (int item) const { return module->getValueParam()->getItemText (item); }

    // Setting the text alone loads nothing. The file is read on the message thread, so idle() must
    // follow before the names or the function can change.
    void loadMapping (const std::string& path)
    {
        module->getMappingParam()->setText (path);
        root.idle();
    }

    TempHome home;
    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    DmxChannel* module = nullptr;
};
} // namespace

// The slot byte and its dimmer flag are first set to values the module must overwrite, 77 and 0.
// Reading 0 and a set flag afterwards therefore proves the first tick wrote both. The slot stays
// -1 until that tick assigns channel 1.
TEST_F (DmxChannelTest, FreshModuleWritesZeroToSlotOneAndSetsItsDimmerFlag)
{
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        DmxHandler::outputValues[1] = 77;
        DmxHandler::dimmerFlags[1] = 0;
    }
    EXPECT_EQ (module->getOutputSlot(), -1);
    tick();
    EXPECT_EQ (module->getOutputSlot(), 1);
    EXPECT_EQ (outputByte (1), 0);
    EXPECT_TRUE (dimmerFlag (1));
    EXPECT_EQ (module->getValueParam()->getHostIndex(), DmxChannel::valueHostIndex);
}

TEST_F (DmxChannelTest, EachItemGoesOutAsItsOwnByte)
{
    // The list covers both ends, 0 and 255, and the bytes either side of 128. It ends with 3 after
    // 255, so a step down is checked as well as steps up.
    for (int item : { 0, 1, 127, 128, 200, 254, 255, 3 })
    {
        setItem (item);
        tick();
        EXPECT_EQ (outputByte (1), item);
    }
}

TEST_F (DmxChannelTest, MovingTheChannelClearsTheOldSlotAndCarriesTheValue)
{
    setItem (200);
    tick();
    ASSERT_EQ (outputByte (1), 200);

    // Channel 5 takes over the byte, 200. The old slot 1 is written back to 0 rather than left
    // holding 200.
    module->getChannelParam()->setValue (5.0f);
    tick();
    EXPECT_EQ (outputByte (1), 0);
    EXPECT_EQ (outputByte (5), 200);
    EXPECT_EQ (module->getOutputSlot(), 5);

    // The module leaves; the slot keeps what it had.
    root.removeModule (module);
    tick();
    EXPECT_EQ (outputByte (5), 200);
}

TEST_F (DmxChannelTest, CanDimDecidesWhetherTheGrandMasterDimsTheSlot)
{
    module->getChannelParam()->setValue (9.0f);
    module->getCanDimParam()->setValue (0.0f);
    tick();
    EXPECT_FALSE (dimmerFlag (9));
    module->getCanDimParam()->setValue (1.0f);
    tick();
    EXPECT_TRUE (dimmerFlag (9));
}

// A second thread holds dmxLock while one tick runs. That tick must skip its write instead of
// blocking, and the following tick writes the pending 99. The first tick settles slot 1 at byte 0
// beforehand.
TEST_F (DmxChannelTest, ATickThatFindsDmxLockTakenWritesAtTheNextOne)
{
    tick();
    setItem (99);

    std::mutex m;
    std::condition_variable cv;
    bool holding = false, release = false;
    std::thread holder ([&] {
        // The holder takes dmxLock before flagging holding. Because the main thread waits for that
        // flag, the lock is surely taken when the tick runs.
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        std::unique_lock<std::mutex> lock (m);
        holding = true;
        cv.notify_all();
        cv.wait (lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock (m);
        cv.wait (lock, [&] { return holding; });
    }

    // Were this tick to block on dmxLock, the test would hang: release is only set after the tick
    // returns.
    tick();  // does not wait for the lock
    {
        const std::lock_guard<std::mutex> lock (m);
        release = true;
    }
    cv.notify_all();
    holder.join();

    // outputByte takes dmxLock itself, so it is read only after the holder has joined.
    EXPECT_EQ (outputByte (1), 0);
    tick();
    EXPECT_EQ (outputByte (1), 99);
}

TEST_F (DmxChannelTest, MappingFileNamesTheValuesAndTheFunctionOnTheMessageThread)
{
    // The first word of the first line becomes the function. "0,127,Red,V" names values in percent
    // across its range, so 0 is Red 0% and 127 is Red 100%. "128,255,Blue" has no type and keeps
    // the V before it.
    const auto path = home.writeFile ("Colour.map", "Colour wheel\n0,127,Red,V\n128,255,Blue\n");
    module->getMappingParam()->setText (path);
    tick();
    EXPECT_EQ (module->getFunctionParam()->getText(), "none");  // the audio thread reads no file

    root.idle();
    EXPECT_EQ (module->getFunctionParam()->getText(), "Colour");
    EXPECT_EQ (valueName (0), "Red 0%");
    EXPECT_EQ (valueName (127), "Red 100%");
    EXPECT_EQ (valueName (128), "Blue 0%");  // without a type the last one holds
    EXPECT_EQ (valueName (255), "Blue 100%");
    EXPECT_EQ (module->getValueParam()->getNumItems(), 256);

    // The item names do not change the byte.
    setItem (128);
    tick();
    EXPECT_EQ (outputByte (1), 128);
}

TEST_F (DmxChannelTest, MappingLinesNameTheirRanges)
{
    struct Case
    {
        std::string text;
        std::vector<std::pair<int, std::string>> names;
        std::string function;
    };
    // The cases include Gobo 0..6 in percent, where the names truncate: value 1 gives 100·1/6 =
    // 16.67, shown as 16%, and value 4 gives 66%. Values outside every range keep their plain
    // number, such as "7". A one-value range such as 9,9 reads 0%. Leading spaces before the
    // function word are dropped.
    const std::string longLabel (300, 'L');
    const Case cases[] = {
        { "Gobo\r\n0,6,Open,V\r\n",
          { { 0, "Open 0%" }, { 1, "Open 16%" }, { 2, "Open 33%" }, { 3, "Open 50%" }, { 4, "Open 66%" },
            { 5, "Open 83%" }, { 6, "Open 100%" }, { 7, "7" } }, "Gobo" },
        { "Dim\n0,10,Level,V\n", { { 0, "Level 0%" }, { 5, "Level 50%" }, { 10, "Level 100%" }, { 11, "11" } }, "Dim" },
        // Ranges are clamped to the 256 values.
        { "Any\n-20,300,All\n", { { 0, "All" }, { 255, "All" } }, "Any" },
        { "Any\n250,900,Top,V\n", { { 249, "249" }, { 250, "Top 0%" }, { 255, "Top 100%" } }, "Any" },
        // Fewer than three fields, an empty label, a backwards range: nothing named.
        { "F\n1,2\n3,4,,V\n10,5,Back\n", { { 1, "1" }, { 3, "3" }, { 5, "5" }, { 10, "10" } }, "F" },
        // Before any type, and with any type but "V", labels stand as they are.
        { "F\n5,6,Five\n7,8,Low,v\n9,9,One,V\n", { { 5, "Five" }, { 8, "Low" }, { 9, "One 0%" } }, "F" },
        { "F\n0,0," + longLabel + ",X\n", { { 0, longLabel } }, "F" },
        // Later lines overwrite earlier names; the first word of the first line is the function.
        { "  Spin fast\n0,9,Slow\n5,5,Stop\n", { { 4, "Slow" }, { 5, "Stop" }, { 6, "Slow" } }, "Spin" },
        { "\n0,1,A\n", { { 0, "A" } }, "" },
    };

    for (const auto& c : cases)
    {
        // The seed "unchanged" shows that parseMapping writes the function even when it is empty,
        // as in the last case.
        std::string function = "unchanged";
        const auto names = DmxChannel::parseMapping (c.text, function);
        ASSERT_EQ (names.size(), 256u);
        EXPECT_EQ (function, c.function) << c.text;
        for (const auto& [value, name] : c.names)
            EXPECT_EQ (names[(size_t) value], name) << c.text << " value " << value;
    }
}

// Every new choice of a path reads the file again, even a path used before. In between, another
// file's names fully replace the first file's names.
TEST_F (DmxChannelTest, MappingTextBackAndForthReloadsEachTime)
{
    const auto a = home.writeFile ("a.map", "Pan\n0,255,Left\n");
    const auto b = home.writeFile ("b.map", "Tilt\n0,255,Up\n");

    loadMapping (a);
    EXPECT_EQ (valueName (3), "Left");
    loadMapping (b);
    EXPECT_EQ (valueName (3), "Up");
    EXPECT_EQ (module->getFunctionParam()->getText(), "Tilt");

    // Edited on disk meanwhile: a new choice of the same file reads it again.
    home.writeFile ("a.map", "Pan\n0,255,Right\n");
    loadMapping (a);
    EXPECT_EQ (valueName (3), "Right");
    EXPECT_EQ (module->getFunctionParam()->getText(), "Pan");
}

TEST_F (DmxChannelTest, UnreadableMappingChangesNothingAndIsNotRetried)
{
    const auto good = home.writeFile ("good.map", "Strobe\n0,255,Fast\n");
    loadMapping (good);

    const auto fifo = home.path() + "/pipe.map";
    // A fifo with no writer, the home folder itself, a missing file and an empty path each must
    // leave the loaded names alone. So must a file four bytes longer than maxMappingBytes, the
    // extra four being the "Big\n" header.
    ASSERT_EQ (mkfifo (fifo.c_str(), 0600), 0);
    const auto big = home.writeFile ("big.map", "Big\n" + std::string (DmxChannel::maxMappingBytes, 'x'));
    for (const std::string& path : { home.path() + "/missing.map", home.path(), fifo, big, std::string() })
    {
        loadMapping (path);
        EXPECT_EQ (module->getFunctionParam()->getText(), "Strobe") << path;
        EXPECT_EQ (valueName (7), "Fast") << path;
    }

    // Created after the failed try: read only once the text names it again.
    const auto late = home.path() + "/missing.map";
    // The failed read is not retried by later idles once the file appears. Only choosing another
    // file and then this path again makes it read.
    loadMapping (late);
    home.writeFile ("missing.map", "Late\n0,255,Now\n");
    root.idle();
    EXPECT_EQ (valueName (7), "Fast");
    loadMapping (good);
    loadMapping (late);
    EXPECT_EQ (valueName (7), "Now");
}

TEST_F (DmxChannelTest, MappingParameterFollowsTheValueNameAndIsPublished)
{
    // The mapping parameter's name is the value name with "MAP" appended, so renaming the value
    // renames it.
    module->getValueParam()->setName ("Dimmer");
    EXPECT_EQ (module->getMappingParam()->getName(), "DimmerMAP");

    // A value change renames nothing.
    setItem (4);
    EXPECT_EQ (module->getMappingParam()->getName(), "DimmerMAP");

    const auto& published = root.getParams();
    EXPECT_NE (std::find (published.begin(), published.end(), module->getMappingParam()), published.end());
}

TEST_F (DmxChannelTest, DescriptionNamesReachTheMappingParameter)
{
    // The description sets the channel to 7 and names the third parameter Front Wash. The module
    // built from that description must carry both into its parameters.
    LightingEngine engine ("<MODULE id=\"11000\" name=\"Strip\">" + paramXml ("Ch", 7.0f, 1.0f, 512.0f, true)
                           + paramXml ("Map", 0.0f, 0.0f, 0.0f, false) + paramXml ("Front Wash", 0.0f, 0.0f, 1.0f, true)
                           + "</MODULE>");
    ASSERT_TRUE (engine.loaded);
    auto* strip = dynamic_cast<DmxChannel*> (engine.root.getModules().at (4));
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getMappingParam()->getName(), "Front WashMAP");
    EXPECT_FLOAT_EQ (strip->getChannelParam()->getValue(), 7.0f);
}

} // namespace velta::test
