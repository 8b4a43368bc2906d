/*
 * Turns the preferences text into settings for each kind of control and for the page decoration.
 * Every reader goes through parsePrefs, which keeps one parsed tree for the last text it saw. It
 * then walks to its element with firstChild and firstNamed, and copies each attribute that is
 * present over its struct's defaults with take. The control readers share lookUpControlPrefs,
 * which reads the GUIPREFS defaults and a matching CONTROLPREFS into entries of optionals; each
 * reader then decides, field by field, which of the two wins.
 */
#include "editor/EditorPrefs.h"

#include "engine/files/TextNumbers.h"
#include "platform/CheckedXml.h"

#include <memory>
#include <mutex>

namespace velta
{

namespace
{
    using Element = juce::XmlElement;

    // Every controller of a page reads the same text: it is parsed once per text.
    std::shared_ptr<const Element> parsePrefs (const std::string& text)
    {
        // One text and its tree for the whole process; the lock keeps the two updated together.
        static std::mutex cacheLock;
        static std::string cachedText;
        static std::shared_ptr<const Element> cachedRoot;

        const std::lock_guard<std::mutex> lock (cacheLock);
        // A text that fails to parse leaves the root null, so that text is parsed again on every
        // call instead of being cached.
        if (cachedRoot == nullptr || text != cachedText)
        {
            auto parsed = parseXmlText (text);
            cachedText = text;
            // Shared ownership lets a caller keep its tree alive after another text replaces the
            // cache.
            cachedRoot = std::shared_ptr<const Element> (std::move (parsed.root));
        }
        return cachedRoot;
    }

    const Element* firstChild (const Element* parent, const char* tag)
    {
        // A null parent gives null, so lookups chained on a missing element end in null and the
        // defaults stand.
        return parent != nullptr ? parent->getChildByName (tag) : nullptr;
    }

    const Element* firstNamed (const Element* parent, const char* tag, const std::string& name)
    {
        // Only the first child with that tag and an exactly equal name counts; later duplicates
        // are ignored.
        if (parent != nullptr)
            for (auto* e : parent->getChildWithTagNameIterator (tag))
                if (e->getStringAttribute ("name").toStdString() == name)
                    return e;
        return nullptr;
    }

    std::optional<std::string> text (const Element& e, const char* attribute)
    {
        // An absent attribute is nullopt, while a present empty one is a value, so the defaults
        // stand only where the attribute is left out.
        if (! e.hasAttribute (attribute))
            return std::nullopt;
        return e.getStringAttribute (attribute).toStdString();
    }

    std::optional<int> integer (const Element& e, const char* attribute)
    {
        auto t = text (e, attribute);
        // A present attribute always gives a number, whatever parseInt makes of its text.
        return t ? std::optional<int> (parseInt (*t)) : std::nullopt;
    }

    std::optional<float> real (const Element& e, const char* attribute)
    {
        auto t = text (e, attribute);
        return t ? std::optional<float> (static_cast<float> (parseDouble (*t))) : std::nullopt;
    }

    std::optional<uint32_t> colour (const Element& e, const char* attribute)
    {
        auto t = text (e, attribute);
        return t ? std::optional<uint32_t> (parsePrefsColour (*t)) : std::nullopt;
    }

    template <typename T>
    void take (T& target, const std::optional<T>& value)
    {
        // Overwrites only with a present value, so each field otherwise keeps its struct's
        // default.
        if (value)
            target = *value;
    }

    ControlPrefsEntry readEntry (const Element& e)
    {
        // The same attributes are read from GUIPREFS and from a CONTROLPREFS, so either can give
        // any of them; each reader picks the ones it uses.
        ControlPrefsEntry entry;
        entry.nameColour = colour (e, "nameColour");
        entry.valueColour = colour (e, "valueColour");
        entry.colour = colour (e, "colour");
        entry.fontSize = real (e, "fontSize");
        entry.nameOffsetX = integer (e, "nameOffsetX");
        entry.nameOffsetY = integer (e, "nameOffsetY");
        entry.valOffsetX = integer (e, "valOffsetX");
        entry.valOffsetY = integer (e, "valOffsetY");
        entry.icon = text (e, "icon");
        entry.draw = integer (e, "draw");
        entry.w = integer (e, "w");
        entry.h = integer (e, "h");
        return entry;
    }

    // A matching entry's look of a drawn control: the icon, how and how big it is drawn.
    // The place of a design item.
    template <typename Item>
    void takeArea (Item& item, const Element& e)
    {
        // Each coordinate is taken only when present; the others stay 0.
        take (item.x, integer (e, "x"));
        take (item.y, integer (e, "y"));
        take (item.w, integer (e, "w"));
        take (item.h, integer (e, "h"));
    }

