/*
 * Builds, changes and tears down a compound's graph of modules, and derives the compound's own
 * ports from them. Modules enter through addModule and takeModule, which give each parameter a
 * panel record that this compound observes. They leave through removeModuleAt, which disconnects
 * the module, forgets its parameters and deletes it. Each graph change requests a port rebuild,
 * which is deferred while a PortRebuildHold lives; rebuildPorts swaps in new lists and republishes
 * the parameter snapshot that other threads read with atomic_load. Module operations fan out in
 * creation order, while the root also keeps the MIDI assignment index and receiver list under
 * midiListLock.
 */
#include "engine/graph/CompoundModule.h"

#include "engine/graph/DspModuleFactory.h"
#include "engine/model/GlobalClock.h"
#include "engine/model/HostInfo.h"
#include "engine/midi/MidiReceiver.h"
#include "engine/model/ParamClock.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "engine/graph/Terminator.h"

#include <algorithm>

namespace velta
{

namespace
{
    // Removes only the first match; nothing happens when the item is absent.
    template <typename List, typename Item>
    void eraseFirst (List& list, const Item& item)
    {
        auto it = std::find (list.begin(), list.end(), item);
        if (it != list.end())
            list.erase (it);
    }

    // Erase-remove: every match goes, and the order of the rest is kept.
    template <typename List, typename Item>
    void eraseAll (List& list, const Item& item)
    {
        list.erase (std::remove (list.begin(), list.end(), item), list.end());
    }

    // Linear search, so the cost grows with the list length.
    template <typename List, typename Item>
    bool contains (const List& list, const Item& item)
    {
        return std::find (list.begin(), list.end(), item) != list.end();
    }

