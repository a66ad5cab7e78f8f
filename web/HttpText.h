#pragma once
// HttpText: the small readings of a request the HTTP server makes — a
// cookie's value, a query parameter, the path of a target — and what it
// needs to serve a page file (a safe name, its content type).

#include <optional>
#include <string>
#include <string_view>

namespace web {

// The session cookie's name.
inline constexpr const char* kSessionCookie = "brv_session";

// The value of cookie `name` in a Cookie header; nullopt without one.
std::optional<std::string> CookieValue(std::string_view header, const std::string& name);
// The value of query parameter `name` in a target ("" without one).
std::string QueryValue(const std::string& target, const std::string& name);
// A target without its query.
std::string PathOf(const std::string& target);
// A page file's name: letters, digits, '.', '-', '_', not hidden, at most 100.
bool SafeName(const std::string& name);
// The content type of a page file, by its name's ending.
std::string ContentType(const std::string& name);

}  // namespace web
