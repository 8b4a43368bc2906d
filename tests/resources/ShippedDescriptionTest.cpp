// The embedded algorithm description as text: its header, its elements and their
// attributes, and its parameter and pin entries against the real modules, which the
// reader matches by position.

#include "ShippedTexts.h"

#include "engine/graph/CompoundModule.h"
#include "engine/model/ADspParam.h"
#include "engine/model/Pins.h"
#include "presets/PresetControl.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace velta;
using namespace velta::test;

namespace
{
    std::string attribute (const juce::XmlElement& e, const char* name) { return e.getStringAttribute (name).toStdString(); }
    // These give 0 and 0.0 when the attribute is missing, which the range and count checks below
    // then compare as values.
    int intAttribute (const juce::XmlElement& e, const char* name) { return e.getIntAttribute (name); }
    double realAttribute (const juce::XmlElement& e, const char* name) { return e.getDoubleAttribute (name); }

    // Values come in element order, with "" for any element that lacks the attribute.
    std::vector<std::string> attributeValues (const std::vector<const juce::XmlElement*>& elements, const char* name)
    {
        std::vector<std::string> values;
        for (auto* e : elements)
            values.push_back (attribute (*e, name));
        return values;
    }

    // The resource name the editor's image store asks for: the part after the last "\"
    // or "/", without "-", "." as "_".
    std::string skinResourceName (const std::string& file)
    {
        // The name starts after the last backslash or slash, or covers the whole string when there
        // is neither. For example, "VELTA\\slider-091.png" gives "slider-091.png", then
        // "slider091_png", which is in skinImages.
        std::string name = file.substr (file.find_last_of ("\\/") == std::string::npos ? 0 : file.find_last_of ("\\/") + 1);
        std::string out;
        // Dashes are dropped and dots become underscores in the same pass, so "-" and "." never
        // affect each other.
        for (char c : name)
            if (c != '-')
                out += c == '.' ? '_' : c;
        return out;
    }

    // The skin images the editor embeds.
    const std::set<std::string> skinImages {
        "bg2_jpg", "bg_jpg", "blankDlg_png", "buttondelete002_png", "buttondown002_png", "buttonedit002_png", "buttonleft002_png",
        "buttonmacros002_png", "buttonnew002_png", "buttonnext002_png", "buttonoverwrite002_png", "buttonpresetmanager002_png",
        "buttonprev002_png", "buttonrename002_png", "buttonright002_png", "buttonsort002_png", "buttonup002_png", "cancelButton002_png",
        "delete002_png", "deleteBankDlg_png", "deletePresetDlg_png", "dlgEditField_png", "editBankDlg_png", "editFixtureDlg_png",
        "editOrderOnDlg_png", "editPresetDlg_png", "emptyDlg_png", "knob075_png", "knobdisabled_png", "learn_png", "ledOff_png",
        "ledOn_png", "newBankDlg_png", "newPresetDlg_png", "noButton002_png", "okButton002_png", "overwritePresetDlg_png", "remote_png",
        "slider046_png", "slider091_png", "sliderdark091_png", "sliderdisabled_png", "sliders046_png", "sliders091_png",
        "smallknob060_png", "smallknobdisabled_png", "xy001_png", "xydisabled_png", "xytrails_png", "yesButton002_png"
    };

    // The names the description gives parameters whose modules name them otherwise; the
    // modules work through their members, so only the names differ.
    const std::map<std::pair<int, std::string>, std::string> shippedNames {
        { { 11006, "NextPage" }, "DmxNextPage" }, { { 11006, "PrevPage" }, "DmxPrevPage" }, { { 11006, "Tempo" }, "MasterTempo" },
        { { 11002, "Fade Up" }, "Fade In" },      { { 11002, "Fade Down" }, "Crossfade" },  { { 11002, "ModType" }, "Type" },
        { { 11002, "ModAmount" }, "Amount" },     { { 11002, "ModPhase" }, "Offset" },      { { 11002, "ModSpeed" }, "Speed" },
        { { 11002, "ModShape" }, "Shape" },       { { 11002, "StlFreq" }, "Band" },         { { 11002, "StlGain" }, "Level" },
        { { 11002, "StlAttack" }, "Attack" },     { { 11002, "StlRelease" }, "Release" },   { { 11002, "StlDir" }, "Dir" },
        { { 3, "Vol" }, "Volume" },               { { 11001, "Up" }, "PresetUp" },          { { 11001, "Down" }, "PresetDown" },
        { { 11001, "BankNow" }, "Next" },
    };

