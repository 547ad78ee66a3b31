/*
 * A builder collects user attributes; build copies them into an immutable KavrelUserInfo through
 * initWithBuilder. Text fields are trimmed on build, and interests are joined with ";". Setters
 * change the builder in place and return shared_from_this(), so the builder must be owned by a
 * shared_ptr, which create provides. The three yes/no attributes carry has-flags that only their
 * setters raise, and description reports which attributes are present, never their values.
 */
#include <KavrelAdSDK/KavrelUserInfo.h>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Strings.h"

namespace foundation = kavrel::platform::foundation;

namespace {
const char* yesNo(bool value) { return value ? "YES" : "NO"; }
}  // namespace

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfo::builder() { return KavrelUserInfoBuilder::create(); }

// A builder on which no setter was called, built at once.
std::shared_ptr<const KavrelUserInfo> KavrelUserInfo::empty() { return builder()->build(); }

std::shared_ptr<const KavrelUserInfo> KavrelUserInfo::initWithBuilder(const KavrelUserInfoBuilder& b) {
  std::shared_ptr<KavrelUserInfo> info(new KavrelUserInfo());
  // Trimming happens here rather than in the setters, so the builder keeps the raw text and each
  // build trims it again.
  info->userId_ = foundation::trimWhitespaceAndNewlines(b.userId_);
  info->age_ = b.age_;
  info->gender_ = b.gender_;
  info->personalizedAdEnabled_ = b.personalizedAdEnabled_;
  // Tags are joined in insertion order with ";" and no escaping. Example: "sports" and "music"
  // give "sports;music"; no tags give "".
  for (size_t i = 0; i < b.interests_.size(); ++i) {
    if (i > 0) info->interests_ += ";";
    info->interests_ += b.interests_[i];
  }
  info->paidUser_ = b.paidUser_;
  info->newUser_ = b.newUser_;
  info->loggedIn_ = b.loggedIn_;
  info->hasPaidUser_ = b.hasPaidUser_;
  info->hasNewUser_ = b.hasNewUser_;
  info->hasLoggedIn_ = b.hasLoggedIn_;
  info->country_ = foundation::trimWhitespaceAndNewlines(b.country_);
  info->province_ = foundation::trimWhitespaceAndNewlines(b.province_);
  info->city_ = foundation::trimWhitespaceAndNewlines(b.city_);
  return info;
}

std::string KavrelUserInfo::description() const {
  // Only presence is shown: age counts from 1, gender when non-zero, and the yes/no attributes by
  // their has-flags, so the log carries no personal values.
  return foundation::stringWithFormat(
      "KavrelUserInfo{hasUserId=%@, hasAge=%@, hasGender=%@, personalizedAdEnabled=%@, hasInterests=%@, "
      "hasPaidUser=%@, hasNewUser=%@, hasLoggedIn=%@, hasCountry=%@, hasProvince=%@, hasCity=%@}",
      yesNo(hasUserId()), yesNo(age_ >= 1), yesNo(gender_ != 0), yesNo(personalizedAdEnabled_),
      yesNo(!interests_.empty()), yesNo(hasPaidUser_), yesNo(hasNewUser_), yesNo(hasLoggedIn_),
      yesNo(hasCountry()), yesNo(hasProvince()), yesNo(hasCity()));
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::create() {
  // Returned as a shared_ptr because every setter calls shared_from_this(), which needs an owning
  // shared_ptr to exist.
  return std::shared_ptr<KavrelUserInfoBuilder>(new KavrelUserInfoBuilder());
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::withUserId(std::string userId) {
  // Stored as given; trimming waits until build.
  userId_ = std::move(userId);
  return shared_from_this();
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::withAge(int64_t age) {
  age_ = age;
  return shared_from_this();
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::withGender(int64_t gender) {
  gender_ = gender;
  return shared_from_this();
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::withPersonalizedAdEnabled(bool enabled) {
  personalizedAdEnabled_ = enabled;
  return shared_from_this();
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::withPaidUser(bool paidUser) {
  // The has-flag is raised even for false, so "set to false" differs from "never set"; the same
  // holds for the new-user and logged-in setters.
  paidUser_ = paidUser;
  hasPaidUser_ = true;
  return shared_from_this();
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::withNewUser(bool newUser) {
  newUser_ = newUser;
  hasNewUser_ = true;
  return shared_from_this();
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::withLoggedIn(bool loggedIn) {
  loggedIn_ = loggedIn;
  hasLoggedIn_ = true;
  return shared_from_this();
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::withCountry(std::string country) {
  country_ = std::move(country);
  return shared_from_this();
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::withProvince(std::string province) {
  province_ = std::move(province);
  return shared_from_this();
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::withCity(std::string city) {
  city_ = std::move(city);
  return shared_from_this();
}

std::shared_ptr<KavrelUserInfoBuilder> KavrelUserInfoBuilder::addInterest(std::string_view tag) {
  // Tags are trimmed when added and blank ones are ignored; repeated tags are kept. Example: "
  // sports " becomes "sports", and "   " adds nothing.
  std::string trimmed = foundation::trimWhitespaceAndNewlines(tag);
  if (!trimmed.empty()) interests_.push_back(std::move(trimmed));
  return shared_from_this();
}

std::shared_ptr<const KavrelUserInfo> KavrelUserInfoBuilder::build() const {
  // Each call makes a new object from the builder's current state and leaves the builder
  // unchanged, so building again after more setters is allowed.
  return KavrelUserInfo::initWithBuilder(*this);
}
