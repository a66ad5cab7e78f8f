// The package frame of PKG_BRV10395: the unit table (initializations and
// finalizations) and the export table through which a host finds the
// entries and variables by name (services/PackageFrame.h).
//
// Both units export a created flag named boIdCriado. The flags keep C++
// linkage in their unit namespaces (one library cannot hold two plain C
// symbols of that name) and appear in the table under "boIdCriado" with
// their unit; the screen unit's comes first, so the plain name means the
// screen's flag and "Cli_Brv10396.boIdCriado" (or "Cli_Brv10396::boIdCriado")
// the dialog's.

#include <cstddef>
#include <string>

#include "CLI/SRC/BRV/BRV10000/Cli_Brv10395.h"
#include "CLI/SRC/BRV/BRV10000/Cli_Brv10396.h"
#include "services/PackageFrame.h"

namespace {

using services::ExportEntry;
using services::ExportKind;

constexpr const char* kScreenUnit = "Cli_Brv10395";
constexpr const char* kDialogUnit = "Cli_Brv10396";

// criaProdDesp in the table's form: exactly eight strings.
void CriaProdDespFromTable(const std::string* args, std::size_t count) {
  Cli_Brv10395::criaProdDespArgs(args, count);
}

void* Fn(void (*f)(const std::string*, std::size_t)) { return reinterpret_cast<void*>(f); }
void* Fn(void (*f)(const platform::data::Variant&)) { return reinterpret_cast<void*>(f); }
void* Fn(void (*f)()) { return reinterpret_cast<void*>(f); }

const services::UnitInfo kUnits[] = {
    {kScreenUnit, &Cli_Brv10395::Initialization, &Cli_Brv10395::Finalization},
    {kDialogUnit, &Cli_Brv10396::Initialization, &Cli_Brv10396::Finalization},
};

const ExportEntry kExports[] = {
    {"criaProdDesp", kScreenUnit, ExportKind::EntryStrings, Fn(&CriaProdDespFromTable), 8},
    {"IniProc", kScreenUnit, ExportKind::EntryVariant, Fn(&Cli_Brv10395::IniProc), 0},
    {"stNRANOORCAOP", kScreenUnit, ExportKind::StringVar, &Cli_Brv10395::stNRANOORCAOP, 0},
    {"stCDVERSORCAOP", kScreenUnit, ExportKind::StringVar, &Cli_Brv10395::stCDVERSORCAOP, 0},
    {"stCDFILIAL", kScreenUnit, ExportKind::StringVar, &Cli_Brv10395::stCDFILIAL, 0},
    {"stNMFILIAL", kScreenUnit, ExportKind::StringVar, &Cli_Brv10395::stNMFILIAL, 0},
    {"stNMDESPPREV", kScreenUnit, ExportKind::StringVar, &Cli_Brv10395::stNMDESPPREV, 0},
    {"stNRSEQITEMORCA", kScreenUnit, ExportKind::StringVar, &Cli_Brv10395::stNRSEQITEMORCA, 0},
    {"stCDDESPPREV", kScreenUnit, ExportKind::StringVar, &Cli_Brv10395::stCDDESPPREV, 0},
    {"stIDITEMORCAMENTO", kScreenUnit, ExportKind::StringVar, &Cli_Brv10395::stIDITEMORCAMENTO, 0},
    {"stIDTELAORIG", kScreenUnit, ExportKind::StringVar, &Cli_Brv10395::stIDTELAORIG, 0},
    {"boIdCriado", kScreenUnit, ExportKind::BoolVar, &Cli_Brv10395::boIdCriado, 0},
    {"frmProdDesp", kScreenUnit, ExportKind::ObjectVar, &Cli_Brv10395::frmProdDesp, 0},
    {"DBPictProd", kScreenUnit, ExportKind::ObjectVar, &Cli_Brv10395::DBPictProd, 0},
    {"criaReplicaOrca", kDialogUnit, ExportKind::EntryNoArgs, Fn(&Cli_Brv10396::criaReplicaOrca), 0},
    {"boIdCriado", kDialogUnit, ExportKind::BoolVar, &Cli_Brv10396::boIdCriado, 0},
    {"frmReplicaProdDesp", kDialogUnit, ExportKind::ObjectVar, &Cli_Brv10396::frmReplicaProdDesp, 0},
};

const services::PackageInfoTable kTable = {"PKG_BRV10395", kUnits, sizeof kUnits / sizeof kUnits[0], kExports,
                                           sizeof kExports / sizeof kExports[0]};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void Initialize() {
  for (const services::UnitInfo& u : kUnits)
    if (u.initialization) u.initialization();
}

__attribute__((visibility("default"))) void Finalize() {
  for (std::size_t i = sizeof kUnits / sizeof kUnits[0]; i-- > 0;)
    if (kUnits[i].finalization) kUnits[i].finalization();
}

__attribute__((visibility("default"))) const services::PackageInfoTable* GetPackageInfoTable() { return &kTable; }

}  // extern "C"
