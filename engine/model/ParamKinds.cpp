/*
 * Implements the parameter kinds' value rules and text conversions on top of ADspParam; every kind
 * overrides valueToText, several also textToValue, and IntegerParam overrides setValue to keep
 * whole numbers. EnumParam keeps its item list behind a shared pointer that is replaced whole
 * under itemLock, with itemCount mirrored so the count can be read without the lock; indexToValue,
 * indexOfValue and getIndex convert between item positions and the 0..1 value, with their own rule
 * once a fixed slot count is set. StringParam guards its text with its own mutex and notifies only
 * on a real change unless forced. truncToInt is the saturating conversion used wherever a value
 * becomes an index.
 */
#include "engine/model/ParamKinds.h"

#include "engine/files/TextNumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velta
{
int truncToInt (double x) noexcept
{
    // NaN compares false with everything, so it must be caught first or it would fall through both
    // range tests to the cast.
    if (std::isnan (x))
        return 0;

    // Casting a double outside int's range is undefined behaviour, so both ends saturate before
    // the cast is reached.
    if (x >= static_cast<double> (std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();

    if (x <= static_cast<double> (std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();

    // In range the cast truncates towards zero: -2.7 gives -2 and 2.7 gives 2.
    return static_cast<int> (x);
}

//==============================================================================
IntegerParam::IntegerParam (ADspModule* owner, const std::string& name, float min, float max, float def, int, int flags)
    : ADspParam (owner, name, min, max, def, 0, flags)
{
    setClassName ("IntegerParam");
    setHelpId ("IntegerParam");
}

void IntegerParam::setValue (float x, int code)
{
    // A NaN is dropped without notification, so the stored value stays as it was.
    if (std::isnan (x))
        return;

    ADspParam::setValue (std::trunc (x), code);

    // Clamping to a fractional bound can leave a fraction.
    storeValue (std::trunc (getStoredValue()));
}

float IntegerParam::textToValue (const std::string& text) const
{
    // floor rounds down, so text "-2.5" gives -3, while setValue's truncation would give -2.
    return std::floor (ADspParam::textToValue (text));
}

std::string IntegerParam::valueToText (float x, bool) const
{
    return formatFixed (x, 0);
}

//==============================================================================
EnumParam::ItemList EnumParam::emptyItems()
{
    // One static empty list serves every parameter without items, so items is never null and
    // readers dereference it without a test.
    static const ItemList none = std::make_shared<const std::vector<std::string>>();
    return none;
}

EnumParam::EnumParam (ADspModule* owner, const std::string& name, const std::vector<std::string>& newItems)
    : EnumParam (owner, name, std::make_shared<const std::vector<std::string>> (newItems))
{
}

EnumParam::EnumParam (ADspModule* owner, const std::string& name, ItemList sharedItems)
    : ADspParam (owner, name, 0.0f, 1.0f, 0.0f, 0, 0), items (sharedItems != nullptr ? std::move (sharedItems) : emptyItems())
{
    setClassName ("EnumParam");
    setHelpId ("EnumParam");
    itemCount = static_cast<int> (items->size());
}

EnumParam::EnumParam (ADspModule* owner, const std::string& name, const char* const* newItems, int numItems)
    : ADspParam (owner, name, 0.0f, 1.0f, 0.0f, 0, 0)
{
    setClassName ("EnumParam");
    setHelpId ("EnumParam");

    std::vector<std::string> list;
    // A null array gives no items; a null entry becomes empty text, so the later items keep their
    // positions.
    for (int i = 0; newItems != nullptr && i < numItems; ++i)
        list.emplace_back (newItems[i] != nullptr ? newItems[i] : "");

    items = std::make_shared<const std::vector<std::string>> (std::move (list));
    itemCount = static_cast<int> (items->size());
}

EnumParam::EnumParam()
{
    setClassName ("EnumParam");
    setHelpId ("EnumParam");
}

void EnumParam::addItem (const std::string& text)
{
    const std::lock_guard<std::mutex> guard (itemLock);
    // Copy-on-write: the current list may be shared with other parameters, so a grown copy
    // replaces it instead of changing it in place; unlike setItems, this sends no notification.
    auto grown = std::make_shared<std::vector<std::string>> (*items);
    grown->push_back (text);
    items = std::move (grown);
    itemCount = static_cast<int> (items->size());
}

void EnumParam::clearItems()
{
    const std::lock_guard<std::mutex> guard (itemLock);
    items = emptyItems();
    itemCount = 0;
}

void EnumParam::setItems (const std::vector<std::string>& newItems)
{
    setItems (std::make_shared<const std::vector<std::string>> (newItems));
}

void EnumParam::setItems (ItemList sharedItems)
{
    {
        const std::lock_guard<std::mutex> guard (itemLock);
        items = sharedItems != nullptr ? std::move (sharedItems) : emptyItems();
        itemCount = static_cast<int> (items->size());
    }

    // Sent after the guard is released, so an observer that calls getItems on this thread does not
    // block on the non-recursive itemLock.
    notify (Notification::itemListChanged);
}

std::vector<std::string> EnumParam::getItems() const
{
    const std::lock_guard<std::mutex> guard (itemLock);
    return *items;
}

int EnumParam::getNumItems() const { return itemCount; }
bool EnumParam::isEmpty() const { return itemCount == 0; }

std::string EnumParam::getItemText (int i) const
{
    const std::lock_guard<std::mutex> guard (itemLock);

    if (items->empty())
        return {};

    // Out-of-range indexes are clamped: with 3 items, 7 gives item 2 and -1 gives item 0.
    return (*items)[static_cast<size_t> (std::clamp (i, 0, static_cast<int> (items->size()) - 1))];
}

std::string EnumParam::getItemTextOrDefault (int i) const
{
    const std::lock_guard<std::mutex> guard (itemLock);

    if (i < 0 || static_cast<size_t> (i) >= items->size())
        return "Default";

    return (*items)[static_cast<size_t> (i)];
}

float EnumParam::indexToValue (int i) const
{
    const int n = itemCount;

    // With F = 100 and n = 5, i = 2 gives 2.25 / 100 = 0.0225; the quarter-slot offset keeps the
    // value inside its slot, so truncating 100 * 0.0225 = 2.25 gives 2 back.
    if (fixedItemCount != 0)
        return static_cast<float> ((static_cast<double> (i) + 0.25) / static_cast<double> (std::max (fixedItemCount, n)));

    if (n <= 0)
        return 0.0f;

    const int k = std::clamp (i, 0, n - 1);

    // The first and last items sit exactly on 0 and 1; between them, n = 4 and k = 1 give 1.5 / 4
    // = 0.375, the middle of the item's quarter.
    if (k == 0)
        return 0.0f;

    if (k == n - 1)
        return 1.0f;

    return static_cast<float> ((static_cast<double> (k) + 0.5) / static_cast<double> (n));
}

int EnumParam::getIndex (bool effective, bool halfDown) const
{
    const int n = itemCount;

    if (n <= 0)
        return 0;

    const double v = effective ? getValue (0) : getBaseValue();

    if (fixedItemCount != 0)
        return truncToInt (static_cast<double> (std::max (fixedItemCount, n)) * v);

    if (v <= 0.0)
        return 0;

    if (v >= 1.0)
        return n - 1;

    // halfDown moves the boundaries half a slot up: n = 4, v = 0.6 gives trunc (2.4) = 2, but with
    // halfDown trunc (1.9) = 1.
    return halfDown ? truncToInt (n * v - 0.5) : truncToInt (n * v);
}

void EnumParam::setIndex (int i, int code) { setValue (indexToValue (i), code); }
void EnumParam::forceIndex (int i) { forceValue (indexToValue (i)); }

void EnumParam::useFixedSlots()
{
    fixedItemCount = 100; // the preset controller's bank and preset lists never exceed this
    // Item values are about index / 100 in fixed mode, so with 5 items a stored value above 0.05
    // lies past every item's slot and is lowered to that bound.
    const float highest = static_cast<float> (itemCount.get()) * 0.01f;

    if (getStoredValue() > highest)
        storeValue (highest);
}

int EnumParam::indexOfValue (float x, int n) const noexcept
{
    // The min keeps the index inside the list: n = 5, x = 0.0225 gives trunc (2.25) = 2.
    if (fixedItemCount != 0)
        return std::min (truncToInt (static_cast<double> (std::max (fixedItemCount, n)) * x), n - 1);

    // Without this test, x = 1 would give n * 1 = n, one past the last item.
    if (x >= 1.0f)
        return n - 1;

    return truncToInt (static_cast<double> (n) * x);
}

float EnumParam::textToValue (const std::string& text) const
{
    int index = 0;

    {
        const std::lock_guard<std::mutex> guard (itemLock);
        // Text that matches no item leaves index 0, so it selects the first item.
        const auto it = std::find (items->begin(), items->end(), text);

        if (it != items->end())
            index = static_cast<int> (it - items->begin());
    }

    // Called after the guard is released; indexToValue reads only itemCount and fixedItemCount.
    return indexToValue (index);
}

std::string EnumParam::valueToText (float x, bool) const
{
    const int n = itemCount;

    if (n <= 0)
        return {};

    // getItemText clamps, so an index that falls outside the list from a value outside 0..1 still
    // names the first or last item.
    return getItemText (indexOfValue (x, n));
}

//==============================================================================
StringParam::StringParam (ADspModule* owner, const std::string& name, const std::string& initialText, uint8_t kind)
    : ADspParam (owner, name, 0.0f, 1.0f, 0.0f, kind, 0), text (initialText)
{
    setClassName ("StringParam");
}

void StringParam::setText (const std::string& newText, bool force)
{
    {
        const std::lock_guard<std::mutex> guard (textLock);

        // Without force, equal text returns here, before the notification.
        if (! force && text == newText)
            return;

        text = newText;
    }

    // Sent outside textLock, so an observer can call getText without blocking.
    notify (Notification::valueChanged);
}

void StringParam::assignText (const std::string& newText)
{
    const std::lock_guard<std::mutex> guard (textLock);
    text = newText;
}

std::string StringParam::getText() const
{
    const std::lock_guard<std::mutex> guard (textLock);
    return text;
}

std::string StringParam::displayForm (const std::string& t)
{
    // Text of fewer than 4 characters, such as "a.b", stays whole.
    if (t.size() < 4)
        return t;

    // Trace: "/clips/show.wav" loses ".wav" to give "/clips/show", then everything up to the last
    // slash, giving "show".
    const std::string shortened = t.substr (0, t.size() - 4);
    const auto slash = shortened.find_last_of ("/\\");
    return slash == std::string::npos ? shortened : shortened.substr (slash + 1);
}

std::string StringParam::getValueText (bool precise) const { return getStoredValueText (precise); }
std::string StringParam::getStoredValueText (bool) const { return displayForm (getText()); }
void StringParam::setValueText (const std::string& newText) { setText (newText, false); }
// The numeric value stays 0 and carries no text; the shown text comes from getValueText.
std::string StringParam::valueToText (float, bool) const { return {}; }

//==============================================================================
RatioParam::RatioParam (ADspModule* owner, const std::string& name, float min, float max, float def)
    : ADspParam (owner, name, min, max, def, 0, 0)
{
    setClassName ("RatioParam");
}

float RatioParam::textToValue (const std::string& text) const
{
    const float x = ADspParam::textToValue (text);
    // Text below 1 counts as 1, giving value 1 (1:1); "4" gives 0.25.
    return 1.0f / (x < 1.0f ? 1.0f : x);
}

std::string RatioParam::valueToText (float x, bool) const
{
    // The stored reciprocal is inverted back: 0.25 shows as "4.0:1".
    return formatFixed (1.0f / x, 1) + ":1";
}

//==============================================================================
VolParam::VolParam (ADspModule* owner, const std::string& name, float min, float max, float def, int, int flags)
    : ADspParam (owner, name, min, max, def, 0, flags)
{
    setClassName ("VolParam");
    setHelpId ("VolParam");
}

std::string formatDecibels (float x)
{
    // Precision drops as magnitude grows: 45.6 shows "46", -12.34 shows "-12.3", 3.456 shows
    // "3.46".
    if (x < -30.0f || x > 30.0f)
        return formatFixed (x, 0);

    if (x < -10.0f || x > 10.0f)
        return formatFixed (x, 1);

    return formatFixed (x, 2);
}

std::string VolParam::valueToText (float x, bool) const
{
    return formatDecibels (x);
}

//==============================================================================
FreqParam::FreqParam (ADspModule* owner, const std::string& name, float min, float max, float def, int, int flags)
    : ADspParam (owner, name, min, max, def, 0, flags)
{
    setClassName ("FreqParam");
    setHelpId ("FreqParam");
    setCurve (1);
}

std::string FreqParam::valueToText (float x, bool precise) const
{
    if (precise || x < 10.0f)
        return formatFixed (x, 2) + "Hz";

    if (x < 100.0f)
        return formatFixed (x, 1) + "Hz";

    if (x < 1000.0f)
        return formatFixed (x, 0) + "Hz";

    // Kilohertz from 1000 on: 2500 shows "2.50k" and 12500 shows "12.5k".
    if (x < 10000.0f)
        return formatFixed (x / 1000.0f, 2) + "k";

    return formatFixed (x / 1000.0f, 1) + "k";
}

//==============================================================================
TimeParam::TimeParam (ADspModule* owner, const std::string& name, float min, float max, float def, int, int flags)
    : ADspParam (owner, name, min, max, def, 0, flags)
{
    setClassName ("TimeParam");
    setHelpId ("TimeParam");
}

std::string TimeParam::valueToText (float x, bool) const
{
    if (x < 10.0f)
        return formatFixed (x, 2) + "ms";

    if (x < 100.0f)
        return formatFixed (x, 1) + "ms";

    if (x < 1000.0f)
        return formatFixed (x, 0) + "ms";

    // Seconds from 1000 ms on: 1500 shows "1.50s".
    if (x < 10000.0f)
        return formatFixed (x / 1000.0f, 2) + "s";

    return formatFixed (x / 1000.0f, 1) + "s";
}

//==============================================================================
PercentParam::PercentParam (ADspModule* owner, const std::string& name, float min, float max, float def)
    : ADspParam (owner, name, min, max, def, 0, 1)
{
    setClassName ("PercentParam");
    setHelpId ("PercentParam");
}

float PercentParam::textToValue (const std::string& text) const
{
    const float min = getMin();
    // The text is a percentage of the range: "50" with a range of -1..1 gives -1 + 2 * 0.5 = 0.
    return min + (getMax() - min) * (ADspParam::textToValue (text) * 0.01f);
}

std::string PercentParam::valueToText (float x, bool) const
{
    const float min = getMin();
    const float range = getMax() - min;
    // A zero-width range shows 0 % instead of dividing by zero; with range -1..1, x = 0 shows
    // "50.0 %".
    const float share = range != 0.0f ? (x - min) * 100.0f / range : 0.0f;
    return formatFixed (share, 1) + " %";
}

} // namespace velta
