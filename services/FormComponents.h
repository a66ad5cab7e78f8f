#pragma once
// FormComponents: the kinds of a form description that are not controls —
// non-visual components (datasets, data sources, catalogues, connections)
// and the fields a dataset holds — each with the properties it reads. The
// form loader looks a class up here when ControlClasses does not know it.
// (Controls describe themselves: platform/ui/ControlClass.h.)

#include <string>

#include "platform/data/Field.h"
#include "platform/ui/PropertyValue.h"
#include "services/FormDescription.h"

namespace services {

class HouseForm;

struct ComponentKind {
  const char* className;
  // A new component of that name owned by the form.
  void* (*create)(HouseForm& form, const std::string& name);
  // The form's component of that name and kind, or nullptr.
  void* (*find)(HouseForm& form, const std::string& name);
  // Applies one property; false when the kind does not read it.
  bool (*property)(void* component, const platform::ui::PropertyValue& value, const FormProperty& p);
  // Field entries go inside it (a dataset).
  bool holdsFields;
};

struct FieldKind {
  const char* className;
  // Adds the field to the dataset (size: strings only).
  platform::data::Field* (*add)(platform::data::ClientDataSet& dataSet, const std::string& fieldName, int size);
  // The field is one of this kind.
  bool (*fits)(const platform::data::Field& field);
  bool takesSize;
};

// nullptr when the class is not one of them.
const ComponentKind* FindComponentKind(const std::string& className);
const FieldKind* FindFieldKind(const std::string& className);

// A field property other than FieldName and Size; false when the field
// does not read it.
bool FieldProperty(platform::data::Field& field, const platform::ui::PropertyValue& value);

}  // namespace services