    // Ranges the description narrows on purpose: band thresholds to -30..0 dB (the
    // ceiling to -12..0), the look-ahead to at least 0.5 ms, and the pad's axes to the
    // 0..1 of the channels they move.
    bool narrowedRange (int typeId, const std::string& ownName, const std::string& shippedName, float& min, float& max)
    {
        // When the function returns true, it overwrites min and max with the narrowed range;
        // otherwise it leaves the module's own range. Only type 10's "Thresh" and "Lookahead" and
        // every parameter of type 11005 are narrowed. The limiter named "Ceiling" gets -12..0, and
        // the other thresholds get -30..0.
        if (typeId == 10 && ownName == "Thresh")
        {
            min = shippedName == "Ceiling" ? -12.0f : -30.0f;
            max = 0.0f;
            return true;
        }
        if (typeId == 10 && ownName == "Lookahead")
        {
            min = 0.5f;
            max = 10.0f;
            return true;
        }
        if (typeId == 11005)
        {
            min = 0.0f;
            max = 1.0f;
            return true;
        }
        return false;
    }

    // One MODULE element against a fresh module of its type: the i-th PARAM is the
    // module's i-th parameter under its own or its shipped name, with the module's range
    // and curve unless narrowed; the pin elements name the module's pins in order.
    void expectMatchesModule (const juce::XmlElement& m, CompoundModule& root)
    {
        // addModule creates a fresh module of the MODULE's type inside root. A null result means
        // the type cannot be built, which is why the tests call registerShippedModules first.
        const int typeId = intAttribute (m, "id");
        const std::string label = attribute (m, "name");
        ADspModule* module = root.addModule (typeId);
        ASSERT_NE (module, nullptr) << label;

        const auto params = module->getParams();
        const auto elements = childrenTagged (m, "PARAM");
        // The counts must match before any pairing by index, so elements[i] never runs past the
        // end.
        ASSERT_EQ (elements.size(), params.size()) << label;
        for (size_t i = 0; i < params.size(); ++i)
        {
            const auto& e = *elements[i];
            const auto own = params[i]->getName();
            const auto shipped = attribute (e, "name");
            const auto renamed = shippedNames.find ({ typeId, own });
            // The first parameter of type 10 only has to differ from the module's own name, since
            // the four limiters each give it their own name (see the multiband test). Every other
            // parameter takes its shippedNames entry when one exists, and otherwise keeps its own
            // name.
            if (typeId == 10 && i == 0)
                EXPECT_NE (shipped, own) << label;
            else
                EXPECT_EQ (shipped, renamed != shippedNames.end() ? renamed->second : own) << label << " parameter " << i;

            float min = params[i]->getMin(), max = params[i]->getMax();
            // The return value is not used. Only the possible overwrite of min and max matters, so
            // unnarrowed parameters are checked against the module's range.
            narrowedRange (typeId, own, shipped, min, max);
            EXPECT_FLOAT_EQ ((float) realAttribute (e, "min"), min) << label << " " << shipped;
            EXPECT_FLOAT_EQ ((float) realAttribute (e, "max"), max) << label << " " << shipped;
            EXPECT_EQ (intAttribute (e, "curve"), params[i]->getCurve()) << label << " " << shipped;

            // The stored value has to fall inside the range that was just checked, narrowed or
            // not.
            const auto value = (float) realAttribute (e, "val");
            EXPECT_GE (value, min) << label << " " << shipped;
            EXPECT_LE (value, max) << label << " " << shipped;
        }

        // tags[k] pairs with own[k]: mono inputs, stereo inputs, mono outputs, stereo outputs. A
        // kind of pin the module lacks must therefore have no elements of that tag.
        const char* tags[] = { "IM", "IS", "OM", "OS" };
        std::vector<std::string> own[4];
        for (auto* p : module->getMonoInputs())
            own[0].push_back (p->getName());
        for (auto* p : module->getStereoInputs())
            own[1].push_back (p->getName());
        for (auto* p : module->getMonoOutputs())
            own[2].push_back (p->getName());
        for (auto* p : module->getStereoOutputs())
            own[3].push_back (p->getName());
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ (attributeValues (childrenTagged (m, tags[k]), "name"), own[k]) << label << " " << tags[k];
    }
} // namespace

