/*
 * Tests the DMX set-up file, DmxConfig.xml in the banks folder, which holds patches, fixture
 * records, zones, MIDI assignments and foot-switch settings. ConfigEngineTest builds a whole
 * UniverseEngine so that a set-up can be written by one engine, read by a second and written again
 * byte for byte, and so that a MIDI learn can be followed to the file. The SetupTest cases drive
 * one universe through readConfig and writeConfig with hand-made files: accepted shapes, exact
 * names, damaged input, refused files kept aside, record limits and a read racing another thread.
 * In every case the file is written before readConfig and checked afterwards through the
 * universe's lists, its channel params and the handler's output patches.
 */
#include "dmx/SetupTestSupport.h"
#include "dmx/UniverseEngineSupport.h"

#include "dmx/setup/DmxConfigFile.h"
#include "engine/midi/MidiDispatch.h"
#include "platform/CheckedFile.h"

#include <atomic>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
// The XML declaration the writer puts first; AnEmptySetUpWritesEverySectionInItsOrder checks that
// the written text starts with it.
const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Wraps sections the way writeConfig lays them out: the declaration, CR LF, then one DmxUniverse
// root element.
std::string inUniverse (const std::string& sections)
{
    return std::string (declaration) + "\r\n<DmxUniverse>" + sections + "</DmxUniverse>\r\n";
}

// The three MIDI fields of a param, held as one value so that EXPECT_EQ compares and prints all of
// them at once.
struct Midi
{
    int channel, controller, nrpn;
    bool operator== (const Midi& o) const { return channel == o.channel && controller == o.controller && nrpn == o.nrpn; }
};

Midi midiOf (const ADspParam& p) { return { p.getMidiChannel(), p.getMidiController(), p.getMidiNrpnNumber() }; }

std::ostream& operator<< (std::ostream& out, const Midi& m)
{
    return out << "{" << m.channel << ", " << m.controller << ", " << m.nrpn << "}";
}

// The engine the plug-in runs, with a banks folder, published channels and the
// output tables put back afterwards.
class ConfigEngineTest : public ::testing::Test
{
protected:
    // The install folder is where WrittenFileReadsBackToTheSameSetUp puts DmxLibrary/Par.dmx for
    // loadFixture to read.
    ConfigEngineTest()
    {
        banks = home.path() + "/Show";
        std::filesystem::create_directories (banks);
        setInstallFolder (home.path() + "/install");
        publish (engine);
    }

    // The destructor body runs before the members are destroyed, so putBackSetUp still finds the
    // engine and the temporary home in place.
    ~ConfigEngineTest() override { putBackSetUp(); }

    // Gives the engine the banks folder that readConfig and writeConfig use, and publishes the
    // first 16 channel params together with tempo and master speed. The tests then find these by
    // the names "1" to "16", "Tempo" and "Master Speed".
    void publish (UniverseEngine& e)
    {
        e.root.getEnginePresets().setBanksFolder (banks);
        for (int i = 0; i < 16; ++i)
            e.root.publishParam (e.universe->getChannelParam (i));
        e.root.publishParam (e.universe->getTempoParam());
        e.root.publishParam (e.universe->getMasterSpeedParam());
    }

    // Dereferences the result of findParam, so the tests only ask for names that publish has made.
    ADspParam& param (UniverseEngine& e, const std::string& name) { return *e.root.findParam (name); }

    TempHome home;
    std::string banks;
    UniverseEngine engine;
};
} // namespace

