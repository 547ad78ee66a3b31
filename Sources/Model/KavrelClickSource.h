#pragma once

// Where a click came from, as the track engine reports it and the tracking macros encode it.
inline constexpr const char* KavrelClickSourceUser = "user";  // the user touched the ad
inline constexpr const char* KavrelClickSourceAuto = "auto";  // an automatic interaction made the click
