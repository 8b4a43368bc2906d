// The algorithm description readers of CompoundModule: the header and version dispatch,
// nested compounds and the pipe-text readers (versions 0 to 12); the XML reader (version
// 13) is in XmlAlgorithmReader.cpp. Message thread, before the engine processes audio.

#include "engine/graph/CompoundModule.h"

#include "engine/files/AlgorithmReading.h"
#include "engine/model/ADspParam.h"
#include "engine/presets/CmPreset.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/files/ReaderDiagnostics.h"
#include "engine/model/ParamKinds.h"
#include "engine/graph/ParamTweaks.h"
#include "engine/model/Pins.h"
#include "engine/presets/PresetCapture.h"
#include "engine/files/TextNumbers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace velta
{

using namespace algorithmreading;

namespace
{
    //==============================================================================
    // Lines of a pipe text: each ends at a line feed, one carriage return at its end is
    // dropped. A line of more than maxLineLength characters (its line end not counted)
    // ends the text after the first maxLineLength of them.
    class TextLines
    {
    public:
        // A longer line is cut to its first 9999 characters and ends the text: 10005 characters
        // yield one 9999-character line, and atEnd() turns true, so the remaining characters and
        // every later line are never read.
        static constexpr size_t maxLineLength = 9999;

        // Holds only a view, so the text must outlive the TextLines; PipeTextReader builds it from
        // the same string it keeps by reference.
        explicit TextLines (std::string_view t) : text (t) {}

        // A text ending in a line feed yields no empty last line: after that line, pos equals the
        // size.
        bool atEnd() const noexcept { return ended || pos >= text.size(); }

        // The next line; false (and an empty line) at the end of the text.
        bool next (std::string& line)
        {
            // Cleared first, so a caller that scans the line after a false return sees an empty
            // line, not the previous one.
            line.clear();
            if (atEnd())
                return false;

            const auto lf = text.find ('\n', pos);
            const auto end = lf == std::string_view::npos ? text.size() : lf;
            // The carriage return is left out of the length check: 9999 characters plus "\r\n"
            // stay a whole line, while 10000 characters plus "\n" are cut.
            const bool carriageReturn = end > pos && text[end - 1] == '\r';

            if (end - pos - (carriageReturn ? 1 : 0) > maxLineLength)
            {
                // pos is not moved here; ended alone stops the reading.
                line.assign (text.substr (pos, maxLineLength));
                ended = true;
            }
            else
            {
                line.assign (text.substr (pos, end - pos));
                // Past the line feed, or to the end of the text when the last line has none.
                pos = lf == std::string_view::npos ? text.size() : lf + 1;
            }

            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }

    private:
        std::string_view text;
        size_t pos = 0;
        // Set only by a cut line; once set, nothing more is read.
        bool ended = false;
    };

    //==============================================================================
    // What one pipe-text reader does differently from the others.
    enum class TextFamily
    {
        v3,   // version 3
        v4,   // versions 4 to 7
        v8,   // version 8
        v12   // versions 9 to 12 (and 0 to 2)
    };

    // Maps a family back to the reader version that addCompoundModule's switch dispatches on: 3, 4
    // and 8 pick their own readers, and 12 falls to its default reader.
    int versionOfFamily (TextFamily f) noexcept
    {
        switch (f)
        {
            case TextFamily::v3: return 3;
            case TextFamily::v4: return 4;
            case TextFamily::v8: return 8;
            case TextFamily::v12: return 12;
        }
        // Reached only for a value outside the enumerators.
        return 12;
    }

    // Nested algorithms of version 9 to 12 texts are read by the version 8 rules.
    TextFamily nestedFamily (TextFamily f) noexcept { return f == TextFamily::v12 ? TextFamily::v8 : f; }

    // The v3 pattern has 7 fields, v4 has 10, v8 has 11 and v12 has 13; applyParamLine checks the
    // matched count against these positions.
    std::string_view paramPattern (TextFamily f) noexcept
    {
        switch (f)
        {
            case TextFamily::v3: return "%f|%f|%f|%d|%d|%[^|\n]|%[^|\n]";
            case TextFamily::v4: return "%f|%f|%f|%d|%d|%[^|\n]|%d|%f|%d|%d";
            case TextFamily::v8: return "%f|%f|%f|%d|%d|%[^|\n]|%d|%f|%d|%d|%d";
            case TextFamily::v12: break;
        }
        return "%f|%f|%f|%d|%d|%[^|\n]|%d|%f|%d|%d|%d|%d|%d";
    }

    // A negative scan result counts as no fields matched, so "< 1" checks treat it as a failed
    // line.
    int scanned (int k) noexcept { return k < 0 ? 0 : k; }

    // Reads one algorithm of a pipe text into a compound.
    class PipeTextReader
    {
    public:
        // Each reader starts its own TextLines at the start of the whole text, so a nested
        // algorithm is searched for from the first line again.
        PipeTextReader (CompoundModule& c, const std::string& t, TextFamily f, std::string& e)
            : compound (c), text (t), family (f), error (e), lines (t)
        {
        }

        bool read (const std::string& algorithmName);

    private:
        bool readCount (int& count, const char* what);
        bool readKeywordCount (std::string_view pattern, int& count, const char* what);
        bool fail (const std::string& text);

        bool readModule();
        void applyParamLine (ADspParam& param, const std::string& line);
        bool readPins (std::string_view keyword, int which, ADspModule& module);
        bool readConnections (bool stereo);
        bool readPublished();
        bool readFactoryPresets();
        void readBackground();
        void readPresetPage();
        bool readPageVisibility();
        bool readTextView();
        void readDescription();

        CompoundModule& compound;
        const std::string& text;
        TextFamily family;
        std::string& error;
        TextLines lines;
        std::string line;
        // Made only after the modules are read; its positions are the indices into
        // compound.getModules().
        std::unique_ptr<ConnectionGraph> graph;
        std::unique_ptr<PublishedIndex> published;
    };

    // Adds the diagnostic and returns false, so callers can end with "return fail (...)".
    bool PipeTextReader::fail (const std::string& diagnostic)
    {
        addDiagnostic (error, diagnostic);
        return false;
    }

    // A count line: a number of 0 or more, or the load fails.
    bool PipeTextReader::readCount (int& count, const char* what) { return readKeywordCount ("%d", count, what); }

    // As readCount, with the number after a keyword ("IM|%d").
    bool PipeTextReader::readKeywordCount (std::string_view pattern, int& count, const char* what)
    {
        count = 0;
        // Fails at the end of the text, on a line the pattern does not match, or on a negative
        // number: with "IM|%d", "IM|3" gives 3 and "IM|-1" fails.
        if (! lines.next (line) || scanned (scanText (line, pattern, count)) < 1 || count < 0)
            return fail (std::string ("Could not read the number of ") + what + " [" + line + "]");
        return true;
    }

    bool PipeTextReader::read (const std::string& algorithmName)
    {
        // Fails when this name is already being read on this thread or 32 algorithms are nested;
        // the outermost guard also resets the load's shared module count.
        const NestingGuard nesting (algorithmName, error);
        if (! nesting.isEntered())
            return false;

        // One rebuild of the ports for the whole read, not one per module and visibility.
        const CompoundModule::PortRebuildHold portHold (compound);

        const std::string nameLine = "N|" + algorithmName;
        // Every line before "N|" plus the exact name is skipped; a line with extra characters,
        // such as a trailing space, does not match.
        for (;;)
        {
            if (! lines.next (line))
                return fail (withName ("Could not find module [%s] in file", algorithmName));
            if (line == nameLine)
                break;
        }

        int numModules = 0;
        if (! readCount (numModules, "modules"))
            return false;

        // Any module failure ends the read, leaving the modules read so far in the compound.
        for (int i = 0; i < numModules; ++i)
            if (! readModule())
                return false;

        // Built after all modules exist, because the connection lines refer to modules by their
        // positions in the module list.
        graph = std::make_unique<ConnectionGraph> (compound.getModules().size());
        // The mono section comes before the stereo one; either fails on a bad count, a missing
        // line or a refused loop.
        if (! readConnections (false) || ! readConnections (true))
            return false;

        compound.rebuildPorts();
        // Built from the parameter list as it stands after the ports are rebuilt, so name lookups
        // in the later sections see it.
        published = std::make_unique<PublishedIndex> (compound.getParams());

        // Each later section is optional only at the end of the text; a text that still has lines
        // must hold them in this order.
        if (! lines.atEnd() && ! readPublished())
            return false;
        if (! lines.atEnd() && ! readFactoryPresets())
            return false;
        if (! lines.atEnd())
            readBackground();

        // Only versions 0 to 2 and 9 to 12 carry the preset page, page visibility and text view
        // sections.
        if (family == TextFamily::v12)
        {
            if (! lines.atEnd())
                readPresetPage();
            if (! lines.atEnd() && ! readPageVisibility())
                return false;
            if (! lines.atEnd() && ! readTextView())
                return false;
        }

        // Runs even when the text has ended, so the description is then cleared.
        readDescription();
        return true;
    }

    bool PipeTextReader::readModule()
    {
        int typeId = 0, x = 0, y = 0;
        std::string name;
        // Line "type|x|y|name"; only the type must match: "7|40|60|Gain" gives type 7 at 40, 60
        // named Gain, while "7" alone keeps 0, 0 and an empty name.
        if (! lines.next (line) || scanned (scanText (line, "%d|%d|%d|%[^|\n]", typeId, x, y, name)) < 1)
            return fail ("Could not read module line [" + line + "]");

        // Counted before creation and across all nested algorithms of the load; the 1001st module
        // fails the load.
        if (! countModule (error))
            return false;

        ADspModule* module = nullptr;
        if (typeId == nestedCompoundId)
        {
            std::string nestedName;
            // The line after a nested compound's module line is the name of its algorithm; at the
            // end of the text the name is empty.
            lines.next (nestedName);
            // A version 10 text reads its nested compounds with the version 8 rules; the other
            // families keep their own.
            module = compound.addCompoundModule (typeId, text, nestedName, error, versionOfFamily (nestedFamily (family)));
            if (module == nullptr)
                return false;
        }
        else
        {
            module = compound.addModule (typeId);
            if (module == nullptr)
                return fail ("Could not create module of type " + formatInt (typeId));
        }

        module->setEditorX (x);
        module->setEditorY (y);
        module->setName (name);

        int numParams = 0;
        if (! readCount (numParams, "parameters"))
            return false;

        // Versions 3 to 8 read only as many lines as the module has parameters.
        const auto params = module->getParams();
        // With 4 parameter lines for a module with 2 parameters, versions 9 to 12 consume all 4
        // and apply 2, while versions 3 to 8 consume 2 and leave the other 2 to be read as the
        // "IM|" pin count line.
        const int toRead = family == TextFamily::v12 ? numParams : std::min (numParams, (int) params.size());
        // Stops quietly at the end of the text; the pin count read that follows then fails.
        for (int i = 0; i < toRead && lines.next (line); ++i)
            if ((size_t) i < params.size())
                applyParamLine (*params[(size_t) i], line);

        // Pin sections always come in the order mono in, stereo in, mono out, stereo out; the
        // first failure stops the rest.
        return readPins ("IM|%d", 0, *module) && readPins ("IS|%d", 1, *module)
            && readPins ("OM|%d", 2, *module) && readPins ("OS|%d", 3, *module);
    }

    void PipeTextReader::applyParamLine (ADspParam& param, const std::string& paramLine)
    {
        float value = 0.0f, min = 0.0f, max = 0.0f, sfactor = 0.0f;
        int unused = 0, visible = 0, smooth = 0, curve = 0, chaos = 0, cc = 0, ch = 0, nrpn = 0;
        std::string name, unusedText;

        // k is the number of fields matched, and each setting is applied only if its field was
        // reached.
        int k = 0;
        if (family == TextFamily::v3)
            k = scanned (scanText (paramLine, paramPattern (family), value, min, max, unused, visible, name, unusedText));
        else
            k = scanned (scanText (paramLine, paramPattern (family), value, min, max, unused, visible, name, smooth, sfactor, curve, chaos, cc, ch, nrpn));

        const bool v3 = family == TextFamily::v3;
        if (k >= 2) param.setMin (min);
        if (k >= 3) param.setMax (max);
        // In version 3 texts field 7 is an unused name, so the smoothing settings are never read
        // from them.
        if (! v3)
        {
            if (k >= 7) param.setSmoothing (smooth != 0);
            if (k >= 8) param.setSmoothFactor (sfactor);
            if (k >= 9) param.setCurve (curve);
            if (k >= 10) param.setChaos (chaos != 0);
        }
        if (k >= 1) param.setValue (value, Notification::valueChanged);
        // Field 5 sets visibility only for a parameter the compound keeps tweaks for.
        if (k >= 5)
            if (auto* tweaks = compound.getTweaks (&param))
                tweaks->setVisible (visible != 0);
        if (k >= 6) param.setName (name);

        // A version 8 line has at most 11 fields, so it only sets the CC, with channel 255; 12
        // fields add the channel and 13 the NRPN. low8 keeps the low byte (300 gives 44) and low16
        // the low 16 bits (70000 gives 4464).
        if (family == TextFamily::v8 || family == TextFamily::v12)
        {
            if (k == 11) param.setMidiCc (255, low8 (cc));
            if (k >= 12) param.setMidiCc (low8 (ch), low8 (cc));
            if (k >= 13) param.setMidiNrpn (low8 (ch), low16 (nrpn));
        }
    }

    // which: 0 mono inputs, 1 stereo inputs, 2 mono outputs, 3 stereo outputs.
    bool PipeTextReader::readPins (std::string_view keyword, int which, ADspModule& module)
    {
        int count = 0;
        // A count line such as "OM|2".
        if (! readKeywordCount (keyword, count, "pins"))
            return false;

        size_t numPins = 0;
        switch (which)
        {
            case 0: numPins = module.getMonoInputs().size(); break;
            case 1: numPins = module.getStereoInputs().size(); break;
            case 2: numPins = module.getMonoOutputs().size(); break;
            default: numPins = module.getStereoOutputs().size(); break;
        }

        // Same rule as the parameters: versions 9 to 12 consume every listed line, the older ones
        // no more lines than the module has pins.
        const int toRead = family == TextFamily::v12 ? count : std::min (count, (int) numPins);
        for (int i = 0; i < toRead && lines.next (line); ++i)
        {
            if ((size_t) i >= numPins)
                continue;

            int visible = 0;
            std::string name;
            // Line "visible|name"; a line that does not match still renames the pin to an empty
            // name and unpublishes it.
            scanText (line, "%d|%[^|\n]", visible, name);

            const auto at = (size_t) i;
            switch (which)
            {
                // Only the value 1 publishes the pin; any other value unpublishes it.
                case 0: module.getMonoInputs()[at]->setName (name); compound.setPinPublished (module.getMonoInputs()[at], visible == 1); break;
                case 1: module.getStereoInputs()[at]->setName (name); compound.setPinPublished (module.getStereoInputs()[at], visible == 1); break;
                case 2: module.getMonoOutputs()[at]->setName (name); compound.setPinPublished (module.getMonoOutputs()[at], visible == 1); break;
                default: module.getStereoOutputs()[at]->setName (name); compound.setPinPublished (module.getStereoOutputs()[at], visible == 1); break;
            }
        }
        return true;
    }

    bool PipeTextReader::readConnections (bool stereo)
    {
        int count = 0;
        if (! readCount (count, stereo ? "stereo connections" : "mono connections"))
            return false;

        const auto& modules = compound.getModules();
        for (int i = 0; i < count; ++i)
        {
            // The connections are the last section a text must hold in full.
            if (! lines.next (line))
                return fail (std::string ("The text ends inside the ") + (stereo ? "stereo" : "mono") + " connections");

            int src = -1, dest = -1;
            std::string srcName, destName;
            // A line with fewer than three fields is skipped; with exactly three the destination
            // pin name is empty.
            if (scanned (scanText (line, "%d|%[^|\n]|%d|%[^|\n]", src, srcName, dest, destName)) < 3)
                continue;

            // Bad module positions and unknown pin names only skip the line (unknown pins add a
            // diagnostic); only a loop ends the load.
            const auto result = stereo ? connectStereo (modules, *graph, src, srcName, dest, destName, error)
                                       : connectMono (modules, *graph, src, srcName, dest, destName, error);
            if (result == ConnectResult::loop)
                return false;
        }
        return true;
    }

    bool PipeTextReader::readPublished()
    {
        int count = 0;
        if (! readCount (count, "published parameters"))
            return false;

        const bool v3 = family == TextFamily::v3;
        for (int i = 0; i < count && lines.next (line); ++i)
        {
            int x = 0, y = 0, showName = 0, showValue = 0, controlType = 0;
            std::string name, graphic;
            // Line "x|y|name|graphic|showName|showValue", plus a control type after version 3.
            const int k = v3 ? scanned (scanText (line, "%d|%d|%[^|\n]|%[^|\n]|%d|%d", x, y, name, graphic, showName, showValue))
                             : scanned (scanText (line, "%d|%d|%[^|\n]|%[^|\n]|%d|%d|%d", x, y, name, graphic, showName, showValue, controlType));

            // Applies to every published parameter with that name; an unknown name changes
            // nothing.
            for (auto* param : published->find (name))
            {
                compound.setParamX (param, x);
                compound.setParamY (param, y);
                if (k >= 4) compound.setGraphicFile (param, graphic);
                if (k >= 5) compound.setShowName (param, showName == 1);
                if (k >= 6) compound.setShowValue (param, showValue == 1);
                if (k >= 7) compound.setControlType (param, controlType);
            }
        }
        return true;
    }

    bool PipeTextReader::readFactoryPresets()
    {
        int count = 0;
        // The line is always consumed: without an "FP|" count line, that line, which may be the
        // background line, is skipped, and readBackground takes the next one.
        lines.next (line);
        if (scanned (scanText (line, "FP|%d", count)) < 1)
            return true;  // not a preset section: the line is consumed
        if (count < 0)
            return fail ("Could not read the number of factory presets [" + line + "]");

        for (int p = 0; p < count && lines.next (line); ++p)
        {
            std::string presetName;
            int numValues = 0;
            // Each preset is a "name|count" line followed by that many value lines.
            if (scanned (scanText (line, "%[^|\n]|%d", presetName, numValues)) < 2 || numValues < 0)
                return fail ("Could not read factory preset line [" + line + "]");

            std::unique_ptr<CmPreset> preset (makeValuesPreset (compound));
            // Each preset starts from the compound's state as loaded so far, then the listed
            // values are set on it.
            preset->setXmlState (captureModuleState (compound));
            preset->setName (presetName);

            for (int v = 0; v < numValues && lines.next (line); ++v)
            {
                std::string name;
                float value = 0.0f;
                char controller = 0;
                int ch = 0, nrpn = 0;

                // These defaults stay whenever a line lacks the field.
                uint8_t channel = 255, cc = 255;
                int16_t nrpnNumber = -1;
                if (family == TextFamily::v3 || family == TextFamily::v4)
                {
                    scanText (line, "%[^|\n]|%f", name, value);
                }
                else
                {
                    // Version 8 lines give the CC as one character, whose byte becomes the number
                    // ('A' gives 65); later versions add the channel and NRPN.
                    const int k = family == TextFamily::v8 ? scanned (scanText (line, "%[^|\n]|%f|%c", name, value, controller))
                                                            : scanned (scanText (line, "%[^|\n]|%f|%c|%d|%d", name, value, controller, ch, nrpn));
                    if (k >= 3) cc = static_cast<uint8_t> (controller);
                    if (k >= 4) channel = low8 (ch);
                    if (k >= 5) nrpnNumber = low16 (nrpn);
                }
                preset->setParamAll (name, value, channel, cc, nrpnNumber);
            }

            // The compound takes ownership of the preset.
            compound.addPreset (preset.release());
        }
        return true;
    }

    void PipeTextReader::readBackground()
    {
        int w = 0, h = 0;
        std::string mainPage;
        lines.next (line);
        // Line "width|height|image"; the size is set only when both numbers match.
        const int k = scanned (scanText (line, "%d|%d|%[^|\n]", w, h, mainPage));
        if (k >= 2)
        {
            compound.setBackgroundWidth (w);
            compound.setBackgroundHeight (h);
        }
        if (k >= 3)
            compound.setMainPageImage (mainPage);
    }

    void PipeTextReader::readPresetPage()
    {
        std::string image;
        lines.next (line);
        // Everything before the first '|'; an empty or unmatched line sets an empty image.
        scanText (line, "%[^|\n]", image);
        compound.setPresetPageImage (image);
    }

    bool PipeTextReader::readPageVisibility()
    {
        int count = 0;
        if (! readCount (count, "page visibility lines"))
            return false;

        for (int i = 0; i < count && lines.next (line); ++i)
        {
            std::string name;
            int onPage1 = 0, onPage2 = 0;
            // Line "name|page1|page2"; page flags 0 and 1, set only for the value 1.
            scanText (line, "%[^|\n]|%d|%d", name, onPage1, onPage2);
            for (auto* param : published->find (name))
            {
                compound.setPageFlag (param, 0, onPage1 == 1);
                compound.setPageFlag (param, 1, onPage2 == 1);
            }
        }
        return true;
    }

    bool PipeTextReader::readTextView()
    {
        int count = 0, visible = 0, x = 0, y = 0, onPage1 = 0, onPage2 = 0;
        std::string graphic;
        lines.next (line);
        // The scan result is not checked: a line that is not "TV|..." keeps count 0 and resets the
        // text view to hidden at 0, 0 with no pages and no graphic.
        scanText (line, "TV|%d|%d|%d|%d|%d|%d|%[^|\n]", count, visible, x, y, onPage1, onPage2, graphic);
        if (count < 0)
            return fail ("Could not read the number of text view lines [" + line + "]");

        auto& textView = compound.getTextViewTweak();
        textView.setVisible (visible == 1);
        textView.setX (x);
        textView.setY (y);
        textView.setPageFlag (0, onPage1 == 1);
        textView.setPageFlag (1, onPage2 == 1);
        textView.setGraphicFile (graphic);

        for (int i = 0; i < count && lines.next (line); ++i)
        {
            std::string name;
            int inTextView = 0;
            // Only the value 1 adds the published parameters of that name.
            scanText (line, "%[^|\n]|%d", name, inTextView);
            if (inTextView == 1)
                for (auto* param : published->find (name))
                    textView.addParam (param);
        }
        return true;
    }

    // Older texts turn a lone carriage return or line feed inside a line into both.
    std::string withLineEnds (const std::string& s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i)
        {
            const char c = s[i];
            // Lines never hold a line feed, since TextLines splits on them, so here a lone
            // carriage return becomes "\r\n": "a\rb" gives "a\r\nb", and "\r\n" stays as it is.
            if (c == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))
                out += "\r\n";
            else if (c == '\n' && (i == 0 || s[i - 1] != '\r'))
                out += "\r\n";
            else
                out += c;
        }
        return out;
    }

    void PipeTextReader::readDescription()
    {
        compound.setDescription ("");
        // A description is read only when the next line is exactly "[D]"; otherwise that line is
        // consumed and the description stays empty.
        if (! lines.next (line) || line != "[D]")
            return;

        // Lines "ab" and "cd" give "ab\ncd" for versions 8 to 12 and "abcd" for the older
        // families, which add no separator between lines.
        const bool joined = family == TextFamily::v8 || family == TextFamily::v12;
        std::string description;
        bool first = true;
        while (lines.next (line))
        {
            if (line == "[EOD]")
            {
                // Older texts drop one line feed at the very end of the collected text.
                if (! joined && ! description.empty() && description.back() == '\n')
                    description.pop_back();
                compound.setDescription (description);
                return;
            }

            if (joined)
            {
                if (! first)
                    description += "\n";
                description += line;
            }
            else
            {
                description += withLineEnds (line);
            }
            first = false;
        }

        // The text ended inside the description: only the older readers keep the part.
        if (! joined)
            compound.setDescription (description);
    }

} // namespace

