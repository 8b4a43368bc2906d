// The XML reader of CompoundModule (algorithm descriptions of version 13): the document
// parsed once per load, then an algorithm's modules with their parameters and pins, its
// connections, published parameters, factory presets, background, page visibility and
// text view. Message thread, before the engine processes audio.

#include "engine/graph/CompoundModule.h"

#include "engine/files/AlgorithmReading.h"
#include "engine/graph/EngineHooks.h"
#include "engine/graph/ParamTweaks.h"
#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/PresetCapture.h"
#include "platform/CheckedXml.h"

namespace velta
{

using namespace algorithmreading;

namespace
{
    // Modules whose "id" equals this value are skipped before countModule runs, so they are not
    // counted and no module is created for them.
    constexpr int skippedXmlModuleId = 161;  // the reader creates no module for it

    //==============================================================================
    // Attributes of the version 13 document.
    int intAttribute (const juce::XmlElement& e, const char* name)
    {
        // A missing attribute comes back from getStringAttribute as empty text, which parseInt
        // turns into 0, so later tests such as "== 1" read an absent flag as false.
        return parseInt (e.getStringAttribute (name).toStdString());
    }

    float realAttribute (const juce::XmlElement& e, const char* name)
    {
        // Parsed with the locale-independent parseDouble and then narrowed to float; a missing
        // attribute reads as 0.
        return static_cast<float> (parseDouble (e.getStringAttribute (name).toStdString()));
    }

    std::string textAttribute (const juce::XmlElement& e, const char* name)
    {
        return e.getStringAttribute (name).toStdString();
    }

