/*
 * Declares, as constexpr C strings, the names and keys the SDK monitor writes into event parameter
 * maps. Values are compared by content, so changing one changes what reaches the log pipeline and
 * which audit name the monitor chooses in debug mode. Event names mostly come in start/result
 * pairs, which the monitor times through one shared table of start stamps. Track types choose the
 * audit name of tracking events. The parameter keys name map entries whose values the monitor's
 * parameter builder always writes as strings.
 */
#pragma once

// The monitoring vocabulary of the library: event names, ad types, track types and parameter keys of the
// events the SDK monitor, the SDK facade and the crash reporter send into the log pipeline.

// Event names (the event key sent to the log pipeline).
inline constexpr const char* KavrelMonitorEventSdkInitStart = "sdk_init_start";
// Paired with sdk_init_start. The monitor stores the start under "sdk_init_start_sdk" and uses
// that stamp to compute this event's duration_ms.
inline constexpr const char* KavrelMonitorEventSdkInitResult = "sdk_init_result";
inline constexpr const char* KavrelMonitorEventSdkStartStart = "sdk_start_start";
inline constexpr const char* KavrelMonitorEventSdkStartResult = "sdk_start_result";
// Load events are timed per load id. The start is stored under "ad_load_start_<load id>", with
// "null" for an absent id, so two loads without ids share one slot.
inline constexpr const char* KavrelMonitorEventAdLoadStart = "ad_load_start";
inline constexpr const char* KavrelMonitorEventAdLoadResult = "ad_load_result";
// Request timing keys include the attempt number. For example, load id L1 on attempt 2 gives
// "ad_request_start_L1_2", so retries of one load are timed apart.
inline constexpr const char* KavrelMonitorEventAdRequestStart = "ad_request_start";
inline constexpr const char* KavrelMonitorEventAdRequestResult = "ad_request_result";
inline constexpr const char* KavrelMonitorEventAdRequestRetry = "ad_request_retry";
// In debug audits this event is named "load_parse_error", not a request phase.
inline constexpr const char* KavrelMonitorEventAdRequestParseError = "ad_request_parse_error";
inline constexpr const char* KavrelMonitorEventAdIsReady = "ad_is_ready";
inline constexpr const char* KavrelMonitorEventAdShowStart = "ad_show_start";
inline constexpr const char* KavrelMonitorEventAdShowResult = "ad_show_result";
inline constexpr const char* KavrelMonitorEventAdTemplateCreateStart = "ad_template_create_start";
inline constexpr const char* KavrelMonitorEventAdTemplateCreateResult = "ad_template_create_result";
inline constexpr const char* KavrelMonitorEventAdVideoPrepareStart = "ad_video_prepare_start";
inline constexpr const char* KavrelMonitorEventAdVideoPrepareResult = "ad_video_prepare_result";
inline constexpr const char* KavrelMonitorEventAdVideoPlayError = "ad_video_play_error";
inline constexpr const char* KavrelMonitorEventAdActivityLifecycle = "ad_activity_lifecycle";
// Timed per load id and track type, for example "ad_track_start_L1_click". Impression and click
// tracking of one ad therefore keep separate start stamps.
inline constexpr const char* KavrelMonitorEventAdTrackStart = "ad_track_start";
inline constexpr const char* KavrelMonitorEventAdTrackResult = "ad_track_result";
inline constexpr const char* KavrelMonitorEventAdCapabilityUnavailable = "ad_capability_unavailable";
inline constexpr const char* KavrelMonitorEventRemoteConfigStart = "remote_config_start";
inline constexpr const char* KavrelMonitorEventRemoteConfigResult = "remote_config_result";
inline constexpr const char* KavrelMonitorEventSkanConfigCheck = "skan_config_check";
inline constexpr const char* KavrelMonitorEventSdkException = "sdk_exception";
inline constexpr const char* KavrelMonitorEventSdkCrash = "sdk_crash";
// Missing from the monitor's audit phase table, so its debug audit name is the key itself. Its
// parameters are sent as the caller built them.
inline constexpr const char* KavrelMonitorEventAdBidResult = "ad_bid_result";

// Ad types (values of "ad_type").
inline constexpr const char* KavrelMonitorAdTypeRewardVideo = "reward_video";
inline constexpr const char* KavrelMonitorAdTypeInterstitial = "interstitial";
inline constexpr const char* KavrelMonitorAdTypeSplash = "splash";
inline constexpr const char* KavrelMonitorAdTypeBanner = "banner";
inline constexpr const char* KavrelMonitorAdTypeNativeSelfRender = "native_self_render";
inline constexpr const char* KavrelMonitorAdTypeNativeTemplate = "native_template";

