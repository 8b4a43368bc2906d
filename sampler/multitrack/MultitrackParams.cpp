/*
 * Implements the two parameter kinds. The label keeps its text behind a mutex, so the message
 * thread can write it while other threads read a copy. The time parameter reads plain seconds and
 * shows them as minutes, seconds and tenths.
 */
#include "sampler/multitrack/MultitrackParams.h"

#include "engine/files/TextNumbers.h"

#include <cmath>

namespace velta
{

TkLabel::TkLabel (ADspModule* owner, const std::string& name, const std::string& initialText)
    : ADspParam (owner, name, 0.0f, 1.0f, 0.0f, 0, 0), text (initialText)
{
    setClassName ("TkLabel");
    setHelpId ("TimeParam");
}

void TkLabel::setText (const std::string& newText)
{
    {
        const std::lock_guard<std::mutex> guard (textLock);
        text = newText;
    }
    // Notified after the lock is released: an observer that calls getText from the notification
    // would otherwise lock the non-recursive mutex twice.
    notifyGeneralChange();
}

std::string TkLabel::getText() const
{
    const std::lock_guard<std::mutex> guard (textLock);
    return text;
}

std::string TkLabel::valueToText (float, bool) const
{
    return getText();
}

//==============================================================================
TkTimeParam::TkTimeParam (ADspModule* owner, const std::string& name, float min, float max, float def)
    : ADspParam (owner, name, min, max, def, 0, 1)
{
    setClassName ("TkTimeParam");
    setHelpId ("TimeParam");
}

float TkTimeParam::textToValue (const std::string& text) const
{
    float x = 0.0f;
    // Only a text whose number was read gives that number; any other text gives 0.
    return scanText (text, "%f", x) == 1 ? x : 0.0f;
}

std::string TkTimeParam::valueToText (float x, bool) const
{
    // The text's fields are ints: a value beyond them (or NaN) reads as 0.
    if (! (std::fabs (x) < 2.0e9f))
        x = 0.0f;

    const int whole = static_cast<int> (x);
    const int minutes = whole / 60;
    const int seconds = whole - 60 * minutes;
    // Tenths are cut, not rounded: 125.37 gives whole 125, minutes 2, seconds 5 and tenths (125.37
    // - 120 - 5) * 10 = 3.7, cut to 3, so "2 : 5 . 3".
    const int tenths = static_cast<int> ((x - 60.0f * static_cast<float> (minutes) - static_cast<float> (seconds)) * 10.0f);
    return formatText ("%d : %d . %d", minutes, seconds, tenths);
}

} // namespace velta
