#pragma once

// Points HOME and the XDG folders at a fresh temporary folder for the life of one
// test, and puts the old values back afterwards. "ProgramFiles(x86)" is cleared too,
// so the folder rules start from a known state.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace velta::test
{

class TempHome
{
public:
    TempHome();
    ~TempHome();

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

    const std::string& path() const { return root; }

    // Sets or (with nullopt) clears an environment variable until the end of the test.
    void setEnv (const std::string& name, const std::optional<std::string>& value);

    // Writes a file under the temporary folder, creating its folders; returns its path.
    std::string writeFile (const std::string& relativePath, const std::string& contents) const;

private:
    std::string root;
    std::map<std::string, std::optional<std::string>> saved;
};

// The whole contents of a file; empty when it cannot be read.
std::string readFile (const std::string& path);

// Every entry under a folder by its path below it, links not followed: its kind, its
// bytes or link text, and its inode, so that a file written again with the same bytes
// still shows. Two snapshots compare equal when nothing under the folder was written.
std::map<std::string, std::string> snapshotFolder (const std::string& folder);

// A fixture for tests that all want their own TempHome.
class TempHomeTest : public ::testing::Test
{
protected:
    TempHome home;
};

} // namespace velta::test
