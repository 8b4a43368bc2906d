#pragma once

// The common part of pins and parameters: a name, a help id, the owning module, a kind
// byte (non-zero marks a boundary element the editor shows no control for) and a silent
// flag. Message thread, except setSilent (audio thread).

#include <cstdint>
#include <string>

#include "engine/model/Observable.h"

namespace velta
{

class ADspModule;

class ADspConnectable : public Observable, public Changeable
{
public:
    ADspConnectable (ADspModule* owner, const std::string& name, uint8_t kind);
    ~ADspConnectable() override = default;

    // Stores the name, raises the change counter and the rename count, and notifies code 0.
    void setName (const std::string& newName);
    const std::string& getName() const noexcept { return connectableName; }

    // How many renames of pins and parameters the process has seen: an index by name
    // built at one count is still good while the count stands. Any thread.
    static uint32_t getRenameCount() noexcept;

    void setHelpId (const std::string& newHelpId) { helpId = newHelpId; }
    const std::string& getHelpId() const noexcept { return helpId; }

    ADspModule* getOwner() const noexcept { return owner; }

    uint8_t getKind() const noexcept { return kind; }
    void setKind (uint8_t newKind) noexcept { kind = newKind; }

    // Stores the flag and tells the owner (ADspModule::silenceChanged). Audio thread.
    void setSilent (bool shouldBeSilent);
    bool isSilent() const noexcept { return silent; }

protected:
    void setOwner (ADspModule* newOwner) noexcept { owner = newOwner; }

private:
    std::string connectableName;
    std::string helpId;
    ADspModule* owner = nullptr;
    uint8_t kind = 0;
    RelaxedAtomic<bool> silent { false };
};

} // namespace velta
