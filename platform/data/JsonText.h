#pragma once
// JSON text straight to and from variants and packets, without a JSON
// document in between: JsonReader decodes (the wire replies, packetFromText,
// variantFromJson all go through it), JsonWriter encodes (the server's
// replies, packetToText). The grammar is the one in PacketCodec.h.
//
// The reader keeps only numbers while it works (its offset, the row and the
// field it is in); the text of an error is made when decoding fails, and
// names what was wrong and where.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Packet.h"
#include "platform/data/PacketCodec.h"
#include "platform/data/Variant.h"

namespace platform::data {

// The text is no JSON, is cut, or is nested deeper than the reader allows.
class JsonSyntaxError : public PacketError {
 public:
  using PacketError::PacketError;
};

// The deepest nesting of arrays and objects a reader takes by default; real
// replies are a few levels deep.
inline constexpr int kMaxJsonDepth = 64;

// Where a reader's text comes from when it is not held whole (a reply read
// from the connection as it arrives, into a reused buffer).
class JsonInput {
 public:
  virtual ~JsonInput() = default;
  // The reader is done with the bytes of `view` before `keep` and still
  // needs those from `keep` on (a token it could not finish): sets `view` to
  // them followed by at least one byte more and returns true, or, when the
  // text has ended, to them alone and returns false. The view it was given
  // before is invalid from then on. The first call gets an empty view.
  virtual bool more(std::string_view& view, std::size_t keep) = 0;
};

class JsonReader {
 public:
  // REQUIRES: `text` outlives the reader.
  explicit JsonReader(std::string_view text, int maxDepth = kMaxJsonDepth)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth) {}
  // Reads from `input`, asking it for more whenever the bytes it has run
  // out; decodes exactly as from the whole text (the same values, the same
  // errors at the same offsets). REQUIRES: `input` outlives the reader.
  explicit JsonReader(JsonInput& input, int maxDepth = kMaxJsonDepth) : maxDepth_(maxDepth), input_(&input) {}

  // The next byte after blanks; a text that ends first is cut (JsonSyntaxError).
  char peek();

  // Arrays: if (arrayOpen()) do { element } while (arrayNext());
  // arrayOpen consumes '[' and says whether an element follows; arrayNext
  // consumes ',' (true) or ']' (false).
  bool arrayOpen();
  bool arrayNext();
  // Objects: if (objectOpen()) do { key = readKey(scratch); value } while (objectNext());
  bool objectOpen();
  bool objectNext();
  // A member's name and its ':'. The view lives until the next read
  // (peek() is none).
  std::string_view readKey(std::string& scratch);

  // A string value; the view lives until the next read (into `scratch` when
  // the text holds escapes, else into the text itself).
  std::string_view readString(std::string& scratch);
  // An integer value (no fraction, no exponent) within 64 bits.
  std::int64_t readInteger();
  void skipValue();

  Variant readVariant();
  Packet readPacket();

  // Plain packets read from then on hold their rows by column (a
  // ColumnTable, see PacketRows): the compact form for large replies, loaded
  // by a dataset without a copy. Off by default.
  void setRowsByColumn(bool on) { rowsByColumn_ = on; }

  // Only blanks may follow.
  void finish();

  std::size_t offset() const { return dropped_ + static_cast<std::size_t>(p_ - begin_); }

  // Throws JsonSyntaxError naming `what` and the byte offset.
  [[noreturn]] void syntaxError(const char* what) const;

 private:
  struct Number {
    bool isInteger;
    std::int64_t integer;
    double real;
  };
  void skipBlanks() {
    for (;;) {
      while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
      if (p_ < end_ || !more(p_)) return;
    }
  }
  // More bytes after end_, keeping those from `keep` on (and from the pin
  // on); p_ and the returned `keep` point into the new bytes. nullptr when
  // there is no input or it has ended.
  const char* more(const char* keep) {
    if (!input_ || ended_) return nullptr;
    return moreSlow(keep);
  }
  const char* moreSlow(const char* keep);
  bool scanNumber(Number& n);
  bool rowsAreChanges();
  void expect(char c, const char* what);
  void enter();
  std::string_view readStringSlow(const char* start, std::string& scratch);
  Number readNumber();
  void readLiteral(const char* word, std::size_t len);
  void readFields(Packet& p);
  void readRows(Packet& p);
  void readChanges(Packet& p);
  void readColumnRows(Packet& p);
  // A cell the fast path read (its text in the reader's bytes).
  struct FastCell {
    // Whole: a float cell of a whole number of 32 bits (not -0), in `integer`.
    enum Kind : std::uint8_t { Null, Text, Integer, Real, Whole } kind = Null;
    std::int64_t integer = 0;
    double real = 0;
    const char* text = nullptr;
    std::size_t length = 0;
  };
  // Reads the row at p_ into `cells` (one per field) when it lies whole in
  // the bytes at hand in the writer's plain form; false, p_ unmoved, when
  // the general reader must read it (JsonFastRow.cpp).
  bool readRowFast(const std::vector<FieldDef>& fields, std::vector<FastCell>& cells);
  void readRow(const Packet& p, Row& row, std::size_t rowIndex, const char* side);
  Variant readCell(const FieldDef& f, std::size_t rowIndex, const char* side);
  template <class Sink>
  void readCellTo(const FieldDef& f, std::size_t rowIndex, const char* side, Sink&& sink);
  Variant readObjectVariant();

  const char* begin_ = nullptr;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  std::size_t dropped_ = 0;  // bytes of the text before begin_, handed back to the input
  int depth_ = 0;
  int maxDepth_;
  JsonInput* input_ = nullptr;
  bool ended_ = false;
  // The offset in the text from which the input must keep its bytes (rows
  // read again once the fields are known); SIZE_MAX: none.
  std::size_t pin_ = SIZE_MAX;
  bool rowsByColumn_ = false;
  std::string scratch_;
};

// Decodes one whole text. Throws JsonSyntaxError, PacketError.
Variant variantFromText(std::string_view text);

// Appends JSON text. Strings that are not UTF-8 have each bad byte replaced
// by U+FFFD; a float always shows a point or an exponent (3.0), NaN and the
// infinities are written null.
namespace json_text {
void appendString(std::string& out, std::string_view s);
void appendInteger(std::string& out, std::int64_t i);
void appendFloat(std::string& out, double d);
void appendVariant(std::string& out, const Variant& v);
void appendPacket(std::string& out, const Packet& p);
// True when every text that appendVariant writes of `v` is well-formed
// UTF-8 (strings, field names, string cells), so none is replaced.
bool isUtf8(const Variant& v);
// The start of a packet, up to the opening of its rows ('{"fields":[...],
// "rows":['), for a writer that appends the rows itself and then "]}".
void appendPacketHead(std::string& out, const std::vector<FieldDef>& fields, bool delta = false);
}  // namespace json_text

}  // namespace platform::data
