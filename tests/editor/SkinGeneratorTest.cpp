// The skin generator draws the same bytes on every run, and those are the bytes the
// plug-in embeds.

#include "EditorTestSupport.h"

#include "editor/SkinNames.h"
#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>

using namespace velta;
using namespace velta::test;

namespace
{
    // Splits the name list at commas with no quote characters, so each token is one file name; the
    // same list is passed to the generator and checked file by file below.
    juce::StringArray skinNames() { return juce::StringArray::fromTokens (VELTA_SKIN_NAMES, ",", ""); }

    // Runs the generator into folder; its exit code, -1 when it did not finish in time.
    int generate (const juce::File& folder)
    {
        // The generator takes the output folder first and then every skin name as its own
        // argument.
        juce::StringArray command { VELTA_SKIN_GENERATOR, folder.getFullPathName() };
        command.addArray (skinNames());
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdErr))
            return -1;
        // Standard error is gathered before the wait, so a non-zero exit code can be reported
        // together with what the generator printed.
        const auto errors = process.readAllProcessOutput();
        // A run that takes longer than 60000 milliseconds returns -1, the same as one that never
        // started.
        if (! process.waitForProcessToFinish (60000))
            return -1;
        const auto code = static_cast<int> (process.getExitCode());
        EXPECT_EQ (code, 0) << errors;
        return code;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }
} // namespace

TEST_F (TempHomeTest, SkinGeneratorWritesTheSameBytesOnEveryRunAndTheyAreTheEmbeddedOnes)
{
    const juce::File first = juce::File (home.path()).getChildFile ("first");
    const juce::File second = juce::File (home.path()).getChildFile ("second");
    ASSERT_TRUE (first.createDirectory());
    ASSERT_TRUE (second.createDirectory());
    ASSERT_EQ (generate (first), 0);
    ASSERT_EQ (generate (second), 0);

    const auto names = skinNames();
    // Pinning the count at 50 makes a name that drops out of the list fail here instead of going
    // unchecked.
    ASSERT_EQ (names.size(), 50);
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto drawn = bytesOf (first.getChildFile (name));
        ASSERT_GT (drawn.getSize(), 0u);
        EXPECT_EQ (drawn, bytesOf (second.getChildFile (name)));
        // Each image must match the second run and the copy in the skin folder byte for byte.
        EXPECT_EQ (drawn, bytesOf (juce::File (VELTA_SKIN_DIR).getChildFile (name)));

        int size = 0;
        // The lookup name comes from skinResourceName, and size is filled in by the call.
        const char* embedded = findEmbeddedResource (skinResourceName (name.toStdString()).c_str(), size);
        ASSERT_NE (embedded, nullptr);
        EXPECT_EQ (juce::MemoryBlock (embedded, (size_t) size), drawn);
    }
}

TEST_F (TempHomeTest, SkinGeneratorRefusesANameItDoesNotDraw)
{
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { VELTA_SKIN_GENERATOR, home.path(), "mute.png" }, juce::ChildProcess::wantStdErr));
    const auto errors = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (60000));
    EXPECT_NE (process.getExitCode(), 0u);
    EXPECT_TRUE (errors.contains ("no skin is called \"mute.png\"")) << errors;
    // A refused name leaves no file behind.
    EXPECT_FALSE (juce::File (home.path()).getChildFile ("mute.png").exists());
}
