#include "platform/data/PacketCodec.h"

namespace platform::data {

using nlohmann::json;

std::size_t utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

json variantToJson(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Null: return nullptr;
    case Variant::Type::Boolean: return v.toBool();
    case Variant::Type::Integer: return v.toInt();
    case Variant::Type::Float: return v.toFloat();
    case Variant::Type::String: return v.toString();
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

Variant variantFromJson(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return Variant();
    case json::value_t::boolean: return Variant(j.get<bool>());
    case json::value_t::number_integer: return Variant(j.get<std::int64_t>());
    case json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX))
        throw PacketError("inteiro fora do intervalo de 64 bits");
      return Variant(static_cast<std::int64_t>(u));
    }
    case json::value_t::number_float: return Variant(j.get<double>());
    case json::value_t::string: return Variant(j.get<std::string>());
    case json::value_t::array: {
      Variant::ArrayType a;
      a.reserve(j.size());
      for (const auto& e : j) a.push_back(variantFromJson(e));
      return Variant(std::move(a));
    }
    case json::value_t::object: {
      if (j.size() == 1 && j.contains("datetime") && j["datetime"].is_string()) {
        try {
          return Variant(DateTime::fromIso(j["datetime"].get<std::string>()));
        } catch (const VariantError& e) {
          throw PacketError(e.what());
        }
      }
      if (j.size() == 1 && j.contains("packet")) return Variant(packetFromJson(j["packet"]));
      throw PacketError("objeto JSON não é uma variante (esperado datetime ou packet)");
    }
    default: throw PacketError("valor JSON não é uma variante");
  }
}

namespace {

json cellToJson(const Variant& v, FieldType t) {
  if (v.isNull()) return nullptr;
  switch (t) {
    case FieldType::String: return v.toString();
    case FieldType::Integer: return v.toInt();
    case FieldType::Float: return v.toFloat();
    case FieldType::Boolean: return v.toBool();
    case FieldType::DateTime: return v.toDateTime().toIso();
  }
  return nullptr;
}

json rowToJson(const Row& r, const std::vector<FieldDef>& f) {
  json a = json::array();
  for (std::size_t i = 0; i < r.size(); ++i)
    a.push_back(cellToJson(r[i], i < f.size() ? f[i].type : FieldType::String));
  return a;
}

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw PacketError("pacote inválido: " + where + ": " + what);
}

Variant cellFromJson(const json& c, const FieldDef& f, const std::string& where) {
  const std::string at = where + ", campo " + f.name;
  if (c.is_null()) return Variant();
  switch (f.type) {
    case FieldType::String: {
      if (!c.is_string()) fail(at, "esperado texto");
      const auto& s = c.get_ref<const std::string&>();
      if (f.size > 0 && utf8Length(s) > static_cast<std::size_t>(f.size))
        fail(at, "texto com mais de " + std::to_string(f.size) + " caracteres");
      return Variant(s);
    }
    case FieldType::Integer:
      if (c.is_number_integer()) return Variant(c.get<std::int64_t>());
      fail(at, "esperado número inteiro");
    case FieldType::Float:
      if (c.is_number()) return Variant(c.get<double>());
      fail(at, "esperado número");
    case FieldType::Boolean:
      if (c.is_boolean()) return Variant(c.get<bool>());
      fail(at, "esperado booleano");
    case FieldType::DateTime:
      if (!c.is_string()) fail(at, "esperada data e hora ISO-8601");
      try {
        return Variant(DateTime::fromIso(c.get<std::string>()));
      } catch (const VariantError& e) {
        fail(at, e.what());
      }
  }
  fail(at, "tipo desconhecido");
}

Row rowFromJson(const json& r, const std::vector<FieldDef>& f, const std::string& where) {
  if (!r.is_array()) fail(where, "esperado array de células");
  if (r.size() != f.size())
    fail(where, std::to_string(r.size()) + " células para " + std::to_string(f.size()) +
                    " campos");
  Row row;
  row.reserve(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) row.push_back(cellFromJson(r[i], f[i], where));
  return row;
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
          jd = {{"op", "update"}, {"old", rowToJson(d.oldValues, p.fields)},
                {"new", rowToJson(d.newValues, p.fields)}};
          break;
        case DeltaRow::Op::Delete:
          jd = {{"op", "delete"}, {"old", rowToJson(d.oldValues, p.fields)}};
          break;
        case DeltaRow::Op::Insert:
          jd = {{"op", "insert"}, {"new", rowToJson(d.newValues, p.fields)}};
          break;
      }
      rows.push_back(std::move(jd));
    }
    return json{{"fields", std::move(fields)}, {"delta", true}, {"rows", std::move(rows)}};
  }
  for (const auto& r : p.rows) rows.push_back(rowToJson(r, p.fields));
  return json{{"fields", std::move(fields)}, {"rows", std::move(rows)}};
}

