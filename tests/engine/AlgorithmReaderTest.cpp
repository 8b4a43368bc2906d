/*
 * Tests of CompoundModule::loadAlgorithmText, which reads an algorithm description either as XML
 * under header V|13 or as pipe-separated text under lower version numbers, builds modules,
 * parameters, pins, connections, published placements, factory presets, page data and a
 * description on the root, and writes problems to an error string. The Engine helper owns a root
 * compound, counts the codes it sends and installs test module shapes for ids 3 and 147.
 * expectTestGraph checks what both forms of the same test graph must build, and Differences
 * carries what the formats and versions read differently. The later tests cover header dispatch,
 * malformed input, nesting and size limits, and number parsing under another locale.
 */
#include "AlgorithmTestModules.h"
#include "CommaLocale.h"

#include "engine/presets/CmPreset.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/EngineHooks.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/graph/Terminator.h"
#include "engine/files/TextNumbers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velta;
using velta::test::AlgorithmTestShape;

namespace
{

    // Collects every notification code the root sends, so a test can count one code or check that
    // none came.
    struct CodeCounter : Observer
    {
        void update (Observable*, int code) override { codes.push_back (code); }
        int count (int code) const { return (int) std::count (codes.begin(), codes.end(), code); }
        std::vector<int> codes;
    };

    class Engine
    {
    public:
        // The root is a compound of type 20002, the id the descriptions use for a nested compound,
        // and each call of load reads into this same root.
        Engine() : root (std::make_unique<CompoundModule> (20002, "Engine", 44100, nullptr, nullptr, true))
        {
            root->addObserver (&codes);
        }
        // codes is declared after root and so destroyed before it; the observer is removed here so
        // the root keeps no pointer to it.
        ~Engine() { root->removeObserver (&codes); }

        // The second argument is the GUI preferences text that the load stores and getGuiPrefsText
        // returns; diagnostics are written to error.
        bool load (const std::string& text) { return root->loadAlgorithmText (text, "<PLX4PREFS/>", error); }

        // at throws on a missing index, so a module or parameter that was not built fails the test
        // instead of reading past the vector.
        ADspModule* module (size_t i) const { return root->getModules().at (i); }
        ADspParam* param (size_t m, size_t p) const { return module (m)->getParams().at (p); }

        // Id 3 plays a worker module with three parameters, a text parameter and pins of
        // every kind (two mono outputs, for duplicate names); id 147 a side-chain module.
        velta::test::ScopedAlgorithmTestModules modules { { { 3, AlgorithmTestShape { 3, true, 1, 1, 2, 1 } },
                                                            { 147, AlgorithmTestShape { 1, false, 0, 0, 0, 0 } } } };
        // Declared after modules, root is built once the test shapes are installed and destroyed
        // before they are removed.
        std::unique_ptr<CompoundModule> root;
        CodeCounter codes;
        std::string error;
    };

    // Collects the names in list order, so whole lists can be compared at once.
    std::vector<std::string> namesOf (const std::vector<ADspParam*>& params)
    {
        std::vector<std::string> names;
        for (auto* p : params)
            names.push_back (p->getName());
        return names;
    }

    // The graph every form of the test description builds.
    const char* const xmlDescription = R"(V|13
<PLX4>
  <ALGO name="Other" desc="not this one"/>
  <ALGO name="Engine" desc="Test &quot;engine&quot;">
    <MODULE id="0" x="5" y="6" name="Audio In"><OS name="St Out" visible="0"/></MODULE>
    <MODULE id="3" x="10" y="20" name="Worker">
      <PARAM val="2.5" min="-10" max="10" smooth="0" sfactor="1" curve="2" chaos="1" visible="1" name="Gain" cc="7" ch="2" nrpn="-1"/>
      <PARAM val="50" min="0" max="0" smooth="0" sfactor="1" curve="0" chaos="0" visible="0" name="Hidden" cc="-1" ch="-51" nrpn="300"/>
      <PARAM val="0" min="0" max="1" visible="1"/>
      <PARAM strval="hello" min="0" max="0" visible="1" name="Text"/>
      <IM name="Mod In" visible="1"/>
      <IS name="In" visible="0"/>
      <OM name="Out" visible="0"/>
      <OM name="Out" visible="0"/>
      <OS name="Out" visible="0"/>
      <OS name="extra ignored" visible="1"/>
    </MODULE>
    <MODULE id="161" x="0" y="0" name="FFT"><PARAM val="1" name="Skipped"/></MODULE>
    <MODULE id="3" name="Second">
      <PARAM val="1" min="-100" max="100" visible="1" name="Gain"/>
      <PARAM val="0" min="-100" max="100" visible="0" name="Depth"/>
      <IS name="In"/>
      <OS name="Out"/>
    </MODULE>
    <MODULE id="20002" x="1" y="2" name="Nested" cmname="Inner"/>
    <MODULE id="1" name="Audio Out"><IS name="St In"/></MODULE>
    <MONOX src="1" srcname="Out" dest="2" destname="Depth"/>
    <MONOX src="1" srcname="Nope" dest="2" destname="Depth"/>
    <MONOX src="1" srcname="Out" dest="2" destname="Nope"/>
    <MONOX src="9" srcname="Out" dest="2" destname="Depth"/>
    <STEREOX src="0" srcname="St Out" dest="1" destname="In"/>
    <STEREOX src="1" srcname="Out" dest="2" destname="In"/>
    <STEREOX src="2" srcname="Out" dest="3" destname="St In"/>
    <STEREOX src="3" srcname="St Out" dest="4" destname="St In"/>
    <PUB-PARAM name="Gain" x="100" y="200" gfile="knob.png" showname="1" showval="0" ctltype="3"/>
    <PUB-PARAM name="Missing" x="1" y="1"/>
    <FACT-PRESET name="Loud">
      <FP-PARAM name="Gain" val="7" cc="65" ch="1" nrpn="-1"/>
      <FP-PARAM name="Nope" val="1" cc="65" ch="1" nrpn="-1"/>
    </FACT-PRESET>
    <FACT-PRESET name="Soft"/>
    <BG w="1" h="1" mainpage="old.png"/>
    <BG w="765" h="596" mainpage="VELTA\bg.jpg" presetpage="VELTA\bg2.jpg"/>
    <PARAMVIS name="Gain" onp1="0" onp2="1"/>
    <TEXTVIEW visible="1" x="357" y="22" onp1="1" onp2="1" gfile="remote.png">
      <TVPARAM name="Text" intextview="1"/>
      <TVPARAM name="Text" intextview="1"/>
      <TVPARAM name="Gain" intextview="0"/>
    </TEXTVIEW>
  </ALGO>
  <ALGO name="Inner" desc="inner">
    <MODULE id="0" name="Input"><IS name="St In"/><OS name="St Out"/></MODULE>
    <MODULE id="3" name="Band"><PARAM val="-3" min="-12" max="0" visible="1" name="Ceiling" cc="-1" ch="0" nrpn="5"/><IS name="In"/><OS name="Out"/></MODULE>
    <MODULE id="1" name="Output"><IS name="St In"/><OS name="St Out"/></MODULE>
    <STEREOX src="0" srcname="St Out" dest="1" destname="In"/>
    <STEREOX src="1" srcname="Out" dest="2" destname="St In"/>
    <PUB-PARAM name="Ceiling" x="5" y="6"/>
    <FACT-PRESET name="Inner preset"><FP-PARAM name="Ceiling" val="-6" cc="65" ch="0" nrpn="-1"/></FACT-PRESET>
  </ALGO>
</PLX4>
)";

    // The same graph as version 9 to 12 pipe text (header added by the tests). The
    // nested algorithm is read by the version 8 rules: 13-field parameter lines set the
    // controller on channel 255 and no NRPN.
    const char* const textDescription = R"(N|Other