TEST_F (ConfigEngineTest, WrittenFileReadsBackToTheSameSetUp)
{
    DmxUniverse& u = *engine.universe;
    const std::string fixture = home.writeFile ("install/DmxLibrary/Par.dmx", "Red\nD,0,255,Red\nGreen\nV,0,255,Green\nStrobe\nS,0,255,On\n");

    std::string message;
    ASSERT_TRUE (u.parsePatch ("3:40", message));
    ASSERT_TRUE (u.parsePatch ("10/12:100", message));
    ASSERT_TRUE (u.parsePatch ("500/510:510", message));
    ASSERT_TRUE (u.loadFixture ("Par 1", fixture, 1, true));
    // The angle brackets, ampersand and quotes in this name must be escaped when written and
    // restored when read; the caption check below relies on that.
    ASSERT_TRUE (u.loadFixture ("Par <2> & \"more\"", fixture, 4, true));
    // The second zone name holds a two-byte UTF-8 character, so the byte comparison at the end
    // also covers non-ASCII text.
    u.zones = { { 1, 6, "Front" }, { 7, 12, "Zone \xC3\xA9" } };

    param (engine, "1").setMidiCc (2, 7);
    // The controller 128 + 60 = 188 is written as a signed byte: 188 − 256 = −68, which is the
    // val="-68" expected below.
    param (engine, "2").setMidiCc (5, 128 + 60);  // a note
    param (engine, "3").setMidiNrpn (9, 300);
    // Channel 128 is written as channel="-128", as the second find below shows.
    param (engine, "4").setMidiCc (128, 20);      // any channel
    param (engine, "Tempo").setMidiCc (16, 127);

    FootswitchSettings footswitch;
    footswitch.doubleClickTime = 250;
    footswitch.holdTime = 800;
    footswitch.singleClickActionA = 1;
    footswitch.singleClickActionB = 2;
    footswitch.doubleClickActionA = 3;
    footswitch.doubleClickActionB = 4;
    footswitch.holdActionA = 7;
    footswitch.holdActionB = 9;
    footswitch.invertA = 1;
    setFootswitchSettings (footswitch);

    std::string reason;
    ASSERT_TRUE (u.writeConfig (&reason)) << reason;
    const std::string written = readFile (banks + "/DmxConfig.xml");
    EXPECT_NE (written.find ("<Param name=\"2\" val=\"-68\" nrpn=\"-1\" channel=\"5\"/>"), std::string::npos) << written;
    EXPECT_NE (written.find ("<Param name=\"4\" val=\"20\" nrpn=\"-1\" channel=\"-128\"/>"), std::string::npos);
    // Param 5 was never assigned, so it is written with −1 in all three fields.
    EXPECT_NE (written.find ("<Param name=\"5\" val=\"-1\" nrpn=\"-1\" channel=\"-1\"/>"), std::string::npos);

    // A second engine of the same algorithm reads it.
    setFootswitchSettings ({});
    {
        // The handler is reached through GetInstance and so is shared by both engines; every use
        // here holds dmxLock.
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        DmxHandler::GetInstance()->ClearPatches();
    }
    UniverseEngine other;
    publish (other);
    DmxUniverse& v = *other.universe;
    ASSERT_TRUE (v.readConfig (banks, &reason)) << reason;

    EXPECT_EQ (v.patches, u.patches);
    EXPECT_EQ (v.fixtures, u.fixtures);
    EXPECT_EQ (v.zones, u.zones);
    EXPECT_EQ (getFootswitchSettings(), footswitch);
    for (const char* name : { "1", "2", "3", "4", "5", "16", "Tempo", "Master Speed" })
        EXPECT_EQ (midiOf (param (other, name)), midiOf (param (engine, name))) << name;
    // An NRPN assignment reads back with controller 255 next to its NRPN number of 300.
    EXPECT_EQ (midiOf (param (other, "3")), (Midi { 9, 255, 300 }));

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (v.getChannelParam (i)->getLabel(), u.getChannelParam (i)->getLabel()) << i;
        EXPECT_EQ (v.getChannelParam (i)->getCaption(), u.getChannelParam (i)->getCaption()) << i;
        EXPECT_EQ (v.getChannelParam (i)->getItems(), u.getChannelParam (i)->getItems()) << i;
        EXPECT_EQ (v.getChannelParam (i)->isStepped(), u.getChannelParam (i)->isStepped()) << i;
    }
    EXPECT_EQ (v.getChannelParam (3)->getCaption(), "Par <2> & \"more\"");

    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        // After the read the handler holds exactly seven output patches for this set-up.
        EXPECT_EQ (DmxHandler::GetInstance()->GetPatches().size(), 1u + 3u + 3u);
    }

    // Writing what was read gives the same bytes.
    ASSERT_TRUE (v.writeConfig (&reason)) << reason;
    // Writing the read set-up gives the same bytes, so nothing was lost, reordered or escaped
    // differently on the way through.
    EXPECT_EQ (readFile (banks + "/DmxConfig.xml"), written);
}