// Track types (values of "track_type").
inline constexpr const char* KavrelMonitorTrackTypeImpression = "impression";
// Results of click, click_success and click_fail all map to the audit names click_success or
// click_fail. The success flag decides which, not the type.
inline constexpr const char* KavrelMonitorTrackTypeClick = "click";
inline constexpr const char* KavrelMonitorTrackTypeClickSuccess = "click_success";
inline constexpr const char* KavrelMonitorTrackTypeClickFail = "click_fail";
inline constexpr const char* KavrelMonitorTrackTypeAdClose = "ad_close";
// Video progress and the other types without a case of their own fall back to the audit names
// track_attempt and track_result.
inline constexpr const char* KavrelMonitorTrackTypeVideoProgress0 = "video_progress_0";
inline constexpr const char* KavrelMonitorTrackTypeVideoProgress25 = "video_progress_25";
inline constexpr const char* KavrelMonitorTrackTypeVideoProgress50 = "video_progress_50";
inline constexpr const char* KavrelMonitorTrackTypeVideoProgress75 = "video_progress_75";
inline constexpr const char* KavrelMonitorTrackTypeVideoProgress100 = "video_progress_100";
inline constexpr const char* KavrelMonitorTrackTypeVideoComplete = "video_complete";
inline constexpr const char* KavrelMonitorTrackTypeEndcardShow = "endcard_show";
inline constexpr const char* KavrelMonitorTrackTypeSkip = "skip";
inline constexpr const char* KavrelMonitorTrackTypeVideoPause = "video_pause";
inline constexpr const char* KavrelMonitorTrackTypeVideoResume = "video_resume";
inline constexpr const char* KavrelMonitorTrackTypeVideoMute = "video_mute";
inline constexpr const char* KavrelMonitorTrackTypeFullscreen = "fullscreen";
inline constexpr const char* KavrelMonitorTrackTypeAdExpand = "ad_expand";
// Its result is audited as reward_verify_success or reward_verify_fail.
inline constexpr const char* KavrelMonitorTrackTypeRewardVerify = "reward_verify";
inline constexpr const char* KavrelMonitorTrackTypeDislike = "dislike";

// Parameter keys.
inline constexpr const char* KavrelMonitorParamAdType = "ad_type";
inline constexpr const char* KavrelMonitorParamSlotId = "slot_id";
inline constexpr const char* KavrelMonitorParamLoadId = "load_id";
inline constexpr const char* KavrelMonitorParamRequestId = "request_id";
inline constexpr const char* KavrelMonitorParamAdId = "ad_id";
inline constexpr const char* KavrelMonitorParamTemplateId = "template_id";
inline constexpr const char* KavrelMonitorParamCreativeType = "creative_type";
inline constexpr const char* KavrelMonitorParamClickType = "click_type";
inline constexpr const char* KavrelMonitorParamPlayerType = "player_type";
// Written as the string "true" or "false". The debug audit counts only the exact string "true" as
// success.
inline constexpr const char* KavrelMonitorParamSuccess = "success";
// Left out when the duration is negative. This is how a result with no recorded start appears.
inline constexpr const char* KavrelMonitorParamDurationMs = "duration_ms";
// Left out when the code is 0; otherwise written as a decimal string, so 404 becomes "404".
inline constexpr const char* KavrelMonitorParamErrorCode = "error_code";
inline constexpr const char* KavrelMonitorParamErrorMsg = "error_msg";
inline constexpr const char* KavrelMonitorParamTrackType = "track_type";
inline constexpr const char* KavrelMonitorParamLifecycleEvent = "lifecycle_event";
// In debug audits its value is also copied to "route", unless "route" is already present.
inline constexpr const char* KavrelMonitorParamClickSource = "click_source";
inline constexpr const char* KavrelMonitorParamProtocol = "protocol";
inline constexpr const char* KavrelMonitorParamCapability = "capability";
inline constexpr const char* KavrelMonitorParamReason = "reason";
inline constexpr const char* KavrelMonitorParamStage = "stage";
// The monitor's request timing keys include this attempt number, read from the ad-flow context.
inline constexpr const char* KavrelMonitorParamAttemptNo = "attempt_no";
// Written only for a positive status; 0 and negative values are left out.
inline constexpr const char* KavrelMonitorParamHttpStatus = "http_status";
// Each of the three counts is written only when it is non-negative. The shorter track-result
// overloads pass -1 to leave them out.
inline constexpr const char* KavrelMonitorParamURLCount = "url_count";
inline constexpr const char* KavrelMonitorParamSuccessCount = "success_count";
inline constexpr const char* KavrelMonitorParamFailureCount = "failure_count";
// Init events always carry "1" here and in is_pack_ac, together with empty build_id and commit
// strings.
inline constexpr const char* KavrelMonitorParamIsPackShake = "is_pack_sk";
inline constexpr const char* KavrelMonitorParamIsPackAutoClick = "is_pack_ac";
inline constexpr const char* KavrelMonitorParamBuildId = "build_id";
inline constexpr const char* KavrelMonitorParamCommit = "commit";
inline constexpr const char* KavrelMonitorParamBoundary = "boundary";
inline constexpr const char* KavrelMonitorParamCaught = "caught";
inline constexpr const char* KavrelMonitorParamFatal = "fatal";
inline constexpr const char* KavrelMonitorParamThreadName = "thread_name";
inline constexpr const char* KavrelMonitorParamExceptionType = "exception_type";
inline constexpr const char* KavrelMonitorParamExceptionMessage = "exception_message";
inline constexpr const char* KavrelMonitorParamStackHash = "stack_hash";
inline constexpr const char* KavrelMonitorParamStackTop = "stack_top";
inline constexpr const char* KavrelMonitorParamStackTruncated = "stack_truncated";
inline constexpr const char* KavrelMonitorParamStackMaxBytes = "stack_max_bytes";
inline constexpr const char* KavrelMonitorParamSdkState = "sdk_state";
