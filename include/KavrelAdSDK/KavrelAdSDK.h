#pragma once

// The publisher's header: everything an app needs to configure, initialise, start and destroy the library,
// describe its ad slots, load and show splash, banner, interstitial, reward-video and native ads, answer
// privacy questions, check SKAdNetwork identifiers, configure mediation and receive the library's log lines.
// Every other header of the library is internal. Views, view controllers and bundles are the platform
// layer's (kavrel::platform::ui::View and ViewController from <Platform/UI/…>, Bundle from
// <Platform/Foundation/Bundle.h>), the host's system as UIKit and Foundation are an app's.

#include <KavrelAdSDK/KavrelAdListener.h>
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelAdSlot.h>
#include <KavrelAdSDK/KavrelAdType.h>
#include <KavrelAdSDK/KavrelBannerAd.h>
#include <KavrelAdSDK/KavrelBannerAdListener.h>
#include <KavrelAdSDK/KavrelBannerAdSlot.h>
#include <KavrelAdSDK/KavrelBaseNativeAdData.h>
#include <KavrelAdSDK/KavrelBidResult.h>
#include <KavrelAdSDK/KavrelDownloadListener.h>
#include <KavrelAdSDK/KavrelError.h>
#include <KavrelAdSDK/KavrelImage.h>
#include <KavrelAdSDK/KavrelInterstitialAd.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelLocation.h>
#include <KavrelAdSDK/KavrelLogger.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAd.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdData.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdListener.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdSlot.h>
#include <KavrelAdSDK/KavrelNativeTemplateAd.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdData.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdListener.h>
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
