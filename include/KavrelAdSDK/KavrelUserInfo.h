#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KavrelUserInfoBuilder;

// What the publisher tells the library about its user, carried by every ad, configuration and log
// request. Immutable; safe to share and read from any thread. Copying returns the same object.
class KavrelUserInfo : public std::enable_shared_from_this<KavrelUserInfo> {
 public:
  // A new builder with every field unset.
  static std::shared_ptr<KavrelUserInfoBuilder> builder();
  // The user info of a fresh builder: the configuration's default. Never null.
  static std::shared_ptr<const KavrelUserInfo> empty();
  // Normalises the builder's current values (strings trimmed, interests joined with ";").
  static std::shared_ptr<const KavrelUserInfo> initWithBuilder(const KavrelUserInfoBuilder& builder);

  KavrelUserInfo(const KavrelUserInfo&) = delete;
  KavrelUserInfo& operator=(const KavrelUserInfo&) = delete;

  const std::string& userId() const { return userId_; }
  int64_t age() const { return age_; }
  int64_t gender() const { return gender_; }
  bool isPersonalizedAdEnabled() const { return personalizedAdEnabled_; }
  // The interest tags joined with ";" in the order they were added; "" when none.
  const std::string& interests() const { return interests_; }
  bool isPaidUser() const { return paidUser_; }
  bool isNewUser() const { return newUser_; }
  bool isLoggedIn() const { return loggedIn_; }
  const std::string& country() const { return country_; }
  const std::string& province() const { return province_; }
  const std::string& city() const { return city_; }
  // Whether the builder was told the flag at all (whatever the value).
  bool hasPaidUser() const { return hasPaidUser_; }
  bool hasNewUser() const { return hasNewUser_; }
  bool hasLoggedIn() const { return hasLoggedIn_; }

  bool hasUserId() const { return !userId_.empty(); }
  bool hasCountry() const { return !country_.empty(); }
  bool hasProvince() const { return !province_.empty(); }
  bool hasCity() const { return !city_.empty(); }

  // Presence flags only ("KavrelUserInfo{hasUserId=YES, ...}"); never the values themselves.
  std::string description() const;

  std::shared_ptr<const KavrelUserInfo> copy() const { return shared_from_this(); }

 private:
  KavrelUserInfo() = default;

  std::string userId_;
  int64_t age_ = 0;
  int64_t gender_ = 0;
  bool personalizedAdEnabled_ = true;
  std::string interests_;
  bool paidUser_ = false;
  bool newUser_ = false;
  bool loggedIn_ = false;
  std::string country_;
  std::string province_;
  std::string city_;
  bool hasPaidUser_ = false;
  bool hasNewUser_ = false;
  bool hasLoggedIn_ = false;
};

// Collects the user facts; each setter returns the builder for chaining. Meant for one thread; `build`
// may be called again after more changes.
class KavrelUserInfoBuilder : public std::enable_shared_from_this<KavrelUserInfoBuilder> {
 public:
  static std::shared_ptr<KavrelUserInfoBuilder> create();

  std::shared_ptr<KavrelUserInfoBuilder> withUserId(std::string userId);
  // Age in years, not checked; requests carry it only when above 0.
  std::shared_ptr<KavrelUserInfoBuilder> withAge(int64_t age);
  // 1 male, 2 female, anything else unknown; not checked.
  std::shared_ptr<KavrelUserInfoBuilder> withGender(int64_t gender);
  std::shared_ptr<KavrelUserInfoBuilder> withPersonalizedAdEnabled(bool enabled);
  std::shared_ptr<KavrelUserInfoBuilder> withPaidUser(bool paidUser);
  std::shared_ptr<KavrelUserInfoBuilder> withNewUser(bool newUser);
  std::shared_ptr<KavrelUserInfoBuilder> withLoggedIn(bool loggedIn);
  std::shared_ptr<KavrelUserInfoBuilder> withCountry(std::string country);
  std::shared_ptr<KavrelUserInfoBuilder> withProvince(std::string province);
  std::shared_ptr<KavrelUserInfoBuilder> withCity(std::string city);
  // Appends the trimmed tag; an empty one is ignored, duplicates are kept.
  std::shared_ptr<KavrelUserInfoBuilder> addInterest(std::string_view tag);

  // A new user info from the current values. Never null.
  std::shared_ptr<const KavrelUserInfo> build() const;

 private:
  friend class KavrelUserInfo;
  KavrelUserInfoBuilder() = default;

  std::string userId_;
  int64_t age_ = 0;
  int64_t gender_ = 0;
  bool personalizedAdEnabled_ = true;
  std::vector<std::string> interests_;
  bool paidUser_ = false;
  bool newUser_ = false;
  bool loggedIn_ = false;
  bool hasPaidUser_ = false;
  bool hasNewUser_ = false;
  bool hasLoggedIn_ = false;
  std::string country_;
  std::string province_;
  std::string city_;
};