TEST_F (ConfigEngineTest, MidiAssignmentsAreCutToTheirFieldsAndOnlyNamedParametersChange)
{
    // Param 6 does not appear in the file, so this assignment must survive the read.
    param (engine, "6").setMidiCc (3, 33);
    const std::string text = inUniverse ("<MidiAssignments>"
                                         "<Param name=\"1\" val=\"-1\" nrpn=\"-1\" channel=\"1\"/>"
                                         "<Param name=\"2\" val=\"255\" nrpn=\"-1\" channel=\"2\"/>"
                                         "<Param name=\"3\" val=\"-68\" nrpn=\"-1\" channel=\"-128\"/>"
                                         "<Param name=\"4\" val=\"263\" nrpn=\"70000\" channel=\"300\"/>"
                                         "<Param name=\"5\" val=\"12abc\" channel=\" 7\"/>"
                                         "<Param val=\"1\" nrpn=\"1\" channel=\"1\"/>"
                                         "<Param name=\"no such\" val=\"1\" nrpn=\"1\" channel=\"1\"/>"
                                         "<Param name=\"tempo\" val=\"1\" nrpn=\"1\" channel=\"1\"/>"
                                         "</MidiAssignments>");
    home.writeFile ("Show/DmxConfig.xml", text);
    // Set after the file is written and before it is read: the lower-case "tempo" entry must leave
    // this assignment alone.
    param (engine, "Tempo").setMidiCc (4, 44);
    ASSERT_TRUE (engine.universe->readConfig (banks));

    // Each field is cut to its width. val −1 gives controller 255. In the entry for param 4, val
    // 263 gives 263 − 256 = 7, channel 300 gives 300 − 256 = 44, and NRPN 70000 gives 70000 −
    // 65536 = 4464.
    EXPECT_EQ (midiOf (param (engine, "1")), (Midi { 1, 255, -1 }));
    EXPECT_EQ (midiOf (param (engine, "2")), (Midi { 2, 255, -1 }));
    EXPECT_EQ (midiOf (param (engine, "3")), (Midi { 128, 188, -1 }));
    EXPECT_EQ (midiOf (param (engine, "4")), (Midi { 44, 7, 4464 }));
    // "12abc" reads as its leading 12, " 7" reads as 7, and the missing nrpn attribute reads as 0.
    // The entry without a name and the one with an unknown name change nothing.
    EXPECT_EQ (midiOf (param (engine, "5")), (Midi { 7, 12, 0 }));
    EXPECT_EQ (midiOf (param (engine, "6")), (Midi { 3, 33, -1 })) << "not named: kept";
    EXPECT_EQ (midiOf (param (engine, "Tempo")), (Midi { 4, 44, -1 })) << "names compare exactly";
}

TEST_F (ConfigEngineTest, ACompletedMidiLearnWritesThePatchFileFromTheNextIdle)
{
    // Reading first fixes the config path: WithoutABanksFolderNothingIsWritten shows that the
    // folder read is the folder written.
    ASSERT_TRUE (engine.universe->readConfig (banks));
    ADspParam& target = param (engine, "7");
    engine.root.armMidiLearn (&target);
    // Status byte 0xB2 is a control change whose low nibble 2 is MIDI channel 3 when channels are
    // counted from 1, so target learns channel 3, controller 21.
    engine.root.handleMidi ({ MidiEvent { 0xB2, 21, 64, 0 } });  // controller 21 on channel 3

    EXPECT_EQ (midiOf (target), (Midi { 3, 21, -1 }));
    // handleMidi sets the assignment at once but leaves the file alone; the file only appears
    // after the idle call.
    EXPECT_FALSE (std::filesystem::exists (banks + "/DmxConfig.xml")) << "not on the audio thread";

    engine.root.idle();
    const std::string written = readFile (banks + "/DmxConfig.xml");
    EXPECT_NE (written.find ("<Param name=\"7\" val=\"21\" nrpn=\"-1\" channel=\"3\"/>"), std::string::npos) << written;
}

