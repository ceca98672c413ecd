#include "data/engine_memory.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace talvinor {
namespace {

// Every block starts with its size (the class's for a small one), so that
// a free knows where the block goes. Eight bytes keep the engine's blocks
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

std::size_t& SizeOf(void* payload) noexcept {
  return *reinterpret_cast<std::size_t*>(static_cast<char*>(payload) - kHeader);
}

void* CarveSmall(std::size_t size) noexcept {
  const std::size_t whole = kHeader + size;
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
  }
  char* block = pool.top;
  pool.top += whole;
  *reinterpret_cast<std::size_t*>(block) = size;
  return block + kHeader;
}

void* Allocate(int n) {
  const auto size = static_cast<std::size_t>(n > 0 ? n : 1);
  if (size > kLargestSmall) {
    auto* block = static_cast<char*>(std::malloc(kHeader + size));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    return block + kHeader;
  }
  const std::size_t small = SmallSize(size);
  const PoolLock lock;
  FreeBlock*& list = pool.free[small / kGranule - 1];
  if (list != nullptr) {
    FreeBlock* block = list;
    list = block->next;
    return block;
  }
  return CarveSmall(small);
}

void Release(void* payload) {
  if (payload == nullptr) return;
  const std::size_t size = SizeOf(payload);
  if (size > kLargestSmall) {
    std::free(static_cast<char*>(payload) - kHeader);
    return;
  }
  const PoolLock lock;
  auto* block = static_cast<FreeBlock*>(payload);
  FreeBlock*& list = pool.free[size / kGranule - 1];
  block->next = list;
  list = block;
}

int Size(void* payload) { return payload == nullptr ? 0 : static_cast<int>(SizeOf(payload)); }

int Roundup(int n) {
  const auto size = static_cast<std::size_t>(n > 0 ? n : 1);
  return static_cast<int>(size > kLargestSmall ? (size + 7) / 8 * 8 : SmallSize(size));
}

void* Reallocate(void* payload, int n) {
  if (payload == nullptr) return Allocate(n);
  const std::size_t old_size = SizeOf(payload);
  const auto size = static_cast<std::size_t>(n > 0 ? n : 1);
  if (old_size > kLargestSmall && size > kLargestSmall) {
    auto* block = static_cast<char*>(std::realloc(static_cast<char*>(payload) - kHeader, kHeader + size));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    return block + kHeader;
  }
  if (old_size <= kLargestSmall && size <= old_size) return payload;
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