TEST (ShippedDescription, IsAVersion13HeaderFollowedByCheckedXmlWithBothAlgorithms)
{
    const auto text = shippedDescription();
    // The five header characters come before the XML, so the text is checked before
    // parsedDescription reads what follows them.
    ASSERT_EQ (text.substr (0, 5), "V|13\n");

    auto root = parsedDescription();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "PLX4");
    // The two ALGO names must come in this order, not merely both be present.
    EXPECT_EQ (attributeValues (childrenTagged (*root, "ALGO"), "name"), (std::vector<std::string> { "VELTA", "PLX Classic Multiband" }));
}

TEST (ShippedDescription, EveryParamElementCarriesAllTwelveAttributes)
{
    auto root = parsedDescription();
    ASSERT_NE (root, nullptr);

    // The names must appear in exactly this order with no others, since the comparison is on the
    // full list of attribute names.
    const std::vector<std::string> attributes { "val", "min", "max", "smooth", "sfactor", "curve", "chaos", "visible", "name", "cc", "ch", "nrpn" };
    int count = 0;
    for (auto* algo : root->getChildWithTagNameIterator ("ALGO"))
    {
        for (auto* module : algo->getChildWithTagNameIterator ("MODULE"))
        {
            for (auto* p : module->getChildWithTagNameIterator ("PARAM"))
            {
                ++count;
                std::vector<std::string> names;
                for (int i = 0; i < p->getNumAttributes(); ++i)
                    names.push_back (p->getAttributeName (i).toStdString());
                const auto name = attribute (*p, "name");
                EXPECT_EQ (names, attributes) << name;
                EXPECT_EQ (attribute (*p, "smooth"), "0") << name;
                EXPECT_EQ (attribute (*p, "sfactor"), "1") << name;
                EXPECT_EQ (attribute (*p, "chaos"), "1") << name;
                EXPECT_EQ (attribute (*p, "nrpn"), "-1") << name;
                // No parameter answers to a MIDI controller until the user assigns one.
                EXPECT_EQ (attribute (*p, "cc"), "-1") << name;
                // A visible parameter has channel "0", and a hidden one has "-51".
                EXPECT_EQ (attribute (*p, "ch"), attribute (*p, "visible") == "1" ? "0" : "-51") << name;
            }
        }
    }
    // VELTA: terminators 2, X-Y 2, Preset Controller 23, universe 518, global fade 17,
    // volume 1; the multiband: terminators 2, four limiters of 4, crossover 3.
    EXPECT_EQ (count, 563 + 21);
}

