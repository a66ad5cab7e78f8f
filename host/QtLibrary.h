#pragma once
// QtLibrary: the Qt front end's shared library, loaded with dlopen only when
// brv-host shows windows, so that serving the driver never loads Qt (about
// a third of the host's resident memory otherwise, and its start-up).
//
// The library stays loaded until the process ends: Qt registers handlers
// and thread-local data that must not lose their code.

#include <string>

#include "frontends/qt/QtFrontEnd.h"

namespace host {

class QtLibrary {
 public:
  // Loads it (once) and returns its entry points. Throws std::runtime_error
  // naming the file when it cannot be loaded or is not the front end.
  static const frontends::qt::EntryPoints& Load();

  // The library built beside the running executable:
  // <build>/host/brv-host -> <build>/frontends/qt/libbrv_qt.so; installed,
  // <prefix>/bin/brv-host -> <prefix>/lib/brv10395/libbrv_qt.so.
  static std::string DefaultPath();
};

}  // namespace host
