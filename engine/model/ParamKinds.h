#pragma once

// The parameter kinds: they differ from ADspParam in how a value becomes text and back,
// and in a few value rules. Threads as for ADspParam.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/model/ADspParam.h"

namespace velta
{

// int (x) without undefined behaviour: truncates towards zero, saturates, NaN gives 0.
// A parameter's value read as a count or an index goes through this: a modulation
// source can set it to anything. Any thread.
int truncToInt (double x) noexcept;

// Whole numbers: set values are cut towards zero; text "%.0f".
class IntegerParam : public ADspParam
{
public:
    // kindIgnored: kept for the constructor's shape; the pin kind is always 0.
    IntegerParam (ADspModule* owner, const std::string& name, float min, float max, float def, int kindIgnored = 0, int flags = 0);

    void setValue (float x, int code = Notification::valueChanged) override;
    float textToValue (const std::string& text) const override;
    std::string valueToText (float x, bool precise = false) const override;
};

// A choice among named items; the value is the item's position in 0..1.
// The item list is shared copy-on-write: the 512 channels of a universe hold one list.
class EnumParam : public ADspParam
{
public:
    using ItemList = std::shared_ptr<const std::vector<std::string>>;

    EnumParam (ADspModule* owner, const std::string& name, const std::vector<std::string>& items);
    EnumParam (ADspModule* owner, const std::string& name, ItemList sharedItems);
    EnumParam (ADspModule* owner, const std::string& name, const char* const* items, int numItems);

    // Empty and unowned (the sampler's parameters fill it themselves).
    EnumParam();

    void addItem (const std::string& text);
    void clearItems();

    // Replaces the list and notifies code 12; the value stays.
    void setItems (const std::vector<std::string>& newItems);
    // The same with a list shared with other parameters (null counts as empty).
    void setItems (ItemList sharedItems);
    std::vector<std::string> getItems() const;

    int getNumItems() const;
    bool isEmpty() const;

    // The item at i clamped into the list; empty text for an empty list.
    std::string getItemText (int i) const;

    // The item at i, or "Default" when i is outside the list.
    std::string getItemTextOrDefault (int i) const;

    // With a fixed item count F: (i + 0.25) / max (F, n). Otherwise i clamped into the
    // list: 0 for the first, 1 for the last, (i + 0.5) / n between.
    float indexToValue (int i) const;

    // The item index of the effective value (sample 0) or of the base value.
    int getIndex (bool effective = false, bool halfDown = false) const;

    void setIndex (int i, int code = Notification::valueChanged);
    void forceIndex (int i);

    // Keeps item values fixed while the list grows or shrinks (100 slots); lowers a
    // value above the last item's without notification.
    void useFixedSlots();
    int getFixedItemCount() const noexcept { return fixedItemCount; }
    void setFixedItemCount (int count) noexcept { fixedItemCount = count; }

    float textToValue (const std::string& text) const override;
    std::string valueToText (float x, bool precise = false) const override;

private:
    int indexOfValue (float x, int n) const noexcept;
    static ItemList emptyItems();

    mutable std::mutex itemLock;
    ItemList items = emptyItems();
    RelaxedAtomic<int> itemCount { 0 }; // read without the lock on the audio thread
    int fixedItemCount = 0;
};

// A text; the numeric value stays 0.
class StringParam : public ADspParam
{
public:
    StringParam (ADspModule* owner, const std::string& name, const std::string& initialText, uint8_t kind = 0);

    // Stores the text and notifies code 1; unless forced, an equal text changes nothing.
    void setText (const std::string& newText, bool force = false);

    // Stores without notification.
    void assignText (const std::string& newText);

    std::string getText() const;

    // A text shorter than 4 characters as it is; otherwise without its last 4 characters
    // and without everything up to the last "/" or "\" (a file path shows its file name).
    static std::string displayForm (const std::string& text);

    std::string getValueText (bool precise = false) const override;
    std::string getStoredValueText (bool precise = false) const override;
    void setValueText (const std::string& text) override;
    std::string valueToText (float x, bool precise = false) const override;

private:
    mutable std::mutex textLock;
    std::string text;
};

// A compression ratio: the value is 1 / ratio; text "%.1f:1".
class RatioParam : public ADspParam
{
public:
    RatioParam (ADspModule* owner, const std::string& name, float min, float max, float def);

    float textToValue (const std::string& text) const override;
    std::string valueToText (float x, bool precise = false) const override;
};

// Decibels: "%.2f" within -10..10, "%.1f" within -30..30, else "%.0f".
std::string formatDecibels (float decibels);

// A level in dB, shown as formatDecibels.
class VolParam : public ADspParam
{
public:
    VolParam (ADspModule* owner, const std::string& name, float min, float max, float def, int kindIgnored = 0, int flags = 0);

    std::string valueToText (float x, bool precise = false) const override;
};

// Hertz, with the MIDI cube curve: "%.2fHz" below 10 or when precise, "%.1fHz" below 100,
// "%.0fHz" below 1000, then kilohertz "%.2fk" below 10000, else "%.1fk".
class FreqParam : public ADspParam
{
public:
    FreqParam (ADspModule* owner, const std::string& name, float min, float max, float def, int kindIgnored = 0, int flags = 0);

    std::string valueToText (float x, bool precise = false) const override;
};

// Milliseconds: "%.2fms" below 10, "%.1fms" below 100, "%.0fms" below 1000, then seconds
// "%.2fs" below 10000, else "%.1fs".
class TimeParam : public ADspParam
{
public:
    TimeParam (ADspModule* owner, const std::string& name, float min, float max, float def, int kindIgnored = 0, int flags = 0);

    std::string valueToText (float x, bool precise = false) const override;
};

// A share of the range, always smoothable: text "%.1f %" of (value - min) * 100 / (max - min).
class PercentParam : public ADspParam
{
public:
    PercentParam (ADspModule* owner, const std::string& name, float min, float max, float def);

    float textToValue (const std::string& text) const override;
    std::string valueToText (float x, bool precise = false) const override;
};

} // namespace velta
