#include "data/internal/engine_memory.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Under AddressSanitizer every piece of the pool is poisoned except the
// bytes the engine asked for: a read past them, or of a block after its
// free, is reported as it would be with malloc's own blocks.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVINOR_ENGINE_MEMORY_POISONED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TALVINOR_ENGINE_MEMORY_POISONED)
#define TALVINOR_ENGINE_MEMORY_POISONED 1
#endif
#ifdef TALVINOR_ENGINE_MEMORY_POISONED
#include <sanitizer/asan_interface.h>
// Reads and writes of the pool's own bookkeeping inside poisoned bytes.
#define TALVINOR_POOL_BOOKKEEPING __attribute__((no_sanitize_address))
#else
#define TALVINOR_POOL_BOOKKEEPING
#endif

namespace talvinor {
namespace {

#ifdef TALVINOR_ENGINE_MEMORY_POISONED
constexpr bool kPoisoned = true;
void Poison(const void* at, std::size_t size) noexcept { ASAN_POISON_MEMORY_REGION(at, size); }
void Unpoison(const void* at, std::size_t size) noexcept { ASAN_UNPOISON_MEMORY_REGION(at, size); }
// Freed blocks wait this many bytes of later frees before they are reused,
// so that a read soon after a free finds them still poisoned.
constexpr std::size_t kQuarantineBytes = 4 * 1024 * 1024;
#else
constexpr bool kPoisoned = false;
void Poison(const void*, std::size_t) noexcept {}
void Unpoison(const void*, std::size_t) noexcept {}
#endif

// Every block starts with its size (the class's for a small one; under the
// sanitizer the size asked for, whose class is its rounding), so that a free
// knows where the block goes. Eight bytes keep the engine's blocks
// at the eight-byte alignment it needs.
constexpr std::size_t kHeader = 8;
constexpr std::size_t kGranule = 16;
// The engine's page cache slots (a 4 KB page and its header) are small too.
constexpr std::size_t kLargestSmall = 4608;
constexpr std::size_t kClasses = kLargestSmall / kGranule;
constexpr std::size_t kPieceSize = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

// A piece that small blocks are carved from; pieces are kept in a list, so
// that they stay reachable until the process ends.
struct Piece {
  Piece* next;
};

struct Pool {
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  FreeBlock* free[kClasses] = {};
  Piece* pieces = nullptr;
  char* top = nullptr;  // the unused rest of the newest piece
  char* end = nullptr;
#ifdef TALVINOR_ENGINE_MEMORY_POISONED
  // Freed small blocks in the order of their frees, oldest first.
  FreeBlock* quarantine_first = nullptr;
  FreeBlock* quarantine_last = nullptr;
  std::size_t quarantine_bytes = 0;
#endif
};

Pool pool;

// The engine may call from several threads at once when a program uses it
// so; this program has one, and the lock then costs two instructions.
class PoolLock {
 public:
  PoolLock() noexcept {
    while (pool.busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
  ~PoolLock() { pool.busy.clear(std::memory_order_release); }
};

std::size_t SmallSize(std::size_t size) noexcept { return (size + kGranule - 1) / kGranule * kGranule; }

// What the engine is told a block of size bytes holds: under the sanitizer
// exactly that, so that the engine uses no byte past it.
std::size_t Granted(std::size_t size) noexcept { return kPoisoned ? size : SmallSize(size); }

// The size class of a small block whose header says size.
std::size_t ClassOf(std::size_t size) noexcept { return kPoisoned ? SmallSize(size) : size; }

TALVINOR_POOL_BOOKKEEPING std::size_t SizeOf(const void* payload) noexcept {
  return *reinterpret_cast<const std::size_t*>(static_cast<const char*>(payload) - kHeader);
}

TALVINOR_POOL_BOOKKEEPING void SetSize(void* payload, std::size_t size) noexcept {
  *reinterpret_cast<std::size_t*>(static_cast<char*>(payload) - kHeader) = size;
}

TALVINOR_POOL_BOOKKEEPING FreeBlock* NextOf(const FreeBlock* block) noexcept { return block->next; }

TALVINOR_POOL_BOOKKEEPING void SetNext(FreeBlock* block, FreeBlock* next) noexcept { block->next = next; }

// Gives the engine the first size bytes of a small block.
void* Hand(void* payload, std::size_t size) noexcept {
  Unpoison(payload, size);
  return payload;
}

// Puts a freed small block of class bytes where Allocate finds it again.
void Keep(FreeBlock* block, std::size_t class_size) noexcept {
  FreeBlock*& list = pool.free[class_size / kGranule - 1];
  SetNext(block, list);
  list = block;
}

// Takes a freed small block of class bytes back: straight to its free list,
// or under the sanitizer to the end of the quarantine, from whose start the
// oldest blocks go on to their lists.
void Retire(void* payload, std::size_t class_size) noexcept {
  auto* block = static_cast<FreeBlock*>(payload);
  Poison(payload, class_size);
#ifdef TALVINOR_ENGINE_MEMORY_POISONED
  SetNext(block, nullptr);
  if (pool.quarantine_last == nullptr) {
    pool.quarantine_first = block;
  } else {
    SetNext(pool.quarantine_last, block);
  }
  pool.quarantine_last = block;
  pool.quarantine_bytes += class_size;
  while (pool.quarantine_bytes > kQuarantineBytes) {
    FreeBlock* oldest = pool.quarantine_first;
    pool.quarantine_first = NextOf(oldest);
    if (pool.quarantine_first == nullptr) pool.quarantine_last = nullptr;
    const std::size_t oldest_class = ClassOf(SizeOf(oldest));
    pool.quarantine_bytes -= oldest_class;
    Keep(oldest, oldest_class);
  }
#else
  Keep(block, class_size);
#endif
}

// A new block of class bytes from the newest piece, size of them given.
void* CarveSmall(std::size_t class_size, std::size_t size) noexcept {
  const std::size_t whole = kHeader + class_size;
  if (pool.top == nullptr || static_cast<std::size_t>(pool.end - pool.top) < whole) {
    auto* piece = static_cast<char*>(std::malloc(kPieceSize));
    if (piece == nullptr) return nullptr;
    reinterpret_cast<Piece*>(piece)->next = pool.pieces;
    pool.pieces = reinterpret_cast<Piece*>(piece);
    // The piece's first bytes hold its link; blocks start past them, and
    // every payload (header plus a multiple of sixteen bytes apart) stays on
    // an eight-byte boundary.
    pool.top = piece + kGranule;
    pool.end = piece + kPieceSize;
    // The link stays readable: the leak checker follows no pointer kept in
    // poisoned bytes.
    Poison(piece + kGranule, kPieceSize - kGranule);
  }
  char* block = pool.top;
  pool.top += whole;
  SetSize(block + kHeader, size);
  return Hand(block + kHeader, size);
}

void* Allocate(int n) {
  const auto size = static_cast<std::size_t>(n > 0 ? n : 1);
  if (size > kLargestSmall) {
    auto* block = static_cast<char*>(std::malloc(kHeader + size));
    if (block == nullptr) return nullptr;
    SetSize(block + kHeader, size);
    Poison(block, kHeader);
    return block + kHeader;
  }
  const std::size_t small = SmallSize(size);
  const PoolLock lock;
  FreeBlock*& list = pool.free[small / kGranule - 1];
  if (list != nullptr) {
    FreeBlock* block = list;
    list = NextOf(block);
    if (kPoisoned) SetSize(block, size);
    return Hand(block, size);
  }
  return CarveSmall(small, Granted(size));
}

void Release(void* payload) {
  if (payload == nullptr) return;
  const std::size_t size = SizeOf(payload);
  if (size > kLargestSmall) {
    Unpoison(static_cast<char*>(payload) - kHeader, kHeader);
    std::free(static_cast<char*>(payload) - kHeader);
    return;
  }
  const PoolLock lock;
  Retire(payload, ClassOf(size));
}

int Size(void* payload) { return payload == nullptr ? 0 : static_cast<int>(SizeOf(payload)); }

int Roundup(int n) {
  const auto size = static_cast<std::size_t>(n > 0 ? n : 1);
  if (kPoisoned) return static_cast<int>(size);
  return static_cast<int>(size > kLargestSmall ? (size + 7) / 8 * 8 : SmallSize(size));
}

void* Reallocate(void* payload, int n) {
  if (payload == nullptr) return Allocate(n);
  const std::size_t old_size = SizeOf(payload);
  const auto size = static_cast<std::size_t>(n > 0 ? n : 1);
  if (old_size > kLargestSmall && size > kLargestSmall) {
    Unpoison(static_cast<char*>(payload) - kHeader, kHeader);
    auto* block = static_cast<char*>(std::realloc(static_cast<char*>(payload) - kHeader, kHeader + size));
    if (block == nullptr) {
      Poison(static_cast<char*>(payload) - kHeader, kHeader);
      return nullptr;
    }
    SetSize(block + kHeader, size);
    Poison(block, kHeader);
    return block + kHeader;
  }
  // Under the sanitizer the header holds the size asked for, whose class
  // must stay the block's: a block shrinks in place only within its class.
  if (old_size <= kLargestSmall && size <= old_size && (!kPoisoned || SmallSize(size) == SmallSize(old_size))) {
    if (kPoisoned) {
      // The bytes past the new size are no longer the engine's.
      SetSize(payload, size);
      Poison(payload, ClassOf(old_size));
      Unpoison(payload, size);
    }
    return payload;
  }
  void* moved = Allocate(n);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, payload, old_size < size ? old_size : size);
  Release(payload);
  return moved;
}

int Init(void*) { return SQLITE_OK; }
void Shutdown(void*) {}

}  // namespace

bool UseEngineMemory() noexcept {
  static const sqlite3_mem_methods methods = {Allocate, Release, Reallocate, Size, Roundup, Init, Shutdown, nullptr};
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

}  // namespace talvinor