    // Pins are matched to child elements by position: the n-th element with the tag names pin n.
    // Elements beyond pins.size() are ignored, and pins without an element keep their names.
    template <typename Pin, typename List>
    void namePins (CompoundModule& compound, const juce::XmlElement& moduleElement, const char* tag, const List& pins)
    {
        size_t i = 0;
        for (auto* e : moduleElement.getChildWithTagNameIterator (tag))
        {
            if (i >= pins.size())
                break;
            Pin* pin = pins[i++];
            pin->setName (textAttribute (*e, "name"));
            // Only a "visible" of exactly 1 publishes the pin; any other value, or no attribute,
            // passes false.
            compound.setPinPublished (pin, intAttribute (*e, "visible") == 1);
        }
    }
} // namespace

bool CompoundModule::readXmlAlgorithm (const std::string& text, const std::string& algorithmName, std::string& error)
{
    // When the guard is not entered, the read returns false before touching the document or the
    // load state.
    const NestingGuard nesting (algorithmName, error);
    if (! nesting.isEntered())
        return false;

    // One rebuild of the ports for the whole read, not one per module and visibility.
    const PortRebuildHold portHold (*this);

    // Nested algorithms come from the same text, parsed once per load.
    auto& load = LoadState::get();
    // The stored document is reused only when the stored text's data pointer and size both equal
    // those of text; otherwise text is parsed and replaces it.
    if (load.xml == nullptr || load.xmlText.data() != text.data() || load.xmlText.size() != text.size())
    {
        // Everything before the first '<' is taken as header; text without any '<' has no XML at
        // all.
        const auto start = text.find ('<');
        if (start == std::string::npos)
        {
            addDiagnostic (error, "The algorithm description holds no XML");
            return false;
        }

        // The header lines become blank ones, so the reasons count lines as the text does.
        std::string xmlText (text);
        for (size_t i = 0; i < start; ++i)
            if (xmlText[i] != '\n')
                xmlText[i] = ' ';

        auto parsed = parseXmlText (xmlText);
        if (! parsed)
        {
            // A failed parse returns before the load state is updated, so any document stored
            // earlier stays in place.
            addDiagnostic (error, "The algorithm description " + parsed.reason);
            return false;
        }
        load.xmlText = text;
        load.xml = std::move (parsed.root);
    }
    const juce::XmlElement* root = load.xml.get();

    // The first ALGO element whose name equals algorithmName exactly is used; later ones with the
    // same name are ignored.
    const juce::XmlElement* algo = nullptr;
    for (auto* e : root->getChildWithTagNameIterator ("ALGO"))
    {
        if (textAttribute (*e, "name") == algorithmName)
        {
            algo = e;
            break;
        }
    }
    if (algo == nullptr)
    {
        addDiagnostic (error, withName ("Could not find module [%s] in file", algorithmName));
        return false;
    }

    // Modules, with their parameters and pins.
    for (auto* m : algo->getChildWithTagNameIterator ("MODULE"))
    {
        const int typeId = intAttribute (*m, "id");
        if (typeId == skippedXmlModuleId)
            continue;
        // The count is checked before the module is created, so a refusal adds nothing more;
        // modules added earlier in this loop stay added.
        if (! countModule (error))
            return false;

        ADspModule* module = nullptr;
        if (typeId == nestedCompoundId)
        {
            // A nested compound is read from the same text under its "cmname", as version 13 like
            // this reader.
            module = addCompoundModule (typeId, text, textAttribute (*m, "cmname"), error, 13);
            if (module == nullptr)
                return false;
        }
        else
        {
            module = addModule (typeId);
            if (module == nullptr)
            {
                addDiagnostic (error, "Could not create module of type " + formatInt (typeId));
                return false;
            }
        }

        module->setEditorX (intAttribute (*m, "x"));
        module->setEditorY (intAttribute (*m, "y"));
        module->setName (textAttribute (*m, "name"));

        // A copy of the parameter pointers. PARAM elements are matched to it by position, and any
        // surplus elements are ignored.
        const auto params = module->getParams();
        size_t i = 0;
        for (auto* p : m->getChildWithTagNameIterator ("PARAM"))
        {
            if (i >= params.size())
                break;
            auto* param = params[i++];

            // "strval" is applied only when the attribute exists and the parameter is a
            // StringParam; other parameters ignore it.
            if (p->hasAttribute ("strval"))
                if (auto* stringParam = dynamic_cast<StringParam*> (param))
                    stringParam->setText (textAttribute (*p, "strval"));

            // Range, smoothing, curve and chaos are set before the value, so the value is applied
            // with these settings in place.
            param->setMin (realAttribute (*p, "min"));
            param->setMax (realAttribute (*p, "max"));
            param->setSmoothing (intAttribute (*p, "smooth") != 0);
            param->setSmoothFactor (realAttribute (*p, "sfactor"));
            param->setCurve (intAttribute (*p, "curve"));
            param->setChaos (intAttribute (*p, "chaos") != 0);
            param->setValue (realAttribute (*p, "val"), Notification::valueChanged);
            if (auto* tweaks = getTweaks (param))
                tweaks->setVisible (intAttribute (*p, "visible") != 0);
            param->setName (textAttribute (*p, "name"));

            // The channel is read once and shared by the CC and NRPN assignments.
            const auto channel = low8 (intAttribute (*p, "ch"));
            param->setMidiCc (channel, low8 (intAttribute (*p, "cc")));
            param->setMidiNrpn (channel, low16 (intAttribute (*p, "nrpn")));
        }

        namePins<InputPinM> (*this, *m, "IM", module->getMonoInputs());
        namePins<InputPinS> (*this, *m, "IS", module->getStereoInputs());
        namePins<OutputPinM> (*this, *m, "OM", module->getMonoOutputs());
        namePins<OutputPinS> (*this, *m, "OS", module->getStereoOutputs());
    }

    // Connections.
    const auto& modules = getModules();
    // One graph serves both the mono and the stereo pass. Only a loop result ends the read; any
    // other result lets the remaining connections go on.
    ConnectionGraph graph (modules.size());
    for (auto* c : algo->getChildWithTagNameIterator ("MONOX"))
        if (connectMono (modules, graph, intAttribute (*c, "src"), textAttribute (*c, "srcname"), intAttribute (*c, "dest"),
                         textAttribute (*c, "destname"), error)
            == ConnectResult::loop)
            return false;

    for (auto* c : algo->getChildWithTagNameIterator ("STEREOX"))
        if (connectStereo (modules, graph, intAttribute (*c, "src"), textAttribute (*c, "srcname"), intAttribute (*c, "dest"),
                           textAttribute (*c, "destname"), error)
            == ConnectResult::loop)
            return false;

    // The ports are rebuilt here, still under the hold, so that the index built next reflects the
    // modules and pins just read.
    rebuildPorts();
    const PublishedIndex published (getParams());

    // Applies a function to every parameter the index returns for a name; a name that matches none
    // is passed over silently.
    auto forEachPublished = [&published] (const std::string& name, auto&& apply) {
        for (auto* param : published.find (name))
            apply (param);
    };

    for (auto* e : algo->getChildWithTagNameIterator ("PUB-PARAM"))
    {
        forEachPublished (textAttribute (*e, "name"), [&] (ADspParam* param) {
            setParamX (param, intAttribute (*e, "x"));
            setParamY (param, intAttribute (*e, "y"));
            setGraphicFile (param, textAttribute (*e, "gfile"));
            setShowName (param, intAttribute (*e, "showname") == 1);
            setShowValue (param, intAttribute (*e, "showval") == 1);
            setControlType (param, intAttribute (*e, "ctltype"));
        });
    }

    for (auto* e : algo->getChildWithTagNameIterator ("FACT-PRESET"))
    {
        // Each preset begins from the module state captured now, which is after the modules,
        // connections and published settings but before the background, page flags and text view
        // below.
        std::unique_ptr<CmPreset> preset (makeValuesPreset (*this));
        preset->setXmlState (captureModuleState (*this));
        preset->setName (textAttribute (*e, "name"));
        for (auto* v : e->getChildWithTagNameIterator ("FP-PARAM"))
            preset->setParamAll (textAttribute (*v, "name"), realAttribute (*v, "val"), low8 (intAttribute (*v, "ch")),
                                 low8 (intAttribute (*v, "cc")), low16 (intAttribute (*v, "nrpn")));
        // Ownership moves to addPreset through release.
        addPreset (preset.release());
    }

    // Each BG element overwrites the last, so the final one wins; the same holds for the scalar
    // settings of TEXTVIEW, while its TVPARAM entries accumulate.
    for (auto* e : algo->getChildWithTagNameIterator ("BG"))
    {
        setBackgroundWidth (intAttribute (*e, "w"));
        setBackgroundHeight (intAttribute (*e, "h"));
        setMainPageImage (textAttribute (*e, "mainpage"));
        setPresetPageImage (textAttribute (*e, "presetpage"));
    }

    for (auto* e : algo->getChildWithTagNameIterator ("PARAMVIS"))
    {
        forEachPublished (textAttribute (*e, "name"), [&] (ADspParam* param) {
            setPageFlag (param, 0, intAttribute (*e, "onp1") == 1);
            setPageFlag (param, 1, intAttribute (*e, "onp2") == 1);
        });
    }

    // Each TVPARAM with "intextview" of 1 adds every published parameter of that name to the text
    // view.
    auto& textView = getTextViewTweak();
    for (auto* e : algo->getChildWithTagNameIterator ("TEXTVIEW"))
    {
        textView.setVisible (intAttribute (*e, "visible") == 1);
        textView.setX (intAttribute (*e, "x"));
        textView.setY (intAttribute (*e, "y"));
        textView.setPageFlag (0, intAttribute (*e, "onp1") == 1);
        textView.setPageFlag (1, intAttribute (*e, "onp2") == 1);
        textView.setGraphicFile (textAttribute (*e, "gfile"));

        for (auto* t : e->getChildWithTagNameIterator ("TVPARAM"))
            if (intAttribute (*t, "intextview") == 1)
                forEachPublished (textAttribute (*t, "name"), [&] (ADspParam* param) { textView.addParam (param); });
    }

    // The description is cleared and then set from "desc"; a missing attribute leaves it empty.
    setDescription ("");
    setDescription (textAttribute (*algo, "desc"));

    for (auto* module : getModules())
    {
        // The first module the hook accepts becomes the sidechain module; later matches are
        // ignored, and with none setSidechainModule is not called.
        if (EngineHooks::isSidechainModule (*module))
        {
            setSidechainModule (module);
            break;
        }
    }

    return true;
}

} // namespace velta
