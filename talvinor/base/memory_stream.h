#pragma once
// Byte streams: an abstract stream with a read/write position, and the
// growable in-memory stream that pictures and response bodies travel in.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace talvinor {

// A sequence of bytes with a position. Reading past the end yields fewer bytes;
// the position may be set past the end, where reads yield nothing.
class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Copies up to count bytes from the position into buffer and moves the
  // position past them; returns how many were copied (0 at or past the end).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes count bytes at the position, growing the stream as needed, and moves
  // the position past them. Throws EOutOfMemory when the bytes cannot be held.
  virtual void Write(const void* buffer, std::size_t count) = 0;
  virtual std::int64_t Size() const = 0;
  virtual std::int64_t Position() const = 0;
  // Any position of 0 or more is allowed, also one past the end.
  virtual void SetPosition(std::int64_t position) = 0;
  // A hint that the stream is about to hold size bytes, so that it can make
  // room once rather than while it grows; changes neither size nor
  // position. Throws EOutOfMemory when the room cannot be had.
  virtual void Reserve(std::int64_t size) { static_cast<void>(size); }
  // Writes count bytes at the position as Write does, the bytes being those
  // that produce puts into the count-byte buffer it is given. A memory stream
  // gives its own memory, so a producer that reads from elsewhere (a file, a
  // database) puts its bytes where they stay, with no copy in between; any
  // other stream writes a buffer of its own. When produce throws, the
  // stream's size and position are as before (bytes it was writing over may
  // have changed).
  virtual void WriteWith(std::size_t count, const std::function<void(std::uint8_t*)>& produce);

  // Reads exactly count bytes or throws EReadError("Stream read error").
  void ReadBuffer(void* buffer, std::size_t count);
};

// A stream held in one growable buffer.
class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;

  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override;
  void Reserve(std::int64_t size) override;
  void WriteWith(std::size_t count, const std::function<void(std::uint8_t*)>& produce) override;

  // Size and position become 0.
  void Clear() noexcept;
  // The stream's bytes; valid until the next Write or Clear.
  const std::uint8_t* Memory() const noexcept { return bytes_.data(); }

 private:
  // Makes the stream at least end bytes long (a gap reading as zeros), with
  // room to grow; throws EOutOfMemory.
  void Extend(std::size_t end);

  // Leaves the bytes a vector grows by as they come from the heap, where
  // std::allocator would zero them first: what grows the stream is about to
  // write them anyway (a picture of 200 KB read from the database straight
  // into them), and the places that want zeros say so.
  template <typename T>
  struct UnzeroedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = UnzeroedAllocator<U>;
    };
    UnzeroedAllocator() = default;
    template <typename U>
    UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* place) noexcept {
      ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
      ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
  };
  std::vector<std::uint8_t, UnzeroedAllocator<std::uint8_t>> bytes_;
  std::int64_t position_ = 0;
};

}  // namespace talvinor
