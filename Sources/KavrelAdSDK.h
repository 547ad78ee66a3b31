#pragma once

// The publisher's header: everything an app needs to configure, initialise, start and destroy the library,
// describe its ad slots, answer privacy questions, check SKAdNetwork identifiers, configure mediation and
// receive the library's log lines. Every other header of the library is internal.

#include "Sources/Ads/FullScreen/KavrelInterstitialAdSlot.h"
#include "Sources/Ads/FullScreen/KavrelRewardVideoAdSlot.h"
#include "Sources/Ads/Native/KavrelNativeSelfRenderAdSlot.h"
#include "Sources/Ads/Native/KavrelNativeTemplateAdSlot.h"
#include "Sources/Ads/SplashBanner/KavrelBannerAdSlot.h"
#include "Sources/Ads/SplashBanner/KavrelSplashAdSlot.h"
#include "Sources/Core/KavrelAdSlot.h"
#include "Sources/Core/KavrelAdType.h"
#include "Sources/Core/KavrelBidResult.h"
#include "Sources/Core/KavrelError.h"
#include "Sources/Core/KavrelLogger.h"
#include "Sources/Core/KavrelPrivacyProvider.h"
#include "Sources/Core/KavrelSKAdNetwork.h"
#include "Sources/Core/KavrelSdk.h"
#include "Sources/Core/KavrelSdkConfig.h"
#include "Sources/Core/KavrelSdkError.h"
#include "Sources/Core/KavrelTakuAdapterConfiguration.h"
#include "Sources/Core/KavrelUserInfo.h"
