/*
 * Sends a dataset's changes as a save and remembers the call until a reply arrives, so that it can
 * be repeated under the same id. Send records the call and a mark in the change log; MergeSent and
 * ResendPending merge only up to that mark.
 */
#include "services/ChangeSetSender.h"

#include "platform/net/NetError.h"
#include "services/CheckResultServ.h"
#include "services/TNetConnection.h"

namespace services {

using platform::data::Variant;

Variant ChangeSetSender::Send(const std::string& method, const std::vector<CallArg>& args) {
  method_ = method;
  values_.clear();
  byRef_.clear();
  for (const auto& a : args) {
    values_.push_back(a.Value());
    byRef_.push_back(a.ByRef());
  }
  save_ = SaveOptions{NewSaveId(), Variant()};
  // Marked before the call, so edits made later stay outside what this save confirms.
  mark_ = dataset_.MarkChangeLog();
  pending_ = true;
  Variant reply = connection_.AppServer().Call(method, args, save_);  // a NetError keeps it pending
  pending_ = false;
  return reply;
}

void ChangeSetSender::MergeSent() { dataset_.MergeChangeLog(mark_); }

void ChangeSetSender::ResendPending() {
  if (!pending_) return;
  if (!dataset_.MarkIsCurrent(mark_)) {
    pending_ = false;
    return;
  }
  std::vector<CallArg> args;
  args.reserve(values_.size());
  // By-reference results are written into the kept copies, since the original caller's variables
  // may no longer exist.
  for (std::size_t i = 0; i < values_.size(); ++i)
    args.push_back(byRef_[i] ? CallArg::Ref(values_[i]) : CallArg(values_[i]));
  const Variant reply = connection_.AppServer().Call(method_, args, save_);
  pending_ = false;
  // Throws on a refusal, which skips the merge and keeps the changes in the log.
  CheckResultServ(reply, true, 0);
  dataset_.MergeChangeLog(mark_);
}

}  // namespace services
