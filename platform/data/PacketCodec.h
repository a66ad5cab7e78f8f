#pragma once
// JSON form of variants and packets, as the wire protocol carries them.
//
// Grammar (JSON):
//   variant  := null | true | false
//             | integer            -- a number without '.', 'e', 'E'
//             | float              -- a number with '.', 'e' or 'E' (3.0)
//             | string
//             | {"datetime": "YYYY-MM-DDTHH:MM:SS"}
//             | [variant, ...]
//             | {"packet": packet}
//   packet   := {"fields": [field, ...], "rows": [[cell, ...], ...]}
//             | {"fields": [field, ...], "delta": true, "rows": [change, ...]}
//   field    := {"name": string, "type": ftype [, "size": integer]}
//   ftype    := "string" | "integer" | "float" | "boolean" | "datetime"
//   cell     := null | string | number | true | false   -- by field type;
//               datetime cells are ISO-8601 text
//   change   := {"op":"update","old":[cell...],"new":[cell...]}
//             | {"op":"delete","old":[cell...]}
//             | {"op":"insert","new":[cell...]}
//
// Decoding checks every cell against its field: the cell count, the type
// (an integer is accepted in a float field), the size of a string (counted
// in code points). A violation raises PacketError naming what and where.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/data/Packet.h"
#include "platform/data/Variant.h"

namespace platform::data {

class PacketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

nlohmann::json variantToJson(const Variant& v);
// Throws PacketError on a JSON value that is no variant.
Variant variantFromJson(const nlohmann::json& j);

nlohmann::json packetToJson(const Packet& p);
// Throws PacketError with what and where ("row 3, field CDFILIAL: ...").
Packet packetFromJson(const nlohmann::json& j);

// Text forms, straight from and to the text (JsonText.h); packetFromText
// reports invalid JSON as PacketError (JsonSyntaxError) with its byte offset.
// The document forms above go through the same decoder.
std::string packetToText(const Packet& p);
Packet packetFromText(std::string_view text);

// Number of code points of a UTF-8 text (text::CountCodePoints).
std::size_t utf8Length(const std::string& s);

}  // namespace platform::data
