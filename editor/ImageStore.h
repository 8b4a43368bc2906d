#pragma once

// The editor's images. Every view names its image by a skin file name (see SkinNames.h);
// ImageStore decodes the embedded image of that name once, cuts a horizontal strip into
// its frames and keeps them for the life of the process, so the 512 channel faders share
// one strip. PluginImage is a view's handle on one frame list.
//
// Message thread only, apart from the store's creation, which is locked.

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <map>
#include <string>
#include <vector>

namespace velta
{

class PluginImage;

class ImageStore : public juce::DeletedAtShutdown
{
public:
    using Frames = std::vector<juce::Image>;

    // The process-wide store, created on first use; the framework deletes it at shutdown.
    static ImageStore& getInstance();

    ~ImageStore() override;

    ImageStore (const ImageStore&) = delete;
    ImageStore& operator= (const ImageStore&) = delete;

    // The frames of fileName, and image's width and height set from frame 0 (0 x 0
    // without frames). An image that does not decode gives a shared empty list and is
    // not remembered, so a later call tries again. The list stays valid while the store
    // lives.
    const Frames& getImage (const std::string& fileName, PluginImage& image);

    // The names whose frames the store holds.
    int getNumEntries() const noexcept { return static_cast<int> (entries.size()); }

private:
    ImageStore() = default;

    // A node map: the frame lists never move once made.
    std::map<std::string, Frames> entries;
};

class PluginImage
{
public:
    // Takes the frames of fileName from the store (see ImageStore::getImage).
    explicit PluginImage (const std::string& fileName);
    virtual ~PluginImage() = default;

    PluginImage (const PluginImage&) = delete;
    PluginImage& operator= (const PluginImage&) = delete;

    const std::string& getName() const noexcept { return name; }
    const std::string& getText() const noexcept { return text; }

    // Of frame 0; 0 without frames.
    double getWidth() const noexcept { return width; }
    double getHeight() const noexcept { return height; }
    void setWidth (double w) noexcept { width = w; }
    void setHeight (double h) noexcept { height = h; }

    bool hasFrames() const noexcept { return frames != nullptr && ! frames->empty(); }
    int getNumFrames() const noexcept { return frames != nullptr ? static_cast<int> (frames->size()) : 0; }

    // Whether frame 0 exists and holds pixels.
    bool hasValidFirstFrame() const noexcept { return hasFrames() && (*frames)[0].isValid(); }

    // Frame i, or the last frame when i is outside the list; a null image without frames.
    const juce::Image& getFrame (int i) const noexcept;

    // The frame that shows the normalised value v: floor (frames x v), the last frame
    // when that lies outside the list (v at 1 or above, negative, or NaN).
    const juce::Image& getFrameAt (float v) const noexcept;

private:
    const ImageStore::Frames* frames = nullptr;
    std::string text { "No text available" };
    double height = 0.0;
    double width = 0.0;
    std::string name;
};

// The image strip of a view (PluginObjectView::makeImages).
class PluginImages : public PluginImage
{
public:
    using PluginImage::PluginImage;
};

} // namespace velta