    // Creation flags of a compound's module part.
    constexpr uint8_t compoundFlagA = 0;
    constexpr uint8_t compoundFlagB = 1;
} // namespace

//==============================================================================
CompoundModule::CompoundModule (int typeId, const std::string& name, int rate, ADspModule* parentModule, void* hostObject, bool flag)
    : ADspModule (typeId, name, static_cast<double> (rate), parentModule, compoundFlagA, compoundFlagB),
      creationFlag (flag),
      host (hostObject)
{
    setClassName ("CompoundModule");

    // Only a root creates the parameter clock and HostInfo and sizes the block buffers; a nested
    // compound reaches the root's HostInfo through getHostInfo.
    if (parentModule == nullptr)
    {
        paramClock = std::make_unique<ParamClock>();
        hostInfo = new HostInfo (this);
        // Sized for defaultBlockSize (1024), so a block that arrives before any prepare call finds
        // buffers already in place.
        ensureBlockCapacity (defaultBlockSize);
    }

    textViewTweak = std::make_unique<TextViewTweak>();
    // Stores a snapshot of the still-empty params list, so getPublishedParams returns a list
    // rather than null from construction on.
    publishParams();

    // Unowned: the status parameter is shared and may outlive this compound, so it must
    // not point back at it.
    statusParam = new StringParam (nullptr, "Error", "");

    // One attachment per CompoundAttachmentKind, stored at the kind's own index, which is the
    // order getAttachment relies on.
    for (size_t i = 0; i < attachments.size(); ++i)
        attachments[i] = EngineHooks::makeAttachment (static_cast<CompoundAttachmentKind> (i), *this);
}

CompoundModule::~CompoundModule()
{
    // Taking the block lock first means no block is still running through the graph while its
    // modules are deleted below.
    PlxLock guard (plxLock);
    // Stops removeModule and clear from requesting port rebuilds on a compound that is going away.
    tearingDown = true;

    // No code 4 storm while the records go: we stop listening first.
    for (auto& entry : tweaks)
        entry.second->removeObserver (this);

    // Also empties our port lists, which hold our modules' pins and parameters: the base
    // must not delete them again.
    clear();

    outputBus.reset();
    textViewTweak.reset();
    tweaks.clear();

    for (auto& attachment : attachments)
        attachment.reset();

    // Both are given up through release(); a nested compound has a status parameter but no
    // HostInfo.
    if (hostInfo != nullptr)
        hostInfo->release();
    hostInfo = nullptr;

    if (statusParam != nullptr)
        statusParam->release();
    statusParam = nullptr;

    // The clock is dropped only after every module is deleted.
    paramClock.reset();
}

//==============================================================================
ADspModule* CompoundModule::addModule (int typeId)
{
    // The double rate is truncated to unsigned for the factory, so 44100.0 becomes 44100 and any
    // fraction is lost.
    auto module = DspModuleFactory::instance().create (this, typeId, static_cast<unsigned> (sampleRate));
    if (module == nullptr)
        return nullptr;

    return addModule (std::move (module));
}

ADspModule* CompoundModule::addModule (std::unique_ptr<ADspModule> module)
{
    // A module built for another parent would reach the wrong root's clock and lists.
    if (module == nullptr || module->getParent() != this)
        return nullptr;

    // Ownership leaves the unique_ptr only after the checks pass, so a refused module is destroyed
    // when the argument goes out of scope. From here the raw modules list owns it, and
    // removeModuleAt deletes it.
    auto* added = module.release();
    takeModule (added);
    return added;
}

void CompoundModule::takeModule (ADspModule* module)
{
    modules.push_back (module);
    // processedModules keeps creation order among the modules that need processing; process walks
    // only this list.
    if (module->needsProcess())
        processedModules.push_back (module);

    // Each parameter gets a panel record that this compound observes, so the record's
    // notifications arrive in update. The map is keyed by the parameter.
    for (auto* param : module->getParams())
    {
        auto record = std::make_unique<ParamTweaks> (param);
        record->addObserver (this);
        tweaks[param] = std::move (record);
    }

    // onAdded runs after the module is listed and its records exist.
    module->onAdded();
    // Makes the next block find the graph's input/output boundary again.
    boundaryDirty = true;
    requestPortRebuild();
}

bool CompoundModule::removeModule (ADspModule* module)
{
    auto it = std::find (modules.begin(), modules.end(), module);
    if (it == modules.end())
        return false;

    // The iterator is turned into an index because removeModuleAt works by position.
    removeModuleAt (static_cast<size_t> (it - modules.begin()));

    // During teardown the compound gets no new ports.
    if (! tearingDown)
        requestPortRebuild();
    return true;
}

void CompoundModule::clear()
{
    // Only a root informs the hooks before it empties.
    if (isRoot())
        EngineHooks::rootClearing (*this);

    // Every port goes in one step, before any module is deleted; the parameters then
    // need no erasing one by one.
    params.clear();
    inputs.clear();
    monoInputs.clear();
    stereoInputs.clear();
    monoOutputs.clear();
    stereoOutputs.clear();
    publishedPins.clear();
    if (textViewTweak != nullptr)
        textViewTweak->clearParams();
    // The empty list is republished before any module is deleted, so readers on other threads
    // never pick up parameters that are about to be freed.
    publishParams();

    // While clearing is set, removeModuleAt and forgetParam skip erasing entries one by one and
    // republishing, because the lists are already empty.
    clearing = true;
    // Always removes the front module, so modules go in creation order.
    while (! modules.empty())
        removeModuleAt (0);
    clearing = false;

    if (! tearingDown)
        requestPortRebuild();
}

void CompoundModule::removeModuleAt (size_t index)
{
    auto* module = modules[index];
    modules.erase (modules.begin() + static_cast<std::ptrdiff_t> (index));
    // A module that needs no processing is absent from processedModules, and eraseFirst then does
    // nothing.
    eraseFirst (processedModules, module);
    boundaryDirty = true;

    // Otherwise the sidechain pointer would be left pointing at the deleted module.
    if (sidechainModule == module)
        sidechainModule = nullptr;

    // Nothing upstream or downstream may keep calling into a deleted module.
    disconnectModule (module);

    // Each parameter loses its record, observer link and list entries before its module is
    // deleted.
    for (auto* param : module->getParams())
        forgetParam (param);

    if (! clearing)
    {
        // publishedPins must keep no pointers into the deleted module.
        for (auto* pin : module->getMonoInputs())
            eraseAll (publishedPins, static_cast<ADspConnectable*> (pin));
        for (auto* pin : module->getStereoInputs())
            eraseAll (publishedPins, static_cast<ADspConnectable*> (pin));
        for (auto* pin : module->getMonoOutputs())
            eraseAll (publishedPins, static_cast<ADspConnectable*> (pin));
        for (auto* pin : module->getStereoOutputs())
            eraseAll (publishedPins, static_cast<ADspConnectable*> (pin));

        // Readers on other threads stop finding its parameters before they are deleted.
        publishParams();
    }

    // The root's receiver list, which the MIDI dispatch walks, must drop the receiver before it is
    // deleted.
    if (auto* receiver = dynamic_cast<MidiReceiver*> (module))
        if (auto* root = getRootCompound())
            root->removeMidiReceiver (receiver);

    delete module;
}

void CompoundModule::disconnectModule (ADspModule* module)
{
    // The module's own inputs go first: mono pins, then connected parameters, then stereo pins.
    for (auto* pin : module->getMonoInputs())
        pin->disconnect();
    for (auto* param : module->getParams())
        if (param->isConnected())
            param->disconnect();
    for (auto* pin : module->getStereoInputs())
        pin->disconnect();

    for (auto* output : module->getMonoOutputs())
    {
        // The connected inputs and parameters are copied first, so the loop does not walk a list
        // that disconnect may change underneath it.
        const auto connectedInputs = output->getInputs();
        for (auto* input : connectedInputs)
            input->disconnect();

        const auto connectedParams = output->getParams();
        for (auto* param : connectedParams)
            param->disconnect();
    }

    for (auto* output : module->getStereoOutputs())
    {
        // Stereo outputs only feed inputs, so no parameter list is collected from them.
        const auto connectedInputs = output->getInputs();
        for (auto* input : connectedInputs)
            input->disconnect();
    }
}

void CompoundModule::forgetParam (ADspParam* param)
{
    auto it = tweaks.find (param);
    if (it != tweaks.end())
    {
        // Observing stops before the record is destroyed by the erase.
        it->second->removeObserver (this);
        tweaks.erase (it);
    }

    // clear() emptied the lists already.
    if (clearing)
        return;

    // Reached only outside clear; clear emptied the text view in one step.
    if (textViewTweak != nullptr)
        textViewTweak->removeParam (param);

    eraseAll (params, param);
    // A parameter can also sit in inputs as an InputPinM, because rebuildPorts adds each published
    // parameter to both params and inputs.
    eraseAll (inputs, static_cast<InputPinM*> (param));
    eraseAll (publishedPins, static_cast<ADspConnectable*> (param));
}

ADspParam* CompoundModule::findParam (const std::string& name) const
{
    // When names repeat, creation order decides which parameter is returned.
    for (auto* module : modules)
        if (auto* param = module->findParam (name))
            return param;

    return nullptr;
}

void CompoundModule::rebuildPorts()
{
    // Clears the stale mark that a deferred request left, so an ending hold does not rebuild
    // again.
    portsStale = false;
    // The count is raised here, once for each pin or parameter taken, and once at the end. For
    // example, two pins and one parameter raise it five times; even a compound with no ports
    // raises it twice.
    raiseChangeCount();

    // Built aside and swapped in: nothing ever reads a half-built list.
    std::vector<ADspParam*> newParams;
    std::vector<InputPinM*> newInputs, newMonoInputs;
    std::vector<InputPinS*> newStereoInputs;
    std::vector<OutputPinM*> newMonoOutputs;
    std::vector<OutputPinS*> newStereoOutputs;
    // The old sizes serve as size estimates for the new lists.
    newParams.reserve (params.size());
    newInputs.reserve (inputs.size());

    for (auto* module : modules)
    {
        // Non-null when the module is itself a compound; its pins are reset to kind 0 whether or
        // not they become ports.
        auto* nested = dynamic_cast<CompoundModule*> (module);

        const auto* mono = dynamic_cast<Terminator*> (module);
        // A terminator becomes a boundary only when its parent is this compound. An input
        // terminator's mono inputs then become ports of this compound, and an output terminator's
        // mono outputs do too.
        const bool monoIn = mono != nullptr && mono->isInput() && mono->getParent() == this;
        const bool monoOut = mono != nullptr && ! mono->isInput() && mono->getParent() == this;

        const auto* stereo = dynamic_cast<TerminatorS*> (module);
        const bool stereoIn = stereo != nullptr && stereo->isInput() && stereo->getParent() == this;
        const bool stereoOut = stereo != nullptr && ! stereo->isInput() && stereo->getParent() == this;

        for (auto* pin : module->getMonoInputs())
        {
            // A pin that was published also becomes a port; mono inputs go both to monoInputs and
            // to the combined inputs list.
            if (monoIn || isPinPublished (pin))
            {
                newMonoInputs.push_back (pin);
                newInputs.push_back (pin);
                raiseChangeCount();
            }
            if (nested != nullptr)
                pin->setKind (0);
        }

        for (auto* pin : module->getMonoOutputs())
        {
            if (monoOut || isPinPublished (pin))
            {
                newMonoOutputs.push_back (pin);
                raiseChangeCount();
            }
            if (nested != nullptr)
                pin->setKind (0);
        }

        for (auto* pin : module->getStereoInputs())
        {
            if (stereoIn || isPinPublished (pin))
            {
                newStereoInputs.push_back (pin);
                raiseChangeCount();
            }
            if (nested != nullptr)
                pin->setKind (0);
        }

        for (auto* pin : module->getStereoOutputs())
        {
            if (stereoOut || isPinPublished (pin))
            {
                newStereoOutputs.push_back (pin);
                raiseChangeCount();
            }
            if (nested != nullptr)
                pin->setKind (0);
        }

        for (auto* param : module->getParams())
        {
            const auto* record = getTweaks (param);
            // A parameter becomes a port when its panel record is visible, or when it belongs to a
            // nested compound and has a non-zero kind.
            if ((record != nullptr && record->isVisible()) || (nested != nullptr && param->getKind() != 0))
            {
                newParams.push_back (param);
                newInputs.push_back (param);
                raiseChangeCount();
            }
        }
    }

    params.swap (newParams);
    inputs.swap (newInputs);
    monoInputs.swap (newMonoInputs);
    stereoInputs.swap (newStereoInputs);
    monoOutputs.swap (newMonoOutputs);
    stereoOutputs.swap (newStereoOutputs);
    // The snapshot follows the swapped params list.
    publishParams();

    raiseChangeCount();
    // The next block looks for the boundary again in the new port lists.
    boundaryDirty = true;
}

void CompoundModule::requestPortRebuild()
{
    // While any hold lives, the request only marks the ports stale.
    if (portRebuildHolds > 0)
        portsStale = true;
    else
        rebuildPorts();
}

CompoundModule::PortRebuildHold::PortRebuildHold (CompoundModule& c) : compound (c)
{
    ++compound.portRebuildHolds;
}

CompoundModule::PortRebuildHold::~PortRebuildHold()
{
    // Only the last hold to end rebuilds, and only if something asked meanwhile. For example, with
    // three nested holds and two modules added, a single rebuild runs when the count returns to 0.
    if (--compound.portRebuildHolds == 0 && compound.portsStale)
        compound.rebuildPorts();
}

CompoundModule::BuildHold::BuildHold (CompoundModule& r) : root (r)
{
    root.numBuildHolds.fetch_add (1, std::memory_order_acq_rel);
}

CompoundModule::BuildHold::~BuildHold()
{
    // fetch_sub returns the value before the decrement, so 1 means this was the last hold.
    if (root.numBuildHolds.fetch_sub (1, std::memory_order_acq_rel) == 1)
        EngineHooks::rootBuilt (root);
}

void CompoundModule::publishParams()
{
    // Copies params into a new immutable vector. Readers that still hold the old shared_ptr keep
    // the old list alive until they let it go.
    std::atomic_store (&publishedParams, std::make_shared<const std::vector<ADspParam*>> (params));
}

std::shared_ptr<const std::vector<ADspParam*>> CompoundModule::getPublishedParams() const
{
    return std::atomic_load (&publishedParams);
}

void CompoundModule::setPinPublished (ADspConnectable* pin, bool on)
{
    if (on)
    {
        // Publishing a pin twice still leaves one entry.
        if (! contains (publishedPins, pin))
            publishedPins.push_back (pin);
    }
    else
    {
        eraseFirst (publishedPins, pin);
    }
}

bool CompoundModule::isPinPublished (const ADspConnectable* pin) const
{
    return contains (publishedPins, pin);
}

//==============================================================================
ParamTweaks* CompoundModule::getTweaks (const ADspParam* param) const
{
    // Null for a parameter of another compound, or for one already forgotten.
    auto it = tweaks.find (param);
    return it != tweaks.end() ? it->second.get() : nullptr;
}

void CompoundModule::setParamX (ADspParam* param, int x)
{
    if (auto* record = getTweaks (param))
        record->setX (x);
}

int CompoundModule::getParamX (const ADspParam* param) const
{
    auto* record = getTweaks (param);
    return record != nullptr ? record->getX() : 0;
}

void CompoundModule::setParamY (ADspParam* param, int y)
{
    if (auto* record = getTweaks (param))
        record->setY (y);
}

int CompoundModule::getParamY (const ADspParam* param) const
{
    auto* record = getTweaks (param);
    return record != nullptr ? record->getY() : 0;
}

void CompoundModule::setGraphicFile (ADspParam* param, const std::string& file)
{
    if (auto* record = getTweaks (param))
        record->setGraphicFile (file);
}

std::string CompoundModule::getGraphicFile (const ADspParam* param) const
{
    auto* record = getTweaks (param);
    return record != nullptr ? record->getGraphicFile() : std::string();
}

void CompoundModule::setShowName (ADspParam* param, bool show)
{
    if (auto* record = getTweaks (param))
        record->setShowName (show);
}

bool CompoundModule::getShowName (const ADspParam* param) const
{
    auto* record = getTweaks (param);
    return record != nullptr && record->getShowName();
}

void CompoundModule::setShowValue (ADspParam* param, bool show)
{
    if (auto* record = getTweaks (param))
        record->setShowValue (show);
}

bool CompoundModule::getShowValue (const ADspParam* param) const
{
    auto* record = getTweaks (param);
    return record != nullptr && record->getShowValue();
}

void CompoundModule::setControlType (ADspParam* param, int type)
{
    if (auto* record = getTweaks (param))
        record->setControlType (type);
}

int CompoundModule::getControlType (const ADspParam* param) const
{
    auto* record = getTweaks (param);
    return record != nullptr ? record->getControlType() : 0;
}

void CompoundModule::setPageFlag (ADspParam* param, int bit, bool on)
{
    if (auto* record = getTweaks (param))
        record->setPageFlag (bit, on);
}

std::vector<bool> CompoundModule::getPageFlags (const ADspParam* param) const
{
    auto* record = getTweaks (param);
    return record != nullptr ? record->getPageFlags() : std::vector<bool>();
}

void CompoundModule::publishParam (ADspParam* param)
{
    auto* record = getTweaks (param);
    if (record == nullptr)
        return;

    // If setVisible's notification requests a rebuild, the hold turns it into one rebuild when
    // this function returns; with no request, no rebuild runs.
    const PortRebuildHold hold (*this);
    record->setVisible (true);
}

//==============================================================================
void CompoundModule::update (Observable* source, int code)
{
    // Other codes go on to this compound's observers and raise the change count; only a
    // panel-visibility change also rebuilds the ports.
    if (code != Notification::valueChanged)
    {
        notify (code);
        raiseChangeCount();
        if (code == Notification::panelVisibilityChanged)
            requestPortRebuild();
        return;
    }

    // Values set below notify code 1 again; per thread, so the audio thread's
    // notifications and the editor's never silence each other.
    static thread_local bool movingSelection = false;
    // Set while this thread moves the selection, so the value notifications of the parameters set
    // below stop here.
    if (movingSelection)
        return;

    auto* dragged = dynamic_cast<ADspParam*> (source);
    // Only a value change from a parameter that is being dragged, and that the hooks class as a
    // DMX channel, moves the others.
    if (dragged == nullptr || ! dragged->isDragging() || ! EngineHooks::isDmxChannelParam (*dragged))
        return;

    movingSelection = true;
    // The dragged parameter's value at index 0 is copied to every other selected published
    // parameter.
    const float value = dragged->getValue (0);
    // The local shared_ptr keeps the list alive for the loop, even if the ports are rebuilt while
    // it runs.
    const auto published = getPublishedParams();
    for (auto* param : *published)
        if (param != dragged && param->isSelected())
            param->setValue (value, Notification::valueChanged);
    movingSelection = false;
}

//==============================================================================
// Fan-out.
void CompoundModule::writeXml (juce::XmlElement& element)
{
    // Every module writes into the same element, in creation order.
    for (auto* module : modules)
        module->writeXml (element);
}

void CompoundModule::readXml (const juce::XmlElement& element)
{
    for (auto* module : modules)
        module->readXml (element);
}

void CompoundModule::setSampleRate (int rate)
{
    // The compound keeps the rate as a double, while the modules receive it as an int.
    sampleRate = static_cast<double> (rate);
    for (auto* module : modules)
        module->setSampleRate (rate);
}

void CompoundModule::process (int numSamples)
{
    // While loading, the modules are neither processed nor idled.
    if (isLoading())
        return;

    for (auto* module : processedModules)
        module->process (numSamples);
}

void CompoundModule::idle()
{
    if (isLoading())
        return;

    for (auto* module : modules)
        module->idle();

    // Queued presets are applied after every module has had its idle.
    drainPendingPresets();
}

void CompoundModule::connectionsChanged()
{
    for (auto* module : modules)
        module->connectionsChanged();
}

void CompoundModule::reset()
{
    for (auto* module : modules)
        module->reset();
}

void CompoundModule::resetLatencyProbe()
{
    for (auto* module : modules)
        module->resetLatencyProbe();
}

//==============================================================================
// Engine root.
CompoundModule* CompoundModule::getRootCompound()
{
    // Null when the top of the chain is not a compound.
    return dynamic_cast<CompoundModule*> (getRoot());
}

HostInfo* CompoundModule::getHostInfo()
{
    // A root answers with its own HostInfo, even when that is null; a nested compound has none and
    // asks the root.
    if (hostInfo != nullptr || isRoot())
        return hostInfo;

    auto* root = getRootCompound();
    return root != nullptr ? root->hostInfo : nullptr;
}

StringParam* CompoundModule::getStatusParam()
{
    if (isRoot())
        return statusParam;

    auto* root = getRootCompound();
    // Without a compound root, the compound falls back to its own status parameter.
    return root != nullptr ? root->statusParam : statusParam;
}

void CompoundModule::reassignMidi (ADspParam& param, const MidiAssignment& next)
{
    // The parameter's fields and its place in the index change together: a dispatch on
    // the audio thread finds each parameter under the assignment it holds.
    const std::lock_guard<std::recursive_mutex> guard (midiListLock);
    // The index needs the old assignment to move the parameter's entry, so it is updated before
    // the new assignment is stored.
    midiAssignments.update (&param, param.getMidiAssignment(), next);
    storeMidiAssignment (param, next);

    // The dispatch copies what one event reaches; its list grows here, not on the audio thread.
    if (midiState.params.capacity() < midiAssignments.getLargestMatch())
        midiState.params.reserve (2 * midiAssignments.getLargestMatch());
}

std::vector<ADspParam*> CompoundModule::getCcMappedParams() const
{
    const std::lock_guard<std::recursive_mutex> guard (midiListLock);
    // The list is returned as a copy, made while the lock is held.
    return midiAssignments.getControllerParams();
}

std::vector<ADspParam*> CompoundModule::getNrpnMappedParams() const
{
    const std::lock_guard<std::recursive_mutex> guard (midiListLock);
    return midiAssignments.getNrpnParams();
}

void CompoundModule::addMidiReceiver (MidiReceiver* receiver)
{
    const std::lock_guard<std::recursive_mutex> guard (midiListLock);
    midiReceivers.push_back (receiver);
    // Same doubling as for the assignments: three receivers with capacity 2 reserve 6.
    if (midiState.receivers.capacity() < midiReceivers.size())
        midiState.receivers.reserve (2 * midiReceivers.size());
}

void CompoundModule::removeMidiReceiver (MidiReceiver* receiver)
{
    const std::lock_guard<std::recursive_mutex> guard (midiListLock);
    // Only the first entry goes, so a receiver added twice stays listed once.
    eraseFirst (midiReceivers, receiver);
}

void CompoundModule::parameterDestroyed (ADspParam* param)
{
    {
        // Waits for a running dispatch, which may be using this parameter.
        const std::lock_guard<std::recursive_mutex> guard (midiListLock);
        // Removal looks up the entry under the assignment the parameter still holds.
        midiAssignments.remove (param, param->getMidiAssignment());

        if (learnParam == param)
            cancelMidiLearn();
    }

    // The compound holding the owner keeps panel data and port entries for it.
    if (auto* owner = param->getOwner())
        if (auto* compound = dynamic_cast<CompoundModule*> (owner->getParent()))
            compound->forgetParam (param);
}

void CompoundModule::armMidiLearn (ADspParam* param)
{
    const std::lock_guard<std::recursive_mutex> guard (midiListLock);
    // Both fields are set under the lock, so the dispatch sees a consistent target and armed flag.
    learnParam = param;
    learnArmed = true;
}

void CompoundModule::cancelMidiLearn()
{
    const std::lock_guard<std::recursive_mutex> guard (midiListLock);
    learnArmed = false;
    learnParam = nullptr;
}

//==============================================================================
std::vector<ADspParam*> CompoundModule::getSelectedChannelParams() const
{
    std::vector<ADspParam*> selected;
    const auto published = getPublishedParams();
    // Filters the snapshot, so the result keeps the published list order.
    for (auto* param : *published)
        if (param->isSelected() && EngineHooks::isDmxChannelParam (*param))
            selected.push_back (param);
    return selected;
}

std::string CompoundModule::getMainPageImage() const
{
    // An empty string counts as unset.
    return mainPageImage.empty() ? std::string (standardBackground) : mainPageImage;
}

void CompoundModule::setPresetPageImage (const std::string& file)
{
    presetPageImage = file;
    notify (Notification::presetPageImageChanged);
}

std::string CompoundModule::getPresetPageImage() const
{
    return presetPageImage.empty() ? std::string (standardBackground) : presetPageImage;
}

void CompoundModule::setVersion (int major, int minor, int patch) noexcept
{
    versionMajor = major;
    versionMinor = minor;
    versionPatch = patch;
}

CompoundAttachment* CompoundModule::getAttachment (CompoundAttachmentKind kind) const noexcept
{
    const auto index = static_cast<size_t> (kind);
    // An out-of-range kind returns null instead of indexing past the array.
    return index < attachments.size() ? attachments[index].get() : nullptr;
}

} // namespace velta
