#pragma once

// The parameter kinds of the multitrack family: a scribble-strip label that carries a
// text, and a tape position in seconds shown as minutes, seconds and tenths. Threads as
// for ADspParam: the label's text is written on the message thread and read anywhere.

#include "engine/model/ADspParam.h"

#include <mutex>
#include <string>

namespace velta
{

// A text in a parameter's place; its value is never used. Every value reads as the text.
class TkLabel : public ADspParam
{
public:
    TkLabel (ADspModule* owner, const std::string& name, const std::string& initialText);

    // Stores the text and notifies code 17, even when the text stays the same.
    void setText (const std::string& newText);
    std::string getText() const;

    std::string valueToText (float x, bool precise = false) const override;

private:
    mutable std::mutex textLock;
    std::string text;
};

// A time in seconds, smoothable, shown as "m : s . t" (minutes, seconds, tenths).
class TkTimeParam : public ADspParam
{
public:
    TkTimeParam (ADspModule* owner, const std::string& name, float min, float max, float def);

    // A number in seconds; 0 for a text that holds none.
    float textToValue (const std::string& text) const override;
    std::string valueToText (float x, bool precise = false) const override;
};

} // namespace velta
