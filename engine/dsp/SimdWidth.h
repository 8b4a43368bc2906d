#pragma once

// The widest vector of doubles this processor runs, for kernels that pick their form at
// run time: 8 with AVX-512, 4 with AVX, else 2 (SSE2, which every x86-64 has). Asked
// once; the answer does not change while the process runs.

namespace velta
{

int widestDoubleLanes() noexcept;

} // namespace velta
