/*
 * Turns script text into commands and script times into sample counts. Each line yields a command
 * word and up to five space-separated arguments. The word is matched against the nine command
 * words without regard to ASCII case, and wait and osc read a time from their first and fourth
 * arguments. A time is minutes:seconds:frames, minutes:seconds, bars/sixteenths or plain seconds,
 * converted at a given tempo and rate with overflow clamped to the int64 range.
 */
#include "dmx/script/DmxCommand.h"

#include "engine/files/TextNumbers.h"
#include "platform/CheckedFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velta
{

namespace
{
constexpr int64_t maxSamples = std::numeric_limits<int64_t>::max();
constexpr int64_t minSamples = std::numeric_limits<int64_t>::min();

constexpr int framesPerSecond = 30;
constexpr int beatsPerBar = 4;  // whatever the host's time signature

// On overflow, the true product's sign picks the bound: 2^62 times 4 gives the maximum, 2^62 times
// -4 the minimum.
int64_t multiplySamples (int64_t a, int64_t b) noexcept
{
    int64_t result = 0;
    if (__builtin_mul_overflow (a, b, &result))
        return (a < 0) != (b < 0) ? minSamples : maxSamples;
    return result;
}

// A word's position here is the Type typeOfWord returns, so "wait" gives 7 and "osc" 8.
const char* const commandWords[] = { "run", "zone", "fade", "pan", "tilt", "colour", "gobo", "wait", "osc" };
} // namespace

//==============================================================================
int64_t addSamples (int64_t a, int64_t b) noexcept
{
    int64_t result = 0;
    if (__builtin_add_overflow (a, b, &result))
        return b > 0 ? maxSamples : minSamples;
    return result;
}

int64_t toSampleCount (double x) noexcept
{
    // 2^63 is exact in a double; every double below it (and at or above -2^63) fits.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan (x))
        return 0;
    if (x >= limit)
        return maxSamples;
    if (x < -limit)
        return minSamples;
    // Truncates toward zero: 1.9 gives 1 and -1.9 gives -1.
    return static_cast<int64_t> (x);
}

// Tries the forms from most fields to fewest, so "1:30:15" is read as minutes:seconds:frames
// before minutes:seconds is tried. Text that matches none gives the none form, which toSamples
// turns into 0.
ScriptTime ScriptTime::read (std::string_view text)
{
    int a = 0, b = 0, c = 0;
    if (scanText (text, "%d:%d:%d", a, b, c) == 3)
        return { Form::minutesSecondsFrames, a, b, c };

    // A failed try may already have stored fields, hence the resets.
    a = b = 0;
    if (scanText (text, "%d:%d", a, b) == 2)
        return { Form::minutesSeconds, a, b };

    a = b = 0;
    if (scanText (text, "%d/%d", a, b) == 2)
        return { Form::barsSixteenths, a, b };

    float s = 0.0f;
    if (scanText (text, "%f", s) == 1)
        return { Form::seconds, 0, 0, 0, s };

    return {};
}

int64_t ScriptTime::toSamples (float tempo, int sampleRate) const noexcept
{
    // A rate or tempo below 1 is taken as 1, so the beat length never divides by zero.
    const int64_t rate = sampleRate >= 1 ? sampleRate : 1;
    const float bpm = tempo >= 1.0f ? tempo : 1.0f;

    switch (form)
    {
        case Form::minutesSecondsFrames:
        case Form::minutesSeconds:
        {
            // Example at 48000 Hz: 1:30:15 gives 90 × 48000 = 4,320,000, plus 15 × 48000 / 30 =
            // 24,000 for the frames, for 4,344,000 samples.
            const int64_t wholeSeconds = static_cast<int64_t> (first) * 60 + second;
            const int64_t frames = static_cast<int64_t> (third) * rate / framesPerSecond;
            return addSamples (multiplySamples (wholeSeconds, rate), frames);
        }

        case Form::barsSixteenths:
        {
            // Four beats make a bar and a sixteenth is a quarter beat. For example, 2/4 at 120 bpm
            // and 48000 Hz has a beat of 24000, giving 2 × 4 × 24000 + 4 × 24000 × 0.25 = 216,000.
            const float beat = static_cast<float> (rate) * 60.0f / bpm;
            return toSampleCount (static_cast<double> (first) * beatsPerBar * beat
                                  + static_cast<double> (second) * beat * 0.25);
        }

        case Form::seconds:
            return toSampleCount (static_cast<double> (rate) * static_cast<double> (seconds));

        case Form::none:
            break;
    }

    return 0;
}

int64_t parseScriptTime (float tempo, int sampleRate, std::string_view text)
{
    return ScriptTime::read (text).toSamples (tempo, sampleRate);
}

//==============================================================================
DmxCommand::DmxCommand (std::string_view line)
{
    std::string word;
    auto& a = arguments;
    // Fields are runs of non-space text, and anything after the sixth field is ignored. A line
    // with no field returns with the members as initialised.
    if (scanText (line, "%[^ ] %[^ ] %[^ ] %[^ ] %[^ ] %[^ ]", word, a[0], a[1], a[2], a[3], a[4]) < 1)
        return;

    // An unknown word gives none, which readScriptText drops.
    type = typeOfWord (word);
    if (type == wait)
        time = getTime (1);
    else if (type == osc)
        time = getTime (4);
}

DmxCommand::Type DmxCommand::typeOfWord (std::string_view word) noexcept
{
    for (int t = 0; t < static_cast<int> (std::size (commandWords)); ++t)
    {
        const std::string_view candidate (commandWords[t]);
        if (candidate.size() != word.size())
            continue;

        bool same = true;
        for (size_t i = 0; i < word.size() && same; ++i)
        {
            const char c = word[i];
            // Only ASCII capitals are lowered and the candidates are lower case, so "FADE" matches
            // fade.
            same = (c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c) == candidate[i];
        }

        if (same)
            return static_cast<Type> (t);
    }

    return none;
}

const std::string& DmxCommand::getText (int n) const
{
    static const std::string empty;
    // n counts from 1; outside 1..numArguments a reference to a static empty string is returned,
    // valid for the program's life.
    return n >= 1 && n <= numArguments ? arguments[(size_t) (n - 1)] : empty;
}

int DmxCommand::getInt (int n) const
{
    int value = 0;
    // Unreadable text such as "abc" gives 0, the same as a written 0.
    return scanText (getText (n), "%d", value) == 1 ? value : 0;
}

float DmxCommand::getFloat (int n) const
{
    float value = 0.0f;
    return scanText (getText (n), "%f", value) == 1 ? value : 0.0f;
}

ScriptTime DmxCommand::getTime (int n) const
{
    return ScriptTime::read (getText (n));
}

//==============================================================================
std::vector<DmxCommand> readScriptText (std::string_view text, bool& hasWait)
{
    hasWait = false;
    std::vector<DmxCommand> commands;

    // Text after the first NUL is ignored; with no NUL, find gives npos and substr keeps
    // everything.
    text = text.substr (0, text.find ('\0'));
    commands.reserve (static_cast<size_t> (std::count (text.begin(), text.end(), '\n')) + 1);

    TextLines lines (text);
    std::string_view line;
    while (lines.next (line))
    {
        DmxCommand command (line);
        // Blank lines and unknown words produce no command, so a command's index is not its line
        // number.
        if (command.getType() == DmxCommand::none)
            continue;

        hasWait = hasWait || command.getType() == DmxCommand::wait;
        commands.push_back (std::move (command));
    }

    return commands;
}

} // namespace velta
