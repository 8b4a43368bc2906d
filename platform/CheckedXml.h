#pragma once

// The one way XML from disk is read: every XML file (the registry store, presets,
// bank.xml, DmxConfig.xml, fixture and mapping files) and XML text taken from one
// (module states inside presets, algorithm descriptions). The text is checked before
// JUCE's parser sees it: valid UTF-8, well-formed, no document type, entity or
// external reference, no processing instruction after the XML declaration, and a
// nesting limit, so a damaged or hostile file is refused with a reason instead of
// crashing, hanging or reading another file. Any thread.

#include "platform/CheckedFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <string_view>

namespace velta
{

struct XmlLimits
{
    size_t maxBytes = defaultMaxFileBytes;
    // Far above any real file: the system's formats nest a few levels.
    int maxDepth = 256;
    // JUCE's parser grows an attribute value by one reallocation per reference, so a
    // value of a million references costs minutes.
    int maxReferencesPerValue = 16384;
};

struct XmlReadResult
{
    std::unique_ptr<juce::XmlElement> root;  // null when refused
    ReadProblem problem = ReadProblem::none;
    // Why it was refused, for a status text. From parseXmlText a phrase without a
    // subject ("is not valid UTF-8 (line 3)"); from readXmlFile the quoted path
    // followed by such a phrase, or the file layer's reason.
    std::string reason;

    explicit operator bool() const noexcept { return root != nullptr; }
};

// True when text is valid UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF. For texts about to be written into XML that must read back the same.
bool isValidUtf8 (std::string_view text) noexcept;

// The text up to its first zero byte, with every byte that starts no valid UTF-8
// sequence replaced by U+FFFD. Every text the system writes into XML (names found on
// disk above all) is repaired this way first, so that each file it writes reads back.
std::string repairUtf8 (std::string_view text);

// The repaired text as a framework string, for the framework's XML writer.
juce::String toXmlString (std::string_view text);

// What scanXmlText reports, in document order. Names and values are views that live
// only for the call: copy what you keep.
class XmlVisitor
{
public:
    virtual ~XmlVisitor() = default;

    // An element starts; the root element has depth 0.
    virtual void startElement (std::string_view name, int depth) = 0;

    // One attribute of the element just started, in written order, its references
    // replaced by the characters they stand for.
    virtual void attribute (std::string_view name, std::string_view value) = 0;

    // The element ends (at once for an empty element "<a/>").
    virtual void endElement (std::string_view name, int depth) = 0;
};

// The checks of parseXmlText in one pass that builds no tree, for a large document
// read once for a few of its values. The visitor sees the elements while they are
// checked: when the result is a refusal it has seen part of the document and must drop
// what it gathered. Returns ReadProblem::none when the text is accepted; otherwise the
// problem, with reason set as by parseXmlText.
ReadProblem scanXmlText (std::string_view text, XmlVisitor& visitor, std::string& reason, const XmlLimits& limits = {});

// Reads and checks a whole file (a regular file of at most limits.maxBytes; a UTF-8
// byte order mark is skipped).
XmlReadResult readXmlFile (const std::string& path, const XmlLimits& limits = {});

// The same checks for XML text already in memory (from its first character; a UTF-8
// byte order mark is skipped).
XmlReadResult parseXmlText (std::string_view text, const XmlLimits& limits = {});

} // namespace velta
