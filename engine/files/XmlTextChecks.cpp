/*
 * Checks text for the problems of XmlTextProblem in a fixed order: broken UTF-8 first, then a
 * processing instruction, then an entity declaration. It returns the first problem found and reads
 * the view in place.
 */
#include "engine/files/XmlTextChecks.h"

#include <algorithm>

namespace velta
{

namespace
{
    // Strict UTF-8: lead bytes with exactly their continuation bytes.
    bool isValidUtf8 (std::string_view text) noexcept
    {
        // Rejects continuation bytes used as leads and lead bytes 0x80–0xc1 and 0xf5–0xff. A
        // sequence cut short fails too: "\xc3" as the last byte runs i to the end.
        size_t i = 0;
        while (i < text.size())
        {
            const auto lead = static_cast<unsigned char> (text[i++]);
            int extra = 0;
            if (lead < 0x80)
                continue;
            if (lead >= 0xc2 && lead <= 0xdf)
                extra = 1;
            else if (lead >= 0xe0 && lead <= 0xef)
                extra = 2;
            else if (lead >= 0xf0 && lead <= 0xf4)
                extra = 3;
            else
                return false;

            for (; extra > 0; --extra, ++i)
                if (i >= text.size() || (static_cast<unsigned char> (text[i]) & 0xc0) != 0x80)
                    return false;
        }
        return true;
    }
} // namespace

XmlTextProblem findXmlTextProblem (std::string_view xml) noexcept
{
    if (! isValidUtf8 (xml))
        return XmlTextProblem::invalidUtf8;

    // The formats have no processing instruction after the XML declaration.
    const auto declarationEnd = xml.compare (0, 5, "<?xml") == 0 ? xml.find ("?>") : 0;
    if (declarationEnd == std::string_view::npos || xml.find ("<?", declarationEnd == 0 ? 0 : declarationEnd + 2) != std::string_view::npos)
        return XmlTextProblem::processingInstruction;

    // Nor any use for entities declared in a document type.
    const std::string_view entity ("<!entity");
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };
    // Only the text side is lowered and the pattern is already lower case, so "<!ENTITY" and
    // "<!Entity" both match wherever they occur.
    if (std::search (xml.begin(), xml.end(), entity.begin(), entity.end(), [&lower] (char a, char b) { return lower (a) == b; })
        != xml.end())
        return XmlTextProblem::entityDeclaration;

    return XmlTextProblem::none;
}

} // namespace velta
