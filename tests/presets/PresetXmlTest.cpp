/*
 * Tests the XML preset format and the capture of the engine's current state. writePresetXml takes
 * the name and algorithm name from the given preset, but takes every value, MIDI assignment and
 * module state from the engine root. It writes CR LF lines followed by one zero byte.
 * readPresetXml parses such text into a CmPreset whose XML state is the whole document, and
 * makeCurrentPreset builds a similar preset in memory. The reader takes what it can from odd but
 * well-formed documents, refuses malformed ones, and, when given PresetValueNames, keeps only the
 * named values.
 */
#include "PresetStoreTestSupport.h"

#include "dmx/universe/CrossfadeTime.h"
#include "presets/PresetValueNames.h"
#include "presets/PresetXml.h"

#include <gtest/gtest.h>

using namespace velta;
using velta::test::StoreEngine;

namespace
{
// Returns the first parameter with that name, or nullptr if there is none.
const CmPresetParam* findValue (const CmPreset& preset, const std::string& name)
{
    for (const auto& p : preset.getParamsRef())
        if (p.getName() == name)
            return &p;
    return nullptr;
}

// writePresetXml ends its output with a zero byte. This checks that the byte is there and strips
// it, so the rest compares as plain text.
std::string withoutTrailingZero (std::string bytes)
{
    EXPECT_FALSE (bytes.empty());
    EXPECT_EQ (bytes.back(), '\0');
    bytes.pop_back();
    return bytes;
}
} // namespace

TEST (PresetXmlWriter, WritesTheEnginesStateByteForByte)
{
    StoreEngine e;
    e.param ("Speed").setValue (0.1f);
    e.param ("Level").setValue (127.0f);
    e.param ("Level").setMidiCc (128, 128 + 60);  // any channel, note 60
    e.param ("Level").setMidiNrpn (128, 300);
    e.settings->label->setText ("Front wash", false);
    e.settings->state = "x";

    CmPreset preset ("Intro");
    preset.setAlgoName ("VELTA");
    preset.addParam ("Speed", 0.9f, 1, 7, 12);  // stored values play no part

    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<VeltaPreset product=\"VELTA\" major=\"1\" minor=\"7\" patch=\"4\" name=\"Intro\" algoname=\"VELTA\">\r\n"
        "  <Params>\r\n"
        // nm, v ("%g"), cc (255 = none is -1; a note 128 + 60 is -68), nrpn, ch (signed)
        "    <Param nm=\"Speed\" v=\"0.1\" cc=\"-1\" nrpn=\"-1\" ch=\"-1\"/>\r\n"
        "    <Param nm=\"Level\" v=\"127\" cc=\"-68\" nrpn=\"300\" ch=\"-128\"/>\r\n"
        "    <Param nm=\"Smooth\" v=\"0\" cc=\"-1\" nrpn=\"-1\" ch=\"-1\"/>\r\n"
        // a text parameter with its number only; a meter is written too
        "    <Param nm=\"Label\" v=\"0\" cc=\"-1\" nrpn=\"-1\" ch=\"-1\"/>\r\n"
        "    <Param nm=\"Meter\" v=\"0\" cc=\"-1\" nrpn=\"-1\" ch=\"-1\"/>\r\n"
        "  </Params>\r\n"
        "  <Settings v=\"x\"/>\r\n"  // the modules' states follow
        "</VeltaPreset>\r\n";

    const std::string bytes = writePresetXml (e.root, preset);
    // The output is one byte longer than the expected text because of the trailing zero.
    EXPECT_EQ (bytes.size(), expected.size() + 1);
    EXPECT_EQ (withoutTrailingZero (bytes), expected);
}

TEST (PresetXmlWriter, WritesWhatTheEngineHoldsAtEachSave)
{
    StoreEngine e;
    CmPreset preset ("P");
    preset.setAlgoName ("VELTA");

    e.param ("Speed").setValue (3.0f);
    const auto first = readPresetXml (writePresetXml (e.root, preset));
    // Written with "%g", 0.1234567 keeps six significant digits and reads back as 0.123457. This
    // shows the value is taken from the engine at each write.
    e.param ("Speed").setValue (0.1234567f);
    const auto second = readPresetXml (writePresetXml (e.root, preset));

    ASSERT_TRUE (first && second);
    EXPECT_EQ (findValue (*first, "Speed")->getValue(), 3.0f);
    EXPECT_EQ (findValue (*second, "Speed")->getValue(), 0.123457f);  // six significant digits
}

