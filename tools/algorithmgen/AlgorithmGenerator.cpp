// Build step: writes an algorithm description (the header "V|13" and the XML of every
// algorithm) from its readable source, such as resources/algorithms/VELTA.algorithm,
// whose head explains the statements.
//
//   velta_algorithm_generator <source> <output>
//
// The source says each thing once; the generator spells out what the description
// repeats: every parameter with all its attributes, one placement, page and
// status-display entry per placed parameter, and the 512 channels by rule. It refuses,
// with the source line, what would load wrongly or silently do nothing: an unknown
// statement, a value outside its range, a connection to a pin that is not declared, a
// placement or preset value naming no parameter, and a published parameter without a
// place.

#include "tools/support/ReplaceFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    //==============================================================================
    // A line that cannot be taken, with where it stands.
    struct SourceError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // One piece of a source line. When quoted is true, text holds the inside of a double-quoted
    // text without its quotes; otherwise it holds a bare word. This lets a number written in
    // quotes be refused where a number is expected, and a bare word where a text is.
    struct Token
    {
        std::string text;
        bool quoted = false;
    };

    // Cuts a line at spaces, tabs and carriage returns, and a '#' outside quotes ends it. For
    // `param "Gain" 0.5 0 1 published # note` the tokens are param, Gain (quoted), 0.5, 0, 1 and
    // published. A quoted text runs to the next double quote with no escapes, so it can never hold
    // one, and "" still yields a quoted empty token.
    std::vector<Token> splitLine (const std::string& line)
    {
        std::vector<Token> tokens;
        size_t i = 0;
        while (i < line.size())
        {
            const char c = line[i];
            if (c == ' ' || c == '\t' || c == '\r')
            {
                ++i;
            }
            else if (c == '#')
            {
                break;
            }
            else if (c == '"')
            {
                // Searches from just after the opening quote, so a line that ends inside a text is
                // an error rather than a text running to the end of the line.
                const auto end = line.find ('"', i + 1);
                if (end == std::string::npos)
                    throw SourceError ("a text is not closed");
                tokens.push_back ({ line.substr (i + 1, end - i - 1), true });
                i = end + 1;
            }
            else
            {
                // A bare word also stops at a double quote or a '#'. So `a"b"` yields the word a
                // followed by the text b, and `a#b` yields only a.
                const auto end = line.find_first_of (" \t\r\"#", i);
                tokens.push_back ({ line.substr (i, end == std::string::npos ? std::string::npos : end - i), false });
                i = end == std::string::npos ? line.size() : end;
            }
        }
        return tokens;
    }

    // The whole word as a number of the type, in the C locale's form.
    template <typename Number>
    Number parseNumber (const Token& t, const char* what)
    {
        Number value {};
        const char* first = t.text.data();
        const char* last = first + t.text.size();
        // from_chars takes no leading '+' and ignores the global locale. The ptr != last test
        // refuses trailing characters, so "1.5x" is refused as a double and "1.5" as an int. An
        // int too large for the type gives result_out_of_range and is refused too.
        const auto result = std::from_chars (first, last, value);
        if (t.quoted || t.text.empty() || result.ec != std::errc() || result.ptr != last)
            throw SourceError ("\"" + t.text + "\" is not " + what);
        return value;
    }

    double toNumber (const Token& t)
    {
        // from_chars for double accepts spellings such as inf and nan, and these pass the
        // whole-word test, so they are refused here. As a result, every later comparison of value,
        // min and max is between ordinary numbers.
        const double value = parseNumber<double> (t, "a number");
        if (! std::isfinite (value))
            throw SourceError ("\"" + t.text + "\" is not a finite number");
        return value;
    }

    int toInt (const Token& t) { return parseNumber<int> (t, "a whole number"); }

    // Only a quoted token is a text. A bare word in a text's place is refused even when it would
    // read the same.
    const std::string& toText (const Token& t)
    {
        if (! t.quoted)
            throw SourceError ("expected a text in double quotes, found " + t.text);
        return t.text;
    }

    const std::string& toWord (const Token& t)
    {
        if (t.quoted)
            throw SourceError ("expected a word, found the text \"" + t.text + "\"");
        return t.text;
    }

    //==============================================================================
    // Numbers keep the spelling of the source; they are checked on the way in.
    struct Param
    {
        // value, min and max keep the source's own spelling, so 0.50 is written out as 0.50.
        // readParam has already parsed and range-checked them.
        std::string name, value, min, max;
        int curve = 0;
        // Written as the parameter's visible flag, and it obliges check to find a placement for
        // the parameter.
        bool published = false;
        // Stays -1 unless a cc= option is given.
        int cc = -1;
        // Set by readParam: the ch= option when one is given, otherwise 0 for a published
        // parameter and -51 for one that is not.
        int channel = 0;
    };

    // The order of this enum indexes both pinTags and Module::pins. It also sets the order in
    // which writeAlgorithm writes a module's pins: all IM, then IS, OM and OS, whatever order the
    // source declared them in.
    enum PinKind { monoIn, stereoIn, monoOut, stereoOut, numPinKinds };
    constexpr const char* pinTags[numPinKinds] = { "IM", "IS", "OM", "OS" };

    struct Pin
    {
        std::string name;
        bool published = false;
    };

    struct Module
    {
        int typeId = 0;
        // nested stays empty unless the module statement has a sixth token, and only then is a
        // cmname attribute written.
        std::string name, nested;
        int x = 0, y = 0;
        std::vector<Param> params;
        // One list per PinKind, indexed by the enum.
        std::vector<Pin> pins[numPinKinds];
    };

    struct Connection
    {
        // Chooses both the pin lists check looks in (OS and IS rather than OM and IM) and the
        // element name written.
        bool stereo = true;
        // 0-based positions in the algorithm's module list, in the order the module statements
        // came. check refuses any position outside that list.
        int source = 0, destination = 0;
        std::string output, input;
    };

    struct Placement
    {
        std::string name, graphic;
        int x = 0, y = 0, control = 0;
        // onMain and onPreset decide whether a placement also gets PARAMVIS and TVPARAM entries.
        bool showName = false, showValue = false, onMain = false, onPreset = false;
    };

    struct Preset
    {
        std::string name;
        // Each pair is a parameter name and the value's source spelling, already parsed once to
        // make sure it is a finite number.
        std::vector<std::pair<std::string, std::string>> values;
    };

    struct TextView
    {
        bool visible = false, onMain = false, onPreset = false;
        int x = 0, y = 0;
        std::string graphic;
    };

    struct Algorithm
    {
        std::string name, description;
        std::vector<Module> modules;
        std::vector<Connection> connections;
        std::vector<Placement> placements;
        std::vector<Preset> presets;
        // A second background or textview statement in the same algorithm overwrites the first;
        // these flags only tell whether one appeared at all.
        bool hasBackground = false;
        int width = 0, height = 0;
        std::string mainImage, presetImage;
        bool hasTextView = false;
        TextView textView;
    };

    struct Description
    {
        // Written before the root element, all inside one XML comment.
        std::vector<std::string> notes;
        std::vector<Algorithm> algorithms;
    };

    //==============================================================================
    int controlType (const std::string& word)
    {
        // Maps each control word to the ctltype number written for it. A word missing from this
        // table is refused.
        static const std::map<std::string, int> types { { "drag", 0 },    { "momentary", 3 }, { "toggle", 4 }, { "radio", 5 },
                                                         { "confirm", 7 }, { "text", 8 },      { "hpos", 9 },   { "vpos", 10 } };
        const auto it = types.find (word);
        if (it == types.end())
            throw SourceError ("unknown control \"" + word + "\"");
        return it->second;
    }

    // One word sets two flags: both sets both, none clears both, and name or value sets only the
    // matching one. Any other word is refused before either flag is touched.
    void readLabels (const std::string& word, bool& name, bool& value)
    {
        if (word != "none" && word != "name" && word != "value" && word != "both")
            throw SourceError ("labels are none, name, value or both, not \"" + word + "\"");
        name = word == "name" || word == "both";
        value = word == "value" || word == "both";
    }

    void readPages (const std::string& word, bool& main, bool& preset)
    {
        if (word != "none" && word != "main" && word != "preset" && word != "both")
            throw SourceError ("pages are none, main, preset or both, not \"" + word + "\"");
        main = word == "main" || word == "both";
        preset = word == "preset" || word == "both";
    }

    // least and most count the keyword too, while the message counts arguments only: checkCount
    // (t, 5, 6) for module reports "takes 4 to 5 arguments". t is never empty here, since read
    // skips lines with no tokens.
    void checkCount (const std::vector<Token>& t, size_t least, size_t most)
    {
        if (t.size() < least || t.size() > most)
            throw SourceError ("\"" + t[0].text + "\" takes " + std::to_string (least - 1)
                               + (most > least ? " to " + std::to_string (most - 1) : std::string()) + " arguments");
    }

    // Reads value, min and max from t[first], then options up to the end of the line: the bare
    // word published, and curve=, cc= and ch=, each with a whole number. `0.5 0 1 ch=3 published`
    // gives a published parameter on channel 3, because the default channel is chosen only after
    // all options are read. So option order does not matter, and a repeated option keeps its last
    // value.
    Param readParam (const std::vector<Token>& t, size_t first, const std::string& name)
    {
        Param p;
        p.name = name;
        const double value = toNumber (t[first]), min = toNumber (t[first + 1]), max = toNumber (t[first + 2]);
        // Both numbers are finite here, so this is min > max; a min equal to max is allowed.
        if (! (min <= max))
            throw SourceError ("the range of \"" + name + "\" runs backwards");
        if (value < min || value > max)
            throw SourceError ("the value of \"" + name + "\" lies outside its range");
        p.value = t[first].text;
        p.min = t[first + 1].text;
        p.max = t[first + 2].text;

        bool channelGiven = false;
        for (size_t i = first + 3; i < t.size(); ++i)
        {
            const auto& word = toWord (t[i]);
            const auto equals = word.find ('=');
            const auto key = word.substr (0, equals);
            // The text after '=' becomes an unquoted token so that toInt checks it like any
            // number. An option such as cc= gives an empty token and is refused as not a whole
            // number.
            const Token number { equals == std::string::npos ? std::string() : word.substr (equals + 1), false };
            // Only the exact word published counts. Both published=1 and a curve without '=' fall
            // through to the unknown-option error.
            if (word == "published")
                p.published = true;
            else if (key == "curve" && equals != std::string::npos)
                p.curve = toInt (number);
            else if (key == "cc" && equals != std::string::npos)
                p.cc = toInt (number);
            else if (key == "ch" && equals != std::string::npos)
            {
                p.channel = toInt (number);
                channelGiven = true;
            }
            else
                throw SourceError ("unknown parameter option \"" + word + "\"");
        }
        if (! channelGiven)
            p.channel = p.published ? 0 : -51;
        return p;
    }

    //==============================================================================
    class SourceReader
    {
    public:
        // Reads line by line, numbering from 1. A SourceError from any line is rethrown with
        // "source:line: " in front and stops the reading there. The checks that span statements
        // run only after the whole source has been read, on every algorithm, and their errors
        // carry the algorithm's name instead of a line.
        Description read (std::istream& in, const std::string& sourceName)
        {
            std::string line;
            int lineNumber = 0;
            while (std::getline (in, line))
            {
                ++lineNumber;
                try
                {
                    const auto tokens = splitLine (line);
                    if (! tokens.empty())
                        statement (tokens);
                }
                catch (const SourceError& e)
                {
                    throw SourceError (sourceName + ":" + std::to_string (lineNumber) + ": " + e.what());
                }
            }

            for (const auto& algorithm : description.algorithms)
                check (algorithm, sourceName);
            return description;
        }

    private:
        // Every statement except note and algorithm lands in the algorithm most recently opened.
        // Before the first algorithm statement, such statements are refused.
        Algorithm& algorithm()
        {
            if (description.algorithms.empty())
                throw SourceError ("this statement belongs in an algorithm");
            return description.algorithms.back();
        }

        // param, channels and pin add to the last module of the current algorithm, even when
        // connections or placements came in between. In an algorithm with no module yet they are
        // refused.
        Module& module()
        {
            if (algorithm().modules.empty() || inPreset)
                throw SourceError ("this statement belongs in a module");
            return algorithm().modules.back();
        }

        void statement (const std::vector<Token>& t)
        {
            // Any keyword other than value closes an open preset, so a preset's values must follow
            // its preset line directly. After `preset "A"`, `value "Gain" 0.5` and a place line, a
            // further value line is refused.
            const auto& keyword = toWord (t[0]);
            if (keyword != "value")
                inPreset = false;

            if (keyword == "note")
            {
                checkCount (t, 2, 2);
                const auto& text = toText (t[1]);
                // Notes go out inside an XML comment, where "--" may not appear, and they are not
                // escaped in any other way.
                if (text.find ("--") != std::string::npos)
                    throw SourceError ("a note cannot hold \"--\"");
                description.notes.push_back (text);
            }
            else if (keyword == "algorithm")
            {
                checkCount (t, 3, 3);
                Algorithm a;
                a.name = toText (t[1]);
                a.description = toText (t[2]);
                description.algorithms.push_back (std::move (a));
            }
            else if (keyword == "module")
            {
                // The form is module typeId "name" x y, with an optional quoted nested name as the
                // sixth token.
                checkCount (t, 5, 6);
                Module m;
                m.typeId = toInt (t[1]);
                m.name = toText (t[2]);
                m.x = toInt (t[3]);
                m.y = toInt (t[4]);
                if (t.size() == 6)
                    m.nested = toText (t[5]);
                algorithm().modules.push_back (std::move (m));
            }
            else if (keyword == "param")
            {
                // The form is a quoted name, then value, min and max, then up to four options.
                checkCount (t, 5, 9);
                module().params.push_back (readParam (t, 2, toText (t[1])));
            }
            else if (keyword == "channels")
            {
                // The form is channels count value min max [option]. It allows one option at most,
                // and that option is shared by every channel.
                checkCount (t, 5, 6);
                const int count = toInt (t[1]);
                if (count < 1)
                    throw SourceError ("a module holds at least one channel");
                // Each channel becomes an ordinary parameter named "1", "2" and so on up to count,
                // with the same value, range and option. For example, `channels 4 0 0 1` gives
                // four parameters named 1 to 4. A bad number throws on channel 1, before any
                // channel is added.
                for (int n = 1; n <= count; ++n)
                    module().params.push_back (readParam (t, 2, std::to_string (n)));
            }
            else if (keyword == "pin")
            {
                checkCount (t, 3, 4);
                const auto& kind = toWord (t[1]);
                // The position of the matching tag in pinTags is the PinKind, used below as the
                // index into the module's pin lists.
                const auto tag = std::find_if (std::begin (pinTags), std::end (pinTags), [&] (const char* p) { return kind == p; });
                if (tag == std::end (pinTags))
                    throw SourceError ("pins are IM, IS, OM or OS, not \"" + kind + "\"");
                // The fourth token may only be the word published, and its presence alone marks
                // the pin as published.
                if (t.size() == 4 && toWord (t[3]) != "published")
                    throw SourceError ("unknown pin option \"" + t[3].text + "\"");
                module().pins[tag - std::begin (pinTags)].push_back ({ toText (t[2]), t.size() == 4 });
            }
            else if (keyword == "stereo" || keyword == "mono")
            {
                checkCount (t, 5, 5);
                // The form is stereo src "output" dest "input". Module positions and pin names are
                // only stored here; check matches them against each other once the whole source
                // has been read.
                algorithm().connections.push_back ({ keyword == "stereo", toInt (t[1]), toInt (t[3]), toText (t[2]), toText (t[4]) });
            }
            else if (keyword == "place")
            {
                // The form is place "name" x y "graphic" control labels pages.
                checkCount (t, 8, 8);
                algorithm().placements.push_back (readPlacement (toText (t[1]), toInt (t[2]), toInt (t[3]), t, 4));
            }
            else if (keyword == "place-channels")
            {
                // The form is place-channels count x dx columns y1 y2 "graphic" control labels
                // pages. The last four arguments are shared by every channel.
                checkCount (t, 11, 11);
                const int count = toInt (t[1]), x = toInt (t[2]), dx = toInt (t[3]), columns = toInt (t[4]);
                const int y1 = toInt (t[5]), y2 = toInt (t[6]);
                if (count < 1 || columns < 1)
                    throw SourceError ("place-channels needs at least one channel and one column");
                for (int n = 1; n <= count; ++n)
                {
                    // Channels fill a row of columns at y1, then a row at y2, and the positions
                    // repeat every 2*columns channels. With columns 3, x 10 and dx 20: channels 1
                    // to 3 go to x 10, 30 and 50 at y1, and channels 4 to 6 to the same x values
                    // at y2. Channel 7 has k 0 again, so it lands at x 10 at y1.
                    const int k = (n - 1) % (2 * columns);
                    algorithm().placements.push_back (readPlacement (std::to_string (n), x + dx * (k % columns), k < columns ? y1 : y2, t, 7));
                }
            }
            else if (keyword == "background")
            {
                checkCount (t, 5, 5);
                auto& a = algorithm();
                a.hasBackground = true;
                a.width = toInt (t[1]);
                a.height = toInt (t[2]);
                a.mainImage = toText (t[3]);
                a.presetImage = toText (t[4]);
            }
            else if (keyword == "textview")
            {
                // The form is textview shown|hidden x y pages "graphic".
                checkCount (t, 6, 6);
                const auto& shown = toWord (t[1]);
                if (shown != "shown" && shown != "hidden")
                    throw SourceError ("a text view is shown or hidden");
                auto& a = algorithm();
                a.hasTextView = true;
                a.textView.visible = shown == "shown";
                a.textView.x = toInt (t[2]);
                a.textView.y = toInt (t[3]);
                readPages (toWord (t[4]), a.textView.onMain, a.textView.onPreset);
                a.textView.graphic = toText (t[5]);
            }
            else if (keyword == "preset")
            {
                checkCount (t, 2, 2);
                algorithm().presets.push_back ({ toText (t[1]), {} });
                inPreset = true;
            }
            else if (keyword == "value")
            {
                checkCount (t, 3, 3);
                if (! inPreset)
                    throw SourceError ("a value belongs in a preset");
                // Parsed only to refuse a non-number, and the source spelling is what gets kept.
                // The range is checked later in check, once all parameters are known.
                toNumber (t[2]);
                algorithm().presets.back().values.emplace_back (toText (t[1]), t[2].text);
            }
            else
            {
                throw SourceError ("unknown statement \"" + keyword + "\"");
            }
        }

        // Reads graphic, control, labels and pages from t[first] onwards. It is shared by place
        // (first 4) and place-channels (first 7), which each work out the name and position
        // themselves.
        static Placement readPlacement (const std::string& name, int x, int y, const std::vector<Token>& t, size_t first)
        {
            Placement p;
            p.name = name;
            p.x = x;
            p.y = y;
            p.graphic = toText (t[first]);
            p.control = controlType (toWord (t[first + 1]));
            readLabels (toWord (t[first + 2]), p.showName, p.showValue);
            readPages (toWord (t[first + 3]), p.onMain, p.onPreset);
            return p;
        }

        // What the reader would pass over without a word: a name that matches nothing.
        static void check (const Algorithm& a, const std::string& sourceName)
        {
            // Throws with the source name and the algorithm name but no line number, since each of
            // these checks spans many statements.
            auto fail = [&] (const std::string& what) { throw SourceError (sourceName + ": algorithm \"" + a.name + "\": " + what); };

            // Parameter names need not be unique across modules; two channels statements both make
            // a "1". So each name maps to every parameter bearing it.
            std::map<std::string, std::vector<const Param*>> params;
            for (const auto& m : a.modules)
                for (const auto& p : m.params)
                    params[p.name].push_back (&p);

            for (const auto& c : a.connections)
            {
                const auto count = static_cast<int> (a.modules.size());
                if (c.source < 0 || c.source >= count || c.destination < 0 || c.destination >= count)
                    fail ("a connection names a module position that does not exist");
                const auto& outs = a.modules[(size_t) c.source].pins[c.stereo ? stereoOut : monoOut];
                const auto& ins = a.modules[(size_t) c.destination].pins[c.stereo ? stereoIn : monoIn];
                auto named = [] (const std::vector<Pin>& pins, const std::string& name) {
                    return std::any_of (pins.begin(), pins.end(), [&] (const Pin& p) { return p.name == name; });
                };
                if (! named (outs, c.output))
                    fail ("module " + std::to_string (c.source) + " declares no output \"" + c.output + "\"");
                // A mono connection may also end on a name borne by any parameter of the
                // algorithm, not only on a declared mono input. That parameter need not belong to
                // the destination module. A stereo connection needs a declared IS pin.
                if (! named (ins, c.input) && ! (! c.stereo && params.count (c.input) > 0))
                    fail ("module " + std::to_string (c.destination) + " declares no input \"" + c.input + "\"");
            }

            std::map<std::string, int> placed;
            for (const auto& p : a.placements)
            {
                // A placement may name an unpublished parameter. Only a name no parameter bears,
                // or a second placement of the same name, is refused.
                if (params.count (p.name) == 0)
                    fail ("\"" + p.name + "\" is placed but no parameter bears that name");
                if (++placed[p.name] > 1)
                    fail ("\"" + p.name + "\" is placed twice");
            }
            // One placement serves every parameter of that name, so channel "1" in two modules
            // needs only a single place line.
            for (const auto& [name, list] : params)
                for (const auto* p : list)
                    if (p->published && placed.count (name) == 0)
                        fail ("the published parameter \"" + name + "\" has no place");

            for (const auto& preset : a.presets)
            {
                for (const auto& [name, text] : preset.values)
                {
                    const auto it = params.find (name);
                    if (it == params.end())
                        fail ("preset \"" + preset.name + "\" sets \"" + name + "\", which no parameter bears");
                    // These spellings were all parsed before, so the conversions succeed. The
                    // value must lie within the range of every parameter with that name, not just
                    // the first.
                    const double value = toNumber ({ text, false });
                    for (const auto* p : it->second)
                        if (value < toNumber ({ p->min, false }) || value > toNumber ({ p->max, false }))
                            fail ("preset \"" + preset.name + "\" sets \"" + name + "\" outside its range");
                }
            }
        }

        Description description;
        bool inPreset = false;
    };

    //==============================================================================
    std::string escaped (const std::string& text)
    {
        // Works character by character, so the '&' of an entity already written out is never
        // escaped again. A single quote is left as it is, since every attribute is written in
        // double quotes.
        std::string out;
        for (char c : text)
        {
            switch (c)
            {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default: out += c; break;
            }
        }
        return out;
    }

    std::string flag (bool on) { return on ? "1" : "0"; }

    // Returns the first parameter with that name in module order, or null when there is none.
    const Param* findParam (const Algorithm& a, const std::string& name)
    {
        for (const auto& m : a.modules)
            for (const auto& p : m.params)
                if (p.name == name)
                    return &p;
        return nullptr;
    }

    // Writes one ALGO element in a fixed order: modules with their parameters and pins, mono then
    // stereo connections, one PUB-PARAM per placement, presets, background, PARAMVIS entries and
    // the text view. Numbers from the source go out unescaped, since they passed number parsing.
    // smooth, sfactor, chaos and nrpn get the same values for every parameter.
    void writeAlgorithm (std::ostream& out, const Algorithm& a)
    {
        out << "  <ALGO name=\"" << escaped (a.name) << "\" desc=\"" << escaped (a.description) << "\">\n";

        for (const auto& m : a.modules)
        {
            out << "    <MODULE id=\"" << m.typeId << "\" x=\"" << m.x << "\" y=\"" << m.y << "\" name=\"" << escaped (m.name) << "\"";
            if (! m.nested.empty())
                out << " cmname=\"" << escaped (m.nested) << "\"";
            out << ">\n";
            for (const auto& p : m.params)
                out << "      <PARAM val=\"" << p.value << "\" min=\"" << p.min << "\" max=\"" << p.max
                    << "\" smooth=\"0\" sfactor=\"1\" curve=\"" << p.curve << "\" chaos=\"1\" visible=\"" << flag (p.published)
                    << "\" name=\"" << escaped (p.name) << "\" cc=\"" << p.cc << "\" ch=\"" << p.channel << "\" nrpn=\"-1\"/>\n";
            for (int kind = 0; kind < numPinKinds; ++kind)
                for (const auto& pin : m.pins[kind])
                    out << "      <" << pinTags[kind] << " name=\"" << escaped (pin.name) << "\" visible=\"" << flag (pin.published) << "\"/>\n";
            out << "    </MODULE>\n";
        }

        // All mono connections come first and then all stereo ones, each group in source order.
        for (const bool stereo : { false, true })
            for (const auto& c : a.connections)
                if (c.stereo == stereo)
                    out << "    <" << (stereo ? "STEREOX" : "MONOX") << " src=\"" << c.source << "\" srcname=\"" << escaped (c.output)
                        << "\" dest=\"" << c.destination << "\" destname=\"" << escaped (c.input) << "\"/>\n";

        for (const auto& p : a.placements)
            out << "    <PUB-PARAM name=\"" << escaped (p.name) << "\" x=\"" << p.x << "\" y=\"" << p.y << "\" gfile=\"" << escaped (p.graphic)
                << "\" showname=\"" << flag (p.showName) << "\" showval=\"" << flag (p.showValue) << "\" ctltype=\"" << p.control << "\"/>\n";

        for (const auto& preset : a.presets)
        {
            out << "    <FACT-PRESET name=\"" << escaped (preset.name) << "\">\n";
            for (const auto& [name, value] : preset.values)
            {
                // The stored value keeps the MIDI assignment its parameter has.
                const auto* p = findParam (a, name);
                // check has already refused any preset name that no parameter bears, so p is not
                // null here. When several parameters share the name, cc and ch come from the first
                // one in module order.
                out << "      <FP-PARAM name=\"" << escaped (name) << "\" val=\"" << value << "\" cc=\"" << p->cc << "\" ch=\"" << p->channel
                    << "\" nrpn=\"-1\"/>\n";
            }
            out << "    </FACT-PRESET>\n";
        }

        if (a.hasBackground)
            out << "    <BG w=\"" << a.width << "\" h=\"" << a.height << "\" mainpage=\"" << escaped (a.mainImage) << "\" presetpage=\""
                << escaped (a.presetImage) << "\"/>\n";

        // Only placements shown on at least one page get a PARAMVIS entry.
        for (const auto& p : a.placements)
            if (p.onMain || p.onPreset)
                out << "    <PARAMVIS name=\"" << escaped (p.name) << "\" onp1=\"" << flag (p.onMain) << "\" onp2=\"" << flag (p.onPreset) << "\"/>\n";

        if (a.hasTextView)
        {
            const auto& t = a.textView;
            out << "    <TEXTVIEW visible=\"" << flag (t.visible) << "\" x=\"" << t.x << "\" y=\"" << t.y << "\" onp1=\"" << flag (t.onMain)
                << "\" onp2=\"" << flag (t.onPreset) << "\" gfile=\"" << escaped (t.graphic) << "\"";
            // any records whether the TEXTVIEW start tag has been closed with '>'. With no
            // placement on any page, the element is written self-closed; otherwise each such
            // placement becomes a TVPARAM child.
            bool any = false;
            for (const auto& p : a.placements)
            {
                if (! p.onMain && ! p.onPreset)
                    continue;
                if (! any)
                    out << ">\n";
                any = true;
                out << "      <TVPARAM name=\"" << escaped (p.name) << "\" intextview=\"1\"/>\n";
            }
            out << (any ? "    </TEXTVIEW>\n" : "/>\n");
        }

        out << "  </ALGO>\n";
    }

    std::string writeDescription (const Description& d)
    {
        std::ostringstream out;
        // The header line comes before the XML. Notes, when there are any, follow as one comment,
        // each indented by two spaces.
        out << "V|13\n";
        if (! d.notes.empty())
        {
            out << "<!--\n";
            for (const auto& note : d.notes)
                out << "  " << note << "\n";
            out << "-->\n";
        }
        out << "<PLX4>\n";
        for (const auto& a : d.algorithms)
            writeAlgorithm (out, a);
        out << "</PLX4>\n";
        return out.str();
    }
} // namespace

// Exits with 2 for wrong arguments, 1 for an unreadable source, a refused source or a failed
// write, and 0 on success. replaceFile is called only after the whole source has been read and
// checked, so a refused source never reaches the output path.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: velta_algorithm_generator <source> <output>\n");
        return 2;
    }

    std::ifstream in (argv[1]);
    if (! in)
    {
        std::fprintf (stderr, "velta_algorithm_generator: cannot open \"%s\"\n", argv[1]);
        return 1;
    }

    try
    {
        const auto description = SourceReader().read (in, argv[1]);
        // A source that reads without error but opens no algorithm is refused here. This message
        // carries the source name but no line number.
        if (description.algorithms.empty())
            throw SourceError (std::string (argv[1]) + ": the source holds no algorithm");
        if (! velta::tools::replaceFile (argv[2], writeDescription (description)))
        {
            std::fprintf (stderr, "velta_algorithm_generator: cannot write \"%s\"\n", argv[2]);
            return 1;
        }
    }
    catch (const SourceError& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