//==============================================================================
bool CompoundModule::loadAlgorithmText (const std::string& text, const std::string& prefsText, std::string& error)
{
    // Nothing of the new graph reaches other threads before the load has ended.
    const BuildHold building (*this);

    // Cleared before the header is checked, so a text with a bad header still leaves the compound
    // empty and its preference text replaced.
    clearForLoad();
    setGuiPrefsText (prefsText);

    int version = 0;
    if (! readAlgorithmHeader (text, version, error))
        return false;

    algorithmVersion = version;
    bool hasReader = true;
    const bool result = runAlgorithmReader (text, version, error, hasReader);
    // An unreadable version skips connectionsChanged and the notification; a reader failure still
    // runs both and returns false through result.
    if (! hasReader)
        return false;

    connectionsChanged();
    notify (Notification::algorithmLoaded);
    return result;
}

void CompoundModule::clearForLoad()
{
    clear();
    // Each unfiled preset is first passed to forgetPreset, then deleted.
    for (auto* preset : enginePresets.takeUnfiledPresets())
    {
        forgetPreset (preset);
        delete preset;
    }
}

bool CompoundModule::readAlgorithmHeader (const std::string& text, int& version, std::string& error)
{
    // The header: the first line, at most 999 characters, one carriage return dropped.
    const auto lf = text.find ('\n');
    // "V|13\r\n..." gives the header "V|13", so word "V" and version 13; "V|x" or "W|13" fails.
    std::string header = text.substr (0, std::min (lf == std::string::npos ? text.size() : lf, (size_t) 999));
    if (! header.empty() && header.back() == '\r')
        header.pop_back();

    std::string word;
    if (scanned (scanText (header, "%[^|\n]|%d", word, version)) < 2 || word != "V")
    {
        addDiagnostic (error, "Not an algorithm description: the first line must be \"V|\" and a version number");
        return false;
    }
    return true;
}