TEST (PresetXmlReader, ReadsBackNamesValuesAndMidiAssignments)
{
    // The engine is built with parameters A to D.
    StoreEngine e ({ "A", "B", "C", "D" });
    struct Case
    {
        const char* name;
        float value;
        int channel, controller, nrpn;
    };
    // Channel 128 means any channel, and a controller of 128 plus a number is that note, so C's
    // 255 is the highest note. D checks controller 0 and 16383, the largest 14-bit NRPN.
    const Case cases[] = {
        { "A", 0.5f, 255, 255, -1 },      // nothing assigned
        { "B", 100.0f, 3, 7, 2000 },      // channel 3, controller 7, an NRPN
        { "C", 1.25f, 128, 128 + 127, -1 },  // any channel, the highest note
        { "D", 64.0f, 16, 0, 16383 },
    };
    for (const Case& c : cases)
    {
        e.param (c.name).setValue (c.value);
        e.param (c.name).setMidiCc (c.channel, c.controller);
        // Both assignments use the same channel, because each Param element holds a single ch
        // attribute.
        e.param (c.name).setMidiNrpn (c.channel, c.nrpn);
    }

    CmPreset preset ("Ballad");
    preset.setAlgoName ("VELTA");
    const auto read = readPresetXml (writePresetXml (e.root, preset));
    ASSERT_TRUE (read);
    EXPECT_EQ (read->getName(), "Ballad");
    EXPECT_EQ (read->getAlgoName(), "VELTA");
    // Text parameters are written with their number only, so none comes back as text.
    EXPECT_TRUE (read->getStrParams().empty());

    for (const Case& c : cases)
    {
        const CmPresetParam* p = findValue (*read, c.name);
        ASSERT_NE (p, nullptr) << c.name;
        EXPECT_EQ (p->getValue(), c.value) << c.name;
        EXPECT_EQ (p->getMidiChannel(), c.channel) << c.name;
        EXPECT_EQ (p->getMidiController(), c.controller) << c.name;
        EXPECT_EQ (p->getMidiNrpnNumber(), c.nrpn) << c.name;
    }

    // The whole text is the module state the modules read when the preset is applied.
    EXPECT_NE (read->getXmlState().find ("<VeltaPreset product="), std::string::npos);
}

TEST (PresetXmlReader, TakesWhatItCanFromOddDocuments)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool preset;
        const char* name;
        const char* algoName;
        std::vector<std::string> values;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // A case whose preset field is false expects nullptr. A root other than VeltaPreset keeps the
    // name "Current" and ignores its attributes but still reads Params, while a VeltaPreset root
    // without attributes gives empty names. Element names match in any case, but attribute names
    // must match exactly, so ALGONAME is ignored and the Param with NM is dropped. Only the first
    // Params directly under the root is read. Text under 10 bytes gives the empty preset, and a
    // DOCTYPE, truncation or invalid UTF-8 gives nullptr.
    const Case cases[] = {
        { "a Param without cc is skipped; one without nrpn reads -1",
          head + "<VeltaPreset name=\"N\" algoname=\"VELTA\"><Params><Param nm=\"a\" v=\"1\" ch=\"1\"/>"
                 "<Param nm=\"b\" v=\"2\" cc=\"3\" ch=\"1\"/></Params></VeltaPreset>",
          true, "N", "VELTA", { "b" } },
        { "another root keeps the name Current and reads the values",
          "<Other name=\"N\" algoname=\"VELTA\"><Params><Param nm=\"a\" v=\"1\" cc=\"1\" ch=\"1\"/></Params></Other>",
          true, "Current", "", { "a" } },
        { "missing name attributes are empty", "<VeltaPreset><Params/></VeltaPreset>", true, "", "", {} },
        { "element names in any case, attribute names exact",
          "<veltapreset name=\"n\" ALGONAME=\"x\"><PARAMS><param nm=\"a\" v=\"1\" cc=\"1\" ch=\"1\"/>"
          "<Param NM=\"b\" v=\"1\" cc=\"1\" ch=\"1\"/></PARAMS></veltapreset>",
          true, "n", "", { "a" } },
        { "only the first Params counts",
          "<VeltaPreset><Params/><Params><Param nm=\"a\" v=\"1\" cc=\"1\" ch=\"1\"/></Params></VeltaPreset>",
          true, "", "", {} },
        { "a Param with content counts; Params deeper down do not",
          "<VeltaPreset><Params><Param nm=\"a\" v=\"1\" cc=\"1\" ch=\"1\"><x/>text</Param></Params>"
          "<Other><Params><Param nm=\"b\" v=\"1\" cc=\"1\" ch=\"1\"/></Params></Other></VeltaPreset>",
          true, "", "", { "a" } },
        { "under 10 bytes: the empty preset", "<a/>", true, "Current", "", {} },
        { "the text ends at the first zero byte", std::string ("<VeltaPreset name=\"Z\"/>\0garbage", 32), true, "Z", "", {} },
        { "not XML", "1\nSpeed\n0.5\n\x07\nVELTA\n", false, "", "", {} },
        { "truncated", head + "<VeltaPreset name=\"N\"><Params>", false, "", "", {} },
        { "a document type is refused", "<!DOCTYPE x [<!ENTITY e \"e\">]><VeltaPreset name=\"&e;\"/>", false, "", "", {} },
        { "invalid UTF-8 is refused", "<VeltaPreset name=\"\xff\xfe\"/>", false, "", "", {} },
    };

    for (const Case& c : cases)
    {
        const auto preset = readPresetXml (c.text);
        // Nullness is checked first, so cases that expect nullptr stop there.
        ASSERT_EQ (preset != nullptr, c.preset) << c.what;
        if (! preset)
            continue;
        EXPECT_EQ (preset->getName(), c.name) << c.what;
        EXPECT_EQ (preset->getAlgoName(), c.algoName) << c.what;
        std::vector<std::string> names;
        for (const auto& p : preset->getParamsRef())
            names.push_back (p.getName());
        EXPECT_EQ (names, c.values) << c.what;
    }
}

