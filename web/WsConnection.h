#pragma once
// WsConnection: a session's WebSocket (plain or over TLS). Reads the
// browser's messages one at a time for the host bridge — a long one parsed
// on the parsing pool, so the gateway's thread goes on serving everyone
// else — within a rate per session, and writes the bridge's messages in
// order. Its end, or a malformed message, ends the session, unless its
// screen was closed before.

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

#include "web/CommandFilter.h"
#include "web/ConnectionLimits.h"
#include "web/GatewayParts.h"
#include "web/HostBridge.h"
#include "web/Session.h"
#include "web/SessionStore.h"

namespace web {

namespace websocket = boost::beast::websocket;

template <class Stream>
class WsConnection : public WsSink, public std::enable_shared_from_this<WsConnection<Stream>> {
 public:
  WsConnection(const GatewayParts& g, Stream stream, std::shared_ptr<Session> s, std::shared_ptr<ConnectionSlot> slot)
      : g_(g), ws_(std::move(stream)), session_(std::move(s)), slot_(std::move(slot)), pause_(g.io) {}

  void Accept(boost::beast::http::request<boost::beast::http::string_body> req) {
    ws_.read_message_max(g_.options.maxMessage);
    ws_.set_option(websocket::stream_base::timeout::suggested(boost::beast::role_type::server));
    auto self = this->shared_from_this();
    ws_.async_accept(req, [self](boost::beast::error_code ec) {
      if (ec) return self->Drop();
      self->Read();
    });
  }

  void Send(std::string text) override {
    if (closing_) return;
    queue_.push_back(std::move(text));
    if (queue_.size() == 1) Write();
  }

  void Close(websocket::close_code code) override {
    closeCode_ = code;
    closeWanted_ = true;
    if (queue_.empty()) DoClose();
  }

 private:
  void Drop() {
    if (auto s = Current()) g_.sessions.End(s, "a conexão foi fechada");
  }

  // The session while this is still its screen's WebSocket: once the screen
  // closed (SessionStore::CloseScreen), this connection's end or late
  // messages concern the session no more.
  std::shared_ptr<Session> Current() const {
    auto s = session_.lock();
    return s && s->ws.get() == this ? s : nullptr;
  }

  void Read() {
    auto self = this->shared_from_this();
    ws_.async_read(buffer_, [self](boost::beast::error_code ec, std::size_t) {
      auto s = self->Current();
      if (ec || !s) {
        if (s)
          self->g_.sessions.End(s, ec == websocket::error::message_too_big ? "mensagem longa demais"
                                                                           : "a conexão foi fechada");
        return;
      }
      std::string text = boost::beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      const std::size_t bytes = text.size();
      if (!self->ws_.got_text()) return self->Handled(s, false, bytes);
      if (bytes <= kParseHere) return self->Handled(s, self->g_.host.FromBrowser(s, text), bytes);
      // A long message (a file, a large paste) is parsed on the pool, so
      // that the gateway's thread goes on serving everyone else; the next
      // message of this session is read once this one is handled.
      boost::asio::post(self->g_.parsing, [self, s, bytes, text = std::move(text)] {
        auto r = std::make_shared<FilterResult>(FilterMessage(text));
        boost::asio::post(self->g_.io, [self, s, r, bytes] {
          if (s->ended || s->ws.get() != self.get()) return;
          self->Handled(s, self->g_.host.FromBrowser(s, std::move(*r)), bytes);
        });
      });
    });
  }

  // `bytes`: the message's size, which the session's allowance is charged.
  void Handled(const std::shared_ptr<Session>& s, bool wellFormed, std::size_t bytes) {
    if (!wellFormed) {
      // A malformed message ends this session only.
      closeCode_ = websocket::close_code::policy_error;
      g_.sessions.End(s, "mensagem inválida");
      return;
    }
    // A session that sends more than its rate is read again only once its
    // allowance is back: a person's typing and an occasional file stay
    // well within it, and sessions that send megabytes in a loop cannot
    // keep the gateway's thread from everyone else.
    const auto now = Clock::now();
    allowance_ =
        std::min(kReadBurst, allowance_ + std::chrono::duration<double>(now - refilled_).count() * kReadRate);
    refilled_ = now;
    allowance_ -= static_cast<double>(bytes);
    if (allowance_ >= 0) return Read();
    auto self = this->shared_from_this();
    pause_.expires_after(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(-allowance_ / kReadRate)));
    pause_.async_wait([self](boost::beast::error_code ec) {
      if (!ec) self->Read();
    });
  }

  void Write() {
    auto self = this->shared_from_this();
    ws_.text(true);
    ws_.async_write(boost::asio::buffer(queue_.front()), [self](boost::beast::error_code ec, std::size_t) {
      self->queue_.pop_front();
      if (ec) {
        self->queue_.clear();
        return;
      }
      if (!self->queue_.empty()) self->Write();
      else if (self->closeWanted_) self->DoClose();
    });
  }

  void DoClose() {
    if (closing_) return;
    closing_ = true;
    auto self = this->shared_from_this();
    ws_.async_close(closeCode_, [self](boost::beast::error_code) {});
  }

  static constexpr double kReadRate = 4.0 * 1024 * 1024;  // bytes a second
  static constexpr double kReadBurst = 16.0 * 1024 * 1024;
  static constexpr std::size_t kParseHere = 64 * 1024;

  const GatewayParts& g_;
  websocket::stream<Stream> ws_;
  std::weak_ptr<Session> session_;
  std::shared_ptr<ConnectionSlot> slot_;
  boost::asio::steady_timer pause_;
  boost::beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  double allowance_ = kReadBurst;
  Clock::time_point refilled_ = Clock::now();
  bool closing_ = false, closeWanted_ = false;
  websocket::close_code closeCode_ = websocket::close_code::normal;
};

}  // namespace web
