/*
 * Turns variants and packets into JSON documents or text and back. Encoding has two routes: the
 * document functions build a tree value by value and call each other for arrays and nested
 * packets, while packetToText appends straight to a string. Decoding has one: a document is dumped
 * to text and read by the text decoder, so both forms meet the same checks. No state is kept
 * between calls.
 */
#include "platform/data/PacketCodec.h"

#include "platform/data/JsonText.h"
#include "platform/text/Utf8.h"

namespace platform::data {

using nlohmann::json;

std::size_t utf8Length(const std::string& s) { return text::CountCodePoints(s); }

json variantToJson(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Null: return nullptr;
    case Variant::Type::Boolean: return v.toBool();
    case Variant::Type::Integer: return v.toInt();
    case Variant::Type::Float: return v.toFloat();
    case Variant::Type::String: return v.toString();
    // The one-key object keeps a date apart from plain text, which would come back as a String.
    case Variant::Type::DateTime: return json{{"datetime", v.toDateTime().toIso()}};
    case Variant::Type::Array: {
      json a = json::array();
      for (const auto& e : v.asArray()) a.push_back(variantToJson(e));
      return a;
    }
    case Variant::Type::Packet: return json{{"packet", packetToJson(v.asPacket())}};
  }
  return nullptr;
}

// One decoder for every path: the document goes through its text.
Variant variantFromJson(const json& j) {
  // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw the
  // JSON library's own exception.
  return variantFromText(j.dump(-1, ' ', false, json::error_handler_t::replace));
}

namespace {

json cellToJson(const Variant& v, FieldType t) {
  // Tested first, since the conversions below would turn null into "", 0, false or 1899-12-30 and
  // lose the difference.
  if (v.isNull()) return nullptr;
  switch (t) {
    // The field's type picks the conversion, not the variant's: an Integer 5 in a String field
    // goes out as "5".
    case FieldType::String: return v.toString();
    case FieldType::Integer: return v.toInt();
    case FieldType::Float: return v.toFloat();
    case FieldType::Boolean: return v.toBool();
    case FieldType::DateTime: return v.toDateTime().toIso();
  }
  return nullptr;
}

// Cells beyond the field list are written as strings; a row shorter than the list is not padded.
json rowToJson(const Row& r, const std::vector<FieldDef>& f) {
  json a = json::array();
  for (std::size_t i = 0; i < r.size(); ++i)
    a.push_back(cellToJson(r[i], i < f.size() ? f[i].type : FieldType::String));
  return a;
}

}  // namespace

json packetToJson(const Packet& p) {
  json fields = json::array();
  for (const auto& f : p.fields) {
    json jf = {{"name", f.name}, {"type", fieldTypeName(f.type)}};
    if (f.type == FieldType::String) jf["size"] = f.size;
    fields.push_back(std::move(jf));
  }
  json rows = json::array();
  if (p.isDelta) {
    for (const auto& d : p.delta) {
      json jd;
      switch (d.op) {
        case DeltaRow::Op::Update:
          jd = {{"op", "update"},
                {"old", rowToJson(d.oldValues, p.fields)},
                {"new", rowToJson(d.newValues, p.fields)}};
          break;
        case DeltaRow::Op::Delete: jd = {{"op", "delete"}, {"old", rowToJson(d.oldValues, p.fields)}}; break;
        case DeltaRow::Op::Insert: jd = {{"op", "insert"}, {"new", rowToJson(d.newValues, p.fields)}}; break;
      }
      rows.push_back(std::move(jd));
    }
    return json{{"fields", std::move(fields)}, {"delta", true}, {"rows", std::move(rows)}};
  }
  for (const auto& r : p.rows) rows.push_back(rowToJson(r, p.fields));
  return json{{"fields", std::move(fields)}, {"rows", std::move(rows)}};
}

Packet packetFromJson(const json& j) {
  return packetFromText(j.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string packetToText(const Packet& p) {
  std::string out;
  json_text::appendPacket(out, p);
  return out;
}

Packet packetFromText(std::string_view text) {
  JsonReader r(text);
  Packet p = r.readPacket();
  r.finish();
  return p;
}

}  // namespace platform::data