Packet packetFromJson(const json& j) {
  if (!j.is_object()) fail("pacote", "esperado objeto JSON");
  if (!j.contains("fields") || !j["fields"].is_array()) fail("pacote", "falta a lista fields");
  if (!j.contains("rows") || !j["rows"].is_array()) fail("pacote", "falta a lista rows");
  Packet p;
  const auto& jf = j["fields"];
  for (std::size_t i = 0; i < jf.size(); ++i) {
    const std::string where = "campo " + std::to_string(i);
    const auto& f = jf[i];
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string())
      fail(where, "definição de campo sem nome");
    FieldDef fd;
    fd.name = f["name"].get<std::string>();
    if (!f.contains("type") || !f["type"].is_string()) fail(where + " " + fd.name, "sem tipo");
    auto t = fieldTypeFromName(f["type"].get<std::string>());
    if (!t) fail(where + " " + fd.name, "tipo desconhecido \"" + f["type"].get<std::string>() + "\"");
    fd.type = *t;
    if (f.contains("size")) {
      if (!f["size"].is_number_integer() || f["size"].get<std::int64_t>() < 0)
        fail(where + " " + fd.name, "tamanho inválido");
      fd.size = static_cast<int>(f["size"].get<std::int64_t>());
    }
    if (p.fieldIndex(fd.name) >= 0) fail(where, "campo repetido " + fd.name);
    p.fields.push_back(std::move(fd));
  }
  if (j.contains("delta")) {
    if (!j["delta"].is_boolean()) fail("pacote", "delta deve ser booleano");
    p.isDelta = j["delta"].get<bool>();
  }
  const auto& jr = j["rows"];
  if (p.isDelta) {
    p.delta.reserve(jr.size());
    for (std::size_t i = 0; i < jr.size(); ++i) {
      const std::string where = "linha " + std::to_string(i);
      const auto& d = jr[i];
      if (!d.is_object() || !d.contains("op") || !d["op"].is_string())
        fail(where, "alteração sem op");
      DeltaRow dr;
      const auto op = d["op"].get<std::string>();
      if (op == "update") {
        dr.op = DeltaRow::Op::Update;
      } else if (op == "delete") {
        dr.op = DeltaRow::Op::Delete;
      } else if (op == "insert") {
        dr.op = DeltaRow::Op::Insert;
      } else {
        fail(where, "op desconhecida \"" + op + "\"");
      }
      if (dr.op != DeltaRow::Op::Insert) {
        if (!d.contains("old")) fail(where, "falta old");
        dr.oldValues = rowFromJson(d["old"], p.fields, where + " (old)");
      }
      if (dr.op != DeltaRow::Op::Delete) {
        if (!d.contains("new")) fail(where, "falta new");
        dr.newValues = rowFromJson(d["new"], p.fields, where + " (new)");
      }
      p.delta.push_back(std::move(dr));
    }
  } else {
    p.rows.reserve(jr.size());
    for (std::size_t i = 0; i < jr.size(); ++i)
      p.rows.push_back(rowFromJson(jr[i], p.fields, "linha " + std::to_string(i)));
  }
  return p;
}

std::string packetToText(const Packet& p) { return packetToJson(p).dump(); }

namespace {

// Fast path of packetFromText: decodes a plain packet straight from the text,
// without building a JSON document first. It takes the common shape only —
// {"fields":[...],"rows":[[...],...]} with "fields" first and no other key —
// and gives up (returns false from a callback) on anything else, including
// every error; the caller then decodes through the document, which accepts
// every form of the grammar and words the errors.
class PacketSax {
 public:
  explicit PacketSax(Packet& p) : p_(p) {}
  bool done() const { return state_ == State::End; }