TEST (ShippedDescription, VeltaHoldsEightModulesAndFourStereoConnections)
{
    auto root = parsedDescription();
    ASSERT_NE (root, nullptr);
    const auto* velta = findAlgorithm (*root, "VELTA");
    ASSERT_NE (velta, nullptr);
    EXPECT_EQ (attribute (*velta, "desc"), "");

    const auto modules = childrenTagged (*velta, "MODULE");
    EXPECT_EQ (attributeValues (modules, "name"), (std::vector<std::string> { "Audio In", "Audio Out", "X-Y Control", "Preset Controller",
                                                                              "DMX Univ", "Global Fade", "Vol Stereo", "PLX Classic Multiband" }));
    // In STEREOX, src and dest are positions in this module list. "0 St Out -> 6 In" therefore
    // runs Audio In into Vol Stereo, which feeds the multiband at 7, which feeds both DMX Univ at
    // 4 and Audio Out at 1.
    EXPECT_EQ (attributeValues (modules, "id"), (std::vector<std::string> { "0", "1", "11005", "11001", "11006", "11002", "3", "20002" }));
    // The eighth module is the compound, named through cmname.
    EXPECT_EQ (attribute (*modules.at (7), "cmname"), "PLX Classic Multiband");

    std::vector<std::string> connections;
    for (auto* c : childrenTagged (*velta, "STEREOX"))
        connections.push_back (attribute (*c, "src") + " " + attribute (*c, "srcname") + " -> " + attribute (*c, "dest") + " "
                               + attribute (*c, "destname"));
    EXPECT_EQ (connections, (std::vector<std::string> { "0 St Out -> 6 In", "6 Out -> 7 St In", "7 St Out -> 4 In", "7 St Out -> 1 St In" }));
    EXPECT_TRUE (childrenTagged (*velta, "MONOX").empty());
    EXPECT_TRUE (childrenTagged (*velta, "FACT-PRESET").empty());
}

TEST (ShippedDescription, VeltaPlacesEveryDeskControlInsideItsPage)
{
    auto root = parsedDescription();
    ASSERT_NE (root, nullptr);
    const auto* velta = findAlgorithm (*root, "VELTA");
    ASSERT_NE (velta, nullptr);

    // Every published parameter, and "SortMode", which waits unpublished on the preset page.
    auto placed = deskParameterNames();
    // deskParameterNames gives 547 names. "SortMode" goes in at position 14, so it is the
    // fifteenth entry, and the total becomes 548.
    placed.insert (placed.begin() + 14, "SortMode");
    ASSERT_EQ (placed.size(), 548u);

    const auto placements = childrenTagged (*velta, "PUB-PARAM");
    const auto pages = childrenTagged (*velta, "PARAMVIS");
    const auto textViews = childrenTagged (*velta, "TEXTVIEW");
    ASSERT_EQ (textViews.size(), 1u);
    const auto watched = childrenTagged (*textViews[0], "TVPARAM");
    // Placements, page flags and text-view entries must each list the same 548 names in the same
    // order.
    EXPECT_EQ (attributeValues (placements, "name"), placed);
    EXPECT_EQ (attributeValues (pages, "name"), placed);
    EXPECT_EQ (attributeValues (watched, "name"), placed);

    const std::set<int> controlTypes { 0, 3, 4, 7, 8 };
    for (auto* p : placements)
    {
        const auto name = attribute (*p, "name");
        // Inside the page, and not at 0, 0, where the editor would put it on its own.
        EXPECT_GT (intAttribute (*p, "x"), 0) << name;
        EXPECT_GT (intAttribute (*p, "y"), 0) << name;
        // The upper bounds are the background's 765 by 596, which is checked further down.
        EXPECT_LT (intAttribute (*p, "x"), 765) << name;
        EXPECT_LT (intAttribute (*p, "y"), 596) << name;
        EXPECT_EQ (controlTypes.count (intAttribute (*p, "ctltype")), 1u) << name;
        const auto graphic = attribute (*p, "gfile");
        // Only "Bank" and "Preset" skip the image check, so every other control's gfile must map
        // to an embedded skin image.
        if (name != "Bank" && name != "Preset")
        {
            EXPECT_EQ (skinImages.count (skinResourceName (graphic)), 1u) << name << ": " << graphic;
        }
    }

    // Channel n at column (n - 1) mod 16 of row 1 or 2, 32 to a channel page.
    std::map<std::string, const juce::XmlElement*> byName;
    for (auto* p : placements)
        byName[attribute (*p, "name")] = p;
    for (int n : { 1, 2, 16, 17, 32, 33, 49, 512 })
    {
        const auto* p = byName.at (std::to_string (n));
        // For n = 17: (17 - 1) % 16 = 0, so x = 22, and 16 % 32 = 16 gives the second row, y =
        // 286. For n = 33: 32 % 32 = 0 starts a new page at y = 92. For n = 512: x = 22 + 46 * 15
        // = 712 and y = 286.
        EXPECT_EQ (intAttribute (*p, "x"), 22 + 46 * ((n - 1) % 16)) << n;
        EXPECT_EQ (intAttribute (*p, "y"), (n - 1) % 32 < 16 ? 92 : 286) << n;
        EXPECT_EQ (attribute (*p, "gfile"), "VELTA\\slider-091.png");
        EXPECT_EQ (attribute (*p, "ctltype"), "0");
        EXPECT_EQ (attribute (*p, "showname"), "1");
        EXPECT_EQ (attribute (*p, "showval"), "1");
    }

    const std::set<std::string> presetPage { "Bank", "Preset", "PresetUp", "PresetDown", "BankUp", "BankDown", "NewPreset", "DeletePreset",
                                             "EditPreset", "NewBank", "DeleteBank", "EditBank", "SortMode", "Autoplay Bank", "OverwrtPst" };
    const std::set<std::string> bothPages { "ShowPresetPage", "Macros" };
    for (auto* v : pages)
    {
        const auto name = attribute (*v, "name");
        // onp1 is the main page and onp2 is the preset page. Preset-page names appear only on
        // onp2, "ShowPresetPage" and "Macros" appear on both, and every other name appears only on
        // onp1.
        const bool onPreset = presetPage.count (name) + bothPages.count (name) > 0;
        const bool onMain = presetPage.count (name) == 0;
        EXPECT_EQ (attribute (*v, "onp1"), onMain ? "1" : "0") << name;
        EXPECT_EQ (attribute (*v, "onp2"), onPreset ? "1" : "0") << name;
    }
    for (auto* t : watched)
        EXPECT_EQ (attribute (*t, "intextview"), "1");

    const auto backgrounds = childrenTagged (*velta, "BG");
    ASSERT_EQ (backgrounds.size(), 1u);
    // The page is 765 by 596, the same bounds the placement check uses.
    EXPECT_EQ (intAttribute (*backgrounds[0], "w"), 765);
    EXPECT_EQ (intAttribute (*backgrounds[0], "h"), 596);
    EXPECT_EQ (attribute (*backgrounds[0], "mainpage"), "VELTA\\bg.jpg");
    EXPECT_EQ (attribute (*backgrounds[0], "presetpage"), "VELTA\\bg2.jpg");

    const auto& textView = *textViews[0];
    EXPECT_EQ (attribute (textView, "visible"), "1");
    EXPECT_EQ (intAttribute (textView, "x"), 357);
    EXPECT_EQ (intAttribute (textView, "y"), 22);
    EXPECT_EQ (attribute (textView, "onp1"), "1");
    EXPECT_EQ (attribute (textView, "onp2"), "1");
    EXPECT_EQ (attribute (textView, "gfile"), "VELTA\\remote.png");
}