//==============================================================================
TEST_F (SetupTest, AnEmptySetUpWritesEverySectionInItsOrder)
{
    ASSERT_TRUE (universe->writeConfig());
    const std::string text = readFile (configPath());

    // rfind with a start position of 0 only matches at the very start, so this checks that the
    // text begins with the declaration.
    EXPECT_EQ (text.rfind (declaration, 0), 0u) << text;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "every line ends in CR LF";
        }
    }

    size_t previous = 0;
    // Each piece is searched for from where the last one was found, so the pieces must appear in
    // this order. The FswHandler pieces also give the default foot-switch times of 150 and zero
    // for every action.
    for (const char* piece : { "<DmxUniverse>", "<DmxPatches/>", "<DmxFixtures/>", "<DmxZones/>", "<MidiAssignments/>",
                               "<FswHandler dct=\"150\" cht=\"150\" sca=\"0\" scb=\"0\" dca=\"0\" dcb=\"0\" cnha=\"0\"",
                               "cnhb=\"0\" ta=\"0\" tb=\"0\"/>", "</DmxUniverse>" })
    {
        const size_t at = text.find (piece, previous);
        ASSERT_NE (at, std::string::npos) << piece << " in\n" << text;
        previous = at;
    }
}

TEST_F (SetupTest, FilesOfEveryShapeAreRead)
{
    const std::string sections = "<DmxPatches><DmxPatch startFader=\"1\" endFader=\"-1\" targetCh=\"9\"/></DmxPatches>"
                                 "<DmxZones><DmxZone name=\"Stage\" from=\"1\" to=\"4\"/></DmxZones>";
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "as written", inUniverse (sections) },
        { "without declaration", "<DmxUniverse>" + sections + "</DmxUniverse>" },
        { "byte order mark and declaration", "\xEF\xBB\xBF" + std::string (declaration) + "\n<DmxUniverse>" + sections + "</DmxUniverse>" },
        { "sections at the top", std::string (declaration) + sections },
        { "two top-level elements", "<Notes>hand edited</Notes>\n<DmxUniverse>" + sections + "</DmxUniverse>" },
        { "other root element", "<Config>" + sections + "</Config>" },
        { "comments", std::string (declaration) + "<!-- show -->\n<DmxUniverse>" + sections + "</DmxUniverse><!-- end -->" },
    };

    for (const auto& c : cases)
    {
        // This is the same file as configPath(); the damaged-file tests below remove it by that
        // name after writing it here.
        home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml", c.text);
        std::string reason;
        const bool ok = universe->readConfig (banks, &reason);

        // A root element other than DmxUniverse hides its sections one level down.
        const bool readable = std::string (c.what) != "other root element";
        EXPECT_TRUE (ok) << c.what << ": " << reason;
        EXPECT_EQ (universe->patches.size(), readable ? 1u : 0u) << c.what;
        EXPECT_EQ (universe->zones.size(), readable ? 1u : 0u) << c.what;
    }
}

TEST_F (SetupTest, NamesCompareExactlyAndMissingAttributesReadAsZero)
{
    // The first patch has no endFader, which reads as 0, and is refused. StartFader and dmxpatch
    // do not match their names exactly, so only the fourth patch counts. Its leading space,
    // trailing "x" and plus sign still give (5, −1, 9).
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml",
                    inUniverse ("<DmxPatches>"
                                "<DmxPatch startFader=\"2\" targetCh=\"9\"/>"         // endFader 0: refused
                                "<DmxPatch StartFader=\"3\" endFader=\"-1\" targetCh=\"9\"/>"
                                "<dmxpatch startFader=\"4\" endFader=\"-1\" targetCh=\"9\"/>"
                                "<DmxPatch startFader=\" 5\" endFader=\"-1x\" targetCh=\"+9\"/>"
                                "</DmxPatches>"
                                "<dmxzones><DmxZone name=\"Lost\" from=\"1\" to=\"2\"/></dmxzones>"
                                "<DmxZones><DmxZone/><DmxZone NAME=\"x\" from=\"-4\" to=\"99999\"/></DmxZones>"));
    ASSERT_TRUE (universe->readConfig (banks));

    ASSERT_EQ (universe->patches.size(), 1u);
    EXPECT_EQ (universe->patches[0], DmxChannelPatch (5, -1, 9));
    // The lower-case dmxzones list is skipped. A DmxZone with no attributes gives {0, 0, ""}, NAME
    // is not name, and from −4 to 99999 are kept as written.
    EXPECT_EQ (universe->zones, (std::vector<DmxZone> { { 0, 0, "" }, { -4, 99999, "" } }));
}

