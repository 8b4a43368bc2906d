#pragma once

// The Python module "_DmxApi": one function per macro API function, each taking its
// Python arguments apart the way the macro API always has (argument counts, accepted
// types, the exception types and their texts), and LoadPreset and LoadBank choosing
// between their number and name forms. The caller holds the interpreter lock.

struct _object;
typedef _object PyObject;

namespace velta
{

// A new module object "_DmxApi" (a new reference); null with a Python error set when it
// cannot be made.
PyObject* createDmxApiModule();

// Makes a new "_DmxApi" the one that "import _DmxApi" finds (the interpreter's module
// table); false when it could not be made (the error is cleared).
bool defineDmxApiModule();

} // namespace velta

// The module's initialisation under the name Python 3 looks for when it loads the
// plug-in file as the extension module "_DmxApi"; the plug-in exports it.
extern "C" PyObject* PyInit__DmxApi();
