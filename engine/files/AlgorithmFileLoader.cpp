// Loading an algorithm description and its editor preferences from the installation's
// packed file (DiskImageStore): finding the members, unscrambling ".enc" members, then
// handing the text to the description readers. Message thread.

#include "engine/graph/CompoundModule.h"
#include "engine/files/DiskImage.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/files/PlxFileWrapper.h"
#include "engine/files/ReaderDiagnostics.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velta
{

namespace
{
    // Scrambled members (".enc" in their name) hold each byte as the complement of the
    // byte plus the key byte of its position.
    constexpr std::array<uint8_t, 20> memberKey { 0x56, 0x45, 0x4C, 0x54, 0x41, 0x13, 0x37, 0x5A, 0x21, 0x7E,
                                                  0x03, 0x68, 0x4F, 0x11, 0x2C, 0x71, 0x09, 0x3B, 0x66, 0x44 };

    std::string unscramble (const char* data, int size)
    {
        std::string text ((size_t) size, '\0');
        for (int i = 0; i < size; ++i)
            text[(size_t) i] = static_cast<char> (static_cast<uint8_t> (~static_cast<uint8_t> (data[i]) - memberKey[(size_t) i % memberKey.size()]));
        return text;
    }

    // The text of a member of the installation's packed files, or nothing when it is missing.
    std::optional<std::string> readPackedMember (DiskImageStore& store, const std::string& name, bool scrambled)
    {
        auto* member = store.openFile (name);
        if (member == nullptr)
            return std::nullopt;
        const char* data = member->getData();
        const int size = member->getSize();
        std::string text = data == nullptr || size <= 0 ? std::string() : (scrambled ? unscramble (data, size) : std::string (data, (size_t) size));
        member->release();
        return text;
    }
} // namespace

//==============================================================================
bool CompoundModule::loadAlgorithmFile (const std::string& path, const std::string&, std::string& error)
{
    const std::string memberPath = path.empty() ? defaultAlgorithmFile : path;
    const auto nameStart = memberPath.find_last_of ("/\\");
    const std::string algorithmName = nameStart == std::string::npos ? memberPath : memberPath.substr (nameStart + 1);

    // Only the store's first use reports a missing installation folder.
    std::string installError;
    auto& store = DiskImageStore::instance (installError);
    if (! installError.empty())
    {
        addDiagnostic (error, installError);
        return false;
    }

    // A member that is not there says so and leaves the compound as it is: a plug-in
    // never ends the host's process.
    const auto text = readPackedMember (store, memberPath, memberPath.find (".enc") != std::string::npos);
    if (! text)
    {
        addDiagnostic (error, "One of the program components cannot be found - please reinstall!");
        return false;
    }

    int version = 0;
    if (! readAlgorithmHeader (*text, version, error))
        return false;

    // Nothing of the new graph reaches other threads before the load has ended.
    const BuildHold building (*this);

    setLoading (true);
    setName (algorithmName);
    clearForLoad();

    std::string prefsMember = memberPath;
    if (const auto pub = prefsMember.find (".pub"); pub != std::string::npos)
        prefsMember.replace (pub, 4, ".prefs");
    if (auto* prefs = store.openFile (prefsMember))
    {
        prefs->release();
        setGuiPrefsMemberName (prefsMember);
        setGuiPrefsText ({});
        loadGuiPrefsMember();
    }

    algorithmVersion = version;
    bool hasReader = true;
    const bool result = runAlgorithmReader (*text, version, error, hasReader);
    if (hasReader)
        connectionsChanged();
    setLoading (false);
    if (! hasReader)
        return false;

    notify (Notification::algorithmLoaded);
    if (isRoot())
        for (auto* param : *getPublishedParams())
            param->addObserver (this);
    return result;
}

void CompoundModule::loadGuiPrefsMember()
{
    const auto name = getGuiPrefsMemberName();
    if (name.empty())
        return;

    std::string installError;
    if (const auto text = readPackedMember (DiskImageStore::instance (installError), name, false))
        setGuiPrefsText (*text);
}

} // namespace velta
