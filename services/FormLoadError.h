#pragma once
// FormLoadError: a form description that cannot be read or applied: a
// syntax error, an unknown class, property, component or handler, a value
// of the wrong kind. what() reads "line 12: unknown property 'Widht' of
// TPanel panFiltro"; Line() gives the line (1-based).

#include <stdexcept>
#include <string>

namespace services {

class FormLoadError : public std::runtime_error {
 public:
  FormLoadError(int line, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
  int Line() const { return line_; }

 private:
  int line_;
};

}  // namespace services