0
0
0
N|Engine
5
0|5|6|Audio In
0
IM|0
IS|0
OM|0
OS|1
0|St Out
3|10|20|Worker
4
2.5|-10|10|0|1|Gain|0|1|2|1|7|2|-1
50|0|0|0|0|Hidden|0|1|0|0|255|205|300
0|0|1|0|1||0|1|0|0|255|0|-1
0|0|0|0|1|Text
IM|1
1|Mod In
IS|1
0|In
OM|2
0|Out
0|Out
OS|2
0|Out
1|extra ignored
3|0|0|Second
2
1|-100|100|0|1|Gain
0|-100|100|0|0|Depth
IM|0
IS|1
0|In
OM|0
OS|1
0|Out
20002|1|2|Nested
Inner
0
IM|0
IS|0
OM|0
OS|0
1|0|0|Audio Out
0
IM|0
IS|1
0|St In
OM|0
OS|0
4
1|Out|2|Depth
1|Nope|2|Depth
1|Out|2|Nope
9|Out|2|Depth
4
0|St Out|1|In
1|Out|2|In
2|Out|3|St In
3|St Out|4|St In
2
100|200|Gain|knob.png|1|0|3
1|1|Missing
FP|2
Loud|2
Gain|7|A|1|-1
Nope|1|A|1|-1
Soft|0
765|596|VELTA\bg.jpg
VELTA\bg2.jpg
1
Gain|0|1
TV|3|1|357|22|1|1|remote.png
Text|1
Text|1
Gain|0
[D]
Test "engine"
[EOD]
N|Inner
3
0|0|0|Input
0
IM|0
IS|1
0|St In
OM|0
OS|1
0|St Out
3|0|0|Band
1
-3|-12|0|0|1|Ceiling|0|1|0|0|255|0|5
IM|0
IS|1
0|In
OM|0
OS|1
0|Out
1|0|0|Output
0
IM|0
IS|1
0|St In
OM|0
OS|1
0|St Out
0
2
0|St Out|1|In
1|Out|2|St In
1
5|6|Ceiling
FP|1
Inner preset|1
Ceiling|-6|A|0|-1
272|357
[D]
inner
[EOD]
)";

    // What the formats and versions build differently from the same graph; both flags stay true
    // for XML and for the version 9 to 12 text.
    struct Differences
    {
        std::string emptyNamedParam;  // the name of Worker's third parameter
        std::string text;             // Worker's text
        bool fullMidi = true;         // channels and NRPNs are read (not version 8)
        bool pages = true;            // preset page, page flags and text view are read
    };

    // Everything the XML and the pipe-text forms build alike.
    void expectTestGraph (Engine& e, const Differences& d)
    {
        auto& root = *e.root;
        ASSERT_EQ (root.getModules().size(), 5u) << "id 161 takes no position";
        EXPECT_EQ (e.module (0)->getName(), "Audio In");
        EXPECT_EQ (e.module (0)->getEditorX(), 5);
        EXPECT_EQ (e.module (1)->getName(), "Worker");
        EXPECT_EQ (e.module (1)->getEditorY(), 20);
        EXPECT_EQ (e.module (2)->getName(), "Second");
        EXPECT_EQ (e.module (3)->getName(), "Nested");
        EXPECT_EQ (e.module (4)->getName(), "Audio Out");

        // Parameters of the worker.
        auto* gain = e.param (1, 0);
        // Gain is Worker's first parameter; its range, curve, chaos flag and controller come
        // straight from its attributes or fields.
        EXPECT_EQ (gain->getName(), "Gain");
        EXPECT_EQ (gain->getValue(), 2.5f);
        EXPECT_EQ (gain->getMin(), -10.0f);
        EXPECT_EQ (gain->getMax(), 10.0f);
        EXPECT_EQ (gain->getCurve(), 2);
        EXPECT_TRUE (gain->isChaos());
        EXPECT_EQ (gain->getMidiController(), 7);
        EXPECT_EQ (gain->getMidiChannel(), d.fullMidi ? 2 : 255);
        EXPECT_EQ (gain->getMidiNrpnNumber(), -1);

        auto* hidden = e.param (1, 1);
        EXPECT_EQ (hidden->getName(), "Hidden");
        EXPECT_EQ (hidden->getMin(), 0.0f);
        // A min and max of 0 open to 0..1, and the stored 50 is clamped to 1.
        EXPECT_EQ (hidden->getMax(), 1.0f) << "an empty range opens to one";
        EXPECT_EQ (hidden->getValue(), 1.0f);
        EXPECT_EQ (hidden->getMidiController(), 255) << "cc -1";
        // In XML the channel -51 becomes 205, which is -51 + 256, the value the pipe text writes
        // directly; version 8 reads neither the channel nor the NRPN.
        EXPECT_EQ (hidden->getMidiChannel(), d.fullMidi ? 205 : 255) << "ch -51";
        EXPECT_EQ (hidden->getMidiNrpnNumber(), d.fullMidi ? 300 : -1);

        // The third parameter has an empty name: XML keeps it, while in pipe text an empty name
        // ends the line and the parameter keeps its name P2.
        EXPECT_EQ (e.param (1, 2)->getName(), d.emptyNamedParam);
        auto* text = dynamic_cast<StringParam*> (e.param (1, 3));
        ASSERT_NE (text, nullptr);
        // The pipe text gives no text value, so there the parameter keeps the text it was made
        // with.
        EXPECT_EQ (text->getText(), d.text);

        // Published parameters: module order, then parameter order.
        EXPECT_EQ (namesOf (root.getParams()), (std::vector<std::string> { "Gain", d.emptyNamedParam, "Text", "Gain" }));
        // Published parameters are the visible ones in module order: Gain, the unnamed one and
        // Text from Worker, then Second's Gain; Hidden and Depth have visible 0, yet Hidden still
        // has a tweak entry, which reads invisible.
        EXPECT_FALSE (root.getTweaks (hidden)->isVisible());

        // Pins: names, published pin, duplicate names, extra entries ignored.
        auto* worker = e.module (1);
        EXPECT_EQ (worker->getMonoInputs()[0]->getName(), "Mod In");
        // Mod In has visible 1, which publishes it and adds it to the root's mono inputs; the
        // stereo Out has visible 0 and stays unpublished.
        EXPECT_TRUE (root.isPinPublished (worker->getMonoInputs()[0]));
        EXPECT_NE (std::find (root.getMonoInputs().begin(), root.getMonoInputs().end(), worker->getMonoInputs()[0]), root.getMonoInputs().end());
        EXPECT_EQ (worker->getStereoOutputs()[0]->getName(), "Out");
        EXPECT_FALSE (root.isPinPublished (worker->getStereoOutputs()[0]));

        // Connections: the later of two outputs named "Out" modulates Second's "Depth".
        auto* depth = e.param (2, 1);
        // The MONOX line from module 1's Out reaches the second of the two mono outputs named Out;
        // each Nope line leaves a diagnostic and the load goes on.
        EXPECT_TRUE (depth->isModulated());
        EXPECT_TRUE (worker->getMonoOutputs()[0]->getParams().empty());
        ASSERT_EQ (worker->getMonoOutputs()[1]->getParams().size(), 1u);
        EXPECT_EQ (worker->getMonoOutputs()[1]->getParams()[0], depth);
        EXPECT_NE (e.error.find ("Could not find mono output pin [Nope]"), std::string::npos) << e.error;
        EXPECT_NE (e.error.find ("Could not find mono input pin [Nope]"), std::string::npos) << e.error;

        // Stereo connections set the input's source, and their indices count built modules only,
        // so 2 is Second and 3 is Nested.
        EXPECT_EQ (worker->getStereoInputs()[0]->getSource(), e.module (0)->getStereoOutputs()[0]);
        EXPECT_EQ (e.module (2)->getStereoInputs()[0]->getSource(), worker->getStereoOutputs()[0]);

        // The nested compound: its ports are its terminators' pins, its parameters the
        // ones its own algorithm publishes; none of them reaches the root.
        auto* nested = dynamic_cast<CompoundModule*> (e.module (3));
        // The nested compound is built from the Inner algorithm: its three modules, its own
        // published Ceiling placed at x 5, and its factory preset.
        ASSERT_NE (nested, nullptr);
        ASSERT_EQ (nested->getModules().size(), 3u);
        EXPECT_EQ (nested->getModules()[1]->getName(), "Band");
        EXPECT_EQ (namesOf (nested->getParams()), (std::vector<std::string> { "Ceiling" }));
        EXPECT_EQ (nested->getParams()[0]->getValue(), -3.0f);
        EXPECT_EQ (nested->getParamX (nested->getParams()[0]), 5);
        ASSERT_EQ (nested->getStereoInputs().size(), 1u);
        // The nested input port is the pin of its Input terminator, and Second's output feeds it.
        EXPECT_EQ (nested->getStereoInputs()[0]->getOwner(), nested->getModules()[0]);
        EXPECT_EQ (nested->getStereoInputs()[0]->getSource(), e.module (2)->getStereoOutputs()[0]);
        ASSERT_EQ (nested->getStereoOutputs().size(), 1u);
        EXPECT_EQ (e.module (4)->getStereoInputs()[0]->getSource(), nested->getStereoOutputs()[0]);
        // The nested parameter has a tweak entry at the root level but is not visible there.
        EXPECT_FALSE (root.getTweaks (nested->getParams()[0])->isVisible());
        ASSERT_EQ (nested->getEnginePresets().getNumPresets(), 1);
        EXPECT_EQ (nested->getEnginePresets().getPresetAt (0)->getName(), "Inner preset");
        EXPECT_EQ (nested->getEnginePresets().getPresetAt (0)->getParamsRef()[0].getValue(), -6.0f);

        // Root ports: the stereo input and output terminators.
        ASSERT_EQ (root.getStereoInputs().size(), 1u);
        // Only Audio In and Audio Out supply root ports; Nested's ports belong to the nested
        // compound.
        EXPECT_EQ (root.getStereoInputs()[0]->getOwner(), e.module (0));
        ASSERT_EQ (root.getStereoOutputs().size(), 1u);
        EXPECT_EQ (root.getStereoOutputs()[0]->getOwner(), e.module (4));

        // Placements of both parameters named "Gain".
        for (auto* p : { gain, e.param (2, 0) })
        {
            // PUB-PARAM matches by name, so both parameters named Gain take the same placement,
            // and Missing matches nothing; PARAMVIS gives the page flags false, true, and without
            // page sections they default to true, false.
            EXPECT_EQ (root.getParamX (p), 100);
            EXPECT_EQ (root.getParamY (p), 200);
            EXPECT_EQ (root.getGraphicFile (p), "knob.png");
            EXPECT_TRUE (root.getShowName (p));
            EXPECT_FALSE (root.getShowValue (p));
            EXPECT_EQ (root.getControlType (p), 3);
            EXPECT_EQ (root.getPageFlags (p), (std::vector<bool> { ! d.pages, d.pages }));
        }

        // Factory presets: captures of the published values, then the listed changes.
        const auto& presets = root.getEnginePresets();
        // Each factory preset starts as a capture of the published numeric values (Gain 2.5, the
        // unnamed 0, Gain 1) and then applies its value lines by name; Nope matches nothing, and
        // Soft, which has no lines, keeps the capture.
        ASSERT_EQ (presets.getNumPresets(), 2);
        auto* loud = presets.getPresetAt (0);
        EXPECT_EQ (loud->getName(), "Loud");
        EXPECT_EQ (loud->getAlgoName(), "Engine");
        EXPECT_EQ (loud->getBank(), nullptr);
        const auto& values = loud->getParamsRef();
        ASSERT_EQ (values.size(), 3u) << "the text parameter is stored as a text";
        EXPECT_EQ (values[0].getValue(), 7.0f);
        EXPECT_EQ (values[0].getMidiController(), 65);
        EXPECT_EQ (values[0].getMidiChannel(), d.fullMidi ? 1 : 255);
        EXPECT_EQ (values[0].getMidiNrpnNumber(), -1);
        EXPECT_EQ (values[2].getName(), "Gain");
        EXPECT_EQ (values[2].getValue(), 1.0f) << "only the first value of a name changes";
        ASSERT_EQ (loud->getStrParams().size(), 1u);
        EXPECT_EQ (loud->getStrParams()[0].getText(), d.text);
        EXPECT_EQ (presets.getPresetAt (1)->getName(), "Soft");
        EXPECT_EQ (presets.getPresetAt (1)->getParamsRef()[0].getValue(), 2.5f);

        // Background, text view, description.
        EXPECT_EQ (root.getBackgroundWidth(), 765);
        // Of the two BG entries the later one sets the size and the main page image.
        EXPECT_EQ (root.getBackgroundHeight(), 596);
        EXPECT_EQ (root.getMainPageImage(), "VELTA\\bg.jpg");
        auto& view = root.getTextViewTweak();
        if (d.pages)
        {
            EXPECT_EQ (root.getPresetPageImage(), "VELTA\\bg2.jpg");
            // At least one presetPageImageChanged code is sent when the preset page image is set.
            EXPECT_GE (e.codes.count (Notification::presetPageImageChanged), 1);
            EXPECT_TRUE (view.isVisible());
            EXPECT_EQ (view.getX(), 357);
            EXPECT_EQ (view.getY(), 22);
            EXPECT_EQ (view.getPageFlags(), (std::vector<bool> { true, true }));
            EXPECT_EQ (view.getGraphicFile(), "remote.png");
            // Both Text entries are kept, and Gain, which has intextview 0, is left out.
            EXPECT_EQ (view.getParams(), (std::vector<ADspParam*> { text, text }));
        }
        else
        {
            // Without page sections the preset page keeps the standard background and the text
            // view lists nothing.
            EXPECT_EQ (root.getPresetPageImage(), CompoundModule::standardBackground);
            EXPECT_TRUE (view.getParams().empty());
        }

        EXPECT_EQ (root.getDescription(), "Test \"engine\"");
        // Exactly one algorithmLoaded code is sent per load.
        EXPECT_EQ (e.codes.count (Notification::algorithmLoaded), 1);
        EXPECT_EQ (getGuiPrefsText(), "<PLX4PREFS/>");
    }
} // namespace

