/*
 * Holds the non-template half of the form: the handler table, the event bindings and the lookups
 * by name. Registering a handler stores it and then reruns the bindings of that name, which fetch
 * it back through HandlerNamed. A component lookup that misses answers null or false, while a
 * missing or unfit handler throws HandlerError.
 */
#include "services/HouseForm.h"

namespace services {

HouseForm::HouseForm(std::string name, std::string className)
    : Form(std::move(name)), className_(std::move(className)) {}

// Components go first: the controls that point at them are not told, so
// nothing may use a component once the form is being destroyed.
HouseForm::~HouseForm() {
  bindings_.clear();
  components_.clear();
}

std::string HouseForm::BoundHandlerName(const void* event) const {
  auto it = bindings_.find(const_cast<void*>(event));
  return it == bindings_.end() ? std::string() : it->second.handlerName;
}

void HouseForm::StoreHandler(const std::string& name, std::any handler) {
  // Stored before the loop because each rebind looks the handler up by name and must find the new
  // one.
  handlers_[name] = std::move(handler);
  for (auto& [slot, binding] : bindings_)
    if (binding.handlerName == name) binding.rebind();
}

const std::any& HouseForm::HandlerNamed(const std::string& name) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) throw HandlerError("no handler named '" + name + "'");
  return it->second;
}

void HouseForm::Unfit(const std::string& name) {
  throw HandlerError("handler '" + name + "' does not fit the event");
}

platform::data::DataSource* HouseForm::FindDataSource(const std::string& name) const {
  for (platform::data::DataSource* s : DataSources())
    if (s->Name() == name) return s;
  return nullptr;
}

bool HouseForm::HasComponentNamed(const std::string& name) const {
  if (FindControl(name) || FindDataSet(name) || FindDataSource(name) || fields_.count(name)) return true;
  for (const Component& c : components_)
    if (c.name == name) return true;
  return false;
}

// Keeps only the pointer; registering the same name again replaces the earlier field.
void HouseForm::RegisterField(const std::string& name, platform::data::Field* field) { fields_[name] = field; }

}  // namespace services