TEST (CurrentPresetCapture, StoresValuesTextsAndModuleStatesButNoMeters)
{
    StoreEngine e;
    e.param ("Speed").setValue (12.0f);
    e.param ("Level").setMidiCc (2, 9);
    e.settings->smooth->setValue (0.75f);  // a ramp is running: the target counts
    e.settings->label->setText ("Stage left", false);
    e.settings->state = "saved";

    const auto preset = makeCurrentPreset (e.root);
    EXPECT_EQ (preset->getName(), "Current Preset");
    EXPECT_EQ (preset->getAlgoName(), "VELTA");
    EXPECT_EQ (preset->getBankName(), "");
    EXPECT_EQ (preset->getBank(), nullptr);
    EXPECT_FALSE (preset->isSelected());

    std::vector<std::string> names;
    for (const auto& p : preset->getParamsRef())
        names.push_back (p.getName());
    // Numeric parameters come in engine order, the meter is left out, and Smooth carries its ramp
    // target of 0.75.
    EXPECT_EQ (names, (std::vector<std::string> { "Speed", "Level", "Smooth" }));
    EXPECT_EQ (findValue (*preset, "Speed")->getValue(), 12.0f);
    EXPECT_EQ (findValue (*preset, "Level")->getMidiChannel(), 2);
    EXPECT_EQ (findValue (*preset, "Level")->getMidiController(), 9);
    EXPECT_EQ (findValue (*preset, "Smooth")->getValue(), 0.75f);

    // Text parameters go into the string list with their text, unlike the XML file, which writes
    // only a number.
    ASSERT_EQ (preset->getStrParams().size(), 1u);
    EXPECT_EQ (preset->getStrParams()[0].getName(), "Label");
    EXPECT_EQ (preset->getStrParams()[0].getText(), "Stage left");

    // The XML state holds only the modules' state elements inside a VeltaPreset element, with no
    // Params.
    EXPECT_EQ (preset->getXmlState(), "<VeltaPreset>\r\n  <Settings v=\"saved\"/>\r\n</VeltaPreset>\r\n");

    // The state reaches the module again when the preset is applied.
    e.root.applyPreset (preset.get());
    // Applying the captured preset hands the saved state back to the settings module. The engine
    // is then told to forget the preset before the preset is destroyed.
    EXPECT_EQ (e.settings->stateRead, "saved");
    e.root.forgetPreset (preset.get());
}

