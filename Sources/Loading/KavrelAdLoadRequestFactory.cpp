/*
 * Builds the serialized AdRequest and signed headers for one ad-load attempt. buildWithSlot checks
 * the slot first, then fills the message part by part: slot, meta, context from the shared
 * tracker, app, device snapshot and network, plus user and privacy only when there is a
 * configuration. It writes into a per-thread message so that field buffers survive between builds.
 * The body is sized once and serialized with the cached sizes, and signedHeaders copies a prebuilt
 * header map and signs the body. The per-format entries all call buildWithSlot with a blank id and
 * a zero timestamp, and the test seams live in one lazily created KavrelRequestFactorySupport
 * whose reset() is registered as a process-reset hook.
 */
#include "Sources/Loading/KavrelAdLoadRequestFactory.h"

#include <KavrelAdSDK/KavrelAdSlot.h>
#include <KavrelAdSDK/KavrelBannerAdSlot.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdSlot.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdSlot.h>
#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>

#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/UUID.h"
#include "Sources/Core/Config/KavrelGlobalManager.h"
#include "Sources/Core/Config/KavrelSdkProtocol.h"
#include "Sources/Core/Device/KavrelDeviceInfoCollector.h"
#include "Sources/Core/RequestParams/KavrelRequestFactorySupport.h"
#include "Sources/Core/Signing/KavrelRequestSigner.h"
#include "Sources/Core/Slots/KavrelAdSlotRequestFields.h"
#include "Sources/Loading/KavrelAdRequestContext.h"
#include "Sources/Proto/ad_request.pb.h"

namespace foundation = kavrel::platform::foundation;
namespace adrequest = kavrel::ad::request::v1_1;

namespace {

// The local static makes creation happen once even when threads race on first use; the object is
// never deleted here, so no static destructor runs at exit, and each process reset calls its
// reset() instead.
KavrelRequestFactorySupport& seams() {
  static KavrelRequestFactorySupport* const instance = [] {
    auto* created = new KavrelRequestFactorySupport();
    foundation::registerProcessReset([created] { created->reset(); });
    return created;
  }();
  return *instance;
}

// Callers may pass a null out-parameter, and then only their false or null return reports the
// failure; the message fills both the error's text and its NSLocalizedDescription entry.
void failWith(foundation::Error* error, KavrelAdLoadRequestFactoryErrorCode code, const char* message) {
  if (error == nullptr) return;
  foundation::setError(
      error,
      foundation::Error{
          KavrelAdLoadRequestFactoryErrorDomain, code, message, {{"NSLocalizedDescription", message}}});
}

// Shorthand for the support class's conversion of int64 counts and sizes into the message's int32
// fields.
int32_t saturatedInt32(int64_t value) { return KavrelRequestFactorySupport::saturatedInt32(value); }

// Express sizes are points from the publisher: rounded half away from zero, pinned to int32.
void writeExpressSize(double width, double height, adrequest::SlotInfo* slotInfo) {
  // Values at or above INT32_MAX are pinned before llround, whose long long result would not fit
  // in int32; e.g. 320.5 becomes 321 and 3e9 becomes INT32_MAX.
  auto rounded = [](double value) {
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(std::llround(value));
  };
  // Zero, negative and NaN sizes fail the comparison and leave the field unset; width and height
  // are judged separately.
  if (width > 0) slotInfo->set_width(rounded(width));
  if (height > 0) slotInfo->set_height(rounded(height));
}

void writeLoadType(int64_t adLoadType, adrequest::SlotInfo* slotInfo) {
  // 0 leaves load_type unset, 1 maps to preload and 2 to load; any other value, negative ones
  // included, is sent as the unknown enum value.
  switch (adLoadType) {
    case 0:
      return;
    case 1:
      slotInfo->set_load_type(adrequest::AD_LOAD_TYPE_PRELOAD);
      return;
    case 2:
      slotInfo->set_load_type(adrequest::AD_LOAD_TYPE_LOAD);
      return;
    default:
      slotInfo->set_load_type(adrequest::AD_LOAD_TYPE_UNKNOWN);
      return;
  }
}

// The server and the headers read the id and version back from the message, so they go in validated.
void assignWire(std::string* field, std::string_view text) {
  KavrelRequestFactorySupport::assignWireString(field, text);
}

// The message a request is filled into. Each thread keeps one and refills it, so its parts and their
// string buffers outlive a request: the next one writes into them instead of allocating each field
// afresh. A build that starts while the thread's message is in use (a provider that builds a request
// while the snapshot is collected) gets a message of its own.
class ReusedRequest {
 public:
  // The first build on a thread takes the free slot and empties it in place. A nested build on the
  // same thread finds inUse set and allocates a message of its own, so it cannot overwrite the
  // outer build's half-filled parts.
  ReusedRequest() {
    if (slot_.inUse) {
      own_ = std::make_unique<adrequest::AdRequest>();
      return;
    }
    slot_.inUse = true;
    clearKeepingParts(slot_.message);
  }
  // Only the build that took the thread's slot frees it; a nested build must leave inUse set while
  // the outer build is still filling the shared message.
  ~ReusedRequest() {
    if (!own_) slot_.inUse = false;
  }
  ReusedRequest(const ReusedRequest&) = delete;
  ReusedRequest& operator=(const ReusedRequest&) = delete;

