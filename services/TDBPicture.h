#pragma once
// TDBPicture: a display picture built from an edit mask text
// ("9.99.999;1;_", see platform/data/EditMask.h). It keeps the mask and
// formats values through it.

#include <string>

#include "platform/data/EditMask.h"

namespace services {

// Picture kinds known to DBPict. ptProduto is the first (0).
enum TPictureKind { ptProduto = 0 };

// The edit mask text of a kind. ptProduto: the product tree code
// "9.99.999;1;_" (stored with its dots: "1.01.001").
std::string DBPict(TPictureKind kind);

class TDBPicture {
 public:
  explicit TDBPicture(std::string mask);

  const std::string& Mask() const { return mask_; }
  // The value as the mask shows it (literals in place, missing positions
  // blank); a value that does not fit the mask is shown as it is.
  std::string Format(const std::string& value) const;

 private:
  std::string mask_;
  platform::data::EditMask editMask_;
};

}  // namespace services