TEST_F (SetupTest, DamagedOrMissingFilesReadAsEmpty)
{
    const std::string fixture = fixtureFile ("Par.dmx", "Red\nD,0,255\n");
    const std::string good = inUniverse ("<DmxPatches><DmxPatch startFader=\"1\" endFader=\"-1\" targetCh=\"9\"/></DmxPatches>"
                                         "<DmxFixtures><DmxFixture name=\"" + fixture + "\" disp=\"Par\" from=\"3\" to=\"3\"/></DmxFixtures>"
                                         "<DmxZones><DmxZone name=\"Z\" from=\"1\" to=\"2\"/></DmxZones>");
    const struct
    {
        const char* what;
        // The value "\x01" is a marker: the loop turns it into an empty file, while an empty text
        // means no file at all.
        std::string text;  // empty: no file
        bool refused;
    } cases[] = {
        { "no file", "", false },
        { "empty file", "\x01", false },
        { "truncated", good.substr (0, good.size() / 2), true },
        { "text only", "DmxPatches: 1:9\n", false },
        { "not XML", "DmxPatches < 1:9\n", true },
        { "document type", "<!DOCTYPE x [<!ENTITY e \"1\">]>" + good, true },
        { "invalid UTF-8", inUniverse ("<DmxZones><DmxZone name=\"\xFF\"/></DmxZones>"), true },
        { "closing the wrapper", "</ROOT><ROOT>", true },
        { "processing instruction", "<?xml-stylesheet href=\"a\"?>" + good, true },
    };

    FootswitchSettings footswitch;
    footswitch.holdTime = 999;
    setFootswitchSettings (footswitch);

    // Each round first reads the good file and sets a MIDI assignment, so the emptied lists below
    // show that this case's read cleared them and did not simply start empty.
    for (const auto& c : cases)
    {
        home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml", good);
        ASSERT_TRUE (universe->readConfig (banks));
        ASSERT_EQ (universe->fixtures.size(), 1u);
        ch (1).setMidiCc (4, 4);

        std::filesystem::remove (configPath());
        if (! c.text.empty())
            home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml", c.text == "\x01" ? std::string() : c.text);

        std::string reason;
        EXPECT_EQ (universe->readConfig (banks, &reason), ! c.refused) << c.what;
        // A reason is given exactly when the file is refused. A missing file, an empty file or
        // plain text without markup reads as an empty set-up with no reason.
        EXPECT_EQ (reason.empty(), ! c.refused) << c.what << ": " << reason;
        EXPECT_TRUE (universe->patches.empty()) << c.what;
        EXPECT_TRUE (universe->fixtures.empty()) << c.what;
        EXPECT_TRUE (universe->zones.empty()) << c.what;
        EXPECT_TRUE (outputPatches().empty()) << c.what;
        EXPECT_TRUE (isDefault (3, 1)) << c.what;
        // Whatever the case, a read that clears patches, fixtures and zones leaves MIDI
        // assignments and foot-switch settings untouched.
        EXPECT_EQ (ch (1).getMidiController(), 4) << c.what << ": MIDI assignments stay";
        EXPECT_EQ (getFootswitchSettings().holdTime, 999) << c.what << ": foot-switch settings stay";
    }
}

