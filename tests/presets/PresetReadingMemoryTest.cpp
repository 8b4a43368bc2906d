// What reading a preset file at the size limit costs: a file of values the engine has
// no parameter for keeps at most one value per published parameter, and reading it
// takes no more memory than reading a file of the same size that holds no values.

#include "PresetStoreTestSupport.h"

#include "presets/BankLoading.h"
#include "presets/PresetXml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <new>

// Bytes held from the global operator new in this test program, and the most held.
namespace
{
std::atomic<int64_t> liveBytes { 0 };
std::atomic<int64_t> peakBytes { 0 };

void* allocate (std::size_t size)
{
    void* p = std::malloc (size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    const auto bytes = static_cast<int64_t> (::malloc_usable_size (p));
    const int64_t live = liveBytes.fetch_add (bytes) + bytes;
    int64_t peak = peakBytes.load();
    while (live > peak && ! peakBytes.compare_exchange_weak (peak, live))
        ;
    return p;
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    liveBytes.fetch_sub (static_cast<int64_t> (::malloc_usable_size (p)));
    std::free (p);
}
} // namespace

// Every form a library may pair with these deletes (the sort's buffer asks without throwing).
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (const std::bad_alloc&) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (const std::bad_alloc&) { return nullptr; }
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }

using namespace velta;

namespace
{
// The most memory held at once while work runs, above what was held before it.
int64_t peakBytesWhile (const std::function<void()>& work)
{
    const int64_t before = liveBytes.load();
    peakBytes.store (before);
    work();
    return peakBytes.load() - before;
}

// One value in the form of a preset format.
using ValueForm = std::function<std::string (const std::string& name, const std::string& value)>;

// text, then as many rounds of values as fit before size: 4095 values of parameters the
// engine lacks, then "Level" with the round's number, which takes the place of the
// one before. rounds tells how many went in.
std::string withRoundsOfValues (std::string text, size_t size, const ValueForm& form, int& rounds)
{
    std::string unknown;
    for (int i = 0; i < 4095; ++i)
        unknown += form ("Strobe " + std::to_string (i), "1");

    for (rounds = 0;; ++rounds)
    {
        const std::string level = form ("Level", std::to_string (rounds));
        if (text.size() + unknown.size() + level.size() > size)
            return text;
        text += unknown;
        text += level;
    }
}

class PresetReadingMemory : public velta::test::TempHomeTest
{
protected:
    // Reads the file as a bank scan would; the memory it took at most.
    int64_t read (const velta::test::StoreEngine& engine, const std::string& name, const std::string& bytes, std::unique_ptr<CmPreset>& preset)
    {
        const std::string path = home.writeFile (name, bytes);
        EXPECT_LE (bytes.size(), maxPresetFileBytes);
        return peakBytesWhile ([&] { preset = readPresetFile (engine.root, path); });
    }

    static std::vector<std::string> namesOf (const CmPreset& preset)
    {
        std::vector<std::string> names;
        for (const auto& p : preset.getParamsRef())
            names.push_back (p.getName());
        return names;
    }
};
} // namespace

TEST_F (PresetReadingMemory, AFileAtTheSizeLimitOfUnknownNamesKeepsOnlyThePublishedValuesAndTakesNoMoreMemoryThanAnEmptyOne)
{
    constexpr int valuesPerRound = 4096;
    int rounds = 0;

    // The preset XML; the empty one is blank where the values were.
    {
        const velta::test::StoreEngine engine ({ "Speed", "Level" }, 8, 13);
        const std::string head = "<VeltaPreset name=\"Huge\" algoname=\"VELTA\"><Params><Param nm=\"Speed\" v=\"42\" cc=\"-1\" ch=\"-1\"/>";
        const std::string tail = "</Params></VeltaPreset>" + std::string (1, '\0');
        const ValueForm param = [] (const std::string& name, const std::string& v) {
            return "<Param nm=\"" + name + "\" v=\"" + v + "\" cc=\"-1\" ch=\"-1\"/>";
        };
        std::string values = withRoundsOfValues (head, maxPresetFileBytes - tail.size(), param, rounds);
        values += tail;
        const std::string empty = head + std::string (values.size() - head.size() - tail.size(), ' ') + tail;
        ASSERT_GT (rounds * valuesPerRound, 300000);

        std::unique_ptr<CmPreset> read, none;
        const int64_t valuesPeak = this->read (engine, "values.prt", values, read);
        const int64_t emptyPeak = this->read (engine, "empty.prt", empty, none);
        ASSERT_NE (read, nullptr);
        ASSERT_NE (none, nullptr);
        EXPECT_EQ (namesOf (*read), (std::vector<std::string> { "Speed", "Level" }));
        EXPECT_EQ (read->getParamsRef()[1].getValue(), static_cast<float> (rounds - 1)) << "the last Level of the file";
        EXPECT_LT (valuesPeak - emptyPeak, 1024 * 1024) << valuesPeak << " against " << emptyPeak;
    }

    // The version-11 text, each line end a CR LF on disk. The empty one holds its bulk in
    // the leading block that the reader skips.
    {
        const velta::test::StoreEngine engine ({ "Speed", "Level" }, 8, 11);
        const std::string countLine (12, ' ');  // filled in below
        const std::string first = "Speed\r\n42\r\nA\r\n";
        const std::string tail = "Huge\r\nVELTA\r\n\r\n" + std::string (1, '\0');
        const ValueForm lines = [] (const std::string& name, const std::string& v) { return name + "\r\n" + v + "\r\nA\r\n"; };
        std::string values = withRoundsOfValues (std::string (4, '\0') + countLine + first, maxPresetFileBytes - tail.size(), lines, rounds);
        values += tail;
        const std::string count = std::to_string (1 + rounds * valuesPerRound) + "\r\n";
        values.replace (4 + countLine.size() - count.size(), count.size(), count);  // "%d" skips the blanks before it

        const std::string text = "1\r\n" + first + tail;
        const size_t block = values.size() - 4 - text.size();
        std::string empty { static_cast<char> (block >> 24), static_cast<char> (block >> 16), static_cast<char> (block >> 8),
                            static_cast<char> (block) };
        empty += std::string (block, 'x') + text;
        ASSERT_EQ (values.size(), empty.size());

        std::unique_ptr<CmPreset> read, none;
        const int64_t valuesPeak = this->read (engine, "values.prt", values, read);
        const int64_t emptyPeak = this->read (engine, "empty.prt", empty, none);
        ASSERT_NE (read, nullptr);
        ASSERT_NE (none, nullptr);
        EXPECT_EQ (read->getName(), "Huge");
        EXPECT_EQ (namesOf (*read), (std::vector<std::string> { "Speed", "Level" }));
        EXPECT_EQ (read->getParamsRef()[1].getValue(), static_cast<float> (rounds - 1));
        EXPECT_EQ (namesOf (*none), (std::vector<std::string> { "Speed" }));
        EXPECT_LT (valuesPeak - emptyPeak, 1024 * 1024) << valuesPeak << " against " << emptyPeak;
    }
}
