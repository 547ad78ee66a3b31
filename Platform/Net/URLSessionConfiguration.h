#pragma once

#include <map>
#include <string>

namespace kavrel::platform::net {

// The settings of one URLSession (NSURLSessionConfiguration), fixed when the session is made.
//
// Two settings also have process-wide defaults, which a host (or a test) sets to point deployment host
// names at a peer of its own without touching library code: an extra trusted CA file and a connect-to
// map. Every session made afterwards uses them: its own `extraTrustedCAFile` when set, else the default;
// its `connectTo` entries over the default entries. Sessions already made keep what they had.
struct URLSessionConfiguration {
  // Longest wait without any data moving in either direction, in seconds (a request's own
  // `timeoutInterval` wins when positive). Counted from when the transfer gets its connection slot.
  double timeoutIntervalForRequest = 60;
  // Longest time a transfer may take as a whole, from `resume`, in seconds.
  double timeoutIntervalForResource = 7 * 24 * 3600;
  // Transfers running at once per host and port (values below 1 count as 1); the others wait their
  // turn in the order they were resumed.
  int httpMaximumConnectionsPerHost = 4;
  // true: 3xx answers with a Location are followed (at most 16 hops; a POST becomes a GET after 301, 302
  // and 303). false: the 3xx answer is handed back with its Location header.
  bool followRedirects = true;
  // A PEM file of certificates trusted besides the system's roots; "" for none. Certificate checks are
  // never switched off.
  std::string extraTrustedCAFile;
  // "host:port" -> "address:port": connections for the first go to the second, while the Host header and
  // the TLS server name (and so the certificate check) stay those of the URL. IPv6 addresses in brackets.
  std::map<std::string, std::string> connectTo;

  static URLSessionConfiguration defaultConfiguration() { return {}; }
};

// Process-wide defaults applied to every new session (see above). Thread-safe.
void setDefaultExtraTrustedCAFile(std::string path);
std::string defaultExtraTrustedCAFile();
void setDefaultConnectTo(std::map<std::string, std::string> connectTo);
std::map<std::string, std::string> defaultConnectTo();

}  // namespace kavrel::platform::net
