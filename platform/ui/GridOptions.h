#pragma once
// The option set of a DataGrid.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace platform::ui {

enum GridOption {
  dgEditing,
  dgAlwaysShowEditor,
  dgTitles,
  dgIndicator,
  dgColumnResize,
  dgColLines,
  dgRowLines,
  dgTabs,
  dgRowSelect,
  dgAlwaysShowSelection,
  dgConfirmDelete,
  dgCancelOnExit,
  dgMultiSelect
};
const char* GridOptionName(GridOption o);  // "dgEditing"

class GridOptions {
 public:
  constexpr GridOptions() = default;
  constexpr GridOptions(std::initializer_list<GridOption> options) {
    for (GridOption o : options) bits_ |= 1u << o;
  }
  // The classic default: editing, titles, indicator, column resize, column
  // and row lines, tabs, confirm delete, cancel on exit.
  static constexpr GridOptions Defaults() {
    return {dgEditing,  dgTitles, dgIndicator,     dgColumnResize, dgColLines,
            dgRowLines, dgTabs,   dgConfirmDelete, dgCancelOnExit};
  }
  constexpr bool Has(GridOption o) const { return (bits_ & (1u << o)) != 0; }
  constexpr GridOptions With(GridOption o) const {
    GridOptions r = *this;
    r.bits_ |= 1u << o;
    return r;
  }
  constexpr GridOptions Without(GridOption o) const {
    GridOptions r = *this;
    r.bits_ &= ~(1u << o);
    return r;
  }
  std::vector<GridOption> List() const;
  friend constexpr bool operator==(GridOptions, GridOptions) = default;

 private:
  std::uint32_t bits_ = 0;
};

}  // namespace platform::ui
