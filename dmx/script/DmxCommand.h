#pragma once

// One line of a lighting script, read into its command word and arguments, and the
// time syntax of "wait" and "osc". Reading text happens on the message thread when a
// script is loaded; what the audio thread later needs of a command (its type, its
// time as numbers) is ready in the object, so playing never parses text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velta
{

// A time as written in a script, kept as numbers: the samples it stands for depend on
// the tempo and rate at the moment it is used. Any thread; no allocation.
struct ScriptTime
{
    enum class Form
    {
        none,                   // not a time: 0 samples
        minutesSecondsFrames,   // "m:s:f", 30 frames a second
        minutesSeconds,         // "m:s"
        barsSixteenths,         // "bars/n": a bar is 4 beats, n counts quarter beats
        seconds                 // "1.5"
    };

    // The first form that reads all its fields, in the order above.
    static ScriptTime read (std::string_view text);

    // Samples at tempo (bpm; below 1 counts as 1) and sampleRate (below 1 counts as 1),
    // computed in 64 bits and saturating at the int64_t range.
    int64_t toSamples (float tempo, int sampleRate) const noexcept;

    Form form = Form::none;
    int first = 0, second = 0, third = 0;
    float seconds = 0.0f;
};

// ScriptTime::read (text).toSamples (tempo, sampleRate).
int64_t parseScriptTime (float tempo, int sampleRate, std::string_view text);

// a + b without overflow: the result saturates at the int64_t range.
int64_t addSamples (int64_t a, int64_t b) noexcept;

// x cut towards zero into the int64_t range; 0 for NaN.
int64_t toSampleCount (double x) noexcept;

class DmxCommand
{
public:
    // The command words; values are the types the command carries.
    enum Type
    {
        none = -1,  // an empty line or a word that is no command: does nothing
        run = 0,
        zone = 1,
        fade = 2,
        pan = 3,
        tilt = 4,
        colour = 5,
        gobo = 6,
        wait = 7,
        osc = 8
    };

    static constexpr int numArguments = 5;

    // Reads up to six words separated by white space, each a run of characters other
    // than a space (a line that begins with a space has none). The first is the command
    // word, compared in lower case; the rest are the arguments as written. Lines and
    // words may be of any length.
    explicit DmxCommand (std::string_view line);

    int getType() const noexcept { return type; }

    // Argument n (1..5) as written; empty when the line has fewer words.
    const std::string& getText (int n) const;

    // Argument n read as "%d" or "%f"; 0 when it is no number.
    int getInt (int n) const;
    float getFloat (int n) const;

    // Argument n read as a time.
    ScriptTime getTime (int n) const;

    // The time this command lets pass ("wait": argument 1) or sets ("osc": argument 4),
    // read once when the line was read. Any thread.
    const ScriptTime& getCommandTime() const noexcept { return time; }

    // For "run": the script it plays in the set it was loaded with, -1 when none (a
    // missing or refused file). The loader sets it.
    int getRunTarget() const noexcept { return runTarget; }
    void setRunTarget (int index) noexcept { runTarget = index; }

    // Its position among every command of the set it was loaded with; the key of what
    // a program plans for it. The loader sets it.
    uint32_t getIndex() const noexcept { return index; }
    void setIndex (uint32_t newIndex) noexcept { index = newIndex; }

    // The type of a command word (any case); none when it is no command.
    static Type typeOfWord (std::string_view word) noexcept;

private:
    int type = none;
    std::array<std::string, numArguments> arguments;
    ScriptTime time;
    int runTarget = -1;
    uint32_t index = 0;
};

// The commands of a script text in line order: lines end at line feeds (a carriage
// return before one is dropped), the text ends at its first zero byte, and lines that
// are no command are left out. hasWait tells whether a "wait" line is among them.
std::vector<DmxCommand> readScriptText (std::string_view text, bool& hasWait);

} // namespace velta
