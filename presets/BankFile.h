#pragma once

// A bank's own file, bank.xml in the bank's folder: the order of its presets with
// their crossfade times, its tempo and its place among the banks. Runs on the caller's
// thread; the bank must not change meanwhile. A read never writes: what the file holds
// that the records cannot carry (a refused file, the entries of presets that did not
// load) is noted in the bank's file notes, and the next write keeps it.

#include <string>
#include <string_view>
#include <vector>

namespace velta
{

class CmPresetBank;

// folder path + "/bank.xml"; empty while the bank has no folder path.
std::string getBankFilePath (const CmPresetBank& bank);

// The text of the bank file: the bank's presets in order (each with its stored
// "Crossfade" value when it has one) with the noted entries of unloaded presets at
// their places, then tempo and order. Names are repaired as every writer repairs them,
// so the text reads back.
std::string formatBankXml (const CmPresetBank& bank);

// Replaces the bank file with formatBankXml. A file the last read refused is kept aside
// first (keepAside: "bank.xml.unreadable", then numbered), never written over. False
// when it was not written: no folder path, the refused file could not be moved, or the
// write failed or would leave the data folder (the old file then stays as it was).
bool writeBankXml (CmPresetBank& bank);

// Reads the bank file into the record: tempo (120 without a "Tempo" element), order (0
// without "BankOrder"), the listed presets first in the file's order with their
// crossfade times, then the unlisted ones in their present order. Names compare as the
// writer repairs them. An entry naming one of unloadedNames (presets whose files lie in
// the folder but did not load) is noted with its place and crossfade. A missing file,
// or one the checked XML reader refuses, counts as empty; a refused one is noted. Time
// linear in the presets and entries.
void readBankXml (CmPresetBank& bank, const std::vector<std::string>& unloadedNames = {});

// As readBankXml, from the file's text.
void readBankXmlText (CmPresetBank& bank, std::string_view text, const std::vector<std::string>& unloadedNames = {});

} // namespace velta
