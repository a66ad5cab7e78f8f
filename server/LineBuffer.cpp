/*
 * Cuts appended input into lines by keeping offsets into one string: scan() moves them past newly
 * arrived line ends, and takeLine() moves them back by what it removes.
 */
#include "server/LineBuffer.h"

#include "server/RpcServer.h"

namespace server {

bool LineBuffer::scan() {
  bool completed = false;
  for (;;) {
    const std::size_t nl = in_.find('\n', scanned_);
    if (nl == std::string::npos) break;
    ++queued_;
    completeEnd_ = scanned_ = nl + 1;
    completed = true;
  }
  scanned_ = in_.size();
  return completed;
}

std::string LineBuffer::takeLine(std::size_t nl) {
  --queued_;
  std::string line;
  // Copies whichever side is shorter: for "ab\ncdef\n" with nl = 2, 5 bytes follow, so the 2-byte
  // line is copied out and erased from the front.
  if (in_.size() - (nl + 1) <= nl) {
    std::string rest = in_.substr(nl + 1);
    in_.resize(nl);
    line = std::move(in_);
    in_ = std::move(rest);
  } else {
    line.assign(in_, 0, nl);
    in_.erase(0, nl + 1);
    if (in_.capacity() > 4 * kFreeBufferBytes && in_.size() < in_.capacity() / 4) in_.shrink_to_fit();
  }
  completeEnd_ -= nl + 1;
  scanned_ -= nl + 1;
  return line;
}

void LineBuffer::dropPartial() {
  in_.resize(completeEnd_);
  scanned_ = completeEnd_;
}

void LineBuffer::clear() noexcept {
  std::string().swap(in_);
  queued_ = 0;
  completeEnd_ = 0;
  scanned_ = 0;
}

}  // namespace server
