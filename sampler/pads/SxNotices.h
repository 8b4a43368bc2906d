#pragma once

// Notices the pad sampler shows the user ("Sample not found" with the path; "Sample too
// large" and "Kit too large" with the path and the sizes). By default
// an asynchronous alert window on the message loop when one runs (nothing otherwise);
// a test or another front end installs its own. Message thread.

#include <string>

namespace velta::SxNotices
{

using Show = void (*) (const std::string& title, const std::string& message);

// null restores the default.
void setShow (Show show) noexcept;

void show (const std::string& title, const std::string& message);

inline constexpr const char* sampleNotFound = "Sample not found";
inline constexpr const char* sampleTooLarge = "Sample too large";
inline constexpr const char* kitTooLarge = "Kit too large";

} // namespace velta::SxNotices
