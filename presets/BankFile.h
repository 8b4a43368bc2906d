#pragma once

// A bank's own file, bank.xml in the bank's folder: the order of its presets with
// their crossfade times, its tempo and its place among the banks. Runs on the caller's
// thread; the bank must not change meanwhile.

#include <string>
#include <string_view>

namespace velta
{

class CmPresetBank;

// folder path + "/bank.xml"; empty while the bank has no folder path.
std::string getBankFilePath (const CmPresetBank& bank);

// Replaces the bank file with the bank's presets in order (each with its stored
// "Crossfade" value when it has one), tempo and order. False when it was not written:
// no folder path, or the write failed (the old file then stays as it was).
bool writeBankXml (const CmPresetBank& bank);

// Reads the bank file into the record: tempo (120 without a "Tempo" element), order (0
// without "BankOrder"), the listed presets first in the file's order with their
// crossfade times, then the unlisted ones in their present order. A missing file, or
// one the checked XML reader refuses, counts as empty.
void readBankXml (CmPresetBank& bank);

// As readBankXml, from the file's text.
void readBankXmlText (CmPresetBank& bank, std::string_view text);

} // namespace velta
