/*
 * Relays a dataset's notifications to a list of observers, which stay registered while the dataset
 * behind them is swapped or destroyed. Forward() reaches the observers first; state and data
 * changes then go to the matching callback, if one is set. State changes are compared with
 * lastState_, so swapping between two datasets in the same state announces no state change.
 */
#include "platform/data/DataSource.h"

#include <algorithm>

namespace platform::data {

DataSource::DataSource(std::string name) : name_(std::move(name)) {}

DataSource::~DataSource() {
  if (dataSet_) dataSet_->RemoveObserver(this);
}

DataSetState DataSource::State() const { return dataSet_ ? dataSet_->State() : DataSetState::Inactive; }

void DataSource::SetDataSet(ClientDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) dataSet_->RemoveObserver(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->AddObserver(this);
  // dataSet_ already holds the new dataset or null here, so observers that ask back see it; they
  // learn the layout before they reread rows.
  Forward([](DataSetObserver& o) { o.FieldLayoutChanged(); });
  DataSetChanged();
  StateChanged();
}

void DataSource::AddObserver(DataSetObserver* observer) {
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void DataSource::RemoveObserver(DataSetObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

template <class Fn>
void DataSource::Forward(Fn fn) {
  // A called observer may add or remove observers, which would invalidate iterators into
  // observers_. The lookup skips one removed during this round; one added waits for the next.
  auto copy = observers_;
  for (auto* o : copy)
    if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) fn(*o);
}

void DataSource::StateChanged() {
  DataSetState s = State();
  if (s == lastState_) return;
  lastState_ = s;
  Forward([](DataSetObserver& o) { o.StateChanged(); });
  if (OnStateChange) OnStateChange(*this);
}

void DataSource::UpdateRecord() {
  Forward([](DataSetObserver& o) { o.UpdateRecord(); });
}

void DataSource::RecordChanged(int rowIndex) {
  Forward([rowIndex](DataSetObserver& o) { o.RecordChanged(rowIndex); });
  if (OnDataChange) OnDataChange(*this, nullptr);
}

void DataSource::FieldChanged(const Field& field, int rowIndex) {
  Forward([&field, rowIndex](DataSetObserver& o) { o.FieldChanged(field, rowIndex); });
  if (OnDataChange) OnDataChange(*this, &field);
}

void DataSource::DataSetChanged() {
  Forward([](DataSetObserver& o) { o.DataSetChanged(); });
  if (OnDataChange) OnDataChange(*this, nullptr);
}

void DataSource::Scrolled(int oldIndex, int newIndex) {
  Forward([oldIndex, newIndex](DataSetObserver& o) { o.Scrolled(oldIndex, newIndex); });
  if (OnDataChange) OnDataChange(*this, nullptr);
}

void DataSource::FieldLayoutChanged() {
  Forward([](DataSetObserver& o) { o.FieldLayoutChanged(); });
}

void DataSource::DataSetDestroying() {
  // Cleared first, so State() gives Inactive below and the destructor won't call a destroyed
  // dataset.
  dataSet_ = nullptr;
  Forward([](DataSetObserver& o) { o.DataSetChanged(); });
  StateChanged();
}

}  // namespace platform::data
