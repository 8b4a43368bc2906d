#include "plugin/PluginAudioProcessor.h"

#include "dmx/modules/LightingHooks.h"
#include "dmx/modules/LightingModules.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/midi/MidiPreferences.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/ControlModules.h"
#include "modules/signal/SignalModules.h"
#include "output/DmxHandler.h"
#include "output/UserSettings.h"
#include "platform/CheckedXml.h"
#include "platform/Folders.h"
#include "plugin/PluginGlobals.h"
#include "presets/BankLoading.h"
#include "presets/PresetStoreHooks.h"
#include "presets/ShowManager.h"
#include "resources/EmbeddedResources.h"
#include "sampler/SamplerModules.h"
#include "sampler/multitrack/MultitrackModules.h"
#include "scripting/MacroInterpreter.h"

#include <filesystem>
#include <iostream>

namespace velta
{

std::recursive_mutex processorLock;

namespace
{
constexpr int versionMajor = 1, versionMinor = 7, versionPatch = 4;

std::string embeddedText (const std::string& resourceName)
{
    int size = 0;
    const char* data = findEmbeddedResource (resourceName.c_str(), size);
    // Used as zero-terminated text, as the block is stored.
    return data != nullptr ? std::string (data) : std::string();
}

// The resource named by the product word and a suffix, blanks made "_".
std::string resourceName (const std::string& suffix)
{
    auto name = std::string (PluginAudioProcessor::productName) + suffix;
    for (auto& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

// The module families, the settings reader of the lighting core and the preset store's
// hooks: once per process, before the first engine.
void registerProcessWideServices()
{
    static std::once_flag once;
    std::call_once (once, [] {
        auto& factory = DspModuleFactory::instance();
        registerSignalModules (factory);
        registerControlModules (factory);
        registerMultitrackModules (factory);
        registerLightingModules (factory);
        registerSamplerModules (factory);
        registerPresetStore();
        LightingHooks::setReadSettingInt (&UserSettings::readInt);
    });
}

template <typename Value>
void storeIfCurrent (std::atomic<Value*>& slot, Value* expected)
{
    slot.compare_exchange_strong (expected, nullptr);
}
} // namespace

PluginAudioProcessor::PluginAudioProcessor (PluginEdition e, EmbeddedTextSource source)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      edition (e),
      textSource (source != nullptr ? source : &embeddedText)
{
    startUp();
}

void PluginAudioProcessor::startUp()
{
    registerProcessWideServices();

    setInstallFolder (getProgramFilesFolder() + "/TORLEN/VELTA");

    // A thread the system refuses (address space or threads exhausted) or memory running
    // out fails this instance, never the host.
    try
    {
        startMacroInterpreter();

        // A later instance reads the file as it is now; the DMX output reads its Art-Net
        // keys from it when it is created just below.
        UserSettings::recreate();
        readMidiPreferences();

        DmxHandler::Initialise();
        countedByOutput = true;

        if (! createEngine())
            return;

        dataFolderProblem = seedDataFolder();
        loadCurrentShow();
        numberHostParams();
        if (! dataFolderProblem.empty())
            engine->getStatusParam()->setText (dataFolderProblem, true);
    }
    catch (const std::exception& e)
    {
        std::cerr << "VELTA: the instance could not start: " << e.what() << std::endl;
        engine.reset();
        return;
    }

    publishEngine();
    startTimer (timerPeriodMs);
}

PluginAudioProcessor::~PluginAudioProcessor()
{
    {
        // No timer callback may run into a half-deleted engine.
        const juce::MessageManagerLock messageLock;
        stopTimer();
        forgetEngine();
        engine.reset();
    }

    // Not under dmxLock or the message lock: the last user waits for the output thread.
    if (countedByOutput)
        DmxHandler::Kill();
}

void PluginAudioProcessor::readMidiPreferences()
{
    const auto read = [] (const char* key, int fallback) { return UserSettings::readInt (key).value_or (fallback); };
    auto& prefs = MidiPreferences::instance();
    prefs.useMidiClock = read ("useMidiClock", 0);
    prefs.useMidiTap = read ("useMidiTap", 0) != 0 ? 1 : 0;
    prefs.useMidiXfade = read ("useMidiXfade", 0) != 0 ? 1 : 0;
    prefs.midiCh = read ("midiCh", 0);
    prefs.midiBankCh = read ("midiBankCh", 15);
    prefs.midiBankLo = read ("midiBankLo", 0);
    prefs.midiBankHi = read ("midiBankHi", 127);
    prefs.midiPresetCh = read ("midiPresetCh", 16);
    prefs.midiPresetLo = read ("midiPresetLo", 0);
    prefs.midiPresetHi = read ("midiPresetHi", 127);
}

bool PluginAudioProcessor::createEngine()
{
    if (engine == nullptr)
        engine = std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, productName, 44100, nullptr, this, true);

    // Presets of this system never change MIDI mappings.
    engine->ignorePresetMidi();
    engine->setProductName (productName);
    engine->setVersion (versionMajor, versionMinor, versionPatch);

    const auto algorithm = textSource (resourceName ("_pub"));
    const auto preferences = textSource (resourceName ("_prefs"));

    std::string error;
    if (! engine->loadAlgorithmText (algorithm, preferences, error))
    {
        std::cerr << "VELTA: the built-in algorithm did not load: " << error << std::endl;
        engine.reset();
        return false;
    }

    readHiddenParamNames();
    countHostParams();
    return true;
}

void PluginAudioProcessor::publishEngine()
{
    // The engine is complete: the host link table and the show manager may hand it to
    // other threads from now on.
    currentEngine = engine.get();
    hostVolumeParam = engine->findParam ("Volume");
    ShowManager::getInstance().setEngine (engine.get());
    engine->addObserver (this);
}

void PluginAudioProcessor::forgetEngine()
{
    if (engine == nullptr)
        return;

    engine->removeObserver (this);
    storeIfCurrent (hostVolumeParam, engine->findParam ("Volume"));
    storeIfCurrent (currentEngine, engine.get());
    ShowManager::getInstance().forgetEngine (engine.get());
}

void PluginAudioProcessor::readHiddenParamNames()
{
    hiddenParamNames.clear();
    const auto parsed = parseXmlText (getGuiPrefsText());
    if (! parsed)
        return;

    if (auto* hidden = parsed.root->getChildByName ("HIDDENPARAMS"))
        for (auto* param : hidden->getChildWithTagNameIterator ("PARAM"))
            if (param->hasAttribute ("name"))
                hiddenParamNames.push_back (param->getStringAttribute ("name").toStdString());
}

void PluginAudioProcessor::countHostParams()
{
    const std::lock_guard<std::recursive_mutex> lock (processorLock);
    if (hostParamCount >= 0)
        return;

    hostParamPositions.clear();
    const auto published = engine->getPublishedParams();
    for (size_t position = 0; published != nullptr && position < published->size(); ++position)
    {
        const auto* param = (*published)[position];
        if (param == nullptr || isMeterParam (*param))
            continue;
        if (std::find (hiddenParamNames.begin(), hiddenParamNames.end(), param->getName()) != hiddenParamNames.end())
            continue;
        hostParamPositions.push_back (position);
    }
    hostParamCount = static_cast<int> (hostParamPositions.size());
}

void PluginAudioProcessor::numberHostParams()
{
    const std::lock_guard<std::recursive_mutex> lock (processorLock);
    hostKnownValues.assign (hostParamPositions.size(), 0.0f);
    for (int index = 0; index < static_cast<int> (hostParamPositions.size()); ++index)
        if (auto* param = hostParam (index))
        {
            param->setHostIndex (index);
            hostKnownValues[(size_t) index] = param->normalise (param->getTargetValue());
        }
}

ADspParam* PluginAudioProcessor::hostParam (int index) const
{
    if (engine == nullptr || index < 0 || static_cast<size_t> (index) >= hostParamPositions.size())
        return nullptr;
    const auto published = engine->getPublishedParams();
    const auto position = hostParamPositions[static_cast<size_t> (index)];
    return published != nullptr && position < published->size() ? (*published)[position] : nullptr;
}

std::string PluginAudioProcessor::seedDataFolder() const
{
    namespace fs = std::filesystem;

    const auto dataFolder = getUserDataFolder();
    if (dataFolder.empty())
        return {};
    const auto shownFolder = dataFolder.substr (0, dataFolder.size() - 1);
    const auto unusable = [&shownFolder] (const char* what, const std::error_code& error) {
        return "The data folder " + shownFolder + " cannot be " + what + ": "
               + (error ? error.message() : std::string ("it is not a folder"))
               + ". VELTA runs without banks until you make it writable and restart the host.";
    };

    // getUserDataFolder does not say why it could not make the folder; asking again does.
    std::error_code error, ignored;
    if (! fs::is_directory (dataFolder, ignored))
    {
        fs::create_directories (dataFolder, error);
        if (! fs::is_directory (dataFolder, ignored))
            return unusable ("created", error);
    }

    const auto seedFolder = dataFolder + "Presets";
    if (fileExists (seedFolder))
        return {};

    // The factory presets, copied without a dialog and without overwriting anything; a
    // failed copy leaves what was copied.
    fs::create_directories (seedFolder, error);
    if (! fs::is_directory (seedFolder, ignored))
        return unusable ("written", error);
    const auto installFolder = getInstallFolder();
    if (installFolder.empty() || ! fs::is_directory (installFolder + "/Presets", ignored))
        return {};
    fs::copy (installFolder + "/Presets", seedFolder, fs::copy_options::recursive | fs::copy_options::skip_existing, error);
    if (error)
        return "The factory presets cannot be copied into " + seedFolder + ": " + error.message() + ".";
    return {};
}

void PluginAudioProcessor::loadCurrentShow()
{
    auto& shows = ShowManager::getInstance();
    shows.restoreCurrentShow();

    // Loading the banks also reads the show's DmxConfig.xml into the first universe.
    loadBanks (*engine, ShowManager::getBanksFolder (shows.getCurrentShow()));
}

} // namespace velta