  adrequest::AdRequest& message() { return own_ ? *own_ : slot_.message; }

 private:
  // thread_local, so each thread has its own message and flag and no lock is needed.
  struct Slot {
    adrequest::AdRequest message;
    bool inUse = false;
  };

  // Empties every field but keeps the parts: AdRequest::Clear() would free each part with its strings.
  // A part's own Clear() keeps its string and repeated-field capacity.
  static void clearKeepingParts(adrequest::AdRequest& request) {
    // Each part is detached with its ownership moved here, so the Clear() below finds the
    // sub-message fields empty and frees none of them.
    auto* meta = request.unsafe_arena_release_meta();
    auto* context = request.unsafe_arena_release_context();
    auto* appInfo = request.unsafe_arena_release_app_info();
    auto* deviceInfo = request.unsafe_arena_release_device_info();
    auto* networkInfo = request.unsafe_arena_release_network_info();
    auto* slotInfo = request.unsafe_arena_release_slot_info();
    auto* userInfo = request.unsafe_arena_release_user_info();
    auto* privacyInfo = request.unsafe_arena_release_privacy_info();
    request.Clear();
    // A part that was never set stays unset; any other part is emptied and handed back to the
    // request, which owns it again.
    const auto keep = [](auto* part, auto setAllocated) {
      if (part == nullptr) return;
      part->Clear();
      setAllocated(part);
    };
    keep(meta, [&](auto* part) { request.unsafe_arena_set_allocated_meta(part); });
    keep(context, [&](auto* part) { request.unsafe_arena_set_allocated_context(part); });
    keep(appInfo, [&](auto* part) { request.unsafe_arena_set_allocated_app_info(part); });
    keep(deviceInfo, [&](auto* part) { request.unsafe_arena_set_allocated_device_info(part); });
    keep(networkInfo, [&](auto* part) { request.unsafe_arena_set_allocated_network_info(part); });
    keep(slotInfo, [&](auto* part) { request.unsafe_arena_set_allocated_slot_info(part); });
    keep(userInfo, [&](auto* part) { request.unsafe_arena_set_allocated_user_info(part); });
    keep(privacyInfo, [&](auto* part) { request.unsafe_arena_set_allocated_privacy_info(part); });
  }

