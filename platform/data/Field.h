#pragma once
// Fields of a ClientDataSet. A Field object lives as long as its dataset, so
// forms keep pointers to them as members (cdsTotalMesVRTOTALJAN). Reads and
// writes act on the dataset's current row: while the row is in edit or
// insert state, on its edit buffer.
//
// Assignment (SetValue, SetAs*, SetTextFromUser, Clear) REQUIRES the dataset
// in Edit or Insert state, else DataError "Dataset não está em modo de edição
// ou inserção."; a read-only field refuses too. A refused assignment leaves
// the field's value unchanged.

#include <cstdint>
#include <string>

#include "platform/data/EditMask.h"
#include "platform/data/Packet.h"
#include "platform/data/Variant.h"

namespace platform::data {

class ClientDataSet;

class Field {
 public:
  virtual ~Field() = default;
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  const std::string& FieldName() const { return name_; }
  FieldType DataType() const { return type_; }
  // Position in the dataset's Fields() (also the cell index in packets).
  int Index() const { return index_; }
  ClientDataSet& DataSet() const { return *dataSet_; }
  // Added by a loaded packet, not defined by the program.
  bool IsDynamic() const { return dynamic_; }
  // String fields: the most characters (code points) held; 0 otherwise.
  virtual int Size() const { return 0; }

  // Display properties. DisplayLabel defaults to the field name.
  const std::string& DisplayLabel() const { return label_; }
  void SetDisplayLabel(std::string label);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // In characters; defaults to Size for strings, 10 for the others.
  int DisplayWidth() const;
  void SetDisplayWidth(int width);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);

  // The current row's value (Null when the dataset is empty or inactive).
  Variant Value() const;
  // Converts value to the field's type (DataError when it cannot), checks
  // it (size, range) and stores it.
  void SetValue(const Variant& value);

  bool IsNull() const { return Value().isNull(); }
  void Clear() { SetValue(Variant()); }
  // Null reads as "", 0, 0.0, false.
  std::string AsString() const;  // floats as plain decimal text: 3.0 gives "3"
  void SetAsString(const std::string& text);
  double AsFloat() const;
  void SetAsFloat(double value) { SetValue(Variant(value)); }
  std::int64_t AsInteger() const;
  void SetAsInteger(std::int64_t value) { SetValue(Variant(value)); }
  bool AsBoolean() const;
  void SetAsBoolean(bool value) { SetValue(Variant(value)); }
  DateTime AsDateTime() const;
  void SetAsDateTime(const DateTime& value) { SetValue(Variant(value)); }

  // What a grid cell shows: the value formatted for the user ("" for Null).
  std::string DisplayText() const { return FormatValue(Value()); }
  // Value and display text of another row, without moving the dataset.
  // REQUIRES: 0 <= rowIndex < RecordCount().
  Variant ValueAt(int rowIndex) const;
  std::string DisplayTextAt(int rowIndex) const { return FormatValue(ValueAt(rowIndex)); }
  // The display text of any value of this field.
  virtual std::string FormatValue(const Variant& value) const;

  // What a grid cell edit assigns: the user's text, parsed for the field's
  // type (pt-BR numbers); an empty text makes the field Null.
  void SetTextFromUser(const std::string& text);
  // The value SetTextFromUser would store for text, checked (type, size,
  // range) without storing it; throws as it would. Needs no edit state.
  Variant ValueFromUserText(const std::string& text) const;
  // A value as SetValue would store it, checked, without storing it.
  Variant CheckedValue(const Variant& value) const;

 protected:
  Field(ClientDataSet& dataSet, std::string name, FieldType type, int index);
  // The value converted to this field's type; DataError when impossible.
  virtual Variant Convert(const Variant& value) const;
  // Throws when a converted, non-null value may not be stored (size, range).
  virtual void Check(const Variant& /*value*/) const {}
  // The value a user's text means; text is not empty.
  virtual Variant ParseText(const std::string& text) const;
  void NotifyLayout();