TEST (CurrentPresetCapture, KeepsTheTargetOfAChannelThatIsCrossfading)
{
    StoreEngine e ({}, 4);
    // crossfadeSeconds is a global setting, so it is set back to 0 at the end of the test.
    crossfadeSeconds.set (2.0f);
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        e.universe->getChannelParam (1)->armFade (false);
    }
    e.universe->getChannelParam (1)->setValue (0.8f);  // heading for 0.8 from 0
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        e.universe->getChannelParam (1)->advanceFade (22050, false);  // a quarter of the way
    }
    ASSERT_TRUE (e.universe->getChannelParam (1)->isFadeArmed());
    // A quarter of the way from 0 to 0.8, the stored value is 0.8 × 0.25 = 0.2.
    ASSERT_FLOAT_EQ (e.universe->getChannelParam (1)->getStoredValue(), 0.2f);

    const auto preset = makeCurrentPreset (e.root);
    const std::string channelName = e.universe->getChannelParam (1)->getName();
    // The capture takes the fade's target of 0.8, not the stored 0.2, and the XML writer does the
    // same.
    EXPECT_EQ (findValue (*preset, channelName)->getValue(), 0.8f);

    CmPreset named ("Fade");
    const auto written = readPresetXml (writePresetXml (e.root, named));
    EXPECT_EQ (findValue (*written, channelName)->getValue(), 0.8f);

    // The universe's own state element is in the capture.
    EXPECT_NE (preset->getXmlState().find ("<DmxUniverse"), std::string::npos);
    crossfadeSeconds.set (0.0f);
}

TEST (PresetXmlReader, GivenNamesKeepsOnlyTheirValuesEachOnceWithItsLastValue)
{
    // Values of a parameter the engine lacks, a name given twice, and a Param that is no
    // value (no cc, no ch).
    const std::string text = "<VeltaPreset name=\"P\" algoname=\"VELTA\"><Params>"
                             "<Param nm=\"A\" v=\"1\" cc=\"-1\" ch=\"0\"/>"
                             "<Param nm=\"Gone\" v=\"2\" cc=\"-1\" ch=\"0\"/>"
                             "<Param nm=\"B\" v=\"3\" cc=\"-1\" ch=\"0\"/>"
                             "<Param nm=\"A\" v=\"4\" cc=\"7\" ch=\"2\" nrpn=\"300\"/>"
                             "<Param nm=\"Other\" v=\"5\" cc=\"-1\" ch=\"0\"/>"
                             "<Param nm=\"C\" v=\"6\"/>"
                             "</Params></VeltaPreset>";
    // C is named, but its Param has no cc and no ch, so it counts as no value and is skipped.
    const PresetValueNames names ({ "A", "B", "C" });

    const auto read = readPresetXml (text, &names);
    ASSERT_NE (read, nullptr);
    ASSERT_EQ (read->getParamsRef().size(), 2u);
    const CmPresetParam& a = read->getParamsRef()[0];
    EXPECT_EQ (a.getName(), "A");
    // A keeps its first position but takes every field from its last Param: value 4, controller 7,
    // channel 2 and NRPN 300.
    EXPECT_EQ (a.getValue(), 4.0f);
    EXPECT_EQ (a.getMidiController(), 7);
    EXPECT_EQ (a.getMidiChannel(), 2);
    EXPECT_EQ (a.getMidiNrpnNumber(), 300);
    EXPECT_EQ (read->getParamsRef()[1].getName(), "B");
    EXPECT_EQ (read->getParamsRef()[1].getValue(), 3.0f);
    EXPECT_EQ (read->getName(), "P");

    // Without names every value stays, in file order.
    EXPECT_EQ (readPresetXml (text)->getParamsRef().size(), 5u);
}

TEST (PresetXmlWriter, RepairsNamesThatAreNoValidUtf8SoTheFileReadsBack)
{
    StoreEngine e;
    CmPreset preset ("Lead \xED\xA0\x80 \xF4\x90\x80\x80");
    preset.setAlgoName ("VELTA");
    const auto read = readPresetXml (writePresetXml (e.root, preset));
    ASSERT_NE (read, nullptr);
    // Each byte of the invalid sequences becomes one U+FFFD (EF BF BD): three for the surrogate
    // and four for the other. This keeps the file valid UTF-8, so the reader accepts it.
    EXPECT_EQ (read->getName(), "Lead \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ (read->getAlgoName(), "VELTA");
}
