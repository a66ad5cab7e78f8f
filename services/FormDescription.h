#pragma once
// FormDescription: the parsed text of a form description. The text format:
//
//   description := object
//   object      := ("object" | "inherited") NAME ":" CLASS
//                  { property | object } "end"
//   property    := PNAME "=" value          PNAME: Ident { "." Ident }
//   value       := string { "+" string }     'text', '' is a quote, UTF-8;
//                                            #233 is a character by code
//                | ["-"] INTEGER | ["-"] FLOAT   (digits "." digits)
//                | IDENT                     True, False, clInfoBk, cdsX
//                | "[" [ IDENT { "," IDENT } ] "]"        a set
//                | "(" { value } ")"                       a list
//                | "<" { "item" { property } "end" } ">"   a collection
//
// Keywords (object, inherited, end, item) and identifiers are compared
// without regard to case, as names are kept as written. "//" starts a
// comment to the end of the line; "{ ... }" is a comment too. Every part
// remembers its line, for error messages.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace services {

struct FormProperty;

struct FormValue {
  enum class Kind { String, Integer, Float, Identifier, Set, List, Collection };
  Kind kind = Kind::Identifier;
  std::string text;                              // String, Identifier
  std::int64_t integer = 0;                      // Integer
  double number = 0;                             // Float (and Integer, converted)
  std::vector<std::string> set;                  // Set: identifiers
  std::vector<FormValue> list;                   // List
  std::vector<std::vector<FormProperty>> items;  // Collection
  int line = 0;

  // "string", "integer", ... for error messages.
  const char* KindName() const;
};

struct FormProperty {
  std::string name;  // "Caption", "Title.Caption", "Lines.Strings"
  FormValue value;
  int line = 0;
};

struct FormObject {
  bool inherited = false;
  std::string name;
  std::string className;
  std::vector<FormProperty> properties;
  std::vector<FormObject> children;
  int line = 0;
};

class FormDescription {
 public:
  // Throws FormLoadError (with the line) on a syntax error.
  static FormDescription Parse(std::string_view text);

  FormObject root;
};

}  // namespace services
