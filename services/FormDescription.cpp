/*
 * Turns the text of a form description into a tree of FormObject. Lexer cuts the text into tokens
 * and Parser reads them by recursive descent with one token of lookahead. tok_ always holds the
 * next unread token: a parse method starts on the first token of its construct and leaves tok_ on
 * the one after it. The first error throws FormLoadError with its line, so a partial tree is never
 * returned. Only the syntax is checked here; whether a class, property or name exists is decided
 * when the tree is applied.
 */
#include "services/FormDescription.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/text/Utf8.h"
#include "services/FormLoadError.h"

namespace services {

const char* FormValue::KindName() const {
  switch (kind) {
    case Kind::String: return "string";
    case Kind::Integer: return "integer";
    case Kind::Float: return "number";
    case Kind::Identifier: return "identifier";
    case Kind::Set: return "set";
    case Kind::List: return "list";
    case Kind::Collection: return "collection";
  }
  // Reached only if kind holds a number outside the enum.
  return "value";
}

namespace {

// The type, not the text, tells tokens apart: the string '=' and the symbol = have the same text.
// A token left at its defaults means the end of the text.
struct Token {
  enum class Type { Ident, String, Integer, Float, Symbol, End };
  Type type = Type::End;
  std::string text;  // identifier, decoded string, number text, symbol
  int line = 0;
};

// tolower is undefined for negative values other than EOF, hence the cast to unsigned char for
// bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Holds a view of the text, not a copy, so the text must outlive the lexer. Each call of Next
// moves pos_ forward and keeps line_ in step with the line feeds passed.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  Token Next() {
    SkipBlanks();
    Token t;
    // Taken after the blanks are skipped, so it is the line where the token itself begins.
    t.line = line_;
    // Once the text is used up, each further call gives End again, so the parser may test for it
    // repeatedly.
    if (pos_ >= text_.size()) return t;
    char c = text_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t start = pos_;
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
        ++pos_;
      t.type = Token::Type::Ident;
      t.text = std::string(text_.substr(start, pos_ - start));
      return t;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t start = pos_;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      t.type = Token::Type::Integer;
      // The dot belongs to the number only when a digit follows. 1.5 is one Float; "1." is the
      // Integer 1 and the symbol "."; ".5" is a symbol and the Integer 5.
      if (pos_ + 1 < text_.size() && text_[pos_] == '.' &&
          std::isdigit(static_cast<unsigned char>(text_[pos_ + 1]))) {
        ++pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        t.type = Token::Type::Float;
      }
      t.text = std::string(text_.substr(start, pos_ - start));
      return t;
    }
    if (c == '\'' || c == '#') {
      t.type = Token::Type::String;
      t.text = ReadString();
      return t;
    }
    // Minus and dot are symbols of their own: the parser puts together negative numbers and dotted
    // property names.
    if (std::string_view("=:[](),<>+-.").find(c) != std::string_view::npos) {
      ++pos_;
      t.type = Token::Type::Symbol;
      t.text = std::string(1, c);
      return t;
    }
    throw FormLoadError(line_, std::string("unexpected character '") + c + "'");
  }

 private:
  // Line feeds inside a brace comment must be counted too, or all later errors would show a wrong
  // line. Brace comments do not nest: the first '}' ends one.
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '{') {
        // The search for '}' may run to the end of the text, so the opening line is kept for the
        // message.
        int startLine = line_;
        ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '}') {
          if (text_[pos_] == '\n') ++line_;
          ++pos_;
        }
        if (pos_ >= text_.size()) throw FormLoadError(startLine, "comment '{' not closed");
        ++pos_;
      } else {
        break;
      }
    }
  }

  // A run of quoted pieces and #code characters written together:
  // 'It''s'#10'ok'.
  std::string ReadString() {
    // The example above gives It's, a line feed and ok, 7 characters in all. The pieces must
    // touch: a blank ends the run, and in a list the next quote then starts a new element unless a
    // + joins them.
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\'') {
        ++pos_;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n')
            throw FormLoadError(line_, "string not closed on its line");
          if (text_[pos_] == '\'') {
            // Two quotes in a row inside a piece stand for one quote, so '''' is a string of one
            // quote: opening, pair, closing. This test must come before the closing one.
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              out += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          out += text_[pos_++];
        }
      } else if (c == '#') {
        ++pos_;
        std::size_t start = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (start == pos_) throw FormLoadError(line_, "'#' must be followed by a character code");
        // The digits are copied because strtoul needs a terminated string. On overflow it returns
        // the largest unsigned long, so an overlong code also fails the range test below.
        unsigned long cp = std::strtoul(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr, 10);
        if (cp > 0x10FFFF) throw FormLoadError(line_, "character code out of range");
        platform::text::AppendUtf8(out, static_cast<char32_t>(cp));
      } else {
        break;
      }
    }
    return out;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

