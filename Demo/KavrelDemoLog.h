#pragma once

#include <KavrelAdSDK/KavrelError.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What a format handler writes into the screen's log: one line of text, which the screen stamps with the
// time. Called on the main thread.
using KavrelDemoLogFunction = std::function<void(const std::string& text)>;

// `prefix` followed by "%ld %@" of the error's code and message ("" for either part when there is no
// error or no message), the shape of every failure line of the handlers.
std::string KavrelDemoFailureLine(const std::string& prefix, const std::shared_ptr<const KavrelError>& error);
