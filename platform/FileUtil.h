#pragma once

// Helpers every file writer uses: a name that becomes a path is checked before it is
// joined, and a file that replaces user data is written next to the old one and
// renamed over it, so a crash or a full disk never leaves half a file. Any thread.

#include <string>

namespace velta
{

// True when name can stand as one path component: not empty, no "/" or "\",
// no zero byte, not "." or "..". For names that may have come from a Windows path.
bool isSafeName (const std::string& name);

// folder + "/" + name when the name is safe; false and result unchanged otherwise.
bool joinName (const std::string& folder, const std::string& name, std::string& result);

// The same for names found on this system's disk (bank and preset names): a "\" is an
// ordinary character of a file name here, so only "/", the zero byte, "." and ".." are
// refused.
bool isFileName (const std::string& name);
bool joinFileName (const std::string& folder, const std::string& name, std::string& result);

// Writes stay in the data folder: false, with error, when path lies in the data folder
// (as its text says) but what a write there would change lies outside it, because a
// folder on the way is a link leading out, or path itself is such a link and
// followFinalLink says the write follows it. A link inside the data folder to a place
// inside it passes; so does any path outside the data folder (the caller chose it).
// Every writer, deleter and renamer of files in the data folder asks this first.
bool staysInDataFolder (const std::string& path, bool followFinalLink, std::string& error);

// Renames from to to unless something stands at to (a plain rename would replace a
// file or an empty folder there). False, with errno set, when it did not rename.
bool renameWithoutReplacing (const std::string& from, const std::string& to);

// Moves a file that a reader refused out of the way of the write that will replace it,
// so the user's copy is never lost: to path + ".unreadable", or when that is taken to
// path + ".unreadable.2", ".3", ..., never over an existing file (a link moves as the
// link). True when nothing stands at path any more, with keptAs := the new path (empty
// when nothing was there); false, with nothing moved, when it cannot be moved.
bool keepAside (const std::string& path, std::string& keptAs);

// Writes data to a temporary file in the target's folder, flushes it to disk, renames
// it over path and flushes the folder. A path that is a symbolic link has its target
// replaced, the link stays; an existing file keeps its permissions. A write that would
// leave the data folder through a link is refused (staysInDataFolder). The temporary
// file has a short name of its own (".velta-" and six characters), so a target whose
// name is as long as the file system allows can be written. Temporary files that a
// killed writer left in the folder are removed first (a writer holds a lock on its own
// while it works, so a live one is never touched). On failure the old file is left as
// it was, the temporary file is removed, and error says why.
bool writeFileAtomically (const std::string& path, const std::string& data, std::string& error);

} // namespace velta
