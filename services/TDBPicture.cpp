/*
 * Formats stored values through an edit mask, passing them unchanged when the mask is empty or too
 * short.
 */
#include "services/TDBPicture.h"

#include <stdexcept>

namespace services {

std::string DBPict(TPictureKind kind) {
  switch (kind) {
    case ptProduto:
      return "9.99.999;1;_";
  }
  throw std::invalid_argument("unknown picture kind " + std::to_string(static_cast<int>(kind)));
}

// editMask_ is built from mask_, not from the moved-from parameter, so mask_ must stay declared
// first.
TDBPicture::TDBPicture(std::string mask) : mask_(std::move(mask)), editMask_(mask_) {}

std::string TDBPicture::Format(const std::string& value) const {
  if (editMask_.Empty()) return value;
  if (static_cast<int>(value.size()) > editMask_.MaxChars()) return value;
  return editMask_.FormatForDisplay(value);
}

}  // namespace services
