#pragma once
// Whether the process runs under valgrind, which needs more of the kernel
// than the programs do: it makes the machine code it runs at run time, and
// writes its own files (a profile, its pipes) while the program runs.

namespace confinement {

// True when the process runs on valgrind's synthetic processor; false on a
// real one, and always false where valgrind's header was missing at build
// time. Nothing a request carries can make it true: the process would have
// to be started under valgrind. Never throws.
bool UnderValgrind() noexcept;

}  // namespace confinement
