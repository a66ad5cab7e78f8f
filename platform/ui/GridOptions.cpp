/*
 * Turns grid options into their names, and an option set into a list.
 */
#include "platform/ui/GridOptions.h"

namespace platform::ui {

const char* GridOptionName(GridOption o) {
  switch (o) {
    case dgEditing: return "dgEditing";
    case dgAlwaysShowEditor: return "dgAlwaysShowEditor";
    case dgTitles: return "dgTitles";
    case dgIndicator: return "dgIndicator";
    case dgColumnResize: return "dgColumnResize";
    case dgColLines: return "dgColLines";
    case dgRowLines: return "dgRowLines";
    case dgTabs: return "dgTabs";
    case dgRowSelect: return "dgRowSelect";
    case dgAlwaysShowSelection: return "dgAlwaysShowSelection";
    case dgConfirmDelete: return "dgConfirmDelete";
    case dgCancelOnExit: return "dgCancelOnExit";
    case dgMultiSelect: return "dgMultiSelect";
  }
  // Reached only by a value outside the enum, which still gets a printable name.
  return "?";
}

std::vector<GridOption> GridOptions::List() const {
  std::vector<GridOption> out;
  // Relies on the enumerators running without gaps from dgEditing to dgMultiSelect; one added
  // after dgMultiSelect would be missed here. The list comes out in enum order.
  for (int i = dgEditing; i <= dgMultiSelect; ++i)
    if (Has(static_cast<GridOption>(i))) out.push_back(static_cast<GridOption>(i));
  return out;
}

}  // namespace platform::ui
