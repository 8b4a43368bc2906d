#pragma once

// The line formats of preset files for older algorithms, and the text-mode form every
// preset file has on disk. The oldest format (algorithm version 10 and below) is a
// block of exactly 5000 bytes: the count of stored values, three lines per value
// (name, value, controller byte) and the algorithm name, padded with zero bytes. The
// version-11 format starts with a four-byte block length, then the same lines followed
// by the preset's name, its algorithm name and an empty line, then one zero byte. They
// keep neither channels, NRPNs nor texts: a reader gives every value channel 255 and
// NRPN -1. None of these touches an engine. Any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velta
{

class CmPreset;
class PresetValueNames;

// Preset files keep the line ends of the system they came from: each line feed of the
// content is a CR LF on disk, and reading turns every CR LF back into one line feed.
std::string toTextModeBytes (std::string_view content);
std::string fromTextModeBytes (std::string_view bytes);

// Size of the oldest format's block; its text must leave at least one zero byte.
static constexpr size_t presetTextBlockSize = 5000;

// The oldest format of preset's values and algorithm name into buffer (always
// presetTextBlockSize bytes). False, with buffer unchanged, when the text does not fit
// the block. A controller byte 0, 10 or 13 would break the lines: it is written as 255.
bool writePresetText (const CmPreset& preset, std::string& buffer);

// A new preset "Current" from the oldest format: the values, and the algorithm name
// when a line is left for it. Under 10 bytes give the empty preset. Null for a text
// longer than the block (its writer never made one). Given keptNames, only the values
// of those names are kept, one per name (PresetValueSink); otherwise every value.
std::unique_ptr<CmPreset> readPresetText (std::string_view bytes, const PresetValueNames* keptNames = nullptr);

// The version-11 format: four zero bytes, the text, one zero byte. The controller
// bytes are written as by writePresetText.
std::string writePresetText11 (const CmPreset& preset);

// A new preset "Current" from the version-11 format: the complete values, then the
// name and algorithm name as far as the text holds them. Under 10 bytes, or a leading
// block that reaches past the end, give the empty preset. Values are kept as by
// readPresetText.
std::unique_ptr<CmPreset> readPresetText11 (std::string_view bytes, const PresetValueNames* keptNames = nullptr);

} // namespace velta
