#pragma once
// ChangeSetSender: sends the change sets of one dataset to the server so that
// none is written twice or lost when a reply does not arrive.
//
// Each save goes with an id of its own (AppServer's SaveOptions); the server
// answers the same id once. When the connection fails before the reply,
// AppServer makes it again and sends the save once more; when that fails
// too, the save stays pending: its outcome is unknown, so nothing it carried
// is merged, and the next save first sends it again, as it was, with its id
// (ResendPending). Only then is the rest of the log a change of its own:
// otherwise a change set holding both would meet its own committed values on
// the server and be refused as someone else's change.
//
//   sender.ResendPending();                     // throws as the call does
//   Variant delta = ds.Delta();
//   CheckResultServ(sender.Send("SetProdDesp", {" ", ref(delta), "N"}));
//   sender.MergeSent();                         // what Send carried, no more
//
// The user-interface thread uses it; the dataset and the connection outlive it.

#include <string>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/data/Variant.h"
#include "services/AppServer.h"

namespace services {

class TNetConnection;

class ChangeSetSender {
 public:
  ChangeSetSender(TNetConnection& connection, platform::data::ClientDataSet& dataset)
      : connection_(connection), dataset_(dataset) {}
  ChangeSetSender(const ChangeSetSender&) = delete;
  ChangeSetSender& operator=(const ChangeSetSender&) = delete;

  // A save is waiting for its outcome.
  bool Pending() const { return pending_; }
  // Sends the pending save again, with its id. Its reply goes through
  // CheckResultServ; accepted, the changes it carried are merged. Throws as
  // the call and CheckResultServ do: a NetError keeps it pending, any other
  // outcome ends it (refused, its changes stay in the log). A pending save of
  // data replaced since (a reload) is dropped unsent: the reload shows what
  // the server holds.
  void ResendPending();
  // Sends `method` with `args` (which carry the dataset's change set as it
  // is now) under a new id, and returns the reply for the caller to check. A
  // NetError leaves the save pending.
  platform::data::Variant Send(const std::string& method, const std::vector<CallArg>& args);
  // Merges the changes the last Send() carried (those made since stay).
  void MergeSent();

 private:
  TNetConnection& connection_;
  platform::data::ClientDataSet& dataset_;
  // The save sent last: its call, as sent, and what of the log it carried.
  std::string method_;
  std::vector<platform::data::Variant> values_;
  std::vector<bool> byRef_;
  SaveOptions save_;
  platform::data::ClientDataSet::LogMark mark_;
  bool pending_ = false;
};

}  // namespace services
