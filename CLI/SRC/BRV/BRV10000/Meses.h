#pragma once
// The month suffixes of the budget's fields in calendar order: product
// fields are "VRORCAMENTO" and totals fields "VRTOTAL" followed by one of
// them. The client side's one list (the server keeps schema::kMonths);
// tests build their packets and expectations from it too.

#include <array>

namespace Cli_Brv10395 {

inline constexpr std::array<const char*, 12> kMeses = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN",
                                                       "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};

}  // namespace Cli_Brv10395