  static thread_local Slot slot_;
  // Set only for a nested build; when null, message() is the thread's slot.
  std::unique_ptr<adrequest::AdRequest> own_;
};

thread_local ReusedRequest::Slot ReusedRequest::slot_;

// The header map of a request, signature first; `sdkVersion` and `requestId` are valid UTF-8.
std::map<std::string, std::string> signedHeaders(const std::shared_ptr<const KavrelSdkConfig>& config,
                                                 int64_t timestampMs, std::string_view sdkVersion,
                                                 std::string_view requestId, std::span<const uint8_t> body) {
  // An absent configuration reads as an empty app id and key.
  static const std::string kEmpty;
  const std::string& appId = config ? config->appId() : kEmpty;
  const std::string& appKey = config ? config->appKey() : kEmpty;
  // The same decimal text is signed and written as the timestamp header, so the two always agree.
  const std::string timestamp = std::to_string(timestampMs);
  std::string signature = KavrelRequestSigner::adLoadSignature(
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), appId, appKey, timestamp);

  // Every request carries the same names, so the map is copied from one built once with all of them: a
  // copy takes the tree's shape as it is, without comparing or rebalancing, and the signed headers then
  // only overwrite values. The signature placeholder is short so that the copy allocates nothing for it.
  static const std::map<std::string, std::string> kAllNames = [] {
    // "X-SDK-Version" is seeded empty so that the template already holds its node, and the find
    // below never returns end().
    std::map<std::string, std::string> names = {
        {"Accept", KavrelSdkProtocol::protobufContentType()},
        {"Content-Type", KavrelSdkProtocol::protobufContentType()},
        {KavrelSdkProtocol::adProtocolHeaderName(), KavrelSdkProtocol::protobufAdProtocol()},
        {KavrelSdkProtocol::adProtocolVersionHeaderName(), KavrelSdkProtocol::adProtocolVersion()},
        {"X-SDK-Version", ""}};
    // Empty values and a "-" placeholder for the signature put every name that the per-request
    // call writes into the template, so that call only replaces values.
    KavrelRequestSigner::writeSignedHeaders(names, "", "", "", "-");
    return names;
  }();
  // An empty signature means the signer did not sign; the header states it returns "" for an empty
  // app id, secret or timestamp. The placeholder entry is then erased so that no signature header
  // goes out.
  const bool signedRequest = !signature.empty();
  std::map<std::string, std::string> headers = kAllNames;
  headers.find("X-SDK-Version")->second = sdkVersion;
  KavrelRequestSigner::writeSignedHeaders(headers, appId, timestamp, requestId, std::move(signature));
  if (!signedRequest) headers.erase(KavrelRequestSigner::kSignatureHeader);
  return headers;
}

}  // namespace

KavrelAdLoadRequestData::KavrelAdLoadRequestData(std::vector<uint8_t> bodyData,
                                                 std::map<std::string, std::string> headers,
                                                 std::string requestId, int64_t timestampMs)
    : bodyData_(std::move(bodyData)),
      headers_(std::move(headers)),
      requestId_(std::move(requestId)),
      timestampMs_(timestampMs) {}

std::shared_ptr<const KavrelAdLoadRequestData> KavrelAdLoadRequestData::create(
    std::vector<uint8_t> bodyData, std::map<std::string, std::string> headers, std::string requestId,
    int64_t timestampMs) {
  return std::make_shared<const KavrelAdLoadRequestData>(std::move(bodyData), std::move(headers),
                                                         std::move(requestId), timestampMs);
}

