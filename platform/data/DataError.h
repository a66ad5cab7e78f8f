#pragma once
// Failures of datasets and fields. Messages are Portuguese, for the user.

#include <stdexcept>
#include <string>

namespace platform::data {

// Any refusal of a dataset or field operation: wrong state, unknown field,
// a value that does not convert, a malformed packet handed to SetData.
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value outside a field's [MinValue, MaxValue]; the field keeps its value.
class RangeError : public DataError {
 public:
  using DataError::DataError;
};

}  // namespace platform::data