TEST (XmlAlgorithm, BuildsModulesParametersPinsConnectionsAndPanelData)
{
    Engine e;
    ASSERT_TRUE (e.load (xmlDescription)) << e.error;
    // The version is taken from the header.
    EXPECT_EQ (e.root->getAlgorithmVersion(), 13);
    // An empty third name and the text hello; both version flags stay true.
    expectTestGraph (e, { "", "hello" });

    auto* nested = dynamic_cast<CompoundModule*> (e.module (3));
    ASSERT_NE (nested, nullptr);
    // The XML nested algorithm keeps its NRPN 5, which the version 8 rules of the pipe form drop.
    EXPECT_EQ (nested->getParams()[0]->getMidiNrpnNumber(), 5);
    EXPECT_EQ (nested->getDescription(), "inner");
}

TEST (TextAlgorithm, Version12BuildsTheSameGraph)
{
    // A CRLF line end, words after the number and version 0 all reach the same reader as version
    // 12.
    for (const char* header : { "V|12\n", "V|11\r\n", "V|9 and words\n", "V|0\n" })
    {
        Engine e;
        ASSERT_TRUE (e.load (std::string (header) + textDescription)) << header << e.error;
        expectTestGraph (e, { "P2", "initial" });

        // The nested algorithm follows the version 8 rules.
        auto* nested = dynamic_cast<CompoundModule*> (e.module (3));
        ASSERT_NE (nested, nullptr);
        auto* ceiling = nested->getParams()[0];
        EXPECT_EQ (ceiling->getMidiChannel(), 255);
        EXPECT_EQ (ceiling->getMidiNrpnNumber(), -1);
        const auto& innerValue = nested->getEnginePresets().getPresetAt (0)->getParamsRef()[0];
        EXPECT_EQ (innerValue.getMidiController(), 65);
        EXPECT_EQ (innerValue.getMidiChannel(), 255);
        EXPECT_EQ (nested->getDescription(), "inner");
    }
}