    template <typename Prefs>
    void takeDrawing (Prefs& prefs, const ControlPrefsEntry& control)
    {
        // Called only for a matched entry, so the icon, drawing mode, size and colour never come
        // from GUIPREFS.
        take (prefs.icon, control.icon);
        take (prefs.draw, control.draw);
        take (prefs.w, control.w);
        take (prefs.h, control.h);
        take (prefs.colour, control.colour);
    }
} // namespace

uint32_t parsePrefsColour (std::string_view text)
{
    uint32_t value = 0;
    for (char c : text)
    {
        // Going through unsigned char keeps bytes above 127 from sign-extending into huge code
        // points. Example: "0xCC112233" skips the x, and its leading 0 is shifted out, giving
        // 0xCC112233.
        const int digit = juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (static_cast<unsigned char> (c)));
        if (digit >= 0)
            value = (value << 4) | static_cast<uint32_t> (digit);
    }
    return value;
}

ControlPrefsLookup lookUpControlPrefs (const std::string& prefsText, const std::string& paramName)
{
    ControlPrefsLookup lookup;
    const auto root = parsePrefs (prefsText);
    const auto* gui = firstChild (root.get(), "GUIPREFS");
    // CONTROLPREFS are looked up only under GUIPREFS, so without it nothing matches either and
    // every field stays unset.
    if (gui == nullptr)
        return lookup;

    lookup.gui = readEntry (*gui);
    if (const auto* control = firstNamed (gui, "CONTROLPREFS", paramName))
    {
        lookup.matched = true;
        lookup.control = readEntry (*control);
    }
    return lookup;
}

KnobPrefs readKnobPrefs (const std::string& prefsText, const std::string& paramName)
{
    const auto lookup = lookUpControlPrefs (prefsText, paramName);
    KnobPrefs prefs;
    // GUIPREFS gives colours, font size and value offsets, but never the name offsets.
    take (prefs.nameColour, lookup.gui.nameColour);
    take (prefs.valueColour, lookup.gui.valueColour);
    take (prefs.fontSize, lookup.gui.fontSize);
    take (prefs.valOffsetX, lookup.gui.valOffsetX);
    take (prefs.valOffsetY, lookup.gui.valOffsetY);

    if (lookup.matched)
    {
        const auto& c = lookup.control;
        take (prefs.nameColour, c.nameColour);
        take (prefs.valueColour, c.valueColour);
        take (prefs.fontSize, c.fontSize);
        // Example: GUIPREFS valOffsetY 20 with a matched entry that leaves it out gives 0, not 20.
        prefs.nameOffsetX = c.nameOffsetX.value_or (0);
        prefs.nameOffsetY = c.nameOffsetY.value_or (0);
        prefs.valOffsetX = c.valOffsetX.value_or (0);
        prefs.valOffsetY = c.valOffsetY.value_or (0);
        takeDrawing (prefs, c);
    }
    return prefs;
}

EnumPrefs readEnumPrefs (const std::string& prefsText, const std::string& paramName)
{
    const auto lookup = lookUpControlPrefs (prefsText, paramName);
    EnumPrefs prefs;
    take (prefs.valueColour, lookup.gui.valueColour);
    take (prefs.fontSize, lookup.gui.fontSize);

    if (lookup.matched)
    {
        take (prefs.valueColour, lookup.control.valueColour);
        take (prefs.fontSize, lookup.control.fontSize);
        takeDrawing (prefs, lookup.control);
    }
    return prefs;
}

StringPrefs readStringPrefs (const std::string& prefsText, const std::string& paramName)
{
    const auto lookup = lookUpControlPrefs (prefsText, paramName);
    StringPrefs prefs;
    take (prefs.valueColour, lookup.gui.valueColour);
    take (prefs.fontSize, lookup.gui.fontSize);
    // Copied as optionals, so an offset missing from GUIPREFS stays unset and the control keeps
    // its own.
    prefs.valOffsetX = lookup.gui.valOffsetX;
    prefs.valOffsetY = lookup.gui.valOffsetY;

    if (lookup.matched)
    {
        const auto& c = lookup.control;
        take (prefs.valueColour, c.valueColour);
        take (prefs.fontSize, c.fontSize);
        // The pairs hold copies of the values; only the pointers write back, and only present
        // values replace what GUIPREFS gave. Name offsets come from the matching entry alone.
        for (auto [target, value] : { std::pair (&prefs.nameOffsetX, c.nameOffsetX), std::pair (&prefs.nameOffsetY, c.nameOffsetY),
                                      std::pair (&prefs.valOffsetX, c.valOffsetX), std::pair (&prefs.valOffsetY, c.valOffsetY) })
            if (value)
                *target = value;
    }
    return prefs;
}