std::shared_ptr<const KavrelAdLoadRequestData> KavrelAdLoadRequestFactory::buildWithSlot(
    const std::shared_ptr<const KavrelAdSlot>& slot, const std::shared_ptr<const KavrelSdkConfig>& config,
    std::string_view sdkVersion, std::string_view requestId, int64_t timestampMs, foundation::Error* error) {
  // A null slot fails before the thread's message is touched.
  if (!slot) {
    failWith(error, KavrelAdLoadRequestFactoryErrorMissingSlot, "Ad slot is required");
    return nullptr;
  }
  // Lives until return, so the thread's message stays marked in use through serialization; the
  // body and the headers are copied out of it before then.
  ReusedRequest reused;
  adrequest::AdRequest& request = reused.message();
  // The slot is checked before anything else so that an unsupported slot leaves the tracker alone.
  if (!fillSlotInfo(request.mutable_slot_info(), slot, error)) return nullptr;

  // An empty or whitespace-only id counts as blank and gets a fresh UUID; the trimmed form is used
  // everywhere after this.
  std::string id(foundation::trimmedWhitespaceAndNewlinesView(requestId));
  if (id.empty()) id = foundation::uuidString();
  // Zero or negative means now, so a caller that wants to keep an earlier timestamp passes it in.
  const int64_t timestamp = timestampMs > 0 ? timestampMs : kavrel::platform::dispatch::clock().nowMs();

  assignWire(request.mutable_sdk_version(), foundation::trimmedWhitespaceAndNewlinesView(sdkVersion));
  adrequest::RequestMeta* meta = request.mutable_meta();
  assignWire(meta->mutable_request_id(), id);
  meta->set_request_timestamp(timestamp);

  // The tracker advances here, after the slot check, so a later serialization failure has still
  // used up a sequence step.
  fillContext(request.mutable_context(), timestamp);
  fillAppInfo(request.mutable_app_info(), config);
  // With no collector there is no snapshot, and the device facts and the att status are then left
  // out.
  const auto collector = deviceInfoCollector();
  const auto snapshot = collector ? collector->collectWithConfig(config) : nullptr;
  fillDeviceInfo(request.mutable_device_info(), snapshot, config);
  fillNetworkInfo(request.mutable_network_info());
  if (config) {
    fillUserInfo(request.mutable_user_info(), config->userInfo());
    fillPrivacyInfo(request.mutable_privacy_info(), config, snapshot);
  } else {
    // Only a message reused from a request with a configuration holds these.
    request.clear_user_info();
    request.clear_privacy_info();
  }

  // Sizes are computed once: SerializeToArray would walk the whole message for them a second time.
  const size_t size = request.ByteSizeLong();
  std::vector<uint8_t> body;
  if (size <= static_cast<size_t>(INT_MAX)) body.resize(size);
  // The returned end pointer must land exactly at data()+size; anything else, like a size above
  // INT_MAX (for which no body was allocated), is reported as a serialization failure.
  if (size > static_cast<size_t>(INT_MAX) ||
      request.SerializeWithCachedSizesToArray(body.data()) != body.data() + size) {
    failWith(error, KavrelAdLoadRequestFactoryErrorSerialize, "Failed to serialize ad load request protobuf");
    return nullptr;
  }
  // The version and the id went into the message as valid UTF-8, so they go to the headers as they are.
  auto headers =
      signedHeaders(config, meta->request_timestamp(), request.sdk_version(), meta->request_id(), body);
  // The returned id is the local string rather than the message's copy; the two differ only if the
  // id was not valid UTF-8, in which case the message field holds "".
  return KavrelAdLoadRequestData::create(std::move(body), std::move(headers), std::move(id), timestamp);
}

std::shared_ptr<const KavrelAdLoadRequestData> KavrelAdLoadRequestFactory::buildWithRewardVideoSlot(
    const std::shared_ptr<const KavrelRewardVideoAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
    foundation::Error* error) {
  // A blank id and a timestamp of 0 make buildWithSlot generate a UUID and read the clock.
  return buildWithSlot(slot, config, sdkVersion, {}, 0, error);
}

std::shared_ptr<const KavrelAdLoadRequestData> KavrelAdLoadRequestFactory::buildWithInterstitialSlot(
    const std::shared_ptr<const KavrelInterstitialAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
    foundation::Error* error) {
  return buildWithSlot(slot, config, sdkVersion, {}, 0, error);
}