class Parser {
 public:
  // The first token is read here, since the parse methods expect tok_ to be filled. A bad first
  // character therefore throws from the constructor.
  explicit Parser(std::string_view text) : lexer_(text) { Advance(); }

  FormObject ParseDescription() {
    FormObject root = ParseObject();
    if (tok_.type != Token::Type::End)
      throw FormLoadError(tok_.line, "text after the end of the form: '" + tok_.text + "'");
    return root;
  }

 private:
  void Advance() { tok_ = lexer_.Next(); }
  bool IsSymbol(const char* s) const { return tok_.type == Token::Type::Symbol && tok_.text == s; }
  // The keyword passed in must be in lower case, as only the token is lowered.
  bool IsKeyword(const char* k) const { return tok_.type == Token::Type::Ident && Lower(tok_.text) == k; }
  std::string Describe() const {
    switch (tok_.type) {
      case Token::Type::End: return "the end of the text";
      case Token::Type::String: return "a string";
      default: return "'" + tok_.text + "'";
    }
  }
  void ExpectSymbol(const char* s) {
    if (!IsSymbol(s)) throw FormLoadError(tok_.line, std::string("expected '") + s + "', found " + Describe());
    Advance();
  }
  // Accepts any identifier, keywords included, so a component may be named Item. Keywords count
  // only where IsKeyword is asked.
  std::string ExpectIdent(const char* what) {
    if (tok_.type != Token::Type::Ident)
      throw FormLoadError(tok_.line, std::string("expected ") + what + ", found " + Describe());
    std::string s = tok_.text;
    Advance();
    return s;
  }

  // Properties and child objects may be mixed in the text but go to separate lists. Each list
  // keeps the order of the text; the order between the two is lost.
  FormObject ParseObject() {
    FormObject obj;
    obj.line = tok_.line;
    if (IsKeyword("object")) {
      obj.inherited = false;
    } else if (IsKeyword("inherited")) {
      obj.inherited = true;
    } else {
      throw FormLoadError(tok_.line, "expected 'object' or 'inherited', found " + Describe());
    }
    Advance();
    obj.name = ExpectIdent("a component name");
    ExpectSymbol(":");
    obj.className = ExpectIdent("a class name");
    for (;;) {
      // Keywords are tested before properties, so no property can be named end, object or
      // inherited.
      if (IsKeyword("end")) {
        Advance();
        return obj;
      }
      if (IsKeyword("object") || IsKeyword("inherited")) {
        obj.children.push_back(ParseObject());
        continue;
      }
      // Shows the line where the open object began, as the end of the text would not tell which
      // one lacks its end.
      if (tok_.type == Token::Type::End) throw FormLoadError(obj.line, "'end' missing for " + obj.name);
      obj.properties.push_back(ParseProperty());
    }
  }

  FormProperty ParseProperty() {
    FormProperty p;
    p.line = tok_.line;
    p.name = ExpectIdent("a property name");
    // Title.Caption arrives as three tokens and is joined into one name again. Blanks around the
    // dot disappear.
    while (IsSymbol(".")) {
      Advance();
      p.name += "." + ExpectIdent("a property name after '.'");
    }
    ExpectSymbol("=");
    p.value = ParseValue();
    return p;
  }

