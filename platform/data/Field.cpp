/*
 * Converts assigned values and user text to the type of a field, checks them, and formats cells
 * for display. Fields hold no value themselves: reads and writes go to the dataset by cell index.
 * The base class fixes the sequence of an assignment, and the subclasses supply its steps by
 * overriding Convert, Check, ParseText and FormatValue. User text passes through ParseText first
 * and then through the same Convert and Check as any other value, so both must accept what
 * ParseText returns.
 */
#include "platform/data/Field.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataError.h"
#include "platform/data/NumberFormat.h"
#include "platform/data/PacketCodec.h"

namespace platform::data {

namespace {

// Returns the error instead of throwing it, so the throw stays visible in the default branch of
// each Convert.
DataError notAssignable(const Field& f, const Variant& v) {
  return DataError("Valor " + v.debugString() + " não pode ser atribuído ao campo '" + f.FieldName() + "' (" +
                   fieldTypeName(f.DataType()) + ")");
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// --- Field -----------------------------------------------------------------

Field::Field(ClientDataSet& dataSet, std::string name, FieldType type, int index)
    : dataSet_(&dataSet), name_(std::move(name)), type_(type), index_(index), label_(name_) {}

// Setters call this after storing the new property, so whatever the dataset does in response sees
// the new state.
void Field::NotifyLayout() { dataSet_->NotifyLayout(); }

void Field::SetDisplayLabel(std::string label) {
  label_ = std::move(label);
  NotifyLayout();
}

void Field::SetVisible(bool visible) {
  visible_ = visible;
  NotifyLayout();
}

// A width of zero or less selects the default: a string field of size 40 gives 40, one of
// unlimited size (0) gives 10.
int Field::DisplayWidth() const {
  if (displayWidth_ > 0) return displayWidth_;
  return Size() > 0 ? Size() : 10;
}

void Field::SetDisplayWidth(int width) {
  displayWidth_ = width;
  NotifyLayout();
}

void Field::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  NotifyLayout();
}

Variant Field::Value() const { return dataSet_->CurrentCell(index_); }

Variant Field::ValueAt(int rowIndex) const { return dataSet_->ValueAt(rowIndex, index_); }

// The cell is assigned last, after the edit state, the read-only flag, the conversion and the
// check have all passed; a throw from any of them leaves the cell as it was.
void Field::SetValue(const Variant& value) {
  dataSet_->RequireEditing();
  if (readOnly_) throw DataError("Campo '" + name_ + "' não pode ser modificado.");
  // Null skips both Convert and Check, so a field with a range of 1 to 10 can still be cleared.
  Variant v = value.isNull() ? Variant() : Convert(value);
  if (!v.isNull()) Check(v);
  dataSet_->AssignCell(*this, std::move(v));
}

std::string Field::AsString() const { return Value().toString(); }

void Field::SetAsString(const std::string& text) {
  // Text set on a string field by the program bypasses ParseText: the edit mask is not applied,
  // and an empty text is stored as an empty string, not as Null. Other types parse it as user
  // text, with empty meaning Null.
  if (type_ == FieldType::String) {
    SetValue(Variant(text));
    return;
  }
  SetValue(text.empty() ? Variant() : ParseText(text));
}

// The typed readers turn a VariantError into a DataError that names the field, so callers have one
// error type to handle and can tell which field failed.
double Field::AsFloat() const {
  try {
    return Value().toFloat();
  } catch (const VariantError& e) {
    throw DataError("Campo '" + name_ + "': " + e.what());
  }
}

std::int64_t Field::AsInteger() const {
  try {
    return Value().toInt();
  } catch (const VariantError& e) {
    throw DataError("Campo '" + name_ + "': " + e.what());
  }
}

bool Field::AsBoolean() const {
  try {
    return Value().toBool();
  } catch (const VariantError& e) {
    throw DataError("Campo '" + name_ + "': " + e.what());
  }
}

DateTime Field::AsDateTime() const {
  try {
    return Value().toDateTime();
  } catch (const VariantError& e) {
    throw DataError("Campo '" + name_ + "': " + e.what());
  }
}

std::string Field::FormatValue(const Variant& value) const {
  return value.isNull() ? std::string() : value.toString();
}

// Unlike SetAsString, this sends string fields through ParseText too, so a mask applies and an
// empty text becomes Null.
void Field::SetTextFromUser(const std::string& text) { SetValue(text.empty() ? Variant() : ParseText(text)); }

Variant Field::ValueFromUserText(const std::string& text) const {
  // The read-only test is made here because CheckedValue does not make it.
  if (readOnly_) throw DataError("Campo '" + name_ + "' não pode ser modificado.");
  return CheckedValue(text.empty() ? Variant() : ParseText(text));
}

// Repeats the conversion and check of SetValue without the edit state or the read-only test. Keep
// the two in step, or a value accepted here could be refused or stored differently on assignment.
Variant Field::CheckedValue(const Variant& value) const {
  Variant v = value.isNull() ? Variant() : Convert(value);
  if (!v.isNull()) Check(v);
  return v;
}

Variant Field::Convert(const Variant& value) const { return value; }

// By default user text is handled as a string value, leaving its meaning to the Convert of the
// subclass.
Variant Field::ParseText(const std::string& text) const { return Convert(Variant(text)); }

// --- StringField -----------------------------------------------------------

StringField::StringField(ClientDataSet& ds, std::string name, int size, int index)
    : Field(ds, std::move(name), FieldType::String, index), size_(size) {}

void StringField::SetSize(int size) {
  DataSet().RequireInactiveForDefinition();
  // A negative size becomes 0, which Check takes as no limit.
  size_ = size < 0 ? 0 : size;
  NotifyLayout();
}

void StringField::SetEditMask(const std::string& spec) {
  mask_ = platform::data::EditMask(spec);
  NotifyLayout();
}

std::string StringField::FormatValue(const Variant& value) const {
  if (value.isNull()) return "";
  return mask_.FormatForDisplay(value.toString());
}

Variant StringField::Convert(const Variant& value) const {
  switch (value.type()) {
    case Variant::Type::String: return value;
    case Variant::Type::Boolean:
    case Variant::Type::Integer:
    case Variant::Type::Float:
    case Variant::Type::DateTime: return Variant(value.toString());
    default: throw notAssignable(*this, value);
  }
}

void StringField::Check(const Variant& value) const {
  if (size_ <= 0) return;
  // Length is counted in characters, not bytes: "ação" takes six bytes in UTF-8 but fits a size of
  // 4.
  std::size_t n = utf8Length(value.toString());
  if (n > static_cast<std::size_t>(size_))
    throw DataError("O texto '" + value.toString() + "' tem " + std::to_string(n) + " caracteres; o campo '" +
                    FieldName() + "' aceita no máximo " + std::to_string(size_) + ".");
}

// A masked field takes the edit text as the box shows it (literals and
// blanks in place) and stores the value the mask defines.
Variant StringField::ParseText(const std::string& text) const { return Variant(mask_.ValueFromEditText(text)); }

// --- FloatField ------------------------------------------------------------

FloatField::FloatField(ClientDataSet& ds, std::string name, int index)
    : Field(ds, std::move(name), FieldType::Float, index) {}

void FloatField::SetDisplayFormat(std::string format) {
  displayFormat_ = std::move(format);
  NotifyLayout();
}

std::string FloatField::FormatValue(const Variant& value) const {
  if (value.isNull()) return "";
  return FormatFloat(displayFormat_, value.toFloat());
}

Variant FloatField::Convert(const Variant& value) const {
  double d = 0;
  switch (value.type()) {
    case Variant::Type::Float: d = value.toFloat(); break;
    case Variant::Type::Integer:
    case Variant::Type::Boolean: d = value.toFloat(); break;
    case Variant::Type::String: d = ParseUserNumber(value.toString()); break;
    default: throw notAssignable(*this, value);
  }
  // NaN must be stopped here: it compares false with both bounds, so the range test in Check would
  // let it through.
  if (!std::isfinite(d)) throw notAssignable(*this, value);
  return Variant(d);
}

void FloatField::Check(const Variant& value) const {
  // Two zero bounds mean no limit. With only a maximum of 100 set, the minimum of 0 applies as
  // well and -1 is refused.
  if (minValue_ == 0 && maxValue_ == 0) return;
  double d = value.toFloat();
  if (d < minValue_ || d > maxValue_)
    throw RangeError("O valor " + FormatGeneral(d) + " não está no intervalo de " + FormatGeneral(minValue_) + " a " +
                     FormatGeneral(maxValue_) + ".");
}

// What a user types: one rule for separators, and no more decimals than
// the display format shows (a value typed as 1,239 must not be stored as
// one that shows 1,24 and sums differently).
Variant FloatField::ParseText(const std::string& text) const {
  return Variant(ParseTypedNumber(text, DecimalsOf(displayFormat_)));
}

// --- IntegerField ----------------------------------------------------------

IntegerField::IntegerField(ClientDataSet& ds, std::string name, int index)
    : Field(ds, std::move(name), FieldType::Integer, index) {}

Variant IntegerField::Convert(const Variant& value) const {
  switch (value.type()) {
    case Variant::Type::Integer: return value;
    case Variant::Type::Boolean: return Variant(value.toInt());
    case Variant::Type::Float:
    case Variant::Type::String: {
      double d = value.type() == Variant::Type::Float ? value.toFloat() : ParseUserNumber(value.toString());
      // Only finite whole numbers pass: 3.0 becomes 3 and 3.5 is refused. The 9.0e18 limit lies
      // below the 64-bit maximum of about 9.22e18, which keeps the cast that follows defined.
      if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18)
        throw DataError("'" + value.toString() + "' não é um valor inteiro válido");
      return Variant(static_cast<std::int64_t>(d));
    }
    default: throw notAssignable(*this, value);
  }
}

void IntegerField::Check(const Variant& value) const {
  if (minValue_ == 0 && maxValue_ == 0) return;
  std::int64_t i = value.toInt();
  if (i < minValue_ || i > maxValue_)
    throw RangeError("O valor " + std::to_string(i) + " não está no intervalo de " + std::to_string(minValue_) +
                     " a " + std::to_string(maxValue_) + ".");
}

Variant IntegerField::ParseText(const std::string& text) const { return Convert(Variant(text)); }

// --- DateTimeField ---------------------------------------------------------

DateTimeField::DateTimeField(ClientDataSet& ds, std::string name, int index)
    : Field(ds, std::move(name), FieldType::DateTime, index) {}

std::string DateTimeField::FormatValue(const Variant& value) const {
  if (value.isNull()) return "";
  DateTime d = value.toDateTime();
  char buf[40];
  if (d.hour == 0 && d.minute == 0 && d.second == 0)
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
  else
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                  d.second);
  return buf;
}

