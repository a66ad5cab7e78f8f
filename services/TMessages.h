#pragma once
// TMessages: a form's message catalogue. Each line is a key, a vertical bar
// and the text ("Excl|Confirma exclusão?"); the text runs to the end of the
// line exactly as written (blanks included), and may itself hold bars.
// Msg(key) gives the text of the first line with that key, and "" for a key
// the catalogue does not hold (never an error). A line without a bar is a
// key with an empty text.

#include <string>
#include <vector>

namespace services {

class TMessages {
 public:
  std::string Name;
  // The catalogue lines, in order. Edit freely; Msg reads them as they are.
  std::vector<std::string> Lines;

  void AddLine(std::string line) { Lines.push_back(std::move(line)); }
  // The text for key (exact, case-sensitive match); "" when absent.
  std::string Msg(const std::string& key) const;
};

}  // namespace services