  // The first token alone decides the kind, and its line becomes the line of the whole value, even
  // for a list that spans many lines.
  FormValue ParseValue() {
    FormValue v;
    v.line = tok_.line;
    if (tok_.type == Token::Type::String) {
      v.kind = FormValue::Kind::String;
      v.text = tok_.text;
      Advance();
      while (IsSymbol("+")) {
        Advance();
        if (tok_.type != Token::Type::String)
          throw FormLoadError(tok_.line, "expected a string after '+', found " + Describe());
        v.text += tok_.text;
        Advance();
      }
      return v;
    }
    bool negative = false;
    if (IsSymbol("-")) {
      negative = true;
      Advance();
      if (tok_.type != Token::Type::Integer && tok_.type != Token::Type::Float)
        throw FormLoadError(tok_.line, "expected a number after '-', found " + Describe());
    }
    if (tok_.type == Token::Type::Integer) {
      v.kind = FormValue::Kind::Integer;
      // strtoll reports overflow through errno but never clears it, so an old ERANGE would be
      // taken for a new one. The digits are read without the sign, so n is never negative and -n
      // cannot overflow.
      errno = 0;
      long long n = std::strtoll(tok_.text.c_str(), nullptr, 10);
      if (errno == ERANGE) throw FormLoadError(tok_.line, "integer out of range: " + tok_.text);
      v.integer = negative ? -n : n;
      // Filled for integers too, so a reader that wants a number can use this field for both 5 and
      // 5.5.
      v.number = static_cast<double>(v.integer);
      Advance();
      return v;
    }
    if (tok_.type == Token::Type::Float) {
      v.kind = FormValue::Kind::Float;
      v.number = std::strtod(tok_.text.c_str(), nullptr);
      if (negative) v.number = -v.number;
      Advance();
      return v;
    }
    if (tok_.type == Token::Type::Ident) {
      v.kind = FormValue::Kind::Identifier;
      v.text = tok_.text;
      Advance();
      return v;
    }
    if (IsSymbol("[")) {
      v.kind = FormValue::Kind::Set;
      Advance();
      // [] is an empty set. After a comma an identifier must follow, so [a,] is an error.
      if (!IsSymbol("]")) {
        for (;;) {
          v.set.push_back(ExpectIdent("a set element"));
          if (IsSymbol("]")) break;
          ExpectSymbol(",");
        }
      }
      Advance();
      return v;
    }
    if (IsSymbol("(")) {
      v.kind = FormValue::Kind::List;
      Advance();
      // Elements have no separator: ( 'a' 'b' + 'c' ) has two, a and bc. ParseValue either
      // consumes a token or throws, so the loop always moves on.
      while (!IsSymbol(")")) {
        if (tok_.type == Token::Type::End) throw FormLoadError(v.line, "list '(' not closed");
        v.list.push_back(ParseValue());
      }
      Advance();
      return v;
    }
    if (IsSymbol("<")) {
      v.kind = FormValue::Kind::Collection;
      Advance();
      while (!IsSymbol(">")) {
        if (!IsKeyword("item")) throw FormLoadError(tok_.line, "expected 'item' or '>', found " + Describe());
        int itemLine = tok_.line;
        Advance();
        std::vector<FormProperty> item;
        // Each item has its own end, which closes the item and not the object around it.
        while (!IsKeyword("end")) {
          if (tok_.type == Token::Type::End) throw FormLoadError(itemLine, "'end' missing for the item");
          item.push_back(ParseProperty());
        }
        Advance();
        v.items.push_back(std::move(item));
      }
      Advance();
      return v;
    }
    throw FormLoadError(tok_.line, "expected a value, found " + Describe());
  }

  Lexer lexer_;
  Token tok_;
};

}  // namespace

// The tree holds its own copies of all strings, so the text is needed only during this call.
FormDescription FormDescription::Parse(std::string_view text) {
  FormDescription d;
  d.root = Parser(text).ParseDescription();
  return d;
}

}  // namespace services