TEST (ShippedDescription, MultibandIsAThreeBandLimiterWithFiveFactoryPresets)
{
    auto root = parsedDescription();
    ASSERT_NE (root, nullptr);
    const auto* multiband = findAlgorithm (*root, "PLX Classic Multiband");
    ASSERT_NE (multiband, nullptr);

    const auto modules = childrenTagged (*multiband, "MODULE");
    EXPECT_EQ (attributeValues (modules, "id"), (std::vector<std::string> { "0", "1", "10", "10", "10", "10", "39", "30" }));
    std::vector<std::string> thresholds;
    // Modules 2 to 5 are the four type 10 limiters. The name of each one's first parameter tells
    // which band it serves.
    for (size_t i = 2; i < 6; ++i)
        thresholds.push_back (attribute (*childrenTagged (*modules.at (i), "PARAM").at (0), "name"));
    EXPECT_EQ (thresholds, (std::vector<std::string> { "Thresh-M", "Thresh-H", "Thresh-L", "Ceiling" }));

    // Release 150, 100, 200 and 150 ms, look-ahead 3 ms and auto gain off on all four.
    const char* releases[] = { "150", "100", "200", "150" };
    for (size_t i = 2; i < 6; ++i)
    {
        const auto params = childrenTagged (*modules.at (i), "PARAM");
        EXPECT_EQ (attribute (*params.at (1), "val"), releases[i - 2]);
        EXPECT_EQ (attribute (*params.at (2), "val"), "3");
        EXPECT_EQ (attribute (*params.at (3), "val"), "0");
    }

    // Input to the crossover, each band through its limiter into the mixer (low, mid,
    // high), the sum through the ceiling limiter to Output.
    std::vector<std::string> connections;
    for (auto* c : childrenTagged (*multiband, "STEREOX"))
        connections.push_back (attribute (*c, "src") + " " + attribute (*c, "srcname") + " -> " + attribute (*c, "dest") + " "
                               + attribute (*c, "destname"));
    EXPECT_EQ (connections, (std::vector<std::string> { "0 St Out -> 6 In", "6 Out L -> 4 In", "6 Out M -> 2 In", "6 Out H -> 3 In",
                                                        "4 Out -> 7 In 1", "2 Out -> 7 In 2", "3 Out -> 7 In 3", "7 Out -> 5 In",
                                                        "5 Out -> 1 St In" }));

    // Only these three names are published, in this order.
    EXPECT_EQ (attributeValues (childrenTagged (*multiband, "PUB-PARAM"), "name"), (std::vector<std::string> { "Ceiling", "F1", "F2" }));

    const auto presets = childrenTagged (*multiband, "FACT-PRESET");
    ASSERT_EQ (presets.size(), 5u);
    // Each of the five factory presets must carry exactly eight FP-PARAM entries.
    for (auto* preset : presets)
        EXPECT_EQ (childrenTagged (*preset, "FP-PARAM").size(), 8u) << attribute (*preset, "name");

    const auto backgrounds = childrenTagged (*multiband, "BG");
    ASSERT_EQ (backgrounds.size(), 1u);
    EXPECT_EQ (intAttribute (*backgrounds[0], "w"), 272);
    EXPECT_EQ (intAttribute (*backgrounds[0], "h"), 357);

    const auto textViews = childrenTagged (*multiband, "TEXTVIEW");
    ASSERT_EQ (textViews.size(), 1u);
    EXPECT_EQ (attribute (*textViews[0], "visible"), "0");

    // One sentence.
    const auto desc = attribute (*multiband, "desc");
    EXPECT_FALSE (desc.empty());
    // The description is checked for emptiness first, so size() - 1 is a valid index. The only
    // period may then be the last character.
    EXPECT_EQ (desc.find ('.'), desc.size() - 1) << desc;
}