 private:
  friend class ClientDataSet;
  ClientDataSet* dataSet_;
  std::string name_;
  FieldType type_;
  int index_;
  bool dynamic_ = false;
  std::string label_;
  bool visible_ = true;
  int displayWidth_ = 0;  // 0: default
  bool readOnly_ = false;
};

class StringField : public Field {
 public:
  int Size() const override { return size_; }
  // REQUIRES: the dataset inactive (a size of 0 means unlimited).
  void SetSize(int size);
  // "mask;saveLiterals;blank" (see EditMask.h); "" for none. DisplayText
  // shows the value through it.
  const std::string& EditMask() const { return mask_.Spec(); }
  void SetEditMask(const std::string& spec);
  const platform::data::EditMask& Mask() const { return mask_; }
  std::string FormatValue(const Variant& value) const override;

 protected:
  Variant Convert(const Variant& value) const override;
  // A text longer than Size is refused with DataError (not truncated).
  void Check(const Variant& value) const override;
  Variant ParseText(const std::string& text) const override;

 private:
  friend class ClientDataSet;
  StringField(ClientDataSet& ds, std::string name, int size, int index);
  int size_;
  platform::data::EditMask mask_;
};

class FloatField : public Field {
 public:
  // "#,##0.00" style (NumberFormat.h), pt-BR separators; "" shows the
  // general form ("1234,5").
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(std::string format);
  // When either bound is non-zero, assignment enforces [MinValue, MaxValue]
  // (so MaxValue 999999999 alone enforces 0..999999999) and a value outside
  // raises RangeError "O valor -1 não está no intervalo de 0 a 999999999.".
  double MinValue() const { return minValue_; }
  void SetMinValue(double v) { minValue_ = v; }
  double MaxValue() const { return maxValue_; }
  void SetMaxValue(double v) { maxValue_ = v; }
  std::string FormatValue(const Variant& value) const override;

 protected:
  Variant Convert(const Variant& value) const override;
  void Check(const Variant& value) const override;
  Variant ParseText(const std::string& text) const override;

 private:
  friend class ClientDataSet;
  FloatField(ClientDataSet& ds, std::string name, int index);
  std::string displayFormat_;
  double minValue_ = 0;
  double maxValue_ = 0;
};

class IntegerField : public Field {
 public:
  // Same rule as FloatField: enforced when either bound is non-zero.
  std::int64_t MinValue() const { return minValue_; }
  void SetMinValue(std::int64_t v) { minValue_ = v; }
  std::int64_t MaxValue() const { return maxValue_; }
  void SetMaxValue(std::int64_t v) { maxValue_ = v; }

 protected:
  Variant Convert(const Variant& value) const override;
  void Check(const Variant& value) const override;
  Variant ParseText(const std::string& text) const override;

 private:
  friend class ClientDataSet;
  IntegerField(ClientDataSet& ds, std::string name, int index);
  std::int64_t minValue_ = 0;
  std::int64_t maxValue_ = 0;
};

// Display text "dd/mm/aaaa", with " hh:mm:ss" when the time is not midnight.
// A user's text may be that form or ISO-8601.
class DateTimeField : public Field {
 public:
  std::string FormatValue(const Variant& value) const override;

 protected:
  Variant Convert(const Variant& value) const override;
  Variant ParseText(const std::string& text) const override;

 private:
  friend class ClientDataSet;
  DateTimeField(ClientDataSet& ds, std::string name, int index);
};

// Display text "True"/"False"; a user's text may also be "Sim"/"Não", 1/0.
class BooleanField : public Field {
 public:
  std::string FormatValue(const Variant& value) const override;

 protected:
  Variant Convert(const Variant& value) const override;
  Variant ParseText(const std::string& text) const override;

 private:
  friend class ClientDataSet;
  BooleanField(ClientDataSet& ds, std::string name, int index);
};

}  // namespace platform::data
