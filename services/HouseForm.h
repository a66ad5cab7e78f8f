#pragma once
// HouseForm: what every house form (TfrmPadraoGrid, TfrmRotiGeral) adds to a
// platform form — handlers bound to events by name, and components found by
// name.
//
// Handlers by name. A form registers its handlers under their names
// (RegisterHandler) and binds events to names (BindEvent, or a form
// description's "OnExit = panFiltroExit"). The binding remembers the name:
// registering a handler again under the same name rebinds every event bound
// to it. That is how a derived form takes the place of a base handler:
//
//   TfrmProdDesp::TfrmProdDesp() : TfrmPadraoGrid("frmProdDesp", "TfrmProdDesp") {
//     RegisterHandler("FormCreate", &TfrmProdDesp::FormCreate);  // OnCreate now calls it
//     ...
//   }
//   void TfrmProdDesp::FormCreate(Control& sender) {
//     TfrmPadraoGrid::FormCreate(sender);  // the base first, where required
//     ...
//   }
//
// The base handlers are ordinary (non-virtual) member functions, so the
// derived one calls the base explicitly, or not at all. Assigning an event
// directly (OnCreate = ...) also works, but then the event no longer follows
// its name.
//
// A handler's signature must be the event's: NotifyEvent void(Control&),
// void(Control&, char32_t&) for OnKeyPress, void(Control&, Key&, ShiftState)
// for OnKeyDown, void(Form&, CloseAction&) for OnClose, void(DataSource&)
// for OnStateChange, void(ClientDataSet&) for dataset events, ... An event
// whose sender is a Form (OnClose, OnCloseQuery) also takes a handler whose
// first parameter is Control& (FormClose(Control&, CloseAction&)).
//
// Components by name. FindComponent<T>(name) finds a control, a dataset, a
// data source, a field object registered with RegisterField, or a component
// created with CreateComponent / listed with AddComponent (TMessages,
// TNetConnection). nullptr when there is none of that name and type.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/Form.h"

namespace services {

// A handler name that is unknown, or a handler that does not fit the event.
class HandlerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {
template <class T>
struct HandlerSignature : HandlerSignature<decltype(&T::operator())> {};
template <class C, class R, class... A>
struct HandlerSignature<R (C::*)(A...) const> {
  static_assert(std::is_void_v<R>, "a handler returns nothing");
  using type = std::function<void(A...)>;
};
template <class C, class R, class... A>
struct HandlerSignature<R (C::*)(A...)> : HandlerSignature<R (C::*)(A...) const> {};
template <class R, class... A>
struct HandlerSignature<std::function<R(A...)>> {
  static_assert(std::is_void_v<R>, "a handler returns nothing");
  using type = std::function<void(A...)>;
};
template <class R, class... A>
struct HandlerSignature<R (*)(A...)> : HandlerSignature<std::function<R(A...)>> {};
}  // namespace detail

class HouseForm : public platform::ui::Form {
 public:
  // className: what ClassName() reports ("TfrmProdDesp").
  HouseForm(std::string name, std::string className);
  ~HouseForm() override;

  std::string ClassName() const override { return className_; }

  // --- Handlers.
  // A lambda, function or std::function; its exact parameter list is the
  // handler's signature. Replaces a handler of the same name and rebinds
  // the events bound to that name (HandlerError when one does not fit).
  template <class F>
  void RegisterHandler(const std::string& name, F fn) {
    using Fn = typename detail::HandlerSignature<std::decay_t<F>>::type;
    StoreHandler(name, std::any(Fn(std::move(fn))));
  }
  // A member function of this form (or of a class derived from it).
  template <class C, class... A>
  void RegisterHandler(const std::string& name, void (C::*method)(A...)) {
    static_assert(std::is_base_of_v<HouseForm, C>, "a handler of this form");
    C* self = static_cast<C*>(this);
    StoreHandler(name, std::any(std::function<void(A...)>(
                           [self, method](A... args) { (self->*method)(std::forward<A>(args)...); })));
  }
  bool HasHandler(const std::string& name) const { return handlers_.count(name) != 0; }

