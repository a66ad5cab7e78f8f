// The control classes a form description names: every platform kind is
// found by the name it reports, creates its own kind, and reads its own
// properties and its bases'.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/Form.h"
#include "platform/ui/Panel.h"
#include "UiFixture.h"

namespace uitest {
namespace {

using namespace platform::ui;

// Checks the registry that finds a control class by name, creates controls from it and looks up
// properties through its bases. Find gives only the classes that can create a control, while
// FindDeclared also gives the abstract ones, so a test picks the lookup that suits its question.
// The registry is a single shared instance that tests can add to, so the redeclaration test uses a
// name no other test looks up.
class ControlClassesTest : public UiFixture {};

TEST_F(ControlClassesTest, EveryKindIsCreatedByTheClassOfTheNameItReports) {
  const char* const kinds[] = {"TPanel",  "TGroupBox",   "TScrollBox", "TPageControl", "TTabSheet",
                               "TLabel",  "TEdit",       "TMaskEdit",  "TSpinEdit",    "TRadioButton",
                               "TButton", "TButtonFlat", "TMenuItem",  "TDBGrid",      "TStatusLine"};
  Form form("frm");
  const ControlClasses& classes = ControlClasses::Instance();
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const ControlClass* cls = classes.Find(kind);
    // ASSERT rather than EXPECT, because cls is dereferenced next; a null here also ends the check
    // of the kinds after it.
    ASSERT_NE(cls, nullptr);
    // All the controls go into one form, so the prefix and the kind give each a name of its own,
    // such as "xTPanel".
    Control* c = cls->Create(form, form, std::string("x") + kind);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Kind(), kind);
    EXPECT_EQ(c->Parent(), &form);
    EXPECT_TRUE(cls->Describes(*c));
    // Compares two truth values: TMenuItem must have the Menu placement and the other fourteen
    // kinds must not.
    EXPECT_EQ(cls->GetPlacement() == ControlClass::Placement::Menu, std::string(kind) == "TMenuItem");
  }
}

TEST_F(ControlClassesTest, AbstractClassesLendPropertiesButCreateNothing) {
  const ControlClasses& classes = ControlClasses::Instance();
  for (const char* name : {"TControl", "TForm"}) {
    SCOPED_TRACE(name);
    // Through Find an abstract class looks just like an unknown name; only FindDeclared tells the
    // two apart.
    EXPECT_EQ(classes.Find(name), nullptr);
    ASSERT_NE(classes.FindDeclared(name), nullptr);
    EXPECT_FALSE(classes.FindDeclared(name)->Creatable());
  }
  EXPECT_EQ(classes.Find("TNoSuchThing"), nullptr);
  EXPECT_EQ(classes.FindDeclared("TNoSuchThing"), nullptr);
}

TEST_F(ControlClassesTest, PropertiesComeFromTheClassAndItsBasesWithoutRegardToCase) {
  const ControlClasses& classes = ControlClasses::Instance();
  struct Case {
    const char* cls;
    const char* property;
    bool reads;
  };
  const Case cases[] = {
      {"TMaskEdit", "EditMask", true},   {"TMaskEdit", "autoselect", true},  // from TEdit
      {"TMaskEdit", "LEFT", true},       {"TEdit", "EditMask", false},       // from TControl; not a base's
      {"TSpinEdit", "AutoSelect", true}, {"TSpinEdit", "Increment", true},    {"TButtonFlat", "ModalResult", true},
      {"TButton", "Checked", false},     {"TDBGrid", "Columns", true},        {"TPanel", "Columns", false},
      {"TForm", "ClientWidth", true},    {"TForm", "Caption", true},          {"TForm", "Visible", false},
      {"TPanel", "Visible", true},  // a form is never shown by its text
      {"TMenuItem", "OnClick", true},    {"TLabel", "NoSuchProperty", false}, {"TButtonFlat", "Cancel", true},
      {"TStatusLine", "Caption", true},  // from TButton; from TLabel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + "." + c.property);
    const ControlClass* cls = classes.FindDeclared(c.cls);
    ASSERT_NE(cls, nullptr);
    // One comparison covers both directions: a property that must be found, and one that must not
    // leak in from a derived or unrelated class.
    EXPECT_EQ(cls->FindProperty(c.property) != nullptr, c.reads);
  }
}

TEST_F(ControlClassesTest, ADeclarationAgainTakesThePlaceOfTheFirstAtTheSameAddress) {
  ControlClasses& classes = ControlClasses::Instance();
  ControlClass& first = classes.Declare<Panel>("TTestRedeclared", "TControl");
  first.Property<Panel>("Only", [](Panel&, const PropertyValue&) {});
  ControlClass& second = classes.Declare<Button>("TTestRedeclared", "TButton");
  // The entry is reused, so a reference kept from the first declaration now describes the second.
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(classes.Find("TTestRedeclared"), &second);
  // Properties of the first declaration are dropped, not merged; ModalResult below is found
  // through the new base, TButton.
  EXPECT_EQ(second.FindProperty("Only"), nullptr);
  EXPECT_NE(second.FindProperty("ModalResult"), nullptr);
  Form form("frm");
  // The kind comes from the C++ type that was created, not from the name it was declared under.
  EXPECT_EQ(second.Create(form, form, "b")->Kind(), "TButton");
}

}  // namespace
}  // namespace uitest
