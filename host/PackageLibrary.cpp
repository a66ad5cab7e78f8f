/*
 * Loads a shared library, finds its frame functions and keeps them for one initialization and one
 * finalization. The constructor either ends with both functions and the table set or throws with
 * nothing left loaded. The destructor finalizes if that is still due and only then unloads, since
 * the finalization code lives in the library. The path helpers look for a file relative to the
 * running executable, the installed place first.
 */
#include "host/PackageLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace host {

namespace {

// dlsym returns an object pointer, and C++ does not guarantee a cast from that to a function
// pointer, so the bytes are copied. An absent symbol stays null for the caller to test.
template <class Fn>
Fn FunctionSymbol(void* handle, const char* name) {
  void* p = dlsym(handle, name);
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof p);
  std::memcpy(&fn, &p, sizeof fn);
  return fn;
}

}  // namespace

PackageLibrary::PackageLibrary(const std::string& path) : path_(path) {
  // Checked before dlopen so that an absent file is reported with the system's own reason and a
  // directory is refused by name.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw PackageError("cannot load the package '" + path + "': " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw PackageError("cannot load the package '" + path + "': not a file");
  // A bare file name would be searched on the library path, not here.
  const std::string open = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved symbol fail here rather than at its first call; RTLD_LOCAL keeps
  // the package's symbols from resolving those of libraries loaded later.
  handle_ = dlopen(open.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    throw PackageError("cannot load the package '" + path + "': " + (why ? why : "unknown error"));
  }
  initialize_ = FunctionSymbol<PackageInitializeFn>(handle_, "Initialize");
  finalize_ = FunctionSymbol<PackageFinalizeFn>(handle_, "Finalize");
  auto getTable = FunctionSymbol<GetPackageInfoTableFn>(handle_, "GetPackageInfoTable");
  const char* missing = !initialize_ ? "Initialize"
                        : !finalize_ ? "Finalize"
                        : !getTable  ? "GetPackageInfoTable"
                                     : nullptr;
  // This runs before Initialize, so the table must be usable without the units' initialization.
  if (!missing) table_ = getTable();
  if (!missing && !table_) missing = "a table (GetPackageInfoTable returned none)";
  if (missing) {
    // A constructor that throws gets no destructor call, so the handle is closed here.
    dlclose(handle_);
    handle_ = nullptr;
    throw PackageError("'" + path + "' is not a package: it lacks " + missing);
  }
}

PackageLibrary::~PackageLibrary() {
  try {
    Finalize();
  } catch (...) {
    // A finalization that fails cannot stop the unload.
  }
  if (handle_) dlclose(handle_);
}

void* PackageLibrary::Symbol(const std::string& name) const { return dlsym(handle_, name.c_str()); }

void PackageLibrary::Initialize() {
  if (initialized_) return;
  // Set before the call, so an initialization that throws halfway is still followed by a
  // finalization.
  initialized_ = true;
  initialize_();
}

void PackageLibrary::Finalize() {
  if (!initialized_) return;
  // Cleared before the call, so a finalization that throws is not run again by the destructor.
  initialized_ = false;
  finalize_();
}

std::string FileBesideExecutable(const std::filesystem::path& builtDir, const std::string& file) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return file;
  const auto installed = (exe.parent_path() / BRV_LIBDIR_FROM_BINDIR / file).lexically_normal();
  const auto built = exe.parent_path().parent_path() / builtDir / file;
  // When both files exist, the installed one wins.
  if (std::filesystem::exists(installed, ec)) return installed.string();
  if (std::filesystem::exists(built, ec)) return built.string();
  // Neither is there: the message names the one this program would have.
  return exe.parent_path().filename() == "host" ? built.string() : installed.string();
}

std::string PackageLibrary::DefaultPath() {
  return FileBesideExecutable(std::filesystem::path("CLI") / "SRC" / "BRV" / "BRV10000", "libPKG_BRV10395.so");
}

}  // namespace host