bool CompoundModule::runAlgorithmReader (const std::string& text, int version, std::string& error, bool& hasReader)
{
    hasReader = true;
    // As unsigned, a negative version such as -1 passes the header check but becomes a very large
    // value here, matches no reader and is reported as unreadable.
    const auto v = static_cast<unsigned> (version);
    if (v == 3)
        return readTextAlgorithmV3 (text, getName(), error);
    if (v >= 4 && v <= 7)
        return readTextAlgorithmV4 (text, getName(), error);
    if (v == 8)
        return readTextAlgorithmV8 (text, getName(), error);
    // Reached by versions 0 to 2 and 9 to 12.
    if (v <= 12)
        return readTextAlgorithm (text, getName(), error);
    if (v == 13)
        return readXmlAlgorithm (text, getName(), error);

    // Tells the callers an unknown version apart from a reader that failed.
    hasReader = false;
    addDiagnostic (error, "Algorithm version " + formatInt (version) + " cannot be read");
    return false;
}

ADspModule* CompoundModule::addCompoundModule (int typeId, const std::string& text, const std::string& algorithmName,
                                               std::string& error, int readerVersion)
{
    // The module is destroyed on any early return, since it is added only at the end.
    auto module = DspModuleFactory::instance().create (this, typeId, static_cast<unsigned> (sampleRate));
    if (module == nullptr)
    {
        addDiagnostic (error, "Could not create module of type " + formatInt (typeId));
        return nullptr;
    }

    if (typeId == nestedCompoundId)
    {
        auto* nested = dynamic_cast<CompoundModule*> (module.get());
        // Returns null without adding a diagnostic.
        if (nested == nullptr)
            return nullptr;

        bool ok = false;
        // Pipe readers pass 3, 4 or 8 here; any other value, such as 12, falls to the reader for
        // versions 9 to 12.
        switch (readerVersion)
        {
            case 13: ok = nested->readXmlAlgorithm (text, algorithmName, error); break;
            case 8: ok = nested->readTextAlgorithmV8 (text, algorithmName, error); break;
            case 3: ok = nested->readTextAlgorithmV3 (text, algorithmName, error); break;
            case 4: ok = nested->readTextAlgorithmV4 (text, algorithmName, error); break;
            default: ok = nested->readTextAlgorithm (text, algorithmName, error); break;
        }
        if (! ok)
            return nullptr;
    }

    // Added only after a nested compound has read its whole algorithm.
    return addModule (std::move (module));
}

// Each of these runs a fresh reader over the whole text with the family of its versions.
bool CompoundModule::readTextAlgorithm (const std::string& text, const std::string& algorithmName, std::string& error)
{
    return PipeTextReader (*this, text, TextFamily::v12, error).read (algorithmName);
}

bool CompoundModule::readTextAlgorithmV8 (const std::string& text, const std::string& algorithmName, std::string& error)
{
    return PipeTextReader (*this, text, TextFamily::v8, error).read (algorithmName);
}

bool CompoundModule::readTextAlgorithmV4 (const std::string& text, const std::string& algorithmName, std::string& error)
{
    return PipeTextReader (*this, text, TextFamily::v4, error).read (algorithmName);
}

bool CompoundModule::readTextAlgorithmV3 (const std::string& text, const std::string& algorithmName, std::string& error)
{
    return PipeTextReader (*this, text, TextFamily::v3, error).read (algorithmName);
}

} // namespace velta
