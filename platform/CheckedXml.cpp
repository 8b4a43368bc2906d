/*
 * Checks XML text before JUCE parses it. findBadCharacter first validates the UTF-8 and any raw
 * control characters. Checker then walks the markup once, using an explicit stack of open element
 * names instead of recursion. It refuses document types, entity declarations, unknown entities,
 * processing instructions and anything not well-formed, within the depth and reference limits of
 * XmlLimits. The same walk can report elements and attributes to an XmlVisitor, which is what
 * scanXmlText does instead of building a tree; parseXmlText passes only accepted text to
 * juce::XmlDocument, and readXmlFile adds the bounded file read. repairUtf8 and toXmlString turn
 * arbitrary bytes into valid UTF-8.
 */
#include "CheckedXml.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace velta
{

namespace
{
    // The byte order mark, removed from the front in checkText before the walk, so JUCE also gets
    // text that starts at the markup.
    constexpr std::string_view byteOrderMark ("\xef\xbb\xbf");

    // The four characters XML treats as white space between markup.
    bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool isAsciiLetter (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    // ASCII names only: JUCE's parser decides name characters beyond ASCII by the
    // locale, and none of the formats needs them.
    bool isNameStart (char c) noexcept { return isAsciiLetter (c) || c == '_' || c == ':'; }
    bool isNameChar (char c) noexcept { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

    // Returns -1 for anything that is not a hexadecimal digit, which reference treats as a broken
    // character reference.
    int hexValue (char c) noexcept
    {
        if (isDigit (c))
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // A code point that XML lets a character reference stand for; the control
    // characters are kept, since JUCE writes them as references.
    bool isReferableCodePoint (uint32_t c) noexcept
    {
        // Refuses zero, the surrogates U+D800 to U+DFFF and anything above U+10FFFF.
        return c != 0 && (c < 0xd800 || c > 0xdfff) && c <= 0x10ffff;
    }

    // One pass over the text: valid UTF-8 (shortest forms, no surrogates) and, with
    // refuseControl, no raw character that XML does not allow. Returns the offset of
    // the first bad byte, or npos; controlCharacter tells which of the two it was.
    size_t findBadCharacter (std::string_view text, bool refuseControl, bool& controlCharacter) noexcept
    {
        size_t i = 0;
        while (i < text.size())
        {
            const auto lead = static_cast<unsigned char> (text[i]);
            if (lead < 0x80)
            {
                // Tab, newline and carriage return are the only characters below 0x20 that XML
                // allows raw.
                if (refuseControl && lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r')
                {
                    controlCharacter = true;
                    return i;
                }
                ++i;
                continue;
            }

            // The range of the first continuation byte rules out overlong forms,
            // surrogates and code points above U+10FFFF.
            int extra = 0;
            unsigned char low = 0x80, high = 0xbf;
            // Example: lead 0xE0 needs a next byte from 0xA0 to 0xBF, because 0xE0 followed by
            // 0x80 to 0x9F would encode a code point below U+0800 in three bytes. Lead 0xED
            // followed by 0xA0 or above would be a surrogate. Leads 0xC0, 0xC1, stray continuation
            // bytes and 0xF5 and above fall to the else branch.
            if (lead >= 0xc2 && lead <= 0xdf)
                extra = 1;
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                extra = 2;
                if (lead == 0xe0) low = 0xa0;
                if (lead == 0xed) high = 0x9f;
            }
            else if (lead >= 0xf0 && lead <= 0xf4)
            {
                extra = 3;
                if (lead == 0xf0) low = 0x90;
                if (lead == 0xf4) high = 0x8f;
            }
            else
            {
                controlCharacter = false;
                return i;
            }

            for (int k = 1; k <= extra; ++k)
            {
                // A sequence cut off by the end of the text is reported at its lead byte.
                if (i + (size_t) k >= text.size())
                {
                    controlCharacter = false;
                    return i;
                }
                const auto c = static_cast<unsigned char> (text[i + (size_t) k]);
                const auto lo = k == 1 ? low : (unsigned char) 0x80;
                const auto hi = k == 1 ? high : (unsigned char) 0xbf;
                if (c < lo || c > hi)
                {
                    controlCharacter = false;
                    return i;
                }
            }
            i += (size_t) extra + 1;
        }
        return std::string_view::npos;
    }

    // The code point c (at most U+10FFFF) as UTF-8.
    void appendUtf8 (std::string& out, uint32_t c)
    {
        // Example: U+00E9 becomes 0xC3 0xA9, since 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 &
        // 0x3F) = 0xA9.
        if (c < 0x80)
        {
            out += (char) c;
        }
        else if (c < 0x800)
        {
            out += (char) (0xc0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += (char) (0xe0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (c >> 18));
            out += (char) (0x80 | ((c >> 12) & 0x3f));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
    }

    //==============================================================================
    // A strict, non-recursive walk over the markup: what it accepts is well-formed XML
    // that JUCE's parser reads as any XML parser would.
    class Checker
    {
    public:
        // limits is held by reference and must outlive the Checker. visitor may be null, and then
        // nothing is decoded or reported.
        Checker (std::string_view t, const XmlLimits& l, XmlVisitor* v = nullptr) : text (t), limits (l), visitor (v) {}

        bool check();

        ReadProblem problem = ReadProblem::none;
        std::string reason;

    private:
        bool fail (ReadProblem what, const std::string& phrase)
        {
            // Points the reason at pos, where the walk stopped.
            return fail (what, phrase, pos);
        }

        bool fail (ReadProblem what, const std::string& phrase, size_t at)
        {
            problem = what;
            reason = phrase + " (line " + std::to_string (lineAt (at)) + ")";
            return false;
        }

        bool malformed (const std::string& what) { return fail (ReadProblem::notWellFormed, "is not well-formed XML: " + what); }

        size_t lineAt (size_t at) const
        {
            // Counts newlines from the start of the text on each call; only the failure path calls
            // it.
            size_t line = 1;
            for (size_t i = 0; i < at && i < text.size(); ++i)
                line += text[i] == '\n' ? 1 : 0;
            return line;
        }

        bool at (std::string_view s) const noexcept { return text.compare (pos, s.size(), s) == 0; }
        bool atEnd() const noexcept { return pos >= text.size(); }
        // '\0' past the end matches none of the characters the walk looks for. Raw zero bytes were
        // already refused in check, so it cannot be confused with text.
        char peek() const noexcept { return pos < text.size() ? text[pos] : '\0'; }

        bool skipSpace() noexcept
        {
            const auto start = pos;
            while (! atEnd() && isSpace (text[pos]))
                ++pos;
            // Reports whether any space was skipped. startTag needs this, because an attribute
            // must be separated from what comes before it.
            return pos > start;
        }

        std::string_view readName() noexcept
        {
            const auto start = pos;
            // Empty when the first character cannot start a name; every caller treats an empty
            // name as an error.
            if (! atEnd() && isNameStart (text[pos]))
                while (! atEnd() && isNameChar (text[pos]))
                    ++pos;
            return text.substr (start, pos - start);
        }

        bool skipPast (std::string_view end, const char* what)
        {
            const auto found = text.find (end, pos);
            if (found == std::string_view::npos)
                return malformed (std::string (what) + " is not closed");
            pos = found + end.size();
            return true;
        }

        bool markupOutsideElements (bool beforeRoot);
        bool declarationOrInstruction();
        bool reference (int& count, std::string* decodedOut = nullptr);
        bool startTag (std::vector<std::string_view>& open);
        bool endTag (std::vector<std::string_view>& open);
        bool content (std::vector<std::string_view>& open);

        std::string_view text;
        const XmlLimits& limits;
        XmlVisitor* visitor;
        std::string decoded;  // an attribute value with references, for the visitor
        size_t pos = 0;
    };

    // "<!" and "<?" markup: comments pass, everything else is refused.
    bool Checker::declarationOrInstruction()
    {
        // A comment is skipped whole, up to the first "-->".
        if (at ("<!--"))
        {
            pos += 4;
            return skipPast ("-->", "a comment");
        }
        // check has already consumed the leading XML declaration, so any "<?" that reaches here is
        // refused.
        if (at ("<?"))
            return fail (ReadProblem::processingInstruction, "holds processing instructions, which are not read");
        if (at ("<!DOCTYPE"))
            return fail (ReadProblem::documentType, "declares a document type, which is not read");
        if (at ("<!ENTITY"))
            return fail (ReadProblem::entityDeclaration, "declares entities, which are not read");
        // Any other "<!" is malformed, including a CDATA section outside the root element.
        return malformed ("a declaration \"<!\" outside a document type");
    }

    // Whitespace and comments around the root element.
    bool Checker::markupOutsideElements (bool beforeRoot)
    {
        for (;;)
        {
            skipSpace();
            if (atEnd())
                return beforeRoot ? malformed ("there is no element") : true;
            if (at ("<!") || at ("<?"))
            {
                if (! declarationOrInstruction())
                    return false;
                continue;
            }
            // Before the root, a '<' that does not start "<!" or "<?" is left for startTag to
            // read.
            if (beforeRoot && peek() == '<')
                return true;
            // After the root, only space and comments may follow; any text or element is refused.
            return malformed (beforeRoot ? "text before the first element" : "more after the end of the root element");
        }
    }

    // At '&': one of the five predefined entities or a character reference. With
    // decodedOut, the characters it stands for are appended there.
    bool Checker::reference (int& count, std::string* decodedOut)
    {
        // The count goes up before the reference is parsed. With maxReferencesPerValue 100, the
        // 101st reference in one value fails.
        if (++count > limits.maxReferencesPerValue)
            return fail (ReadProblem::tooManyReferences,
                         "holds more than " + std::to_string (limits.maxReferencesPerValue) + " references in one attribute value");

        // start keeps the position of the '&', so a failure reports that line.
        const auto start = pos++;
        if (peek() == '#')
        {
            ++pos;
            const bool hex = peek() == 'x';
            if (hex)
                ++pos;

            // JUCE reads at most 8 hexadecimal or 12 decimal digits.
            uint64_t value = 0;
            int digits = 0;
            // Example: "&#x41;" reads two hexadecimal digits to 0x41 and appends 'A'. The digit
            // caps keep value inside uint64_t, since 12 decimal digits stay below 10^12.
            for (; ! atEnd() && text[pos] != ';'; ++pos, ++digits)
            {
                const int d = hex ? hexValue (text[pos]) : (isDigit (text[pos]) ? text[pos] - '0' : -1);
                if (d < 0 || digits >= (hex ? 8 : 12))
                    return fail (ReadProblem::notWellFormed, "is not well-formed XML: a broken character reference", start);
                value = value * (hex ? 16u : 10u) + (uint64_t) d;
            }
            // atEnd here means no ';' was found, and "&#;" fails on digits == 0. value is compared
            // with 0x10ffff before the cast: decimal 4294967361 would become 65 after it.
            if (atEnd() || digits == 0 || value > 0x10ffff || ! isReferableCodePoint ((uint32_t) value))
                return fail (ReadProblem::notWellFormed, "is not well-formed XML: a broken character reference", start);
            ++pos;
            if (decodedOut != nullptr)
                appendUtf8 (*decodedOut, (uint32_t) value);
            return true;
        }

        const auto name = readName();
        // A name not followed directly by ';' is refused, as in "&amp" or "& ".
        if (name.empty() || peek() != ';')
            return fail (ReadProblem::notWellFormed, "is not well-formed XML: an \"&\" that starts no reference", start);
        ++pos;

        static constexpr std::pair<std::string_view, char> predefined[] = {
            { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' }
        };
        for (const auto& [entity, c] : predefined)
            if (name == entity)
            {
                if (decodedOut != nullptr)
                    *decodedOut += c;
                return true;
            }

        // Any name other than the five predefined ones is refused as a reference to an entity.
        return fail (ReadProblem::entityReference, "refers to the entity &" + std::string (name) + ";, which is not read", start);
    }

    // At '<' of a start tag: name, attributes, and "/>" or ">" (then the name is open).
    bool Checker::startTag (std::vector<std::string_view>& open)
    {
        ++pos;
        const auto name = readName();
        if (name.empty())
            return malformed ("a tag without a name");

        // Depth is checked before the element is reported or pushed. With maxDepth 64, the 65th
        // nested start tag fails.
        if (open.size() + 1 > (size_t) limits.maxDepth)
            return fail (ReadProblem::tooDeep, "nests elements deeper than " + std::to_string (limits.maxDepth) + " levels");

        // depth is the number of open ancestors, 0 for the root; endElement later receives the
        // same number.
        const int depth = (int) open.size();
        if (visitor != nullptr)
            visitor->startElement (name, depth);

        for (;;)
        {
            const bool spaced = skipSpace();
            // An empty element such as "<a/>" is reported as started and ended at once and never
            // pushed.
            if (at ("/>"))
            {
                pos += 2;
                if (visitor != nullptr)
                    visitor->endElement (name, depth);
                return true;
            }
            if (peek() == '>')
            {
                ++pos;
                open.push_back (name);
                return true;
            }
            if (atEnd())
                return malformed ("<" + std::string (name) + "> is not closed");
            // A name that follows the tag name or a previous value with no space between is
            // refused: "<a b='1'c='2'>" fails here.
            const auto attributeName = spaced ? readName() : std::string_view();
            if (attributeName.empty())
                return malformed ("a broken attribute in <" + std::string (name) + ">");

            skipSpace();
            if (peek() != '=')
                return malformed ("an attribute without \"=\" in <" + std::string (name) + ">");
            ++pos;
            skipSpace();

            const char quote = peek();
            if (quote != '"' && quote != '\'')
                return malformed ("an attribute value without quotes in <" + std::string (name) + ">");
            ++pos;

            int references = 0;
            const auto valueStart = pos;
            // rawStart marks the text since the last reference, so decoded is built from raw runs
            // and decoded references in their order.
            auto rawStart = pos;  // of the text since the last reference
            decoded.clear();
            for (;;)
            {
                if (atEnd())
                    return malformed ("an attribute value is not closed");
                const char c = text[pos];
                if (c == quote)
                    break;
                // A raw '<' is refused inside an attribute value.
                if (c == '<')
                    return malformed ("\"<\" in an attribute value");
                if (c == '&')
                {
                    if (visitor != nullptr)
                        decoded.append (text.substr (rawStart, pos - rawStart));
                    // Without a visitor, references are still checked and counted but not decoded.
                    if (! reference (references, visitor != nullptr ? &decoded : nullptr))
                        return false;
                    rawStart = pos;
                    continue;
                }
                ++pos;
            }

            if (visitor != nullptr)
            {
                // A value without references is passed as a slice of the text, with no copy.
                // Otherwise the last raw run is added first: "a&amp;b" reaches the visitor as
                // "a&b".
                if (references == 0)
                {
                    visitor->attribute (attributeName, text.substr (valueStart, pos - valueStart));
                }
                else
                {
                    decoded.append (text.substr (rawStart, pos - rawStart));
                    visitor->attribute (attributeName, decoded);
                }
            }
            // Steps past the closing quote.
            ++pos;
        }
    }

    // At "</": the name must close the innermost open element.
    bool Checker::endTag (std::vector<std::string_view>& open)
    {
        pos += 2;
        const auto name = readName();
        // Example: "<a><b></a>" fails here, naming <b> as closed by </a>.
        if (open.empty() || name != open.back())
            return malformed ("<" + std::string (open.empty() ? std::string_view() : open.back()) + "> closed by </" + std::string (name) + ">");
        // Space is allowed between the name and the '>' of an end tag.
        skipSpace();
        if (peek() != '>')
            return malformed ("a broken end tag </" + std::string (name) + ">");
        ++pos;
        open.pop_back();
        if (visitor != nullptr)
            visitor->endElement (name, (int) open.size());
        return true;
    }

    // From inside the root element's start tag's ">" to the end of its end tag.
    bool Checker::content (std::vector<std::string_view>& open)
    {
        while (! open.empty())
        {
            // Text between markup is skipped without being read, except for '&', which must start
            // a valid reference.
            const auto next = text.find_first_of ("<&", pos);
            if (next == std::string_view::npos)
            {
                pos = text.size();
                return malformed ("<" + std::string (open.back()) + "> is not closed");
            }
            pos = next;

            if (text[pos] == '&')
            {
                // A fresh count for each reference, so the per-value limit never applies to text
                // content.
                int references = 0;  // text content is collected without that cost
                if (! reference (references))
                    return false;
            }
            else if (at ("</"))
            {
                if (! endTag (open))
                    return false;
            }
            else if (at ("<![CDATA["))
            {
                // The CDATA content is skipped up to the first "]]>"; its characters were already
                // checked in check.
                pos += 9;
                if (! skipPast ("]]>", "a CDATA section"))
                    return false;
            }
            else if (at ("<!") || at ("<?"))
            {
                if (! declarationOrInstruction())
                    return false;
            }
            else if (! startTag (open))
                return false;
        }
        // Reached when the root's end tag pops the last open name.
        return true;
    }

    bool Checker::check()
    {
        bool controlCharacter = false;
        // The whole text is checked for characters first, so the markup walk can rely on valid
        // UTF-8 and no zero byte.
        const auto bad = findBadCharacter (text, true, controlCharacter);
        if (bad != std::string_view::npos)
            return controlCharacter ? fail (ReadProblem::controlCharacter, "holds a control character that XML does not allow", bad)
                                    : fail (ReadProblem::invalidUtf8, "is not valid UTF-8", bad);

        // The XML declaration, which JUCE also finds after leading whitespace.
        skipSpace();
        // Only "<?xml" followed by space or '?' counts as the declaration. "<?xml-stylesheet" is
        // treated as a processing instruction and refused later.
        if (at ("<?xml") && (pos + 5 < text.size()) && (isSpace (text[pos + 5]) || text[pos + 5] == '?'))
        {
            pos += 5;
            if (! skipPast ("?>", "the XML declaration"))
                return false;
        }

        if (! markupOutsideElements (true))
            return false;

        std::vector<std::string_view> open;
        // Exactly one root element: startTag reads it, content walks to its end, and the final
        // call refuses anything after it except space and comments. A root such as "<a/>" pushes
        // nothing, so content returns at once.
        if (! startTag (open) || ! content (open))
            return false;

        return markupOutsideElements (false);
    }
} // namespace

bool isValidUtf8 (std::string_view text) noexcept
{
    bool controlCharacter = false;
    // Control characters pass here; only the UTF-8 encoding is checked.
    return findBadCharacter (text, false, controlCharacter) == std::string_view::npos;
}

std::string repairUtf8 (std::string_view text)
{
    // Everything from the first zero byte on is cut off.
    text = text.substr (0, text.find ('\0'));
    std::string repaired;
    repaired.reserve (text.size());
    for (;;)
    {
        bool controlCharacter = false;
        const size_t bad = findBadCharacter (text, false, controlCharacter);
        if (bad == std::string_view::npos)
            return repaired.append (text);
        // Each bad lead byte is replaced by the fixed three-byte sequence, and scanning resumes at
        // the very next byte. Example: 'a', 0xC3, '(' becomes 'a', the replacement, '('.
        repaired.append (text.substr (0, bad)).append ("\xEF\xBF\xBD");
        text.remove_prefix (bad + 1);
    }
}

juce::String toXmlString (std::string_view text)
{
    text = text.substr (0, text.find ('\0'));
    // Valid text is converted directly, with no repaired copy.
    if (isValidUtf8 (text))
        return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));

    const std::string repaired = repairUtf8 (text);
    return juce::String::fromUTF8 (repaired.data(), static_cast<int> (repaired.size()));
}

namespace
{
    // The size limit, then the checks, over the text without its byte order mark.
    ReadProblem checkText (std::string_view& text, XmlVisitor* visitor, std::string& reason, const XmlLimits& limits)
    {
        // The size limit comes before any scan, so an oversized text is refused without being
        // walked.
        if (text.size() > limits.maxBytes)
        {
            reason = "is larger than " + std::to_string (limits.maxBytes) + " bytes";
            return ReadProblem::tooLarge;
        }

        // text is taken by reference, so parseXmlText also hands JUCE the text without the mark.
        if (text.compare (0, byteOrderMark.size(), byteOrderMark) == 0)
            text.remove_prefix (byteOrderMark.size());

        Checker checker (text, limits, visitor);
        if (checker.check())
            return ReadProblem::none;

        reason = checker.reason;
        return checker.problem;
    }
} // namespace

ReadProblem scanXmlText (std::string_view text, XmlVisitor& visitor, std::string& reason, const XmlLimits& limits)
{
    // No tree is built: the visitor sees elements and attributes during the walk. A failure can
    // therefore come after some of them have already been reported.
    return checkText (text, &visitor, reason, limits);
}

XmlReadResult parseXmlText (std::string_view text, const XmlLimits& limits)
{
    XmlReadResult result;
    result.problem = checkText (text, nullptr, result.reason, limits);
    if (result.problem != ReadProblem::none)
        return result;

    // JUCE parses exactly the text that passed the checks.
    juce::XmlDocument document (juce::String::fromUTF8 (text.data(), (int) text.size()));
    result.root = document.getDocumentElement();
    if (result.root == nullptr || document.getLastParseError().isNotEmpty())
    {
        // Not expected after the checks; kept so a parser quirk is still a refusal.
        result.root.reset();
        result.problem = ReadProblem::notWellFormed;
        result.reason = "is not well-formed XML: " + document.getLastParseError().toStdString();
    }
    return result;
}

XmlReadResult readXmlFile (const std::string& path, const XmlLimits& limits)
{
    XmlReadResult result;
    std::string text;
    // The reasons from readTextFile already name the path; only a refusal of the text gets the
    // path prefixed below.
    result.problem = readTextFile (path, text, result.reason, limits.maxBytes);
    if (result.problem != ReadProblem::none)
        return result;

    // result is replaced whole, so root comes only from the parse of the text read.
    result = parseXmlText (text, limits);
    if (result.problem != ReadProblem::none)
        result.reason = "\"" + path + "\" " + result.reason;
    return result;
}

} // namespace velta
