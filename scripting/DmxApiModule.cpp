#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "scripting/DmxApiModule.h"

#include "scripting/DmxApi.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velta
{

namespace
{
// A text argument: the UTF-8 bytes of a str (kept alive for the call), or null for None.
struct Text
{
    const char* text = nullptr;
    PyObject* bytes = nullptr;  // owned

    Text() = default;
    Text (const Text&) = delete;
    Text& operator= (const Text&) = delete;
    Text (Text&& other) noexcept : text (std::exchange (other.text, nullptr)), bytes (std::exchange (other.bytes, nullptr)) {}
    ~Text() { Py_XDECREF (bytes); }
};

// Raises "in method 'SetStRelease', argument 2 of type 'float'" as the given exception.
void raiseArgumentError (PyObject* type, const char* function, int position, const char* cType)
{
    PyErr_Format (type, "in method '%s', argument %d of type '%s'", function, position, cType);
}

//==============================================================================
// Conversions of one argument. Each returns false with the exception raised.

template <typename T>
struct Argument;

// A Python int within T's range; bool is an int subclass: True is 1.
template <typename T>
bool convertInteger (PyObject* object, T& value, const char* function, int position, const char* cType)
{
    if (! PyLong_Check (object))
    {
        raiseArgumentError (PyExc_TypeError, function, position, cType);
        return false;
    }

    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow (object, &overflow);
    if (overflow != 0 || v < static_cast<long long> (std::numeric_limits<T>::min())
        || v > static_cast<long long> (std::numeric_limits<T>::max()) || (v == -1 && PyErr_Occurred() != nullptr))
    {
        PyErr_Clear();
        raiseArgumentError (PyExc_OverflowError, function, position, cType);
        return false;
    }

    value = static_cast<T> (v);
    return true;
}

template <>
struct Argument<int>
{
    static constexpr const char* cType = "int";

    static bool convert (PyObject* object, int& value, const char* function, int position)
    {
        return convertInteger (object, value, function, position, cType);
    }
};

template <>
struct Argument<unsigned int>
{
    static constexpr const char* cType = "unsigned int";

    static bool convert (PyObject* object, unsigned int& value, const char* function, int position)
    {
        return convertInteger (object, value, function, position, cType);
    }
};

template <>
struct Argument<float>
{
    static constexpr const char* cType = "float";

    static bool convert (PyObject* object, float& value, const char* function, int position)
    {
        double v = 0.0;
        if (PyFloat_Check (object))
        {
            v = PyFloat_AsDouble (object);
        }
        else if (PyLong_Check (object))
        {
            // An int too large for a double counts as the wrong type.
            v = PyLong_AsDouble (object);
            if (v == -1.0 && PyErr_Occurred() != nullptr)
            {
                PyErr_Clear();
                raiseArgumentError (PyExc_TypeError, function, position, cType);
                return false;
            }
        }
        else
        {
            raiseArgumentError (PyExc_TypeError, function, position, cType);
            return false;
        }

        // Infinities and NaN pass; the functions ignore them.
        if (std::isfinite (v) && (v < -static_cast<double> (FLT_MAX) || v > static_cast<double> (FLT_MAX)))
        {
            raiseArgumentError (PyExc_OverflowError, function, position, cType);
            return false;
        }

        value = static_cast<float> (v);
        return true;
    }
};

template <>
struct Argument<const char*>
{
    static constexpr const char* cType = "char *";

    // A str as UTF-8, bytes that are no UTF-8 coming back from the surrogates that name
    // them (as file names do); None as a null text.
    static bool isText (PyObject* object) { return object == Py_None || PyUnicode_Check (object); }

    static bool convert (PyObject* object, Text& value, const char* function, int position)
    {
        if (object == Py_None)
            return true;

        if (PyUnicode_Check (object))
        {
            value.bytes = PyUnicode_AsEncodedString (object, "utf-8", "surrogateescape");
            if (value.bytes != nullptr)
            {
                // An embedded zero byte ends the text.
                value.text = PyBytes_AS_STRING (value.bytes);
                return true;
            }
            PyErr_Clear();
        }

        raiseArgumentError (PyExc_TypeError, function, position, cType);
        return false;
    }
};

template <typename T>
using Converted = std::conditional_t<std::is_same_v<T, const char*>, Text, T>;

template <typename T>
T passOn (T& value) { return value; }
const char* passOn (Text& value) { return value.text; }

//==============================================================================
// Results.

PyObject* toPython (int value) { return PyLong_FromLong (value); }
PyObject* toPython (float value) { return PyFloat_FromDouble (static_cast<double> (value)); }

PyObject* toPython (const std::optional<std::string>& text)
{
    if (! text.has_value())
        Py_RETURN_NONE;
    return PyUnicode_DecodeUTF8 (text->c_str(), static_cast<Py_ssize_t> (std::strlen (text->c_str())), "surrogateescape");
}

//==============================================================================
// One call: the interpreter's argument check by format, the conversions left to right
// (the first failure ends the call before the function runs), the function with the
// interpreter lock released (it may wait for the lighting core's locks or write files),
// then the result.

template <typename... Args, size_t... I>
bool convertAll ([[maybe_unused]] PyObject* const* objects, [[maybe_unused]] std::tuple<Converted<Args>...>& values,
                 [[maybe_unused]] const char* function, std::index_sequence<I...>)
{
    return (Argument<Args>::convert (objects[I], std::get<I> (values), function, static_cast<int> (I) + 1) && ...);
}

template <typename Result, typename... Args>
PyObject* callFunction (PyObject* args, const char* format, const char* function, Result (*api) (Args...))
{
    static_assert (sizeof... (Args) <= 2);
    PyObject* objects[2] = {};
    if (! PyArg_ParseTuple (args, format, &objects[0], &objects[1]))
        return nullptr;

    std::tuple<Converted<Args>...> values;
    if (! convertAll<Args...> (objects, values, function, std::index_sequence_for<Args...> {}))
        return nullptr;

    // Nothing may unwind through the interpreter's frames; the functions themselves
    // report nothing, so only a failed allocation can end up here.
    bool failed = false;
    std::conditional_t<std::is_void_v<Result>, int, Result> result {};
    Py_BEGIN_ALLOW_THREADS
    try
    {
        std::apply ([&] (auto&... v) {
            if constexpr (std::is_void_v<Result>)
                api (passOn (v)...);
            else
                result = api (passOn (v)...);
        }, values);
    }
    catch (...)
    {
        failed = true;
    }
    Py_END_ALLOW_THREADS

    if (failed)
        return PyErr_NoMemory();

    if constexpr (std::is_void_v<Result>)
        Py_RETURN_NONE;
    else
        return toPython (result);
}

#define VELTA_API_FUNCTION(name, format) \
    PyObject* call##name (PyObject*, PyObject* args) { return callFunction (args, format ":" #name, #name, &DmxApi::name); }

VELTA_API_FUNCTION (RepeatLastFixture, "")
VELTA_API_FUNCTION (RemoveFixture, "O")
VELTA_API_FUNCTION (VeltaWrite, "O")
VELTA_API_FUNCTION (Message, "O")
VELTA_API_FUNCTION (GetNumSelCh, "")
VELTA_API_FUNCTION (GetSelCh, "O")
VELTA_API_FUNCTION (SelectCh, "OO")
VELTA_API_FUNCTION (GetChName, "O")
VELTA_API_FUNCTION (SetChVal, "OO")
VELTA_API_FUNCTION (GetChVal, "O")
VELTA_API_FUNCTION (GetNumBanks, "")
VELTA_API_FUNCTION (GetBankName, "O")
VELTA_API_FUNCTION (GetNumPresets, "")
VELTA_API_FUNCTION (GetPresetName, "O")
VELTA_API_FUNCTION (SaveCurrentPreset, "")

#undef VELTA_API_FUNCTION

//==============================================================================
// The channel settings' functions, one pair for each row of the settings table that
// names them: an int or a float by the setting's kind.

template <size_t K>
using SettingValue = std::conditional_t<channelSettings[K].isInteger, int, float>;

template <size_t K>
void setSetting (int ch, SettingValue<K> value)
{
    DmxApi::SetChannelSetting (channelSettings[K].setting, ch, static_cast<double> (value));
}

template <size_t K>
SettingValue<K> getSetting (int ch)
{
    return static_cast<SettingValue<K>> (DmxApi::GetChannelSetting (channelSettings[K].setting, ch));
}

template <size_t K>
PyObject* callSetSetting (PyObject*, PyObject* args)
{
    // Never destroyed, like the method table: a macro may still call while the process exits.
    static const auto* format = new std::string (std::string ("OO:") + channelSettings[K].setFunction);
    return callFunction (args, format->c_str(), channelSettings[K].setFunction, &setSetting<K>);
}

template <size_t K>
PyObject* callGetSetting (PyObject*, PyObject* args)
{
    static const auto* format = new std::string (std::string ("O:") + channelSettings[K].getFunction);
    return callFunction (args, format->c_str(), channelSettings[K].getFunction, &getSetting<K>);
}

template <size_t K>
void addSettingMethods (std::vector<PyMethodDef>& methods)
{
    if constexpr (channelSettings[K].setFunction != nullptr)
    {
        methods.push_back ({ channelSettings[K].setFunction, callSetSetting<K>, METH_VARARGS, nullptr });
        methods.push_back ({ channelSettings[K].getFunction, callGetSetting<K>, METH_VARARGS, nullptr });
    }
}

template <size_t... K>
void addAllSettingMethods (std::vector<PyMethodDef>& methods, std::index_sequence<K...>)
{
    (addSettingMethods<K> (methods), ...);
}

//==============================================================================
// LoadPreset and LoadBank: one argument that is an int within 32 bits chooses by number,
// one that is a text (a str or None) by name; anything else is refused.

bool fitsInt (PyObject* object)
{
    int value = 0;
    const bool fits = Argument<int>::convert (object, value, "", 1);
    PyErr_Clear();
    return fits;
}

bool convertsAsText (PyObject* object)
{
    if (! Argument<const char*>::isText (object))
        return false;
    Text text;
    const bool converts = Argument<const char*>::convert (object, text, "", 1);
    PyErr_Clear();
    return converts;
}

PyObject* callByNumberOrName (PyObject* args, const char* format, const char* function,
                              void (*byNumber) (int), void (*byName) (const char*))
{
    if (PyObject_Size (args) == 1)
    {
        PyObject* argument = PyTuple_GET_ITEM (args, 0);
        if (fitsInt (argument))
            return callFunction (args, format, function, byNumber);
        if (convertsAsText (argument))
            return callFunction (args, format, function, byName);
    }
    PyErr_Clear();

    PyErr_Format (PyExc_NotImplementedError,
                  "Wrong number or type of arguments for overloaded function '%s'.\n"
                  "  Possible C/C++ prototypes are:\n"
                  "    %s(int)\n"
                  "    %s(char *)\n",
                  function, function, function);
    return nullptr;
}

PyObject* callLoadBank (PyObject*, PyObject* args)
{
    return callByNumberOrName (args, "O:LoadBank", "LoadBank", &DmxApi::LoadBank, &DmxApi::LoadBank);
}

PyObject* callLoadPreset (PyObject*, PyObject* args)
{
    return callByNumberOrName (args, "O:LoadPreset", "LoadPreset", &DmxApi::LoadPreset, &DmxApi::LoadPreset);
}

// The first row of the method table, a helper of generated bindings that the macro API
// never offered: it answers every call with an error.
PyObject* callInstanceMethodNew (PyObject*, PyObject*)
{
    PyErr_SetString (PyExc_SystemError, "error return without exception set");
    return nullptr;
}

//==============================================================================
// The method table: the fixed functions, then the settings' pairs, ended by an empty row.
// Never destroyed: the interpreter, never finalised, points into it, and a macro may
// still call while the process exits.
const std::vector<PyMethodDef>& methods()
{
    static const auto* table = new std::vector<PyMethodDef> ([] {
        std::vector<PyMethodDef> rows {
            { "SWIG_PyInstanceMethod_New", callInstanceMethodNew, METH_O, nullptr },
            { "RepeatLastFixture", callRepeatLastFixture, METH_VARARGS, nullptr },
            { "RemoveFixture", callRemoveFixture, METH_VARARGS, nullptr },
            { "VeltaWrite", callVeltaWrite, METH_VARARGS, nullptr },
            { "Message", callMessage, METH_VARARGS, nullptr },
            { "GetNumSelCh", callGetNumSelCh, METH_VARARGS, nullptr },
            { "GetSelCh", callGetSelCh, METH_VARARGS, nullptr },
            { "SelectCh", callSelectCh, METH_VARARGS, nullptr },
            { "GetChName", callGetChName, METH_VARARGS, nullptr },
            { "SetChVal", callSetChVal, METH_VARARGS, nullptr },
            { "GetChVal", callGetChVal, METH_VARARGS, nullptr },
        };
        addAllSettingMethods (rows, std::make_index_sequence<numChannelSettings> {});
        rows.insert (rows.end(), {
            { "GetNumBanks", callGetNumBanks, METH_VARARGS, nullptr },
            { "GetBankName", callGetBankName, METH_VARARGS, nullptr },
            { "LoadBank", callLoadBank, METH_VARARGS, nullptr },
            { "GetNumPresets", callGetNumPresets, METH_VARARGS, nullptr },
            { "GetPresetName", callGetPresetName, METH_VARARGS, nullptr },
            { "LoadPreset", callLoadPreset, METH_VARARGS, nullptr },
            { "SaveCurrentPreset", callSaveCurrentPreset, METH_VARARGS, nullptr },
            { nullptr, nullptr, 0, nullptr },
        });
        return rows;
    }());
    return *table;
}

PyModuleDef moduleDefinition = {
    PyModuleDef_HEAD_INIT,
    "_DmxApi",
    nullptr,  // no documentation
    -1,       // no per-module state: the functions reach the process-wide universe
    nullptr,  // the methods, set at creation
    nullptr,
    nullptr,
    nullptr,
    nullptr
};
} // namespace

PyObject* createDmxApiModule()
{
    // The table outlives the module: it is built once and never freed.
    moduleDefinition.m_methods = const_cast<PyMethodDef*> (methods().data());
    return PyModule_Create (&moduleDefinition);
}

bool defineDmxApiModule()
{
    PyObject* module = createDmxApiModule();
    const bool defined = module != nullptr && PyDict_SetItemString (PyImport_GetModuleDict(), "_DmxApi", module) == 0;
    Py_XDECREF (module);
    if (! defined)
        PyErr_Clear();
    return defined;
}

} // namespace velta

PyMODINIT_FUNC PyInit__DmxApi()
{
    return velta::createDmxApiModule();
}