std::shared_ptr<const KavrelAdLoadRequestData> KavrelAdLoadRequestFactory::buildWithSplashSlot(
    const std::shared_ptr<const KavrelSplashAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
    foundation::Error* error) {
  return buildWithSlot(slot, config, sdkVersion, {}, 0, error);
}

std::shared_ptr<const KavrelAdLoadRequestData> KavrelAdLoadRequestFactory::buildWithBannerSlot(
    const std::shared_ptr<const KavrelBannerAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
    foundation::Error* error) {
  return buildWithSlot(slot, config, sdkVersion, {}, 0, error);
}

std::shared_ptr<const KavrelAdLoadRequestData> KavrelAdLoadRequestFactory::buildWithNativeTemplateSlot(
    const std::shared_ptr<const KavrelNativeTemplateAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
    foundation::Error* error) {
  return buildWithSlot(slot, config, sdkVersion, {}, 0, error);
}

std::shared_ptr<const KavrelAdLoadRequestData> KavrelAdLoadRequestFactory::buildWithNativeSelfRenderSlot(
    const std::shared_ptr<const KavrelNativeSelfRenderAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
    foundation::Error* error) {
  return buildWithSlot(slot, config, sdkVersion, {}, 0, error);
}

std::map<std::string, std::string> KavrelAdLoadRequestFactory::buildHeadersWithRequest(
    const adrequest::AdRequest& request, const std::shared_ptr<const KavrelSdkConfig>& config,
    std::span<const uint8_t> bodyData) {
  // The message comes from the caller here, so the version and id are checked as UTF-8 again
  // before they become header values; invalid text is sent empty.
  return signedHeaders(config, request.meta().request_timestamp(),
                       foundation::validUtf8OrEmpty(request.sdk_version()),
                       foundation::validUtf8OrEmpty(request.meta().request_id()), bodyData);
}

std::string KavrelAdLoadRequestFactory::buildSignatureWithBodyDataForTesting(
    std::span<const uint8_t> bodyData, std::string_view appId, std::string_view appSecret,
    std::string_view timestamp) {
  // Exposes the signer directly, so the signature can be checked against a known body without
  // building a request.
  return KavrelRequestSigner::adLoadSignature(
      std::string_view(reinterpret_cast<const char*>(bodyData.data()), bodyData.size()), appId, appSecret,
      timestamp);
}

std::shared_ptr<KavrelDeviceInfoCollector> KavrelAdLoadRequestFactory::deviceInfoCollector() {
  // Goes through the shared seams object, so a collector set for testing replaces the shared
  // collector for every build.
  return seams().deviceInfoCollector();
}

void KavrelAdLoadRequestFactory::setDeviceInfoCollectorForTesting(
    std::shared_ptr<KavrelDeviceInfoCollector> collector) {
  seams().setDeviceInfoCollector(std::move(collector));
}

void KavrelAdLoadRequestFactory::setBundleInfoForTesting(const nlohmann::json* bundleInfo) {
  // Also stored in the seams object, where fillAppInfo reads it.
  seams().setBundleInfo(bundleInfo);
}

