#pragma once
// DataSource: the link between a ClientDataSet and the controls that show
// it. It follows its dataset and passes every notification on to its own
// observers (grids), so a control bound to a data source keeps working when
// the data source is pointed at another dataset.

#include <functional>
#include <string>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSetObserver.h"

namespace platform::data {

class DataSource : private DataSetObserver {
 public:
  explicit DataSource(std::string name);
  ~DataSource() override;
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;

  const std::string& Name() const { return name_; }

  // Not owned; nullptr detaches. A change fires OnStateChange when the
  // state differs and tells observers DataSetChanged.
  void SetDataSet(ClientDataSet* dataSet);
  ClientDataSet* DataSet() const { return dataSet_; }
  // The dataset's state; Inactive when there is none.
  DataSetState State() const;

  // Controls that edit through this source put the dataset into Edit
  // state themselves when true (the default).
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }

  // Every state change of the dataset: open, close, edit, insert, post,
  // cancel.
  std::function<void(DataSource&)> OnStateChange;
  // The data shown changed: field is the assigned field, or nullptr for a
  // moved current row, a posted or cancelled row, a reload.
  std::function<void(DataSource&, const Field* field)> OnDataChange;

  // Observers of the dataset behind this source (not owned).
  void AddObserver(DataSetObserver* observer);
  void RemoveObserver(DataSetObserver* observer);

 private:
  void StateChanged() override;
  void RecordChanged(int rowIndex) override;
  void FieldChanged(const Field& field, int rowIndex) override;
  void DataSetChanged() override;
  void Scrolled(int oldIndex, int newIndex) override;
  void FieldLayoutChanged() override;
  void UpdateRecord() override;
  void DataSetDestroying() override;
  template <class Fn>
  void Forward(Fn fn);

  std::string name_;
  ClientDataSet* dataSet_ = nullptr;
  bool autoEdit_ = true;
  DataSetState lastState_ = DataSetState::Inactive;
  std::vector<DataSetObserver*> observers_;
};

}  // namespace platform::data
