#pragma once
// LineBuffer: a connection's input as one buffer: the complete lines that
// came in, each ended by "\n", then the start of an unfinished one.

#include <cstddef>
#include <string>

namespace server {

class LineBuffer {
 public:
  // Complete lines held.
  std::size_t queued() const { return queued_; }
  // Bytes of the complete lines, their "\n" included.
  std::size_t completeBytes() const { return completeEnd_; }
  // Bytes of the unfinished line.
  std::size_t partial() const { return in_.size() - completeEnd_; }
  std::size_t size() const { return in_.size(); }
  // What the buffer holds from the allocator.
  std::size_t capacity() const { return in_.capacity(); }
  void reserve(std::size_t bytes) { in_.reserve(bytes); }
  void append(const char* data, std::size_t n) { in_.append(data, n); }

  // Counts the lines completed by what was appended; true when any was.
  bool scan();
  // The size of the first line, without its "\n". REQUIRES: queued() > 0.
  std::size_t firstLineSize() const { return in_.find('\n'); }
  // Removes the first line, of `size` bytes, and its "\n", without copying
  // a large line. REQUIRES: size == firstLineSize().
  std::string takeLine(std::size_t size);
  // The unfinished line is dropped (the input has ended).
  void dropPartial();
  // Everything is dropped, the memory given back.
  void clear() noexcept;

 private:
  std::string in_;
  std::size_t completeEnd_ = 0;  // end of the last complete line in in_
  std::size_t scanned_ = 0;      // in_ searched for "\n" up to here
  std::size_t queued_ = 0;       // complete lines in in_
};

}  // namespace server