MeterPrefs readMeterPrefs (const std::string& prefsText, const std::string& paramName)
{
    const auto lookup = lookUpControlPrefs (prefsText, paramName);
    MeterPrefs prefs;
    // GUIPREFS is ignored: without a matching entry the meter keeps draw 0 and a size of 0 by 0.
    if (lookup.matched)
    {
        take (prefs.draw, lookup.control.draw);
        take (prefs.w, lookup.control.w);
        take (prefs.h, lookup.control.h);
    }
    return prefs;
}

ListPrefs readListPrefs (const std::string& prefsText, const std::string& paramName)
{
    ListPrefs prefs;
    const auto root = parsePrefs (prefsText);
    // Not read through lookUpControlPrefs, since list entries are LISTPREFS elements with their
    // own attributes. A missing GUIPREFS passes null on and ends in the defaults.
    if (const auto* list = firstNamed (firstChild (root.get(), "GUIPREFS"), "LISTPREFS", paramName))
    {
        take (prefs.width, integer (*list, "width"));
        take (prefs.height, integer (*list, "height"));
        take (prefs.fontSize, real (*list, "fontSize"));
    }
    return prefs;
}

MultibandPrefs readMultibandPrefs (const std::string& prefsText)
{
    MultibandPrefs prefs;
    const auto root = parsePrefs (prefsText);
    // Looked for directly under the root, not under GUIPREFS.
    if (const auto* place = firstChild (root.get(), "MULTIBANDPREFS"))
    {
        take (prefs.xPos, integer (*place, "xPos"));
        take (prefs.yPos, integer (*place, "yPos"));
    }
    return prefs;
}

std::vector<DesignPrefs> readDesignPrefs (const std::string& prefsText)
{
    std::vector<DesignPrefs> designs;
    const auto root = parsePrefs (prefsText);
    // A text that did not parse yields no designs.
    if (root == nullptr)
        return designs;

    for (auto* element : root->getChildWithTagNameIterator ("DESIGN"))
    {
        DesignPrefs design;
        // Only the first BG of a design counts.
        if (const auto* bg = element->getChildByName ("BG"))
        {
            design.hasBackground = true;
            auto& b = design.background;
            take (b.texture, text (*bg, "texture"));
            take (b.colour, colour (*bg, "colour"));
            take (b.alpha, real (*bg, "alpha"));
            take (b.gradLight, real (*bg, "gradLight"));
            take (b.gradDark, real (*bg, "gradDark"));
        }

        // Boxes, labels and logos each keep document order; every element adds one item, even with
        // no attributes, holding the defaults.
        for (auto* e : element->getChildWithTagNameIterator ("BOX"))
        {
            DesignPrefs::Box box;
            takeArea (box, *e);
            take (box.colour, colour (*e, "colour"));
            take (box.bright, real (*e, "bright"));
            take (box.alpha, real (*e, "alpha"));
            take (box.title, text (*e, "title"));
            design.boxes.push_back (box);
        }

        for (auto* e : element->getChildWithTagNameIterator ("LABEL"))
        {
            DesignPrefs::Label label;
            takeArea (label, *e);
            take (label.text, text (*e, "text"));
            take (label.colour, colour (*e, "colour"));
            // Read as an integer, unlike the real fontSize of controls.
            take (label.fontSz, integer (*e, "fontSz"));
            design.labels.push_back (label);
        }

        for (auto* e : element->getChildWithTagNameIterator ("LOGO"))
        {
            DesignPrefs::Logo logo;
            take (logo.xMargin, integer (*e, "xMargin"));
            take (logo.y, integer (*e, "y"));
            take (logo.h, integer (*e, "h"));
            take (logo.align, text (*e, "align"));
            take (logo.fontFace, text (*e, "fontFace"));
            take (logo.fontSz, integer (*e, "fontSz"));
            take (logo.fontStyle, text (*e, "fontStyle"));
            take (logo.shadowCol, colour (*e, "shadowCol"));
            take (logo.text, text (*e, "text"));
            take (logo.colour, colour (*e, "colour"));
            design.logos.push_back (logo);
        }
        // Moved in, since the design's vectors and strings are not needed here afterwards.
        designs.push_back (std::move (design));
    }
    return designs;
}

} // namespace velta