TEST_F (SetupTest, ARefusedFileIsKeptAsideWhenTheSetUpIsWrittenAgain)
{
    // The DmxPatch element is never closed, so this text is refused.
    const std::string damaged = "<DmxUniverse><DmxPatches><DmxPatch startFader=\"1\" targetCh=\"2\"></DmxPatches>";
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml", damaged);
    std::string reason;
    EXPECT_FALSE (universe->readConfig (banks, &reason));
    // The reason names the refused file's path.
    EXPECT_NE (reason.find (configPath()), std::string::npos) << reason;

    std::string message;
    ASSERT_TRUE (universe->parsePatch ("1:2", message));
    ASSERT_TRUE (universe->writeConfig());
    // The next write first moves the refused file to ".unreadable", so the damaged text is still
    // there for the user after the set-up is written over it.
    EXPECT_EQ (readFile (configPath() + ".unreadable"), damaged);
    EXPECT_TRUE (universe->readConfig (banks));
    EXPECT_EQ (universe->patches.size(), 1u);

    // Only the refused file is kept aside, once.
    ASSERT_TRUE (universe->writeConfig());
    // The last read was accepted, so this write keeps nothing aside and the earlier copy stays as
    // it was.
    EXPECT_EQ (readFile (configPath() + ".unreadable"), damaged);

    // A file too large to read is kept aside too, beside the first kept copy, never over it.
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml", std::string (defaultMaxFileBytes + 1, ' '));
    EXPECT_FALSE (universe->readConfig (banks));
    ASSERT_TRUE (universe->writeConfig());
    EXPECT_EQ (readFile (configPath() + ".unreadable"), damaged);
    EXPECT_EQ (std::filesystem::file_size (configPath() + ".unreadable.2"), defaultMaxFileBytes + 1);

    // A folder where the file should be is refused and left where it is.
    std::filesystem::remove (configPath());
    std::filesystem::remove (configPath() + ".unreadable");
    std::filesystem::remove (configPath() + ".unreadable.2");
    // A folder at the file's path is refused for reading and for writing, and it is neither moved
    // nor kept aside.
    std::filesystem::create_directories (configPath() + "/inside");
    EXPECT_FALSE (universe->readConfig (banks));
    EXPECT_FALSE (universe->writeConfig (&reason));
    EXPECT_TRUE (std::filesystem::is_directory (configPath() + "/inside"));
    EXPECT_FALSE (std::filesystem::exists (configPath() + ".unreadable"));
}

TEST_F (SetupTest, ReadingAgainReplacesPatchesFixturesAndZones)
{
    const std::string fixture = fixtureFile ("Par.dmx", "Red\nD,0,255\nGreen\nD,0,255\n");
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml",
                    inUniverse ("<DmxPatches><DmxPatch startFader=\"1\" endFader=\"2\" targetCh=\"9\"/></DmxPatches>"
                                "<DmxFixtures><DmxFixture name=\"" + fixture + "\" disp=\"Par\" from=\"3\" to=\"4\"/></DmxFixtures>"
                                "<DmxZones><DmxZone name=\"Z\" from=\"1\" to=\"2\"/></DmxZones>"));
    // Three rounds of read and write leave the counts of a single read, so each read replaces the
    // lists and the output patches instead of adding to them.
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (universe->readConfig (banks));
        ASSERT_TRUE (universe->writeConfig());
    }
    EXPECT_EQ (universe->patches.size(), 1u);
    EXPECT_EQ (universe->fixtures.size(), 1u);
    EXPECT_EQ (universe->zones.size(), 1u);
    EXPECT_EQ (outputPatches().size(), 2u);
}

TEST_F (SetupTest, FixtureRecordsAreKeptAsTheFileHasThem)
{
    const std::string par = fixtureFile ("Par.dmx", "Red\nD,0,255\nGreen\nV,0,255\n");
    const std::string blackout = fixtureFile ("Black.dmx", "Shutter\nB,20,255,Closed\n");
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml",
                    inUniverse ("<DmxFixtures>"
                                "<DmxFixture name=\"" + par + "\" disp=\"Wide\" from=\"10\" to=\"30\"/>"
                                "<DmxFixture name=\"" + install + "/DmxLibrary/Gone.dmx\" disp=\"Gone\" from=\"40\" to=\"41\"/>"
                                "<DmxFixture name=\"" + blackout + "\" disp=\"Nowhere\"/>"
                                "<DmxFixture name=\"" + blackout + "\" disp=\"Far\" from=\"600\" to=\"900\"/>"
                                "<DmxFixture name=\"" + blackout + "\" disp=\"Late\" from=\"50\" to=\"50\"/>"
                                "</DmxFixtures>"));
    ASSERT_TRUE (universe->readConfig (banks));

    EXPECT_EQ (universe->fixtures,
               (std::vector<DmxFixtureMapping> { { 10, 30, par, "Wide" },
                                                 { 40, 41, install + "/DmxLibrary/Gone.dmx", "Gone" },
                                                 { 0, 0, blackout, "Nowhere" },
                                                 { 600, 900, blackout, "Far" },
                                                 { 50, 50, blackout, "Late" } }));

    // Named from the record's start by what the fixture file gives.
    EXPECT_EQ (ch (10).getCaption(), "Wide");
    EXPECT_EQ (ch (11).getLabel(), "Green");
    EXPECT_TRUE (isDefault (12, 0));
    EXPECT_TRUE (isDefault (40, 0)) << "a missing fixture file leaves its channels alone";
    // The D block gives channel 10 flag 1 and the V block gives channel 11 flag 0; the B block's
    // 20 becomes channel 50's blackout value.
    EXPECT_EQ (dimmerFlag (10), 1);
    EXPECT_EQ (dimmerFlag (11), 0);
    EXPECT_EQ (blackoutValue (50), 20);
    EXPECT_EQ (DmxHandler::GetInstance()->GetHighestSlot(), 512);

    // Written back as read.
    ASSERT_TRUE (universe->writeConfig());
    DmxConfig config;
    std::string reason;
    ASSERT_TRUE (DmxConfigFile::parse (readFile (configPath()), config, reason)) << reason;
    EXPECT_EQ (config.fixtures, universe->fixtures);

    // Removing a record whose range leaves the universe walks only real channels.
    universe->removeFixture (700);
    EXPECT_EQ (universe->fixtures.size(), 4u);
}

