#pragma once
// One column of a DataGrid: the field it shows, its title, width,
// read-only flag, value alignment and visibility. An empty title caption
// shows the field's display label.

#include <string>

#include "platform/ui/UiTypes.h"

namespace platform::ui {

struct ColumnTitle {
  std::string caption;
  Alignment alignment = taLeftJustify;
};

struct GridColumn {
  std::string fieldName;
  ColumnTitle title;
  int width = 64;
  bool readOnly = false;
  Alignment alignment = taDefault;
  bool visible = true;
};

}  // namespace platform::ui