TEST (ShippedDescription, ParameterAndPinEntriesMatchTheModulesByPosition)
{
    // Types must be registered before expectMatchesModule can build modules by id.
    registerShippedModules();
    auto root = parsedDescription();
    ASSERT_NE (root, nullptr);

    // One root collects a fresh module for every MODULE of both algorithms. The compound is
    // skipped, and so is the preset controller, which has its own test below.
    CompoundModule engine { CompoundModule::typeIdCompound, "modules", 44100, nullptr, nullptr, true };
    for (auto* algo : root->getChildWithTagNameIterator ("ALGO"))
    {
        for (auto* m : algo->getChildWithTagNameIterator ("MODULE"))
        {
            const int typeId = intAttribute (*m, "id");
            if (typeId == CompoundModule::typeIdCompound || typeId == PresetControl::typeId)
                continue;
            expectMatchesModule (*m, engine);
        }
    }
}

TEST (ShippedDescription, PresetControllerEntriesMatchItsParametersByPosition)
{
    registerShippedModules();

    auto root = parsedDescription();
    ASSERT_NE (root, nullptr);
    const auto* velta = findAlgorithm (*root, "VELTA");
    ASSERT_NE (velta, nullptr);

    CompoundModule engine { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    // The preset controller is the fourth VELTA module (id 11001), and it gets its own root named
    // "VELTA".
    expectMatchesModule (*childrenTagged (*velta, "MODULE").at (3), engine);
}