TEST_F (SetupTest, StoredFixturePathsAreReadOnlyFromTheFixtureLibrary)
{
    // A fixture file outside the library, named by an absolute path in the show's file,
    // is not read; one of that file name in the library is.
    const std::string outside = home.writeFile ("Elsewhere/Spot.dmx", "Outside\nS,0,255,Read\n");
    // Only.dmx exists nowhere in the library, so channel 5 stays default, as does channel 9 for
    // the path outside the home.
    const std::string shadow = home.writeFile ("Elsewhere/Only.dmx", "Outside\nS,0,255,Read\n");
    fixtureFile ("Spot.dmx", "Inside\nD,0,255\n");
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml",
                    inUniverse ("<DmxFixtures>"
                                "<DmxFixture name=\"" + outside + "\" disp=\"Spot\" from=\"1\" to=\"1\"/>"
                                "<DmxFixture name=\"" + shadow + "\" disp=\"Only\" from=\"5\" to=\"5\"/>"
                                "<DmxFixture name=\"/etc/passwd\" disp=\"System\" from=\"9\" to=\"9\"/>"
                                "</DmxFixtures>"));
    ASSERT_TRUE (universe->readConfig (banks));

    // Channel 1 takes its label from the library's Spot.dmx ("Inside"), not from the file at the
    // stored path ("Outside").
    EXPECT_EQ (ch (1).getLabel(), "Inside");
    EXPECT_TRUE (isDefault (5, 0));
    EXPECT_TRUE (isDefault (9, 0));
    EXPECT_EQ (universe->fixtures.size(), 3u);  // the records stay as the file has them
}

TEST_F (SetupTest, AfterAFileWithoutFixturesEveryChannelIsDimmedWithoutBlackout)
{
    const std::string fixture = fixtureFile ("Black.dmx", "Shutter\nB,20,255,Closed\n");
    // Loading a blackout fixture at channel 5 first gives the read below something to undo.
    ASSERT_TRUE (universe->loadFixture ("A", fixture, 5, true));
    ASSERT_EQ (dimmerFlag (1), 0);
    ASSERT_EQ (blackoutValue (5), 20);

    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml", inUniverse ("<DmxPatches/>"));
    ASSERT_TRUE (universe->readConfig (banks));
    // The file names no fixtures, so every one of the 512 channels is back in its default state.
    for (int n = 1; n <= 512; ++n)
        ASSERT_TRUE (isDefault (n, 1)) << n;
}