TEST (TextAlgorithm, Version8BuildsTheSameGraphWithItsFieldCounts)
{
    // Version 8 reads 11 fields of a parameter line (the controller on channel 255), only
    // as many pin lines as the module has, three fields of a preset value line, and no
    // preset page, page visibility or text view.
    std::string text = std::string ("V|8\n") + textDescription;
    // Each edit asserts that its piece is present, so a changed description cannot let an edit
    // pass without effect.
    const auto replace = [&text] (const std::string& from, const std::string& to) {
        const auto at = text.find (from);
        ASSERT_NE (at, std::string::npos) << from;
        text.replace (at, from.size(), to);
    };
    // Version 8 reads only as many pin lines as the module has, so the extra output line would be
    // taken for the next field.
    replace ("OS|2\n0|Out\n1|extra ignored\n", "OS|1\n0|Out\n");
    // Version 8 has no preset page image, page visibility or text view, so those lines are
    // removed.
    replace ("VELTA\\bg2.jpg\n1\nGain|0|1\nTV|3|1|357|22|1|1|remote.png\nText|1\nText|1\nGain|0\n", "");

    Engine e;
    ASSERT_TRUE (e.load (text)) << e.error;
    // Third name P2 and the made-with text, with neither channels nor page data read.
    expectTestGraph (e, { "P2", "initial", false, false });
    EXPECT_EQ (e.root->getAlgorithmVersion(), 8);
}

TEST (XmlAlgorithm, SecondLoadReplacesModulesAndFactoryPresets)
{
    Engine e;
    ASSERT_TRUE (e.load (xmlDescription));
    // A current and a pending preset are set so the second load can be seen to clear both.
    e.root->getEnginePresets().setCurrentPreset (e.root->getEnginePresets().getPresetAt (0));
    e.root->getPendingPresets().push (e.root->getEnginePresets().getPresetAt (1));

    ASSERT_TRUE (e.load (xmlDescription));
    EXPECT_EQ (e.root->getModules().size(), 5u);
    EXPECT_EQ (e.root->getEnginePresets().getNumPresets(), 2);
    EXPECT_EQ (e.root->getEnginePresets().getCurrentPreset(), nullptr);
    EXPECT_TRUE (e.root->getPendingPresets().isEmpty());
    EXPECT_EQ (e.root->getTextViewTweak().getParams().size(), 2u) << "entries of removed parameters are gone";
    // Each load sends algorithmLoaded once, two in all.
    EXPECT_EQ (e.codes.count (Notification::algorithmLoaded), 2);
}

TEST (XmlAlgorithm, KeepsFirstSidechainModule)
{
    // The hook marks id 147 as a side-chain module; it is cleared before any assertion can return
    // early and leave it set.
    EngineHooks::setIsSidechainModule ([] (const ADspModule& m) { return m.getTypeId() == 147; });
    Engine e;
    // The outer element is not named PLX4 here, and the load still succeeds.
    const bool ok = e.load (R"(V|13
<Anything><ALGO name="Engine">
  <MODULE id="3" name="A"/><MODULE id="147" name="SC 1"/><MODULE id="147" name="SC 2"/>
</ALGO></Anything>)");
    EngineHooks::setIsSidechainModule (nullptr);
    ASSERT_TRUE (ok);
    ASSERT_NE (e.root->getSidechainModule(), nullptr);
    // Of two side-chain modules the first one is kept.
    EXPECT_EQ (e.root->getSidechainModule()->getName(), "SC 1");
}

