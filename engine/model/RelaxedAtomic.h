#pragma once

// A value that one thread writes and another reads without ordering: parameter
// values, transport fields and flags the audio thread polls. Loads and stores are
// relaxed atomics, which cost the same as plain ones on the machines we run on but
// keep the compiler from tearing or caching them. Any thread.

#include <atomic>

namespace velta
{

template <typename Type>
class RelaxedAtomic
{
public:
    RelaxedAtomic() noexcept = default;
    RelaxedAtomic (Type initial) noexcept : value (initial) {}

    RelaxedAtomic (const RelaxedAtomic& other) noexcept : value (other.get()) {}
    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept { set (other.get()); return *this; }

    Type get() const noexcept { return value.load (std::memory_order_relaxed); }
    void set (Type newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

    operator Type() const noexcept { return get(); }
    RelaxedAtomic& operator= (Type newValue) noexcept { set (newValue); return *this; }

private:
    std::atomic<Type> value {};
};

} // namespace velta
