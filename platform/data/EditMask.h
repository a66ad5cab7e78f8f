#pragma once
// Edit mask of a string field or a masked edit box: "mask;saveLiterals;blank".
//
//   mask characters
//     0  digit, required          9  digit, optional
//     L  letter, required         l  letter, optional
//     A  letter or digit, req.    a  letter or digit, optional
//     C  any character, req.      c  any character, optional
//     >  upper case from here     <  lower case from here    <>  case as typed
//     \  the next character is a literal
//     any other character is a literal, shown and skipped in the edit text
//   saveLiterals  "1" (default): the stored value contains the literals
//                 ("9.99.999;1;_" stores "1.01.001"); "0": only the typed
//                 characters (">aaaa;0; " stores "AB12")
//   blank         the character shown in an empty position (default '_')
//
// The edit text is the mask's full width (MaxChars) with literals in place.

#include <optional>
#include <string>
#include <vector>

namespace platform::data {

class EditMask {
 public:
  enum class Slot { Literal, Digit, Letter, AlphaNumeric, AnyChar };

  EditMask() = default;  // no mask: everything passes unchanged
  explicit EditMask(const std::string& spec);

  bool Empty() const { return items_.empty(); }
  const std::string& Spec() const { return spec_; }
  bool SaveLiterals() const { return saveLiterals_; }
  char BlankChar() const { return blank_; }

  // Width of the edit text: every slot and literal of the mask.
  int MaxChars() const { return static_cast<int>(items_.size()); }
  bool IsLiteral(int position) const;
  // The first input position at or after position, or -1.
  int NextInputPosition(int position) const;

  // What a masked edit box does with ch typed at position of currentText:
  // the character to store (case applied), or nullopt when the mask refuses
  // it there (wrong kind, literal position, past MaxChars).
  std::optional<char> AcceptChar(const std::string& currentText, int position, char ch) const;

  // Edit text for a stored value: literals in place, missing input
  // positions blank. With saveLiterals the value's literals are matched.
  std::string FormatForDisplay(const std::string& rawValue) const;
  // The value to store for an edit text: blanks dropped (trailing blanks
  // removed), literals kept or removed by saveLiterals.
  std::string ValueFromEditText(const std::string& editText) const;
  // Every required position of editText holds an accepted character.
  bool IsComplete(const std::string& editText) const;

 private:
  struct Item {
    Slot slot = Slot::Literal;
    bool required = false;
    char literal = 0;
    int caseMode = 0;  // 0 as typed, 1 upper, -1 lower
  };
  bool Fits(const Item& it, char ch) const;

  std::string spec_;
  std::vector<Item> items_;
  bool saveLiterals_ = true;
  char blank_ = '_';
};

}  // namespace platform::data