bool KavrelAdLoadRequestFactory::fillSlotInfo(adrequest::SlotInfo* slotInfo,
                                              const std::shared_ptr<const KavrelAdSlot>& slot,
                                              foundation::Error* error) {
  // A null target is a silent false that sets no error.
  if (slotInfo == nullptr) return false;
  if (!slot) {
    failWith(error, KavrelAdLoadRequestFactoryErrorMissingSlot, "Ad slot is required");
    return false;
  }
  // The id is written before the format check, so a rejected slot leaves it in the thread's
  // message until the next build clears it.
  assignWire(slotInfo->mutable_slot_id(), slot->slotId());
  KavrelAdSlotRequestFields fields;
  // The slot fills its own fields; false means its format is not one the request supports.
  if (!slot->fillRequestFields(&fields)) {
    failWith(error, KavrelAdLoadRequestFactoryErrorUnsupportedSlot, "Unsupported ad slot type");
    return false;
  }
  // The slot's ad type number is cast straight to the wire enum, so the two numberings are
  // expected to match.
  slotInfo->set_ad_type(static_cast<adrequest::AdType>(fields.adType));
  slotInfo->set_ad_count(saturatedInt32(fields.adCount));
  if (fields.width) slotInfo->set_width(saturatedInt32(*fields.width));
  if (fields.height) slotInfo->set_height(saturatedInt32(*fields.height));
  if (fields.bannerSizeType) slotInfo->set_banner_size_type(saturatedInt32(*fields.bannerSizeType));
  // Express sizes are used only as a pair; positive ones replace the width and height written
  // above.
  if (fields.expressWidth && fields.expressHeight) {
    writeExpressSize(*fields.expressWidth, *fields.expressHeight, slotInfo);
  }
  // Without a load type the field stays unset, just as with type 0.
  if (fields.adLoadType) writeLoadType(*fields.adLoadType, slotInfo);
  return true;
}

void KavrelAdLoadRequestFactory::fillContext(adrequest::RequestContext* context, int64_t timestampMs) {
  if (context == nullptr) return;
  // The session id is read before the tracker step; an empty id leaves the field unset.
  const std::string sessionId = KavrelGlobalManager::sharedManager()->sessionId();
  // Every call advances the shared tracker with this request's timestamp, even if the fields below
  // end up unset.
  const auto step = KavrelAdRequestContextTracker::sharedTracker()->nextRequestStep(timestampMs);
  if (!sessionId.empty()) assignWire(context->mutable_session_id(), sessionId);
  // A sequence below 1 is left unset, and larger sequences are pinned to int32.
  if (step.adRequestSeq >= 1) context->set_ad_request_seq(saturatedInt32(step.adRequestSeq));
  // Either time is written only when the tracker has one; otherwise the field stays unset.
  if (step.lastAdRequestTimeMs) context->set_last_ad_request_time(*step.lastAdRequestTimeMs);
  if (step.lastAdShowTimeMs) context->set_last_ad_show_time(*step.lastAdShowTimeMs);
}

void KavrelAdLoadRequestFactory::fillAppInfo(adrequest::MediaAppInfo* appInfo,
                                             const std::shared_ptr<const KavrelSdkConfig>& config) {
  // Goes through the seams object so that a bundle override set for testing is consulted.
  seams().fillAppInfo(appInfo, config);
}

void KavrelAdLoadRequestFactory::fillDeviceInfo(
    adrequest::DeviceInfo* deviceInfo, const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot,
    const std::shared_ptr<const KavrelSdkConfig>& config) {
  // Device facts come from the collected snapshot, passed on together with the configuration.
  KavrelRequestFactorySupport::fillDeviceInfo(deviceInfo, snapshot, config);
}

void KavrelAdLoadRequestFactory::fillNetworkInfo(adrequest::NetworkInfo* networkInfo) {
  KavrelRequestFactorySupport::fillNetworkInfo(networkInfo);
}

void KavrelAdLoadRequestFactory::fillUserInfo(adrequest::UserInfo* userInfo,
                                              const std::shared_ptr<const KavrelUserInfo>& info) {
  // Delegated with the same null-info rule stated in the header: the install id is still written.
  KavrelRequestFactorySupport::fillUserInfo(userInfo, info);
}

void KavrelAdLoadRequestFactory::fillPrivacyInfo(
    adrequest::PrivacyInfo* privacyInfo, const std::shared_ptr<const KavrelSdkConfig>& config,
    const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot) {
  // The snapshot is passed along for the att status, which is written only when a snapshot exists.
  KavrelRequestFactorySupport::fillPrivacyInfo(privacyInfo, config, snapshot);
}
