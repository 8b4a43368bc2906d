#include "presets/PresetText.h"

#include "engine/files/TextNumbers.h"
#include "engine/presets/CmPreset.h"
#include "presets/PresetValueNames.h"

#include <cstdint>

namespace velta
{

namespace
{
constexpr uint8_t noController = 255;
constexpr uint8_t anyChannel = 255;
constexpr int16_t noNrpn = -1;

// Shorter inputs hold no preset; the readers hand back the empty "Current" preset.
constexpr size_t minimumInput = 10;

// A byte the line format cannot carry: it ends the text (0), splits the line (10) or is
// taken for the line end's CR (13).
uint8_t lineSafeController (uint8_t controller)
{
    return controller == 0 || controller == '\n' || controller == '\r' ? noController : controller;
}

// The lines of a text up to its first zero byte. A CR that ends a line is dropped. The
// text is at its end once a line ran into the end without a line feed.
class PresetLines
{
public:
    explicit PresetLines (std::string_view bytes) : text (bytes.substr (0, bytes.find ('\0'))) {}

    std::string_view next()
    {
        std::string_view line;
        const size_t lf = text.find ('\n', position);
        if (lf == std::string_view::npos)
        {
            line = text.substr (std::min (position, text.size()));
            position = text.size();
            atEnd = true;
        }
        else
        {
            line = text.substr (position, lf - position);
            position = lf + 1;
        }

        if (! line.empty() && line.back() == '\r')
            line.remove_suffix (1);
        return line;
    }

    bool isAtEnd() const noexcept { return atEnd; }

private:
    std::string_view text;
    size_t position = 0;
    bool atEnd = false;
};

// The count line, then up to that many complete values (name, value and controller
// lines); a value cut off by the end of the text is dropped. Values go to the preset
// as PresetValueSink takes them.
void readValues (PresetLines& lines, CmPreset& preset, const PresetValueNames* keptNames)
{
    PresetValueSink values (preset, keptNames);
    std::string name;
    int count = 0;
    if (scanText (lines.next(), "%d", count) < 1)
        count = 0;

    for (int i = 0; i < count && ! lines.isAtEnd(); ++i)
    {
        name = lines.next();
        if (lines.isAtEnd())
            return;

        float value = 0.0f;
        if (scanText (lines.next(), "%f", value) < 1)
            value = 0.0f;
        if (lines.isAtEnd())
            return;

        const std::string_view controller = lines.next();
        values.add (name, value, anyChannel, controller.empty() ? noController : static_cast<uint8_t> (controller.front()), noNrpn);
    }
}

std::string replaceAll (std::string_view text, std::string_view from, std::string_view to)
{
    std::string result;
    result.reserve (to.size() > from.size() ? text.size() + text.size() / 16 : text.size());
    for (size_t start = 0;;)
    {
        const size_t found = text.find (from, start);
        if (found == std::string_view::npos)
            return result.append (text.substr (start));
        result.append (text.substr (start, found - start)).append (to);
        start = found + from.size();
    }
}

std::string valueLines (const CmPreset& preset)
{
    const auto& params = preset.getParamsRef();
    std::string text = formatInt (static_cast<int64_t> (params.size())) + "\n";
    for (const CmPresetParam& param : params)
    {
        text += param.getName();
        text += '\n';
        text += formatGeneral (static_cast<double> (param.getValue()));
        text += '\n';
        text += static_cast<char> (lineSafeController (param.getMidiController()));
        text += '\n';
    }
    return text;
}
} // namespace

//==============================================================================
std::string toTextModeBytes (std::string_view content) { return replaceAll (content, "\n", "\r\n"); }

std::string fromTextModeBytes (std::string_view bytes) { return replaceAll (bytes, "\r\n", "\n"); }

//==============================================================================
bool writePresetText (const CmPreset& preset, std::string& buffer)
{
    std::string text = valueLines (preset) + preset.getAlgoName() + "\n";
    if (text.size() >= presetTextBlockSize)
        return false;

    text.resize (presetTextBlockSize, '\0');
    buffer = std::move (text);
    return true;
}

std::unique_ptr<CmPreset> readPresetText (std::string_view bytes, const PresetValueNames* keptNames)
{
    if (bytes.size() > presetTextBlockSize)
        return nullptr;

    auto preset = std::make_unique<CmPreset> ("Current");
    if (bytes.size() < minimumInput)
        return preset;

    PresetLines lines (bytes);
    readValues (lines, *preset, keptNames);
    if (! lines.isAtEnd())
        preset->setAlgoName (std::string (lines.next()));
    return preset;
}

std::string writePresetText11 (const CmPreset& preset)
{
    const std::string text = valueLines (preset) + preset.getName() + "\n" + preset.getAlgoName() + "\n\n";
    std::string buffer (4, '\0');  // the leading block's length, 0: no block
    buffer += text;
    buffer += '\0';
    return buffer;
}

std::unique_ptr<CmPreset> readPresetText11 (std::string_view bytes, const PresetValueNames* keptNames)
{
    auto preset = std::make_unique<CmPreset> ("Current");
    if (bytes.size() < minimumInput)
        return preset;

    // The leading block's length, most significant byte first; the writer's is 0.
    uint64_t blockLength = 0;
    for (size_t i = 0; i < 4; ++i)
        blockLength = (blockLength << 8) | static_cast<uint8_t> (bytes[i]);
    if (4 + blockLength > bytes.size())
        return preset;

    PresetLines lines (bytes.substr (static_cast<size_t> (4 + blockLength)));
    readValues (lines, *preset, keptNames);
    if (! lines.isAtEnd())
        preset->setName (std::string (lines.next()));
    if (! lines.isAtEnd())
        preset->setAlgoName (std::string (lines.next()));
    return preset;
}

} // namespace velta
