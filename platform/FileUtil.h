#pragma once

// Helpers every file writer uses: a name that becomes a path is checked before it is
// joined, and a file that replaces user data is written next to the old one and
// renamed over it, so a crash or a full disk never leaves half a file. Any thread.

#include <string>

namespace velta
{

// True when name can stand as one path component: not empty, no "/" or "\",
// no zero byte, not "." or "..".
bool isSafeName (const std::string& name);

// folder + "/" + name when the name is safe; false and result unchanged otherwise.
bool joinName (const std::string& folder, const std::string& name, std::string& result);

// Writes data to a temporary file in the target's folder, flushes it to disk, renames
// it over path and flushes the folder. A path that is a symbolic link has its target
// replaced, the link stays; an existing file keeps its permissions. Temporary files
// that a killed writer left beside the target are removed first (a writer holds a
// lock on its own while it works, so a live one is never touched). On failure the old
// file is left as it was, the temporary file is removed, and error says why.
bool writeFileAtomically (const std::string& path, const std::string& data, std::string& error);

} // namespace velta
