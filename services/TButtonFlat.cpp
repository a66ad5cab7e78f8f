#include "services/TButtonFlat.h"

#include "platform/ui/ControlClasses.h"
#include "services/FormLoader.h"

namespace services {

TButtonFlat::TButtonFlat(platform::ui::Form* form, platform::ui::Control* parent, std::string name)
    : FlatButton(form, parent, std::move(name)) {
  // A button made in code is found by its class too (front ends pick its view by it).
  FormLoader::DeclareHouseControls();
}

void TButtonFlat::DescribeClass(platform::ui::ControlClasses& classes) {
  classes.Declare<TButtonFlat>("TButtonFlat", "TButton");
}

}  // namespace services
