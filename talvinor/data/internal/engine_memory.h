#pragma once
// The memory the database engine allocates from.

namespace talvinor {

// Hands the engine an allocator of its own before the engine's first start
// in the process: small blocks come from size classes carved out of larger
// pieces and are reused, never returned to the system until the process
// ends; large ones come from malloc. A page that opens one table makes some
// five hundred allocations and as many frees, and glibc's general malloc
// costs several times as much for each. Returns false when the engine has
// already started (it then keeps the allocator it has). Never throws.
// Under AddressSanitizer the pool stays, so that the sanitizer build runs
// the allocator the program runs, but tells the engine each block holds
// exactly the bytes asked for and poisons every other byte of its pieces
// (headers, rounding, unused space, freed blocks, which wait in a
// quarantine before reuse): a read past a value or after its free is
// reported as with malloc's blocks.
bool UseEngineMemory() noexcept;

}  // namespace talvinor
