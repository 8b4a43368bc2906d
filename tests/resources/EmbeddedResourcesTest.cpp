// The lookup of the built-in data blocks by name, against the blocks this build embeds.

#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace velta;

namespace
{
    // The hash computed the long way: 64-bit sums reduced modulo 2^32 at the end.
    int32_t referenceHash (const std::string& name)
    {
        int64_t h = 0;
        for (char c : name)
            h = (h * 31 + static_cast<signed char> (c)) % (int64_t (1) << 32);
        const auto low = static_cast<uint32_t> (h < 0 ? h + (int64_t (1) << 32) : h);
        return static_cast<int32_t> (low);
    }

    // Another name with the same hash: the last two bytes traded so that 31 * (+1) and -31
    // cancel.
    std::string collidingName (std::string name)
    {
        name[name.size() - 2] = static_cast<char> (name[name.size() - 2] + 1);
        name[name.size() - 1] = static_cast<char> (name[name.size() - 1] - 31);
        return name;
    }
} // namespace

TEST (ResourceNameHash, AddsEachSignedByteToThirtyOneTimesTheHashWrappingAt32Bits)
{
    const struct
    {
        const char* name;
        int32_t hash;
    } cases[] = {
        { "", 0 },
        { "a", 97 },
        { "ab", 97 * 31 + 98 },
        { "\xe9", -23 },               // bytes above 127 count as negative
        { "a\xff", 97 * 31 - 1 },
        { "VELTA_pub", referenceHash ("VELTA_pub") },
        { "buttonpresetmanager002_png", referenceHash ("buttonpresetmanager002_png") },  // wraps many times
        { "\x80\x80\x80\x80\x80\x80\x80\x80", referenceHash ("\x80\x80\x80\x80\x80\x80\x80\x80") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resourceNameHash (c.name), c.hash) << c.name;

    EXPECT_EQ (resourceNameHash (nullptr), 0);
    EXPECT_EQ (referenceHash ("ab"), 3105);
}

TEST (EmbeddedResources, HoldsTheAlgorithmDescriptionAndThePreferencesAsZeroTerminatedTexts)
{
    int size = -1;
    const char* description = findEmbeddedResource ("VELTA_pub", size);
    ASSERT_NE (description, nullptr);
    EXPECT_EQ (std::string (description, 5), "V|13\n");
    EXPECT_EQ (std::strlen (description), (size_t) size);

    const char* prefs = findEmbeddedResource ("VELTA_prefs", size);
    ASSERT_NE (prefs, nullptr);
    EXPECT_NE (std::string (prefs, (size_t) size).find ("<PLX4PREFS>"), std::string::npos);
    EXPECT_EQ (std::strlen (prefs), (size_t) size);

    // The same block every time: the processor and the editor may each ask.
    int again = 0;
    EXPECT_EQ (findEmbeddedResource ("VELTA_prefs", again), prefs);
    EXPECT_EQ (again, size);
}

TEST (EmbeddedResources, NamesThatNoBlockBearsGiveNoneWithSizeZero)
{
    const char* names[] = {
        "mute_png",     // asked for by the multiband display, never shipped
        "",
        nullptr,
        "velta_pub",    // names compare exactly, case included
        "VELTA_pub ",
        "VELTA_pu",
        "VELTA_pubX",
        "VELTA\\bg.jpg", // a skin file name, not yet turned into a resource name
    };

    for (const char* name : names)
    {
        int size = 12345;
        EXPECT_EQ (findEmbeddedResource (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0) << (name != nullptr ? name : "(null)");
    }
}

TEST (EmbeddedResources, ANameThatOnlySharesABlocksHashFindsNothing)
{
    for (const std::string name : { "VELTA_pub", "VELTA_prefs" })
    {
        const auto other = collidingName (name);
        ASSERT_NE (other, name);
        ASSERT_EQ (resourceNameHash (other.c_str()), resourceNameHash (name.c_str())) << other;

        int size = 12345;
        EXPECT_EQ (findEmbeddedResource (other.c_str(), size), nullptr) << other;
        EXPECT_EQ (size, 0) << other;

        EXPECT_NE (findEmbeddedResource (name.c_str(), size), nullptr) << name;
    }
}