// Numbers fall to the default branch and are refused; they are not read as day counts.
Variant DateTimeField::Convert(const Variant& value) const {
  switch (value.type()) {
    case Variant::Type::DateTime: return value;
    case Variant::Type::String: return ParseText(value.toString());
    default: throw notAssignable(*this, value);
  }
}

Variant DateTimeField::ParseText(const std::string& text) const {
  auto bad = [&]() { return DataError("'" + text + "' não é uma data válida"); };
  try {
    // dd/mm/aaaa [hh:mm[:ss]]
    if (text.size() >= 10 && text[2] == '/' && text[5] == '/') {
      std::string iso = text.substr(6, 4) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
      if (text.size() > 10) {
        if (text[10] != ' ') throw bad();
        std::string t = text.substr(11);
        if (t.size() == 5) t += ":00";
        iso += "T" + t;
      }
      return Variant(DateTime::fromIso(iso));
    }
    return Variant(DateTime::fromIso(text));
  } catch (const VariantError&) {
    // Replaces the parser's error with one that quotes the text as the user typed it, not the
    // rearranged form.
    throw bad();
  }
}

// --- BooleanField ----------------------------------------------------------

BooleanField::BooleanField(ClientDataSet& ds, std::string name, int index)
    : Field(ds, std::move(name), FieldType::Boolean, index) {}

std::string BooleanField::FormatValue(const Variant& value) const {
  if (value.isNull()) return "";
  return value.toBool() ? "True" : "False";
}

Variant BooleanField::Convert(const Variant& value) const {
  switch (value.type()) {
    case Variant::Type::Boolean: return value;
    case Variant::Type::Integer:
    // Any number other than zero is true, so 0.5 and -1 both give true.
    case Variant::Type::Float: return Variant(value.toFloat() != 0.0);
    case Variant::Type::String: return ParseText(value.toString());
    default: throw notAssignable(*this, value);
  }
}

// Text outside both lists throws instead of counting as false. An empty string that arrives
// through Convert throws as well, while SetTextFromUser and SetAsString turn it into Null before
// it gets here.
Variant BooleanField::ParseText(const std::string& text) const {
  std::string t = lower(text);
  if (t == "true" || t == "sim" || t == "s" || t == "1") return Variant(true);
  if (t == "false" || t == "não" || t == "nao" || t == "n" || t == "0") return Variant(false);
  throw DataError("'" + text + "' não é um valor lógico válido");
}

}  // namespace platform::data