  // Binds event to the handler of that name now and whenever the name is
  // registered again. HandlerError: no such handler, or it does not fit.
  // REQUIRES: the event lives as long as this form (a member of it or of
  // one of its controls or components).
  template <class... A>
  void BindEvent(std::function<void(A...)>& event, const std::string& handlerName) {
    event = Resolve<A...>(handlerName);
    std::function<void(A...)>* slot = &event;
    bindings_[static_cast<void*>(slot)] =
        Binding{handlerName, [this, slot, handlerName] { *slot = Resolve<A...>(handlerName); }};
  }
  // The name an event is bound to ("" when it was not bound by name).
  std::string BoundHandlerName(const void* event) const;

  // --- Components.
  template <class T>
  T* FindComponent(const std::string& name) const {
    if constexpr (std::is_base_of_v<platform::ui::Control, T>) {
      return dynamic_cast<T*>(FindControl(name));
    } else if constexpr (std::is_base_of_v<platform::data::Field, T>) {
      auto it = fields_.find(name);
      return it == fields_.end() ? nullptr : dynamic_cast<T*>(it->second);
    } else if constexpr (std::is_same_v<T, platform::data::ClientDataSet>) {
      return FindDataSet(name);
    } else if constexpr (std::is_same_v<T, platform::data::DataSource>) {
      return FindDataSource(name);
    } else {
      for (const Component& c : components_)
        if (c.name == name && c.type == std::type_index(typeid(T))) return static_cast<T*>(c.object);
      return nullptr;
    }
  }
  platform::data::DataSource* FindDataSource(const std::string& name) const;
  // True when any component or control of the form has that name.
  bool HasComponentNamed(const std::string& name) const;

  // A non-visual component owned by the form (destroyed before its
  // controls). REQUIRES: the name not yet used.
  template <class T, class... Args>
  T* CreateComponent(const std::string& name, Args&&... args) {
    auto owned = std::make_shared<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    components_.push_back(Component{name, std::type_index(typeid(T)), raw, owned});
    return raw;
  }
  // A component the caller keeps alive as long as the form.
  template <class T>
  void AddComponent(const std::string& name, T* object) {
    components_.push_back(Component{name, std::type_index(typeid(T)), object, nullptr});
  }
  // A field object by its own name ("cdsProdDespCDARVPROD").
  void RegisterField(const std::string& name, platform::data::Field* field);

 private:
  struct Binding {
    std::string handlerName;
    std::function<void()> rebind;
  };
  struct Component {
    std::string name;
    std::type_index type;
    void* object;
    std::shared_ptr<void> owner;  // null when not owned
  };

  void StoreHandler(const std::string& name, std::any handler);
  const std::any& HandlerNamed(const std::string& name) const;  // HandlerError when absent
  [[noreturn]] static void Unfit(const std::string& name);

  template <class... A>
  std::function<void(A...)> Resolve(const std::string& name) const {
    const std::any& h = HandlerNamed(name);
    if (auto* exact = std::any_cast<std::function<void(A...)>>(&h)) return *exact;
    if constexpr (sizeof...(A) > 0) {
      if (auto widened = WidenSender<A...>(h)) return widened;
    }
    Unfit(name);
  }
  // A form event (sender Form&) served by a handler taking Control&.
  template <class First, class... Rest>
  static std::function<void(First, Rest...)> WidenSender(const std::any& h) {
    using Sender = std::remove_reference_t<First>;
    if constexpr (std::is_reference_v<First> && std::is_base_of_v<platform::ui::Control, Sender> &&
                  !std::is_same_v<Sender, platform::ui::Control>) {
      if (auto* wide = std::any_cast<std::function<void(platform::ui::Control&, Rest...)>>(&h)) {
        auto fn = *wide;
        return [fn](First sender, Rest... rest) { fn(sender, std::forward<Rest>(rest)...); };
      }
    }
    return {};
  }

  std::string className_;
  std::map<std::string, std::any> handlers_;
  std::map<void*, Binding> bindings_;
  std::map<std::string, platform::data::Field*> fields_;
  std::vector<Component> components_;
};

}  // namespace services