TEST_F (SetupTest, FootSwitchSettingsChangeOnlyWhereTheFileNamesThem)
{
    FootswitchSettings before;
    before.holdTime = 400;
    before.holdActionB = 6;
    setFootswitchSettings (before);

    // Only dct is named, so only doubleClickTime changes; the earlier hold settings stay.
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml", inUniverse ("<FswHandler dct=\"300\"/>"));
    ASSERT_TRUE (universe->readConfig (banks));
    FootswitchSettings expected = before;
    expected.doubleClickTime = 300;
    EXPECT_EQ (getFootswitchSettings(), expected);

    // The lower-case element name does not match, so this read changes nothing.
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml", inUniverse ("<fswhandler dct=\"1\"/>"));
    ASSERT_TRUE (universe->readConfig (banks));
    EXPECT_EQ (getFootswitchSettings(), expected);

    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml",
                    inUniverse ("<FswHandler dct=\"1\" cht=\"2\" sca=\"3\" scb=\"4\" dca=\"5\" dcb=\"6\" cnha=\"7\" cnhb=\"8\" ta=\"1\" tb=\"x\"/>"));
    ASSERT_TRUE (universe->readConfig (banks));
    const FootswitchSettings all = getFootswitchSettings();
    EXPECT_EQ (all.doubleClickTime, 1);
    EXPECT_EQ (all.holdTime, 2);
    EXPECT_EQ (all.singleClickActionA, 3);
    EXPECT_EQ (all.singleClickActionB, 4);
    EXPECT_EQ (all.doubleClickActionA, 5);
    EXPECT_EQ (all.doubleClickActionB, 6);
    EXPECT_EQ (all.holdActionA, 7);
    EXPECT_EQ (all.holdActionB, 8);
    EXPECT_EQ (all.invertA, 1);
    // tb="x" is not a number and reads as 0.
    EXPECT_EQ (all.invertB, 0) << "not a number reads as 0";
}

TEST_F (SetupTest, AtMostTheRecordLimitIsReadFromEachList)
{
    std::string patches, zones;
    // Ten records over the limit in each list; reading stops at maxRecordsPerList for patches and
    // for zones alike.
    for (size_t i = 0; i < DmxConfig::maxRecordsPerList + 10; ++i)
    {
        patches += "<DmxPatch startFader=\"1\" endFader=\"-1\" targetCh=\"2\"/>";
        zones += "<DmxZone/>";
    }
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml",
                    inUniverse ("<DmxPatches>" + patches + "</DmxPatches><DmxZones>" + zones + "</DmxZones>"));
    ASSERT_TRUE (universe->readConfig (banks));
    EXPECT_EQ (universe->patches.size(), DmxConfig::maxRecordsPerList);
    EXPECT_EQ (universe->zones.size(), DmxConfig::maxRecordsPerList);
}

TEST_F (SetupTest, WithoutABanksFolderNothingIsWritten)
{
    root.getEnginePresets().setBanksFolder ({});
    std::string reason;
    // Without a banks folder, writing fails with a reason and there is no config path.
    EXPECT_FALSE (universe->writeConfig (&reason));
    EXPECT_FALSE (reason.empty());
    EXPECT_EQ (universe->getConfigPath(), "");

    // Reading from an empty folder name is accepted, yet it still gives no path to write to.
    EXPECT_TRUE (universe->readConfig (""));
    EXPECT_FALSE (universe->writeConfig());

    // The folder read is the folder written, whatever the root says.
    root.getEnginePresets().setBanksFolder ("/nonexistent");
    ASSERT_TRUE (universe->readConfig (banks));
    EXPECT_EQ (universe->getConfigPath(), configPath());
    EXPECT_TRUE (universe->writeConfig());
}

TEST_F (SetupTest, SetUpReadsWhileAnotherThreadAsksForFixtures)
{
    const std::string fixture = fixtureFile ("Pan.dmx", "Pan\nV,0,255\nTilt\nV,0,255\n");
    home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml",
                    inUniverse ("<DmxFixtures><DmxFixture name=\"" + fixture + "\" disp=\"Head\" from=\"1\" to=\"2\"/></DmxFixtures>"));
    // With channel 1 selected, getSelectedPanTilt has the fixture's Pan channel to find while the
    // set-up is being read again.
    ch (1).setSelected (true);

    // The reader thread keeps asking until done is set. Whenever it finds the fixture, the name
    // must be "Head", and at most one pan channel may appear. join comes before the final check,
    // so the thread has stopped by then.
    std::atomic<bool> done { false };
    std::thread reader ([&] {
        while (! done)
        {
            std::string name;
            if (universe->getFixtureName (1, name))
            {
                EXPECT_EQ (name, "Head");
            }
            std::vector<DmxChannelParam*> pans, tilts;
            universe->getSelectedPanTilt (pans, tilts);
            EXPECT_LE (pans.size(), 1u);
        }
    });

    // Twenty reads in a row give the reader thread many chances to ask while the fixture lists are
    // being replaced.
    for (int round = 0; round < 20; ++round)
        ASSERT_TRUE (universe->readConfig (banks));
    done = true;
    reader.join();
    EXPECT_EQ (universe->fixtures.size(), 1u);
}
