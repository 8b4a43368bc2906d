/*
 * Holds four channels, each with a pan and a volume parameter and a matching output. setChannel
 * writes both the parameters and the atomic values the outputs send, and process pushes those
 * values each block as constant signals. The module joins the root clock as a fast observer at
 * construction and leaves it at destruction.
 */
#include "modules/control/PanVolGuiModule.h"

#include "modules/control/LevelParams.h"
#include "modules/signal/SignalSupport.h"
#include "engine/model/ADspParam.h"
#include "engine/model/Pins.h"

#include <algorithm>

namespace velta
{

namespace
{
    // Passed as the parameter kind of every pan and volume parameter.
    constexpr uint8_t hiddenKind = 1;   // no control of its own in the editor
} // namespace

PanVolGuiModule::PanVolGuiModule (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 0, 1)
{
    setClassName ("PanVolGuiModule");

    // The channels are numbered from 1 in the names, so index 0 builds "Pan 1" and "Vol 1".
    for (size_t i = 0; i < channels.size(); ++i)
    {
        auto& channel = channels[i];
        const auto number = std::to_string (i + 1);
        channel.pan = new ADspParam (this, "Pan " + number, 0.0f, 1.0f, 0.5f, hiddenKind, 0);
        addParam (channel.pan);
        channel.panOut = new OutputPinM (this, "Pan " + number);
        addOutputPinM (channel.panOut);
        channel.vol = new ADspParam (this, "Vol " + number, 0.0f, 1.0f, 0.75f, hiddenKind, 0);
        addParam (channel.vol);
        channel.volOut = new OutputPinM (this, "Vol " + number);
        addOutputPinM (channel.volOut);
    }

    // It joins as a fast observer; the destructor removes it through the same removeObserver call
    // that slow observers use.
    if (auto* clock = getParamClock())
        clock->addFastObserver (this);
}

PanVolGuiModule::~PanVolGuiModule()
{
    if (auto* clock = getParamClock())
        clock->removeObserver (this);
}

const PanVolGuiModule::Channel* PanVolGuiModule::channelAt (int index) const noexcept
{
    return index >= 0 && index < numChannels ? &channels[static_cast<size_t> (index)] : nullptr;
}

void PanVolGuiModule::setChannel (int index, float volume, float pan)
{
    if (channelAt (index) == nullptr)
        return;

    auto& channel = channels[static_cast<size_t> (index)];
    // The output carries the volume converted by levelToDecibels, while the parameter below keeps
    // the linear value.
    channel.volValue = levelToDecibels (volume);
    channel.vol->setValue (volume, Notification::valueChanged);
    channel.panValue = pan;
    channel.pan->setValue (pan, Notification::valueChanged);
}

float PanVolGuiModule::getVolumeOutput (int index) const noexcept
{
    const auto* channel = channelAt (index);
    return channel != nullptr ? channel->volValue.get() : 0.0f;
}

float PanVolGuiModule::getPanOutput (int index) const noexcept
{
    const auto* channel = channelAt (index);
    return channel != nullptr ? channel->panValue.get() : 0.0f;
}

ADspParam* PanVolGuiModule::getPanParam (int index) const noexcept
{
    const auto* channel = channelAt (index);
    return channel != nullptr ? channel->pan : nullptr;
}

ADspParam* PanVolGuiModule::getVolParam (int index) const noexcept
{
    const auto* channel = channelAt (index);
    return channel != nullptr ? channel->vol : nullptr;
}

void PanVolGuiModule::process (int numSamples)
{
    const int n = signal::usableLength (numSamples);
    // When n is 0, no output receives anything for this block.
    if (n == 0)
        return;

    // One buffer is reused for every push, refilled with a single constant each time.
    float block[signal::maxBlockSize];
    for (auto& channel : channels)
    {
        std::fill (block, block + n, channel.volValue.get());
        channel.volOut->push (block, n, 0, false);
        std::fill (block, block + n, channel.panValue.get());
        channel.panOut->push (block, n, 0, false);
    }
}

} // namespace velta
