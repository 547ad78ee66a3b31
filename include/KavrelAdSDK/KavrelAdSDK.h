#pragma once

// The publisher's header: everything an app needs to configure, initialise, start and destroy the library,
// describe its ad slots, load and show splash, interstitial, reward-video and native ads, answer privacy
// questions, check SKAdNetwork identifiers, configure mediation and receive the library's log lines. Every
// other header of the library is internal.

#include <KavrelAdSDK/KavrelAdSlot.h>
#include <KavrelAdSDK/KavrelAdType.h>
#include <KavrelAdSDK/KavrelBannerAdSlot.h>
#include <KavrelAdSDK/KavrelBidResult.h>
#include <KavrelAdSDK/KavrelError.h>
#include <KavrelAdSDK/KavrelInterstitialAd.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelLogger.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAd.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdSlot.h>
#include <KavrelAdSDK/KavrelNativeTemplateAd.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdSlot.h>
#include <KavrelAdSDK/KavrelNativeVideoListener.h>
#include <KavrelAdSDK/KavrelPrivacyProvider.h>
#include <KavrelAdSDK/KavrelRewardVideoAd.h>
#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>
#include <KavrelAdSDK/KavrelSKAdNetwork.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelSdkError.h>
#include <KavrelAdSDK/KavrelSplashAd.h>
#include <KavrelAdSDK/KavrelSplashAdListener.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>
#include <KavrelAdSDK/KavrelTakuAdapterConfiguration.h>
#include <KavrelAdSDK/KavrelUserInfo.h>
