/*
 * Maps a picture kind to its mask text and formats values through a mask, returning unchanged
 * those too long for it.
 */
#include "services/TDBPicture.h"

#include <stdexcept>

#include "platform/data/ProductMask.h"

namespace services {

std::string DBPict(TPictureKind kind) {
  switch (kind) {
    case ptProduto: return std::string(platform::data::kProductTreeMask);
  }
  throw std::invalid_argument("unknown picture kind " + std::to_string(static_cast<int>(kind)));
}

// editMask_ is built from mask_, so mask_ must stay declared first.
TDBPicture::TDBPicture(std::string mask) : mask_(std::move(mask)), editMask_(mask_) {}

std::string TDBPicture::Format(const std::string& value) const {
  if (editMask_.Empty()) return value;
  if (static_cast<int>(value.size()) > editMask_.MaxChars()) return value;
  return editMask_.FormatForDisplay(value);
}

}  // namespace services
