#pragma once

// The table of plain C functions that a host application which knows it finds through
// the user field of the VST instance record. One table serves every instance of the
// library. Message thread (the entry); the functions themselves run on the caller's thread.

namespace velta
{

using HostLinkFunction = void (*)();

// Number of entries a host application expects in the table.
constexpr int hostLinkTableSize = 15;

// The entries, in the order host applications call them; empty until filled.
extern HostLinkFunction HostLinkTable[hostLinkTableSize];

// Fills the entries of HostLinkTable. Called by the entry for every new instance
// that publishes the table; filling again gives the same values.
void fillHostLinkTable();

} // namespace velta
