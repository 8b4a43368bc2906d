#include "plugin/HostLinkTable.h"

namespace velta
{

HostLinkFunction HostLinkTable[hostLinkTableSize] = {};

void fillHostLinkTable()
{
    // The entries arrive with the plug-in shell; the table's place in the record is
    // already fixed, so host applications can find it.
}

} // namespace velta