  bool null() { return cell(Variant()); }
  bool boolean(bool b) {
    if (state_ == State::Cell) return cellTyped(FieldType::Boolean, Variant(b));
    return false;
  }
  bool number_integer(json::number_integer_t i) {
    if (state_ == State::FieldSize && i >= 0 && i <= INT32_MAX) {
      field_.size = static_cast<int>(i);
      state_ = State::FieldObject;
      return true;
    }
    if (state_ != State::Cell || col_ >= p_.fields.size()) return false;
    FieldType t = p_.fields[col_].type;
    if (t == FieldType::Integer) return push(Variant(static_cast<std::int64_t>(i)));
    if (t == FieldType::Float) return push(Variant(static_cast<double>(i)));
    return false;
  }
  bool number_unsigned(json::number_unsigned_t u) {
    if (u > static_cast<json::number_unsigned_t>(INT64_MAX)) return false;
    return number_integer(static_cast<json::number_integer_t>(u));
  }
  bool number_float(json::number_float_t d, const json::string_t&) {
    if (state_ != State::Cell || col_ >= p_.fields.size()) return false;
    if (p_.fields[col_].type != FieldType::Float) return false;
    return push(Variant(d));
  }
  bool string(json::string_t& s) {
    switch (state_) {
      case State::FieldName:
        field_.name = s;
        hasName_ = true;
        state_ = State::FieldObject;
        return true;
      case State::FieldType: {
        auto t = fieldTypeFromName(s);
        if (!t) return false;
        field_.type = *t;
        hasType_ = true;
        state_ = State::FieldObject;
        return true;
      }
      case State::Cell: {
        if (col_ >= p_.fields.size()) return false;
        const FieldDef& f = p_.fields[col_];
        if (f.type == FieldType::String) {
          if (f.size > 0 && s.size() > static_cast<std::size_t>(f.size) &&
              utf8Length(s) > static_cast<std::size_t>(f.size))
            return false;
          return push(Variant(std::move(s)));
        }
        if (f.type == FieldType::DateTime) {
          try {
            return push(Variant(DateTime::fromIso(s)));
          } catch (const VariantError&) {
            return false;
          }
        }
        return false;
      }
      default: return false;
    }
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (state_ == State::Start) {
      state_ = State::TopKey;
      return true;
    }
    if (state_ == State::FieldList) {
      field_ = FieldDef();
      hasName_ = hasType_ = false;
      state_ = State::FieldObject;
      return true;
    }
    return false;
  }
  bool key(json::string_t& k) {
    if (state_ == State::TopKey) {
      if (k == "fields" && !seenFields_) {
        state_ = State::FieldsValue;
        return true;
      }
      if (k == "rows" && seenFields_) {
        state_ = State::RowsValue;
        return true;
      }
      return false;
    }
    if (state_ == State::FieldObject) {
      if (k == "name") state_ = State::FieldName;
      else if (k == "type") state_ = State::FieldType;
      else if (k == "size") state_ = State::FieldSize;
      else return false;
      return true;
    }
    return false;
  }
  bool end_object() {
    if (state_ == State::FieldObject) {
      if (!hasName_ || !hasType_ || p_.fieldIndex(field_.name) >= 0) return false;
      p_.fields.push_back(std::move(field_));
      state_ = State::FieldList;
      return true;
    }
    if (state_ == State::TopKey && seenFields_ && seenRows_) {
      state_ = State::End;
      return true;
    }
    return false;
  }
  bool start_array(std::size_t) {
    switch (state_) {
      case State::FieldsValue: state_ = State::FieldList; return true;
      case State::RowsValue: state_ = State::RowList; return true;
      case State::RowList:
        p_.rows.emplace_back();
        p_.rows.back().reserve(p_.fields.size());
        col_ = 0;
        state_ = State::Cell;
        return true;
      default: return false;
    }
  }
  bool end_array() {
    switch (state_) {
      case State::FieldList:
        seenFields_ = true;
        state_ = State::TopKey;
        return true;
      case State::Cell:
        if (col_ != p_.fields.size()) return false;
        state_ = State::RowList;
        return true;
      case State::RowList:
        seenRows_ = true;
        state_ = State::TopKey;
        return true;
      default: return false;
    }
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class State {
    Start, TopKey, FieldsValue, FieldList, FieldObject, FieldName, FieldType, FieldSize,
    RowsValue, RowList, Cell, End
  };
  bool cell(Variant v) {
    if (state_ != State::Cell || col_ >= p_.fields.size()) return false;
    return push(std::move(v));
  }
  bool cellTyped(FieldType t, Variant v) {
    if (col_ >= p_.fields.size() || p_.fields[col_].type != t) return false;
    return push(std::move(v));
  }
  bool push(Variant v) {
    p_.rows.back().push_back(std::move(v));
    ++col_;
    return true;
  }

  Packet& p_;
  State state_ = State::Start;
  FieldDef field_;
  bool hasName_ = false, hasType_ = false;
  bool seenFields_ = false, seenRows_ = false;
  std::size_t col_ = 0;
};

}  // namespace

Packet packetFromText(const std::string& text) {
  {
    Packet p;
    PacketSax sax(p);
    if (json::sax_parse(text, &sax, json::input_format_t::json, true) && sax.done()) return p;
  }
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) throw PacketError("pacote inválido: JSON malformado");
  return packetFromJson(j);
}

}  // namespace platform::data
