#include "editor/ImageStore.h"

#include "editor/SkinNames.h"
#include "resources/EmbeddedResources.h"

#include <cmath>

namespace velta
{

namespace
{
    // Guards the creation and deletion of the process-wide store.
    juce::CriticalSection imageStoreLock;
    ImageStore* storeInstance = nullptr;

    const ImageStore::Frames& noFrames()
    {
        static const ImageStore::Frames empty;
        return empty;
    }

    const juce::Image& nullImage()
    {
        static const juce::Image none;
        return none;
    }

    juce::Image decodeEmbedded (const std::string& fileName)
    {
        int size = 0;
        const char* data = findEmbeddedResource (skinResourceName (fileName).c_str(), size);
        if (data == nullptr || size <= 0)
            return {};
        // Keyed by the data block: every name of one resource shares the decoded image.
        return juce::ImageCache::getFromMemory (data, size);
    }

    ImageStore::Frames cutStrip (const juce::Image& strip, int numFrames)
    {
        const int frameWidth = strip.getWidth() / numFrames;
        const int frameHeight = strip.getHeight();
        ImageStore::Frames frames;
        if (frameWidth <= 0 || frameHeight <= 0)
            return frames;

        frames.reserve (static_cast<size_t> (numFrames));
        for (int i = 0; i < numFrames; ++i)
        {
            juce::Image frame (juce::Image::ARGB, frameWidth, frameHeight, true);
            juce::Graphics g (frame);
            g.drawImageAt (strip, -i * frameWidth, 0);
            frames.push_back (frame);
        }
        return frames;
    }
} // namespace

ImageStore& ImageStore::getInstance()
{
    const juce::ScopedLock lock (imageStoreLock);
    if (storeInstance == nullptr)
        storeInstance = new ImageStore();
    return *storeInstance;
}

ImageStore::~ImageStore()
{
    const juce::ScopedLock lock (imageStoreLock);
    if (storeInstance == this)
        storeInstance = nullptr;
}

const ImageStore::Frames& ImageStore::getImage (const std::string& fileName, PluginImage& image)
{
    auto entry = entries.find (fileName);
    if (entry == entries.end())
    {
        const auto strip = decodeEmbedded (fileName);
        // A strip narrower than its frame count would give frames no pixel wide, which
        // draw nothing: it counts as an image that does not decode.
        auto frames = strip.isValid() ? cutStrip (strip, skinFrameCount (fileName)) : ImageStore::Frames();
        if (frames.empty())
        {
            image.setWidth (0.0);
            image.setHeight (0.0);
            return noFrames();
        }
        entry = entries.emplace (fileName, std::move (frames)).first;
    }

    const auto& first = entry->second.front();
    image.setWidth (first.getWidth());
    image.setHeight (first.getHeight());
    return entry->second;
}

//==============================================================================
PluginImage::PluginImage (const std::string& fileName)
    : name (fileName)
{
    frames = &ImageStore::getInstance().getImage (fileName, *this);
}

const juce::Image& PluginImage::getFrame (int i) const noexcept
{
    const int n = getNumFrames();
    if (n == 0)
        return nullImage();
    return (*frames)[static_cast<size_t> (i >= 0 && i < n ? i : n - 1)];
}

const juce::Image& PluginImage::getFrameAt (float v) const noexcept
{
    const int n = getNumFrames();
    const double index = std::floor (static_cast<double> (n) * static_cast<double> (v));
    // NaN fails both tests and takes the last frame, as values at 1 and above do.
    return getFrame (index >= 0.0 && index < n ? static_cast<int> (index) : n - 1);
}

} // namespace velta
