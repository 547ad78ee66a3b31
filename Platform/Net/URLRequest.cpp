/*
 * Sets and reads header fields of requests and responses through the case-insensitive map, so a
 * lookup matches any spelling of the name.
 */
#include "Platform/Net/URLRequest.h"

namespace kavrel::platform::net {

void URLRequest::setValue(std::string value, const std::string& field) {
  // Erasing first is needed because emplace keeps an existing equivalent key, so "Content-Type"
  // would otherwise keep both its old spelling and its old value.
  headers.erase(field);
  headers.emplace(field, std::move(value));
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
  auto it = headers.find(field);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const {
  auto it = headers_.find(field);
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kavrel::platform::net
