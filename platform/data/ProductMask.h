#pragma once
// The edit mask of product tree codes (stored with their dots: "1.01.001"),
// as EditMask.h reads it. The house picture kind ptProduto gives it
// (services/TDBPicture.h) and brv-admin checks imported codes against it;
// it lives here so that a program without the UI and network libraries can
// read it.

#include <string_view>

namespace platform::data {

inline constexpr std::string_view kProductTreeMask = "9.99.999;1;_";

}  // namespace platform::data
