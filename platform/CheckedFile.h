#pragma once

// Reading files from disk, which are untrusted: users copy shows between machines and
// edit files by hand. Only regular files are read (a FIFO, a device or a folder is
// refused without waiting on it), never more than a size limit, and a refusal says
// why. Text formats then walk their lines with TextLines, whatever their length.
// Any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace velta
{

// Far above any file the system writes (a preset of 512 channels is about 100 KB).
static constexpr size_t defaultMaxFileBytes = 8 * 1024 * 1024;

enum class ReadProblem
{
    none,
    missing,                // no file at the path
    cannotOpen,             // no permission, a broken link, ...
    notRegularFile,         // a folder, FIFO, socket or device
    tooLarge,
    cannotRead,
    // Problems of the XML in a file or text (platform/CheckedXml.h).
    invalidUtf8,
    controlCharacter,       // a raw character XML does not allow, the zero byte included
    documentType,           // <!DOCTYPE ...>
    entityDeclaration,      // <!ENTITY ...>
    entityReference,        // &name; other than the five XML predefines
    processingInstruction,  // <?...?> other than the leading XML declaration
    tooDeep,
    tooManyReferences,      // in one attribute value
    notWellFormed
};

// Opens path for reading when it names a regular file (links to one are followed).
// Special files are refused from their status before they are opened, so opening has
// no side effect and never blocks. Returns the descriptor (close-on-exec; the caller
// closes it) or -1 with problem and reason set; reason names the path.
int openRegularFile (const std::string& path, ReadProblem& problem, std::string& reason);

// contents := the whole file when it is a regular file of at most maxBytes.
// Otherwise contents is unchanged, reason says why (naming the path) and the result
// is the problem.
ReadProblem readTextFile (const std::string& path, std::string& contents, std::string& reason,
                          size_t maxBytes = defaultMaxFileBytes);

// The lines of a text, each without its line end: a line ends at "\n" and one "\r"
// before it is dropped; the last line needs no line end. Lines may be of any length.
class TextLines
{
public:
    explicit TextLines (std::string_view text) noexcept : text (text) {}

    // line := the next line; false after the last one.
    bool next (std::string_view& line) noexcept;

    // Number of the line last returned, from 1; 0 before the first.
    size_t getLineNumber() const noexcept { return lineNumber; }

private:
    std::string_view text;
    size_t position = 0;
    size_t lineNumber = 0;
};

} // namespace velta
