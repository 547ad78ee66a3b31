#pragma once

#include <string>

// A location as the publisher's privacy provider may give it. The library never reads one: the type exists
// for publishers and for the mediation wrapper, which passes it on.
//
// An immutable value; any thread. Latitude and longitude are kept as given (no range check).
class KavrelLocation {
 public:
  KavrelLocation(double latitude, double longitude) : latitude_(latitude), longitude_(longitude) {}

  double latitude() const { return latitude_; }
  double longitude() const { return longitude_; }

  bool operator==(const KavrelLocation&) const = default;

 private:
  double latitude_;
  double longitude_;
};