TEST (XmlAlgorithm, MissingAttributesReadAsZeroAndEmpty)
{
    Engine e;
    ASSERT_TRUE (e.load (R"(V|13
<PLX4><ALGO name="Engine">
  <MODULE id="3" name="A"><PARAM name="Only" val="5"/></MODULE>
  <BG h="9"/>
</ALGO></PLX4>)"));
    auto* p = e.param (0, 0);
    EXPECT_EQ (p->getMin(), 0.0f);
    EXPECT_EQ (p->getMax(), 1.0f);
    EXPECT_EQ (p->getValue(), 1.0f) << "clamped into the range min and max leave";
    // Missing MIDI attributes read 0, not the 255 and -1 that the pipe text uses for none.
    EXPECT_EQ (p->getMidiController(), 0);
    EXPECT_EQ (p->getMidiChannel(), 0);
    EXPECT_EQ (p->getMidiNrpnNumber(), 0);
    EXPECT_EQ (e.param (0, 1)->getName(), "P1") << "a parameter without PARAM keeps its state";
    // A missing width reads 0, and a missing main page keeps the standard background.
    EXPECT_EQ (e.root->getBackgroundWidth(), 0);
    EXPECT_EQ (e.root->getBackgroundHeight(), 9);
    EXPECT_EQ (e.root->getMainPageImage(), CompoundModule::standardBackground);
    EXPECT_EQ (e.root->getDescription(), "");
}

TEST (AlgorithmHeader, DispatchesEveryVersionToItsReader)
{
    // One module whose parameter line tells the readers apart: versions 9 to 12 set the
    // NRPN, version 8 the controller on channel 255, versions 4 to 7 the curve but no
    // MIDI, version 3 neither.
    // The factory preset's value line tells them apart the same way.
    const std::string body = "N|Engine\n1\n3|0|0|A\n1\n1|0|10|0|1|Gain|0|1|2|0|7|2|300\nIM|0\nIS|0\nOM|0\nOS|0\n0\n0\n"
                             "0\nFP|1\nP|1\nGain|3|A|1|9\n";
    // The body's one parameter line has 13 fields and its preset value line five, so each reader's
    // field count shows in the results.
    struct Case { std::string header; int cc; int ch; int nrpn; int curve; int presetCc; int presetCh; int presetNrpn; };
    // Versions 0 to 2 and 9 to 12 read every field; version 8 reads the controller on channel 255;
    // versions 4 to 7 the curve only; version 3 neither; the preset line splits the same way.
    const Case cases[] = {
        { "V|12", 7, 2, 300, 2, 65, 1, 9 }, { "V|10", 7, 2, 300, 2, 65, 1, 9 }, { "V|9", 7, 2, 300, 2, 65, 1, 9 },
        { "V|2", 7, 2, 300, 2, 65, 1, 9 }, { "V|0", 7, 2, 300, 2, 65, 1, 9 },
        { "V|8", 7, 255, -1, 2, 65, 255, -1 },
        { "V|7", 255, 255, -1, 2, 255, 255, -1 }, { "V|4", 255, 255, -1, 2, 255, 255, -1 },
        { "V|3", 255, 255, -1, 0, 255, 255, -1 },
    };

    for (const auto& c : cases)
    {
        Engine e;
        ASSERT_TRUE (e.load (c.header + "\n" + body)) << c.header << e.error;
        auto* p = e.param (0, 0);
        EXPECT_EQ (p->getName(), "Gain") << c.header;
        EXPECT_EQ (p->getValue(), 1.0f) << c.header;
        EXPECT_EQ (p->getMidiController(), c.cc) << c.header;
        EXPECT_EQ (p->getMidiChannel(), c.ch) << c.header;
        EXPECT_EQ (p->getMidiNrpnNumber(), c.nrpn) << c.header;
        EXPECT_EQ (p->getCurve(), c.curve) << c.header;
        // The stored version is the header's number, whichever reader ran.
        EXPECT_EQ (e.root->getAlgorithmVersion(), parseInt (c.header.substr (2))) << c.header;

        ASSERT_EQ (e.root->getEnginePresets().getNumPresets(), 1) << c.header;
        const auto& v = e.root->getEnginePresets().getPresetAt (0)->getParamsRef().at (0);
        EXPECT_EQ (v.getValue(), 3.0f) << c.header;
        EXPECT_EQ (v.getMidiController(), c.presetCc) << c.header;
        EXPECT_EQ (v.getMidiChannel(), c.presetCh) << c.header;
        EXPECT_EQ (v.getMidiNrpnNumber(), c.presetNrpn) << c.header;
    }
}

TEST (AlgorithmHeader, RefusesMalformedHeadersBeforeAnyReader)
{
    // Each of these fails: empty, no number, a lower-case v, a leading blank, no separator,
    // another letter, two letters, no letter, and a non-digit after the separator.
    const std::string headers[] = { "", "V|", "v|13", " V|13", "V13", "X|13", "VV|13", "|13", "V|x13" };
    for (const auto& h : headers)
    {
        Engine e;
        // A version set beforehand survives, showing the header is refused before any reader runs.
        e.root->setAlgorithmVersion (7);
        EXPECT_FALSE (e.load (h + "\n<PLX4/>")) << h;
        EXPECT_EQ (e.root->getAlgorithmVersion(), 7) << h;
        EXPECT_TRUE (e.codes.codes.empty()) << h << ": no notification";
        EXPECT_EQ (getGuiPrefsText(), "<PLX4PREFS/>") << "replaced before the header is read";
    }

    // These headers parse but no reader takes them: the version is stored, yet no module is built
    // and no code is sent.
    for (const std::string h : { "V|14", "V|-1" })
    {
        Engine e;
        EXPECT_FALSE (e.load (h + "\n<PLX4/>")) << h;
        EXPECT_EQ (e.root->getAlgorithmVersion(), parseInt (h.substr (2)));
        EXPECT_TRUE (e.root->getModules().empty());
        EXPECT_TRUE (e.codes.codes.empty());
    }
}

TEST (AlgorithmHeader, ReadsOnlyTheFirst999CharactersOfTheFirstLine)
{
    Engine e;
    // V and 998 blanks fill the 999 characters read, so the separator and number are cut off.
    EXPECT_FALSE (e.load ("V" + std::string (998, ' ') + "|13\n<PLX4/>"));
    Engine f;
    // V|, 996 ones and a 3 make exactly 999 characters, all of which are read.
    EXPECT_FALSE (f.load ("V|" + std::string (996, '1') + "3\n")) << "the version saturates and no reader takes it";
}

TEST (AlgorithmLoad, ReaderFailureKeepsModulesAndStillNotifies)
{
    Engine e;
    EXPECT_FALSE (e.load (R"(V|13
<PLX4><ALGO name="Engine">
  <MODULE id="3" name="First"/>
  <MODULE id="20002" name="Nested" cmname="Nowhere"/>
  <MODULE id="3" name="Never"/>
  <BG w="1" h="1"/>
</ALGO></PLX4>)"));
    // The failing nested module stops the reader: First stays built and Never is not created.
    ASSERT_EQ (e.root->getModules().size(), 1u);
    EXPECT_EQ (e.module (0)->getName(), "First");
    // 500 is the width the root had before the load.
    EXPECT_EQ (e.root->getBackgroundWidth(), 500) << "nothing after the failed module runs";
    // Even a failed reader sends algorithmLoaded once.
    EXPECT_EQ (e.codes.count (Notification::algorithmLoaded), 1);
    EXPECT_NE (e.error.find ("Could not find module [Nowhere] in file"), std::string::npos) << e.error;
}

TEST (AlgorithmLoad, MalformedDescriptionsFailCleanly)
{
    const std::string textHead = "V|12\nN|Engine\n";
    const std::string pins = "IM|0\nIS|1\n0|In\nOM|0\nOS|1\n0|Out\n";
    // Two modules, A and B, each with no parameters, one stereo input In and one stereo output
    // Out.
    const std::string twoModules = "2\n3|0|0|A\n0\n" + pins + "3|0|0|B\n0\n" + pins;
    struct Case { std::string name; std::string text; std::string diagnostic; };
    // Each case ends or breaks the input at a different point; the huge count fails at the missing
    // second module line, and the loop cases would connect an output back into its own chain.
    const Case cases[] = {
        { "no XML", "V|13\nnothing", "holds no XML" },
        { "truncated XML", "V|13\n<PLX4><ALGO name=\"Engine\"><MODULE id=\"3\"", "not well-formed XML: <MODULE> is not closed (line 2)" },
        { "no such algorithm", "V|13\n<PLX4><ALGO name=\"engine\"/></PLX4>", "Could not find module [Engine] in file" },
        { "unknown XML id", "V|13\n<PLX4><ALGO name=\"Engine\"><MODULE id=\"29\"/></ALGO></PLX4>", "Could not create module of type 29" },
        { "XML loop", "V|13\n<PLX4><ALGO name=\"Engine\"><MODULE id=\"3\"><OS name=\"Out\"/></MODULE><MODULE id=\"3\"><IS name=\"In\"/><OS name=\"Out\"/></MODULE>"
                      "<STEREOX src=\"0\" srcname=\"Out\" dest=\"1\" destname=\"In\"/><STEREOX src=\"1\" srcname=\"Out\" dest=\"0\" destname=\"SI0\"/></ALGO></PLX4>",
          "would close a loop" },
        { "XML self loop", "V|13\n<PLX4><ALGO name=\"Engine\"><MODULE id=\"3\"/><MONOX src=\"0\" srcname=\"MO0\" dest=\"0\" destname=\"MI0\"/></ALGO></PLX4>",
          "would close a loop" },
        { "no name line", "V|12\nN|Other\n0\n0\n0\n", "Could not find module [Engine] in file" },
        { "ends before module count", textHead, "number of modules" },
        { "count not a number", textHead + "abc\n", "number of modules" },
        { "negative count", textHead + "-1\n", "number of modules" },
        { "huge count", textHead + "2000000000\n3|0|0|A\n0\n" + pins, "module line" },
        { "negative parameter count", textHead + "1\n3|0|0|A\n-1\n", "number of parameters" },
        { "ends inside parameters", textHead + "1\n3|0|0|A\n3\n1|0|1\n", "number of pins" },
        { "pin count missing", textHead + "1\n3|0|0|A\n0\nIM|\n", "number of pins" },
        { "ends before connections", textHead + twoModules, "number of mono connections" },
        { "ends before stereo connections", textHead + twoModules + "0\n", "number of stereo connections" },
        { "ends inside mono connections", textHead + twoModules + "2\n0|Out|1|In\n", "ends inside the mono connections" },
        { "ends inside stereo connections", textHead + twoModules + "0\n2\n0|Out|1|In\n", "ends inside the stereo connections" },
        { "unknown text id", textHead + "1\n29|0|0|X\n0\n" + pins + "0\n0\n", "Could not create module of type 29" },
        { "module line without id", textHead + "1\n|0|0|X\n0\n" + pins + "0\n0\n", "module line" },
        { "text loop", textHead + twoModules + "0\n2\n0|Out|1|In\n1|Out|0|In\n", "would close a loop" },
        { "nested missing", textHead + "1\n20002|0|0|N\nNowhere\n0\n" + pins + "0\n0\n", "Could not find module [Nowhere] in file" },
        { "negative factory presets", textHead + twoModules + "0\n0\n0\nFP|-2\n", "factory presets" },
        { "bad factory preset line", textHead + twoModules + "0\n0\n0\nFP|1\nName\n", "factory preset line" },
        { "negative page visibility count", textHead + twoModules + "0\n0\n0\nFP|0\n1|1\nimg\n-4\n", "page visibility" },
        { "negative text view count", textHead + twoModules + "0\n0\n0\nFP|0\n1|1\nimg\n0\nTV|-3|1\n", "text view" },
    };

    for (const auto& c : cases)
    {
        Engine e;
        EXPECT_FALSE (e.load (c.text)) << c.name;
        // Only part of each diagnostic is matched, so the surrounding wording can vary.
        EXPECT_NE (e.error.find (c.diagnostic), std::string::npos) << c.name << ": " << e.error;
    }
}

TEST (TextAlgorithm, SectionsAfterTheConnectionsAreOptional)
{
    const std::string head = "V|12\nN|Engine\n1\n3|0|0|A\n1\n1|0|10|0|1|Gain\nIM|0\nIS|0\nOM|0\nOS|0\n0\n0\n";
    // Sections are added one at a time and every prefix must load: published placement, a line
    // that is no FP section, background size without image, preset page image, page visibility,
    // text view and description.
    const std::string sections[] = { "", "1\n5|6|Gain\n", "XX\n", "7|8\n", "img\n", "1\nGain|0|1\n",
                                     "TV|1|1|2|3|1|0|g.png\nGain|1\n", "[D]\nline 1\n\nline 3\n[EOD]\n" };
    std::string text = head;
    for (const auto& section : sections)
    {
        text += section;
        Engine e;
        ASSERT_TRUE (e.load (text)) << text << e.error;
    }

    Engine e;
    ASSERT_TRUE (e.load (text));
    auto* gain = e.param (0, 0);
    EXPECT_EQ (e.root->getParamX (gain), 5);
    EXPECT_EQ (e.root->getGraphicFile (gain), "") << "a short published line keeps the rest";
    EXPECT_EQ (e.root->getEnginePresets().getNumPresets(), 0) << "a line that is no FP section is consumed";
    EXPECT_EQ (e.root->getBackgroundWidth(), 7);
    // 7|8 gives a size but no image, so the main page keeps the standard background.
    EXPECT_EQ (e.root->getMainPageImage(), CompoundModule::standardBackground);
    EXPECT_EQ (e.root->getPresetPageImage(), "img");
    // The page visibility line for Gain, 0 and 1, sets its page flags to false, true.
    EXPECT_EQ (e.root->getPageFlags (gain), (std::vector<bool> { false, true }));
    EXPECT_EQ (e.root->getTextViewTweak().getX(), 2);
    EXPECT_EQ (e.root->getTextViewTweak().getParams().size(), 1u);
    // Version 12 joins description lines with newlines and keeps the empty one.
    EXPECT_EQ (e.root->getDescription(), "line 1\n\nline 3");

    Engine cut;
    // The preset value line has three fields, so it sets value 3 and controller 65 on channel 255
    // with no NRPN.
    ASSERT_TRUE (cut.load (head + "0\nFP|1\nP|1\nGain|3|A\n7|8\nimg\n0\nTV|0|0|0|0|0|0|g\n[D]\nno end"));
    EXPECT_EQ (cut.root->getDescription(), "") << "a description without its end is dropped";
    ASSERT_EQ (cut.root->getEnginePresets().getNumPresets(), 1);
    const auto& v = cut.root->getEnginePresets().getPresetAt (0)->getParamsRef()[0];
    EXPECT_EQ (v.getValue(), 3.0f);
    EXPECT_EQ (v.getMidiController(), 65);
    EXPECT_EQ (v.getMidiChannel(), 255);
    EXPECT_EQ (v.getMidiNrpnNumber(), -1);
}

TEST (TextAlgorithm, FieldCountsDecideWhatAParameterLineSets)
{
    struct Case { std::string line; int cc; int ch; int nrpn; std::string name; };
    // Thirteen fields set controller, channel and NRPN; twelve leave out the NRPN; eleven put the
    // controller on channel 255; ten set no MIDI; an empty name ends the line there.
    const Case cases[] = {
        { "1|0|10|0|1|Gain|0|1|0|0|7|3|9", 7, 3, 9, "Gain" },
        { "1|0|10|0|1|Gain|0|1|0|0|7|3", 7, 3, -1, "Gain" },
        { "1|0|10|0|1|Gain|0|1|0|0|7", 7, 255, -1, "Gain" },
        { "1|0|10|0|1|Gain|0|1|0|0", 255, 255, -1, "Gain" },
        { "1|0|10|0|1||0|1|0|0|7|3|9", 255, 255, -1, "P0" },  // an empty name ends the line
    };
    for (const auto& c : cases)
    {
        Engine e;
        ASSERT_TRUE (e.load ("V|12\nN|Engine\n1\n3|0|0|A\n1\n" + c.line + "\nIM|0\nIS|0\nOM|0\nOS|0\n0\n0\n")) << c.line;
        auto* p = e.param (0, 0);
        EXPECT_EQ (p->getValue(), 1.0f) << c.line;
        EXPECT_EQ (p->getMax(), 10.0f) << c.line;
        EXPECT_TRUE (e.root->getTweaks (p)->isVisible()) << c.line;
        EXPECT_EQ (p->getName(), c.name) << c.line;
        EXPECT_EQ (p->getMidiController(), c.cc) << c.line;
        EXPECT_EQ (p->getMidiChannel(), c.ch) << c.line;
        EXPECT_EQ (p->getMidiNrpnNumber(), c.nrpn) << c.line;
    }
}

TEST (TextAlgorithm, OlderVersionsReadOnlyAsManyLinesAsTheModuleHas)
{
    // Two parameter lines for a module of four: all versions read both. Five lines for
    // four parameters: version 12 skips the fifth, version 8 takes it for the pin count.
    const std::string fiveLines = "5\n1|0|9|0|0|A\n2|0|9|0|0|B\n3|0|9|0|0|C\n0|0|0|0|0|D\n5|0|9|0|0|E\n";
    const std::string rest = "IM|0\nIS|0\nOM|0\nOS|0\n0\n0\n";
    {
        Engine e;
        ASSERT_TRUE (e.load ("V|12\nN|Engine\n1\n3|0|0|M\n" + fiveLines + rest)) << e.error;
        // Version 12 reads all five lines, so the third line's parameter C lands at index 2.
        EXPECT_EQ (e.param (0, 2)->getName(), "C");
    }
    {
        Engine e;
        EXPECT_FALSE (e.load ("V|8\nN|Engine\n1\n3|0|0|M\n" + fiveLines + rest));
        // Version 8 reads four lines, then fails on the fifth as the pin count and quotes it in
        // the error.
        EXPECT_NE (e.error.find ("[5|0|9|0|0|E]"), std::string::npos) << e.error;
    }
}

TEST (TextAlgorithm, OlderDescriptionsJoinLinesWithoutSeparator)
{
    // No modules, connections, published parameters or factory presets, and a 1 by 1 background.
    const std::string head = "N|Engine\n0\n0\n0\n0\nFP|0\n1|1\n";
    Engine v5;
    ASSERT_TRUE (v5.load ("V|5\n" + head + "[D]\nfirst\nsecond\n[EOD]\n"));
    // Version 5 joins the lines with nothing between them.
    EXPECT_EQ (v5.root->getDescription(), "firstsecond");
    Engine v12;
    ASSERT_TRUE (v12.load ("V|12\n" + head + "img\n0\nTV|0\n[D]\nfirst\nsecond\n[EOD]\n"));
    EXPECT_EQ (v12.root->getDescription(), "first\nsecond");

    Engine v3;
    ASSERT_TRUE (v3.load ("V|3\n" + head + "[D]\na\rb\nc\n"));
    // The text reads as a, a line end, then b and c joined; with no [EOD] the text read so far is
    // kept.
    EXPECT_EQ (v3.root->getDescription(), "a\r\nbc") << "a lone carriage return becomes a line end; the part read stays";
}

TEST (TextAlgorithm, ALineEndsTheTextOnlyBeyond9999Characters)
{
    // The description line is read whole up to the limit, whatever the line end; one
    // character more ends the text there, inside the description, which is then dropped.
    const std::string head = "V|12\nN|Engine\n0\n0\n0\n0\nFP|0\n1|1\nimg\n0\nTV|0\n[D]\n";
    const struct { size_t length; const char* lineEnd; bool whole; } cases[] = {
        { 9998, "\n", true }, { 9999, "\n", true }, { 9999, "\r\n", true }, { 10000, "\n", false }, { 10000, "\r\n", false },
    };
    for (const auto& c : cases)
    {
        const std::string line (c.length, 'x');
        Engine e;
        ASSERT_TRUE (e.load (head + line + c.lineEnd + "[EOD]\n")) << c.length;
        EXPECT_EQ (e.root->getDescription(), c.whole ? line : std::string()) << c.length << (c.lineEnd[0] == '\r' ? " CRLF" : " LF");
    }
}

TEST (TextAlgorithm, FindsSecondAlgorithmAfterTheFirstOnesDescription)
{
    Engine e;
    // The reader passes over First, including its description, to reach Engine, so First's module
    // Lost is never built.
    ASSERT_TRUE (e.load ("V|12\nN|First\n1\n3|0|0|Lost\n0\nIM|0\nIS|0\nOM|0\nOS|0\n0\n0\n0\nFP|0\n1|1\nimg\n0\nTV|0\n[D]\nabout\n[EOD]\n"
                         "N|Engine\n1\n3|0|0|Found\n0\nIM|0\nIS|0\nOM|0\nOS|0\n0\n0\n"));
    ASSERT_EQ (e.root->getModules().size(), 1u);
    EXPECT_EQ (e.module (0)->getName(), "Found");
}

TEST (AlgorithmLoad, RefusesSelfHoldingDeepNestingAndXmlTheParserMishandles)
{
    // Directly, through a second algorithm, and a chain deeper than any description needs.
    std::string deep = "V|13\n<PLX4>";
    // Each algorithm in the chain holds the next: Engine, A1 and so on down to the empty A40,
    // forty levels deep.
    for (int i = 0; i < 40; ++i)
        deep += "<ALGO name=\"" + std::string (i == 0 ? "Engine" : "A" + std::to_string (i)) + "\"><MODULE id=\"20002\" cmname=\"A" + std::to_string (i + 1) + "\"/></ALGO>";
    deep += "<ALGO name=\"A40\"/></PLX4>";

    // Self-holding is caught directly, through B and in pipe text; the remaining XML cases use a
    // document type, an entity declaration, an undeclared entity reference, invalid UTF-8,
    // processing instructions and an unclosed declaration.
    const std::pair<std::string, std::string> cases[] = {
        { "V|13\n<PLX4><ALGO name=\"Engine\"><MODULE id=\"20002\" cmname=\"Engine\"/></ALGO></PLX4>", "Algorithm [Engine] holds itself" },
        { "V|13\n<PLX4><ALGO name=\"Engine\"><MODULE id=\"20002\" cmname=\"B\"/></ALGO><ALGO name=\"B\"><MODULE id=\"20002\" cmname=\"Engine\"/></ALGO></PLX4>",
          "Algorithm [Engine] holds itself" },
        { "V|12\nN|Engine\n1\n20002|0|0|N\nEngine\n0\nIM|0\nIS|0\nOM|0\nOS|0\n0\n0\n", "Algorithm [Engine] holds itself" },
        { deep, "nested too deeply" },
        { "V|13\n<!DOCTYPE x [<!ENTITY a \"&a;\">]><PLX4><ALGO name=\"Engine\" desc=\"&a;\"/></PLX4>", "declares a document type" },
        { "V|13\n<PLX4><ALGO name=\"Engine\"><!ENTITY a \"b\"></ALGO></PLX4>", "declares entities" },
        { "V|13\n<PLX4><ALGO name=\"Engine\" desc=\"&a;\"/></PLX4>", "refers to the entity &a;" },
        { "V|13\n<PLX4><ALGO name=\"Engine\" desc=\"\xc3\"/></PLX4>\xe2\x82", "not valid UTF-8" },
        { "V|13\n<PLX4>\n<ALGO name=\"Engine\" desc=\"\xff\"/></PLX4>", "The algorithm description is not valid UTF-8 (line 3)" },
        { "V|13\n<PLX4><ALGO name=\"Engine\"><?pi x?>text</ALGO></PLX4>", "processing instructions" },
        { "V|13\n<?xml version=\"1.0\"?><PLX4><?pi?></PLX4>", "processing instructions" },
        { "V|13\n<?xml version=\"1.0\"", "the XML declaration is not closed" },
    };
    for (const auto& [text, diagnostic] : cases)
    {
        Engine e;
        EXPECT_FALSE (e.load (text));
        EXPECT_NE (e.error.find (diagnostic), std::string::npos) << e.error;
    }
}

TEST (AlgorithmLoad, RefusesDescriptionsThatWouldGrowWithoutBound)
{
    // Each level holds two compounds of the next: 2^30 modules from a few kilobytes.
    std::string xml = "V|13\n<PLX4>";
    std::string pipe = "V|12\n";
    // Level 0 is the root algorithm Engine, and the others are L1 to L30.
    const auto level = [] (int i) { return i == 0 ? std::string ("Engine") : "L" + std::to_string (i); };
    const std::string emptyPins = "0\nIM|0\nIS|0\nOM|0\nOS|0\n";
    // Both forms build the same 30 doubling levels; only the pipe text's first level carries the
    // page sections.
    for (int i = 0; i < 30; ++i)
    {
        xml += "<ALGO name=\"" + level (i) + "\"><MODULE id=\"20002\" cmname=\"" + level (i + 1) + "\"/><MODULE id=\"20002\" cmname=\""
               + level (i + 1) + "\"/></ALGO>";
        pipe += "N|" + level (i) + "\n2\n20002|0|0|A\n" + level (i + 1) + "\n" + emptyPins + "20002|0|0|B\n" + level (i + 1) + "\n" + emptyPins
                + "0\n0\n" + (i == 0 ? "0\nFP|0\n0|0|bg\npage\n0\nTV|0|0|0|0|0|0|tv\n" : "0\nFP|0\n0|0|bg\n") + "[D]\n[EOD]\n";
    }
    xml += "<ALGO name=\"L30\"/></PLX4>";
    pipe += "N|L30\n0\n0\n0\n";

    // XML nested far beyond the parser's stack (30,000 levels in 90 KB).
    std::string deep = "V|13\n<PLX4><ALGO name=\"Engine\">";
    for (int i = 0; i < 30000; ++i)
        deep += "<a>";

    // The first two stop at the module limit, and the third at the XML reader's depth limit.
    const std::pair<std::string, std::string> cases[] = {
        { xml, "The algorithm creates more than 1000 modules" },
        { pipe, "The algorithm creates more than 1000 modules" },
        { deep, "The algorithm description nests elements deeper than 256 levels (line 2)" },
    };
    for (const auto& [text, diagnostic] : cases)
    {
        Engine e;
        EXPECT_FALSE (e.load (text));
        EXPECT_NE (e.error.find (diagnostic), std::string::npos) << e.error.substr (0, 500);
        // The two top-level compounds hold what was built before the limit.
        EXPECT_LE (e.root->getModules().size(), 2u);
    }

    // The limit counts nested modules with the others, and a flat description of
    // exactly that many still loads.
    std::string flat = "V|13\n<PLX4><ALGO name=\"Engine\">";
    for (int i = 0; i < 1000; ++i)
        flat += "<MODULE id=\"3\"/>";
    Engine e;
    ASSERT_TRUE (e.load (flat + "</ALGO></PLX4>")) << e.error;
    EXPECT_EQ (e.root->getModules().size(), 1000u);
    // One more module, the nested compound itself, goes past 1000.
    EXPECT_FALSE (e.load (flat + "<MODULE id=\"20002\" cmname=\"Inner\"/></ALGO><ALGO name=\"Inner\"/></PLX4>"));
    EXPECT_NE (e.error.find ("more than 1000 modules"), std::string::npos);

    // A second load starts counting afresh.
    EXPECT_TRUE (e.load (flat + "</ALGO></PLX4>")) << e.error;
}

TEST (XmlAlgorithm, ReadsUtf8TextsAfterAnXmlDeclaration)
{
    Engine e;
    // The description's non-ASCII bytes come back unchanged.
    ASSERT_TRUE (e.load ("V|13\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PLX4><ALGO name=\"Engine\" desc=\"Lumi\xc3\xa8re \xe2\x82\xac \xf0\x9f\x92\xa1\"/></PLX4>")) << e.error;
    EXPECT_EQ (e.root->getDescription(), "Lumi\xc3\xa8re \xe2\x82\xac \xf0\x9f\x92\xa1");
}

TEST (AlgorithmLoad, ReadsNumbersAlikeUnderACommaDecimalLocale)
{
    velta::test::ScopedCommaLocale locale;
    // A locale with comma decimals is required; if none is available the test stops here.
    ASSERT_TRUE (locale.isActive());
    // Both the XML and the pipe text must read 2.5 and -0.25 written with dots, whatever the
    // locale.
    for (const std::string text : { "V|13\n<PLX4><ALGO name=\"Engine\"><MODULE id=\"3\"><PARAM val=\"2.5\" min=\"-0.25\" max=\"10\"/></MODULE></ALGO></PLX4>",
                                    "V|12\nN|Engine\n1\n3|0|0|A\n1\n2.5|-0.25|10\nIM|0\nIS|0\nOM|0\nOS|0\n0\n0\n" })
    {
        Engine e;
        ASSERT_TRUE (e.load (text)) << e.error;
        EXPECT_EQ (e.param (0, 0)->getValue(), 2.5f);
        EXPECT_EQ (e.param (0, 0)->getMin(), -0.25f);
    }
}
