/*
 * Counts the live Scopes of each thread in a thread-local depth, so isActive answers per thread.
 */
#include "engine/graph/AudioContext.h"

namespace velta::AudioContext
{

namespace
{
thread_local int depth = 0;
} // namespace

bool isActive() noexcept { return depth > 0; }

Scope::Scope() noexcept { ++depth; }
Scope::~Scope() { --depth; }

} // namespace velta::AudioContext
